#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#endif

// The few descriptor-level steps the file functions of this folder share. Not for use outside it.
namespace kx::os::detail {

// errno as an error code.
std::error_code lastError();

// Writes every byte, going on after partial writes (and interrupted ones on POSIX). False on an
// error, with errno telling which; a write that makes no progress counts as an I/O error.
bool writeAll(int fd, std::string_view bytes);

// Nothing for a regular file; "is a directory" for a folder; "not supported" for anything else
// (pipes, devices, sockets), which a file function must never wait on or act upon.
std::error_code refusalOfType(std::filesystem::file_type type);

#ifndef _WIN32

// open(2), retried while a signal interrupts it.
int openRetrying(const std::filesystem::path& file, int flags, mode_t mode = 0);

// The same for what stat(2) or fstat(2) found.
std::error_code nonRegularRefusal(const struct stat& info);

#endif

}  // namespace kx::os::detail
