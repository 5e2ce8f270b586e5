/*
 * Splits a file's bytes into lines and cuts UTF-8 text to a length counted in code page 1251,
 * where every character takes one byte.
 */
#include "config/config_file_text.h"

#include "shell/cp1251.h"

namespace kx {

std::vector<std::string> splitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) {
            end = bytes.size();
        }
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        // A final line end adds no empty line: "a\r\nb\n" gives "a" and "b", and empty bytes give
        // no lines.
        start = end + 1;
    }
    return lines;
}

std::string cutToCharacters(const std::string& text, std::size_t count) {
    const std::string bytes = utf8ToCp1251(text);
    // Text that already fits is returned as given, so no conversion round trip can change it.
    return bytes.size() <= count ? text : cp1251ToUtf8(bytes.substr(0, count));
}

}  // namespace kx
