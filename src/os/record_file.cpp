/*
 * Appends fixed-size records to a file and reads a stretch of one, with a Windows branch built on
 * the C runtime and standard streams and a POSIX branch on raw descriptors. An append opens an
 * existing file for appending, or creates it only while the name is free. It then cuts any
 * incomplete last record so that the size is a whole number of `unit` bytes, refuses at
 * `refuseAtSize`, and writes. A failed write cuts the file back to the size it had. A part read
 * refuses anything but a regular file and returns up to `maxBytes` from `offset`.
 */
#include "os/record_file.h"

#include "os/fd_io.h"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kx::os {
namespace fs = std::filesystem;

using detail::lastError;
using detail::writeAll;

#ifdef _WIN32

// _SH_DENYWR lets others read the file while it is open here but keeps other writers out until it
// is closed.
AppendResult appendRecords(const fs::path& file, std::string_view bytes, std::size_t unit,
                           std::uint64_t refuseAtSize) {
    AppendResult result;
    int fd = -1;
    ::_wsopen_s(&fd, file.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY, _SH_DENYWR, _S_IWRITE);
    // Only a name held by nothing gives ENOENT; the exclusive create then fails if another process
    // made the file in between, and that failure is reported just below.
    if (fd < 0 && errno == ENOENT) {
        ::_wsopen_s(&fd, file.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_CREAT | _O_EXCL,
                    _SH_DENYWR, _S_IREAD | _S_IWRITE);
    }
    // Returning here leaves the status at its default, OpenFailed.
    if (fd < 0) {
        result.error = lastError();
        return result;
    }
    // A negative length counts as 0. Example: unit 16 and a 100-byte file give 100 % 16 = 4, so
    // the file is cut to 96 and the next record starts on a boundary.
    const long long size = ::_filelengthi64(fd);
    std::uint64_t whole = size < 0 ? 0 : static_cast<std::uint64_t>(size);
    if (unit > 0 && whole % unit != 0) {
        whole -= whole % unit;
        ::_chsize_s(fd, static_cast<long long>(whole));
    }
    result.sizeBefore = whole;
    // The refusal looks at the size after trimming, so a refused append may still have dropped an
    // incomplete record; TooBig carries no error code.
    if (whole >= refuseAtSize) {
        result.status = AppendStatus::TooBig;
        ::_close(fd);
        return result;
    }
    // A failed write is cut back to `whole`, so no fragment of the new records stays behind.
    bool ok = writeAll(fd, bytes);
    if (!ok) {
        result.error = lastError();
        ::_chsize_s(fd, static_cast<long long>(whole));
    }
    // A failed close turns a good write into WriteFailed; after a failed write, the write's error
    // is the one kept.
    if (::_close(fd) != 0 && ok) {
        result.error = lastError();
        ok = false;
    }
    result.status = ok ? AppendStatus::Appended : AppendStatus::WriteFailed;
    return result;
}

// The type is looked at by name before opening, as readWholeFile does on Windows.
PartRead readFilePart(const fs::path& file, std::uint64_t offset, std::size_t maxBytes) {
    PartRead read;
    const auto status = fs::status(file, read.error);
    if (read.error) {
        return read;
    }
    if ((read.error = detail::refusalOfType(status.type()))) {
        return read;
    }
    read.fileSize = fs::file_size(file, read.error);
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        read.error = std::make_error_code(std::errc::permission_denied);
        return read;
    }
    // An offset at or past the end gives no bytes and no error, with fileSize still set.
    if (offset >= read.fileSize) {
        return read;
    }
    in.seekg(static_cast<std::streamoff>(offset));
    // The buffer is sized for `maxBytes` and then shrunk to what gcount says was read; reaching
    // the end sets failbit but not badbit, so only bad() counts as a failure.
    read.bytes.resize(maxBytes);
    in.read(read.bytes.data(), static_cast<std::streamsize>(maxBytes));
    read.bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) {
        read.bytes.clear();
        read.error = std::make_error_code(std::errc::io_error);
    }
    return read;
}

#else

using detail::openRetrying;

AppendResult appendRecords(const fs::path& file, std::string_view bytes, std::size_t unit,
                           std::uint64_t refuseAtSize) {
    AppendResult result;
    // Never O_TRUNC; O_NONBLOCK so that a pipe in its place cannot hold the program.
    int fd = openRetrying(file, O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // Created only while the name is free: a file made in the meantime is not replaced.
        fd = openRetrying(file, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0666);
    }
    if (fd < 0) {
        result.error = lastError();
        return result;
    }
    struct stat info {};
    // The checks use the descriptor, so they apply to what was actually opened, even if the name
    // changed hands after the first open.
    if (::fstat(fd, &info) != 0) {
        result.error = lastError();
        ::close(fd);
        return result;
    }
    if (detail::nonRegularRefusal(info)) {
        // Even a folder counts as "not supported" here: nothing can be appended to it.
        result.error = std::make_error_code(std::errc::not_supported);
        ::close(fd);
        return result;
    }
    std::uint64_t whole = static_cast<std::uint64_t>(info.st_size);
    if (unit > 0 && whole % unit != 0) {
        whole -= whole % unit;
        // A failed trim leaves the status at OpenFailed and the file untouched by any write.
        if (::ftruncate(fd, static_cast<off_t>(whole)) != 0) {
            result.error = lastError();
            ::close(fd);
            return result;
        }
    }
    result.sizeBefore = whole;
    if (whole >= refuseAtSize) {
        result.status = AppendStatus::TooBig;
        ::close(fd);
        return result;
    }
    // Example: after trimming to 96 bytes, a 32-byte write that fails midway is cut back to 96.
    bool ok = writeAll(fd, bytes);
    if (!ok) {
        result.error = lastError();
        // What the failed write left is no whole block: the file goes back to what it was.
        if (::ftruncate(fd, static_cast<off_t>(whole)) != 0) {
            // Nothing more to do; the reader ignores an incomplete last record.
        }
    }
    // As on Windows, a close failure only counts when the write itself succeeded.
    if (::close(fd) != 0 && ok) {
        result.error = lastError();
        ok = false;
    }
    result.status = ok ? AppendStatus::Appended : AppendStatus::WriteFailed;
    return result;
}

// Opening first and taking size and type from the descriptor ties both to the object that is read.
PartRead readFilePart(const fs::path& file, std::uint64_t offset, std::size_t maxBytes) {
    PartRead read;
    const int fd = openRetrying(file, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        read.error = lastError();
        return read;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        read.error = lastError();
    } else {
        read.error = detail::nonRegularRefusal(info);
    }
    if (!read.error) {
        read.fileSize = static_cast<std::uint64_t>(info.st_size);
        // Example: a 1000-byte file, offset 900 and maxBytes 256 give left = 100, so 100 bytes are
        // asked for.
        if (offset < read.fileSize) {
            const std::uint64_t left = read.fileSize - offset;
            read.bytes.resize(static_cast<std::size_t>(left < maxBytes ? left : maxBytes));
            std::size_t got = 0;
            // pread takes the position with each call and leaves the descriptor's own position
            // alone. EINTR is retried; 0 means the file shrank after fstat, and the bytes are cut
            // to what arrived.
            while (got < read.bytes.size()) {
                const ssize_t n = ::pread(fd, read.bytes.data() + got, read.bytes.size() - got,
                                          static_cast<off_t>(offset + got));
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
                got += static_cast<std::size_t>(n);
            }
            read.bytes.resize(got);
        }
    }
    ::close(fd);
    // With an error, no partial bytes are handed back.
    if (read.error) {
        read.bytes.clear();
    }
    return read;
}

#endif

}  // namespace kx::os
