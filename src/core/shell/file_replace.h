#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kx {

// What a save does when the name it writes is a symbolic link.
enum class LinkHandling : std::uint8_t {
    // A file the user chose by name: the file the link points to is replaced.
    Follow,
    // A file the tool names itself (logs, history copies, remembered passwords): a link there was
    // put by someone else and is never written through; the save fails.
    Refuse,
};

// Replaces `target` by `bytes` in one step: they are written to a new temporary file in the same
// folder, flushed to the disk and renamed over the target, so that even a power cut leaves the
// old file or the new one, never a part. On any failure the target stays as it was, the temporary
// is gone and false comes back. A write-protected target is never replaced; a replaced file keeps
// its permissions.
bool replaceFileContents(const std::filesystem::path& target, std::string_view bytes,
                         LinkHandling links = LinkHandling::Follow);

// A save's temporary is named ".kx", 8 random lower-case hex digits, ".tmp" (16 characters,
// whatever the length of the saved file's name) and is created only where the name is free: two
// saves at the same moment never share one. Temporaries older than this are left from a save
// that was cut off (the program killed, the power gone); a running save needs well under a
// second.
inline constexpr std::chrono::minutes StaleSaveTemporaryAge{10};

// Removes the stale save temporaries in `folder` (not in its subfolders) and tells how many went.
// Nothing else there is touched; a folder that cannot be read is left alone.
std::size_t removeStaleSaveTemporaries(const std::filesystem::path& folder);

}  // namespace kx
