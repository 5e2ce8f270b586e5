/*
 * Converts text between code page 1251 bytes and UTF-8, and upper-cases UTF-8 keys. The private
 * helpers do the work. byteToCodePoint and codePointToByte map one character using arithmetic for
 * ASCII and for bytes 0xC0..0xFF, and HighTable for the rest. nextCodePoint decodes one UTF-8
 * character and appendUtf8 encodes one. The public functions either wrap a helper or loop over a
 * whole string, always calling nextCodePoint with pos below the text size.
 */
#include "shell/cp1251.h"

#include <array>
#include <cstdint>

namespace kx {
namespace {

// Bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr std::array<char16_t, 64> HighTable = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// Only 0x80..0xBF need the table, indexed from 0. The top block is arithmetic: 0xC5 gives 0x0410 +
// 5 = 0x0415.
char32_t byteToCodePoint(unsigned char b) {
    if (b < 0x80) {
        return b;
    }
    if (b >= 0xC0) {
        return 0x0410 + (b - 0xC0);
    }
    return HighTable[b - 0x80];
}

// Returns -1 when the character has no byte.
int codePointToByte(char32_t c) {
    if (c < 0x80) {
        return static_cast<int>(c);
    }
    if (c >= 0x0410 && c <= 0x044F) {
        return static_cast<int>(0xC0 + (c - 0x0410));
    }
    // A linear search of 64 entries. The table holds only values below 0x10000, so a character
    // such as U+1F600 falls through to -1.
    for (std::size_t i = 0; i < HighTable.size(); ++i) {
        if (HighTable[i] == c) {
            return static_cast<int>(0x80 + i);
        }
    }
    return -1;
}

// Uses standard UTF-8 lengths by range. For example, 0x0410 >> 6 = 0x10 gives the lead byte 0xD0,
// and 0x0410 & 0x3F = 0x10 gives the continuation byte 0x90.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one character at `pos` and advances past it. A malformed sequence yields nothing
// and advances one byte, so each bad byte is replaced once.
bool nextCodePoint(std::string_view text, std::size_t& pos, char32_t& c) {
    // Reads text[pos] unchecked, so callers must keep pos below text.size().
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
        c = lead;
        ++pos;
        return true;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // 0xC0 and 0xC1 are excluded because they could only start overlong forms, and 0xF5 and above
    // because they would pass 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++pos;
        return false;
    }
    // A sequence cut off by the end fails one byte at a time: a trailing 0xE2 0x82 gives two
    // failures, the second because 0x82 is no lead byte.
    if (pos + length > text.size()) {
        ++pos;
        return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return false;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, which is below 0x800), values past 0x10FFFF
    // and surrogates.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++pos;
        return false;
    }
    pos += length;
    c = value;
    return true;
}

// 0x0430..0x044F moves down 0x20 into 0x0410..0x042F, and 0x0450..0x045F moves down 0x50, so
// 0x0451 becomes 0x0401.
char32_t upperCodePoint(char32_t c) {
    if (c >= U'a' && c <= U'z') {
        return c - 0x20;
    }
    if (c >= 0x0430 && c <= 0x044F) {
        return c - 0x20;
    }
    if (c >= 0x0450 && c <= 0x045F) {
        return c - 0x50;
    }
    if (c == 0x0491) {
        return 0x0490;
    }
    return c;
}

}  // namespace

bool nextUtf8Character(std::string_view text, std::size_t& pos, char32_t& c) {
    return nextCodePoint(text, pos, c);
}

void appendUtf8Character(std::string& out, char32_t c) {
    appendUtf8(out, c);
}

int cp1251ByteOf(char32_t c) {
    return codePointToByte(c);
}

std::string cp1251ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        appendUtf8(out, byteToCodePoint(static_cast<unsigned char>(ch)));
    }
    return out;
}

std::string utf8ToCp1251(std::string_view text, char replacement) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = 0;
        // The decoder advanced one byte, so each byte of a malformed sequence costs one
        // replacement.
        if (!nextCodePoint(text, pos, c)) {
            out += replacement;
            continue;
        }
        const int b = codePointToByte(c);
        out += b < 0 ? replacement : static_cast<char>(b);
    }
    return out;
}

std::string upperCaseText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        char32_t c = 0;
        if (!nextCodePoint(text, pos, c)) {
            // Not ours to repair: keep the byte.
            out += text[start];
            continue;
        }
        // Characters left unchanged come back as the same bytes, because the decoder accepts only
        // shortest forms.
        appendUtf8(out, upperCodePoint(c));
    }
    return out;
}

}  // namespace kx
