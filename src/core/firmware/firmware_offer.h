#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "firmware/firmware_file.h"
#include "firmware/firmware_versions.h"
#include "firmware/scrambler.h"

namespace kx {

// Display names of the twelve controller models (the settings' "Program_Name_n").
using ModelNames = std::array<std::string, 12>;

// The name the model table gives a device name (blanks removed, case ignored), "Unknow" when no
// row matches.
std::string deviceDisplayName(const std::string& device, const ModelNames& names);
// Whether a device name is that of the third row of the model table (the SL model, which every
// own-family loader takes).
bool isUniversalDevice(const std::string& device);

// A firmware file of the folder, read and checked.
struct FirmwareFile {
    std::string name;  // file name in the folder
    std::filesystem::path path;
    FirmwareCheck check;
    std::string readError;  // the system's text when the file could not be read
};

// The names of the "*.hex" files (any letter case) of a folder, sorted by name ignoring case;
// none when the folder is missing.
std::vector<std::string> listFirmwareFiles(const std::filesystem::path& folder);
// Reads a whole file and validates it; `bytes` gets its contents when asked for.
FirmwareFile readFirmwareFile(const std::filesystem::path& path, const RecordScrambler& scrambler,
                              std::vector<std::uint8_t>* bytes = nullptr);

// The connected controller, as far as the choice of files needs it.
struct ControllerFacts {
    int firmwareVersion = 0;
    bool ownFamily = false;
    std::string displayName;  // the model's display name
    std::string shortCode;    // the model's short code
};

// Whether a file is listed, and the cylinder count the filter then shows.
struct OfferContext {
    ControllerFacts controller;
    const ModelNames* names = nullptr;
    char loaderFamily = 0;
    std::optional<VersionWindow> window;
    bool filterMode = false;
    std::string deviceFilter;  // empty: "All"
    int cylinders = 4;
};
struct OfferDecision {
    bool offered = false;
    std::optional<int> cylindersShown;  // what the cylinder filter then shows
};
// Only files that validate and carry a version are ever offered; defective versions never.
OfferDecision offerFile(const FirmwareCheck& file, const OfferContext& context);

// What the check right after identification found.
struct ConnectCheck {
    enum class Action { None, OfferNewer, UpdateDefective, DefectiveNoFile };
    Action action = Action::None;
    int targetVersion = 0;
};
// Runs for an own-family controller with access granted. A file counts when it validates, its
// version lies in the controller's window, is not defective, and its device is the controller's
// (the same matching as the file list, so that the target is always found in the list).
ConnectCheck checkFirmwareAtConnect(const ControllerFacts& controller, const ModelNames& names,
                                    const std::vector<FirmwareFile>& files);

// One line of the file list: name, device, date and version, padded as the list shows them.
std::string firmwareListLine(const std::string& fileName, const std::string& displayName,
                             const FirmwareInfo& info, const std::string& nameCaption,
                             const std::string& dateCaption, const std::string& versionCaption);

}  // namespace kx
