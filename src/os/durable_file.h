#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// The few file operations that standard C++ cannot express: creating a file only when its name
// is free, and having written data reach the disk. The core reaches the operating system only
// through here.
namespace kx::os {

enum class NewFile : std::uint8_t {
    Written,
    // Something already has that name (a file, a folder, a link); it was left alone.
    NameTaken,
    Failed,
};

// Creates `file`, which must not exist yet (a link in its place is neither followed nor
// touched), writes `bytes` and returns only once they are on the disk. `permissions`, when
// given, are the new file's from the start. On failure nothing of the new file is left.
NewFile writeNewFile(const std::filesystem::path& file, std::string_view bytes,
                     std::optional<std::filesystem::perms> permissions = std::nullopt);

// Has the names in `folder` (a file renamed there) reach the disk. Best effort: where the
// system offers no such step, or it fails, nothing happens.
void syncFolder(const std::filesystem::path& folder);

}  // namespace kx::os
