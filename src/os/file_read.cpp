#include "os/file_read.h"

#include "os/fd_io.h"

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kx {
namespace {

constexpr std::size_t Chunk = 64 * 1024;

std::error_code tooLarge() {
    return std::make_error_code(std::errc::file_too_large);
}

}  // namespace

#ifdef _WIN32

// Windows has no pipes or devices among the names of a folder that a user can pick; the type is
// looked at before the file is opened.
FileRead readWholeFile(const std::filesystem::path& file, std::uintmax_t cap) {
    FileRead read;
    const auto status = std::filesystem::status(file, read.error);
    if (read.error) {
        return read;
    }
    if ((read.error = kx::os::detail::refusalOfType(status.type()))) {
        return read;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        read.error = std::make_error_code(std::errc::permission_denied);
        return read;
    }
    char buffer[Chunk];
    while (in) {
        in.read(buffer, sizeof buffer);
        read.bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (read.bytes.size() > cap) {
            read.bytes.clear();
            read.error = tooLarge();
            return read;
        }
    }
    if (in.bad()) {
        read.bytes.clear();
        read.error = std::make_error_code(std::errc::io_error);
    }
    return read;
}

#else

namespace {

using kx::os::detail::lastError;

// Nothing when the file may be read.
std::error_code refusal(const struct stat& info, std::uintmax_t cap) {
    if (const auto refused = kx::os::detail::nonRegularRefusal(info)) {
        return refused;
    }
    if (static_cast<std::uintmax_t>(info.st_size) > cap) {
        return tooLarge();
    }
    return {};
}

}  // namespace

FileRead readWholeFile(const std::filesystem::path& file, std::uintmax_t cap) {
    FileRead read;
    // Looked at before opening: opening a device can act on it (a serial line's control lines).
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        read.error = lastError();
        return read;
    }
    if ((read.error = refusal(info, cap))) {
        return read;
    }
    // Without waiting, in case the name was given to a pipe in the meantime.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        read.error = lastError();
        return read;
    }
    // What was opened is what counts.
    if (::fstat(fd, &info) != 0) {
        read.error = lastError();
    } else {
        read.error = refusal(info, cap);
    }
    if (!read.error) {
        read.bytes.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[Chunk];
        for (;;) {
            const ::ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                read.error = lastError();
                break;
            }
            if (n == 0) {
                break;
            }
            read.bytes.append(buffer, static_cast<std::size_t>(n));
            if (read.bytes.size() > cap) {
                read.error = tooLarge();
                break;
            }
        }
    }
    ::close(fd);
    if (read.error) {
        read.bytes.clear();
    }
    return read;
}

#endif

}  // namespace kx
