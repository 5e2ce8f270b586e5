#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace kx {

// Largest file of text the tool reads (settings, configurations, languages, logs, passwords).
inline constexpr std::uintmax_t TextFileCap = std::uintmax_t{8} << 20;
// Largest picture the tool shows (injectors, the program's icon).
inline constexpr std::uintmax_t PictureFileCap = std::uintmax_t{8} << 20;

// What reading a whole file gave: its bytes, or the system's error.
struct FileRead {
    std::string bytes;
    std::error_code error;

    explicit operator bool() const { return !error; }
    // No file by that name (a link to nothing counts as none).
    bool missing() const {
        return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
    }
    // The system's text of the error.
    std::string errorText() const { return error.message(); }
};

// Every file the tool reads is read through this. Only a regular file (a link is followed) of at
// most `cap` bytes is read, whole; anything else is refused with the system's error, before a
// byte is read:
//   - a folder: "is a directory"; a pipe, socket or device: "operation not supported". Such a
//     file is never opened where the system allows telling before, and what is opened is opened
//     without waiting, so a pipe with no writer cannot hold the program;
//   - more than `cap` bytes, also a file that grows past it while it is read: "file too large".
FileRead readWholeFile(const std::filesystem::path& file, std::uintmax_t cap = TextFileCap);

}  // namespace kx
