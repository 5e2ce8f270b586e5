/*
 * Small descriptor-level helpers shared by the file functions: errno as an error code, file types
 * mapped to refusals, a loop that writes a whole buffer, and open() retried after interruptions.
 */
#include "os/fd_io.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kx::os::detail {

// Reads errno when called, so it must follow the failing call directly.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// Returns an empty code only for a regular file.
std::error_code refusalOfType(std::filesystem::file_type type) {
    if (type == std::filesystem::file_type::directory) {
        return std::make_error_code(std::errc::is_a_directory);
    }
    if (type != std::filesystem::file_type::regular) {
        return std::make_error_code(std::errc::not_supported);
    }
    return {};
}

#ifdef _WIN32

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Writes at most 0x40000000 bytes at a time, which fits the unsigned count _write takes
        // and the int it returns.
        const unsigned chunk =
            bytes.size() > 0x40000000u ? 0x40000000u : static_cast<unsigned>(bytes.size());
        const int n = ::_write(fd, bytes.data(), chunk);
        // A write of zero bytes is reported as EIO, so errno always names the error.
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

#else

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // An interrupted write did nothing and is simply retried.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A full disk or a size limit shows as a short write followed by an error.
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int openRetrying(const std::filesystem::path& file, int flags, mode_t mode) {
    int fd = -1;
    do {
        fd = ::open(file.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::error_code nonRegularRefusal(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) {
        return refusalOfType(std::filesystem::file_type::directory);
    }
    // Anything that is neither a folder nor a regular file counts as unknown, giving "not
    // supported".
    return refusalOfType(S_ISREG(info.st_mode) ? std::filesystem::file_type::regular
                                               : std::filesystem::file_type::unknown);
}

#endif

}  // namespace kx::os::detail
