#pragma once

#include <filesystem>
#include <string>

namespace kx {

// Starts another program without waiting for it and without a shell: the program is named by
// its full path, so blanks or odd characters in the folder cannot change what runs.
class Launcher {
public:
    virtual ~Launcher() = default;
    // `argumentText` reaches the program unchanged, as one argument.
    virtual bool startDetached(const std::filesystem::path& program,
                               const std::string& argumentText) = 0;
};

}  // namespace kx
