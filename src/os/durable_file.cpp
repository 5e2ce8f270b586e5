#include "os/durable_file.h"

#include "os/fd_io.h"

#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kx::os {
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32

int openNew(const fs::path& file, std::optional<fs::perms>) {
    return ::_wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

bool syncAndClose(int fd, const fs::path& file, std::optional<fs::perms> permissions) {
    const bool synced = ::_commit(fd) == 0;
    const bool closed = ::_close(fd) == 0;
    if (permissions) {
        std::error_code ignored;
        fs::permissions(file, *permissions, fs::perm_options::replace, ignored);
    }
    return synced && closed;
}

#else

int openNew(const fs::path& file, std::optional<fs::perms> permissions) {
    // Only the file's own bits; the umask may narrow them, never widen.
    const mode_t mode =
        permissions ? static_cast<mode_t>(*permissions & fs::perms::all) : mode_t{0666};
    // O_EXCL: a name already taken, a link included, fails instead of being written through.
    return detail::openRetrying(file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool syncAndClose(int fd, const fs::path&, std::optional<fs::perms> permissions) {
    bool ok = true;
    if (permissions) {
        // Exactly the old file's bits, which the umask may have narrowed at creation.
        ::fchmod(fd, static_cast<mode_t>(*permissions & fs::perms::mask));
    }
    if (::fsync(fd) != 0) {
        ok = false;
    }
    // A failed close can mean the data never reached the disk; it is not retried (the
    // descriptor is gone either way).
    if (::close(fd) != 0) {
        ok = false;
    }
    return ok;
}

#endif

}  // namespace

NewFile writeNewFile(const fs::path& file, std::string_view bytes,
                     std::optional<fs::perms> permissions) {
    const int fd = openNew(file, permissions);
    if (fd < 0) {
        return errno == EEXIST ? NewFile::NameTaken : NewFile::Failed;
    }
    const bool written = detail::writeAll(fd, bytes);
    const bool kept = syncAndClose(fd, file, permissions);
    if (!written || !kept) {
        std::error_code ignored;
        fs::remove(file, ignored);
        return NewFile::Failed;
    }
    return NewFile::Written;
}

void syncFolder(const fs::path& folder) {
#ifdef _WIN32
    // Renames on NTFS are journalled; there is no folder to flush.
    (void)folder;
#else
    const int fd = detail::openRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    ::fsync(fd);
    ::close(fd);
#endif
}

}  // namespace kx::os
