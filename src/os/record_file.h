#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// Files of fixed-size records that only ever grow (recordings): appending without ever cutting
// what they hold, and reading a stretch of one without reading the rest.
namespace kx::os {

enum class AppendStatus : std::uint8_t {
    Appended,
    // The name is free and may not be created, or something that has it cannot be opened for
    // writing (a folder, a file without write access, a locked file). Nothing was changed.
    OpenFailed,
    // The file already holds `refuseAtSize` bytes or more; nothing was written.
    TooBig,
    // The write failed (full disk, size limit); the file is back at the size it had.
    WriteFailed,
};

struct AppendResult {
    AppendStatus status = AppendStatus::OpenFailed;
    std::error_code error;
    // The file's size before the append (after an incomplete last record was dropped).
    std::uint64_t sizeBefore = 0;
};

// Appends `bytes` to `file`. A file is created only when nothing has its name; an existing file
// is opened for appending and never truncated. When its size is not a whole number of `unit`
// bytes, the incomplete last record (a write cut short by a killed process) is dropped first so
// that the new records line up; no reader shows such a part anyway.
AppendResult appendRecords(const std::filesystem::path& file, std::string_view bytes,
                           std::size_t unit, std::uint64_t refuseAtSize);

struct PartRead {
    std::string bytes;
    std::error_code error;
    // The size of the file when it was read.
    std::uint64_t fileSize = 0;

    explicit operator bool() const { return !error; }
};

// Reads at most `maxBytes` from `offset` of a regular file; fewer at its end. A folder, pipe or
// device is refused as readWholeFile refuses it.
PartRead readFilePart(const std::filesystem::path& file, std::uint64_t offset,
                      std::size_t maxBytes);

}  // namespace kx::os
