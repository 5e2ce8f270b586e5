#include "shell/file_replace.h"

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "os/durable_file.h"

namespace kx {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view TemporaryPrefix = ".kx";
constexpr std::string_view TemporarySuffix = ".tmp";
constexpr std::size_t TemporaryDigits = 8;
// Names taken by other saves in a row before giving up: with 2^32 names, more than one already
// means something else is wrong.
constexpr int NameAttempts = 8;

// Works on the system's own characters, so that a folder full of foreign names never needs a
// conversion.
template <typename Char>
bool matchesTemporaryPattern(std::basic_string_view<Char> name) {
    if (name.size() != TemporaryPrefix.size() + TemporaryDigits + TemporarySuffix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < TemporaryPrefix.size(); ++i) {
        if (name[i] != static_cast<Char>(TemporaryPrefix[i])) {
            return false;
        }
    }
    for (std::size_t i = 0; i < TemporaryDigits; ++i) {
        const Char c = name[TemporaryPrefix.size() + i];
        if (!((c >= Char('0') && c <= Char('9')) || (c >= Char('a') && c <= Char('f')))) {
            return false;
        }
    }
    const std::size_t suffixAt = TemporaryPrefix.size() + TemporaryDigits;
    for (std::size_t i = 0; i < TemporarySuffix.size(); ++i) {
        if (name[suffixAt + i] != static_cast<Char>(TemporarySuffix[i])) {
            return false;
        }
    }
    return true;
}

std::string newSaveTemporaryName() {
    static constexpr char Digits[] = "0123456789abcdef";
    // The clock is mixed in where a system's random device repeats itself from one start to
    // the next; a name that is taken all the same only costs another attempt.
    const auto tick =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint32_t value =
        std::random_device{}() ^ static_cast<std::uint32_t>((tick ^ (tick >> 32)) * 0x9E3779B1u);
    std::string name(TemporaryPrefix);
    for (int shift = static_cast<int>(4 * (TemporaryDigits - 1)); shift >= 0; shift -= 4) {
        name += Digits[(value >> shift) & 0xF];
    }
    name += TemporarySuffix;
    return name;
}

}  // namespace

bool replaceFileContents(const fs::path& target, std::string_view bytes, LinkHandling links) {
    std::error_code ec;
    fs::path destination = target;
    if (fs::is_symlink(target, ec)) {
        if (links == LinkHandling::Refuse) {
            return false;
        }
        // Saving through a link replaces the file it points to, not the link.
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec) {
            destination = resolved;
        }
    }
    // A write-protected file is not replaced behind its owner's back.
    const auto oldStatus = fs::status(destination, ec);
    const bool replacing = !ec && oldStatus.type() == fs::file_type::regular;
    if (replacing && (oldStatus.permissions() & (fs::perms::owner_write | fs::perms::group_write |
                                                 fs::perms::others_write)) == fs::perms::none) {
        return false;
    }
    std::optional<fs::perms> permissions;
    if (replacing) {
        permissions = oldStatus.permissions();
    }
    fs::path folder = destination.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    fs::path temporary;
    for (int attempt = 0;; ++attempt) {
        if (attempt == NameAttempts) {
            return false;
        }
        temporary = folder / newSaveTemporaryName();
        const os::NewFile made = os::writeNewFile(temporary, bytes, permissions);
        if (made == os::NewFile::Written) {
            break;
        }
        if (made == os::NewFile::Failed) {
            return false;
        }
    }
    // The rename replaces whatever has the name now; a link put there meanwhile is replaced
    // itself, never written through.
    fs::rename(temporary, destination, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    os::syncFolder(folder);
    return true;
}

std::size_t removeStaleSaveTemporaries(const fs::path& folder) {
    const auto now = fs::file_time_type::clock::now();
    std::size_t removed = 0;
    std::error_code step;
    for (fs::directory_iterator it(folder, step), end; !step && it != end; it.increment(step)) {
        std::error_code ec;
        const fs::path name = it->path().filename();
        if (!matchesTemporaryPattern(std::basic_string_view<fs::path::value_type>(name.native())) ||
            it->symlink_status(ec).type() != fs::file_type::regular) {
            continue;
        }
        const auto written = it->last_write_time(ec);
        if (ec || now - written < StaleSaveTemporaryAge) {
            continue;
        }
        if (fs::remove(it->path(), ec)) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace kx
