#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kx {

// Texts live in UTF-8 inside the program; every text file of the tool is code page 1251.

// Every byte has a character, so reading a file never fails. The one unassigned byte, 0x98, maps
// to U+0098 so that it survives a round trip.
std::string cp1251ToUtf8(std::string_view bytes);

// Characters that code page 1251 cannot hold, and bytes that are not valid UTF-8, become
// `replacement`.
std::string utf8ToCp1251(std::string_view text, char replacement = '?');

// One character of UTF-8 text at `pos`, advancing past it. A malformed sequence gives false and
// advances one byte.
bool nextUtf8Character(std::string_view text, std::size_t& pos, char32_t& c);
// Appends a character as UTF-8.
void appendUtf8Character(std::string& out, char32_t c);
// The code page 1251 byte of a character, or -1 when the code page has none.
int cp1251ByteOf(char32_t c);

// Upper case for keys: ASCII letters and the Cyrillic letters of code page 1251. Everything else
// stays as it is.
std::string upperCaseText(std::string_view text);

}  // namespace kx
