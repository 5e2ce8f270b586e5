#pragma once

#include <filesystem>
#include <string>

namespace kx {

// The wiring scheme of the controller model in the language folder: `<model>_<first three
// letters of the language>.jpg`, else `<model>_Eng.jpg`; empty when neither exists. The model
// name comes from the controller, so it is reduced to a plain file-name part first: no folder,
// no "..", no drive or reserved characters; the picture found always lies in the folder.
std::filesystem::path wiringSchemePicture(const std::filesystem::path& languageFolder,
                                          const std::string& model, const std::string& language);

// The model name as a plain file-name part.
std::string safeFileNamePart(const std::string& name);

}  // namespace kx
