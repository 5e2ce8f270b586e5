/*
 * Reduces a name to a bare file-name part and uses it to find a wiring-scheme picture, trying the
 * language's own suffix before the English one.
 */
#include "layout/help_files.h"

#include <string_view>
#include <system_error>

namespace kx {

std::string safeFileNamePart(const std::string& name) {
    constexpr std::string_view reserved = "\\/:*?\"<>|";
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        // Control characters and path or drive separators are dropped, not replaced: "../a"
        // becomes "..a" here and "a" after trimming.
        if (c < 32 || reserved.find(ch) != std::string_view::npos) {
            continue;
        }
        out += ch;
    }
    // Dots and blanks at either end mean nothing in a file name and ".." means the parent.
    const auto first = out.find_first_not_of(". ");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = out.find_last_not_of(". ");
    return out.substr(first, last - first + 1);
}

std::filesystem::path wiringSchemePicture(const std::filesystem::path& languageFolder,
                                          const std::string& model, const std::string& language) {
    const std::string safeModel = safeFileNamePart(model);
    if (safeModel.empty()) {
        return {};
    }
    const std::string lang = safeFileNamePart(language.substr(0, 3));
    // The language's first three characters are tried first, and an empty result is skipped; the
    // error_code form makes an unreadable path count as absent instead of throwing.
    for (const std::string& suffix : {lang, std::string("Eng")}) {
        if (suffix.empty()) {
            continue;
        }
        const auto path = languageFolder / (safeModel + "_" + suffix + ".jpg");
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) {
            return path;
        }
    }
    return {};
}

}  // namespace kx
