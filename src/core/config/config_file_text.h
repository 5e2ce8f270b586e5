#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// Lines of a file's bytes without their line ends (CR LF or LF).
std::vector<std::string> splitLines(std::string_view bytes);

// UTF-8 text cut to `count` characters of code page 1251.
std::string cutToCharacters(const std::string& text, std::size_t count);

}  // namespace kx
