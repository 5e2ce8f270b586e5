#include "shell/cp1251.h"

#include <gtest/gtest.h>

#include <string>

namespace kx::test {
namespace {

struct CodePair {
    const char* utf8;
    const char* bytes;
};

TEST(Cp1251Test, CharactersMapToTheirBytesBothWays) {
    const CodePair cases[] = {
        {"Port COM3", "Port COM3"},
        {"\u041F\u0440\u0438\u0432\u0435\u0442", "\xCF\xF0\xE8\xE2\xE5\xF2"},  // Привет
        {"\u0410\u042F\u0430\u044F", "\xC0\xDF\xE0\xFF"},                      // first and last
        {"\u0401\u0451", "\xA8\xB8"},                                          // Ёё
        {"\u0490\u0491\u040E\u045E\u0407\u0457\u0406\u0456\u0404\u0454",
         "\xA5\xB4\xA1\xA2\xAF\xBF\xB2\xB3\xAA\xBA"},
        {"\u0402\u0452\u0409\u0459\u040F\u045F", "\x80\x90\x8A\x9A\x8F\x9F"},
        {"\u2116 \u20AC \u2122", "\xB9 \x88 \x99"},
        {"\u00AB\u00BB\u201C\u201D\u201E\u2018\u2019", "\xAB\xBB\x93\x94\x84\x91\x92"},
        {"\u2013\u2014\u2026\u2022\u00A0\u00B1\u00A7", "\x96\x97\x85\x95\xA0\xB1\xA7"},
        {"\u00B0\u0421", "\xB0\xD1"},  // the degree-Celsius unit
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToCp1251(c.utf8), c.bytes) << c.utf8;
        EXPECT_EQ(cp1251ToUtf8(c.bytes), c.utf8) << c.utf8;
    }
}

TEST(Cp1251Test, EveryByteSurvivesARoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    const std::string text = cp1251ToUtf8(all);
    EXPECT_EQ(utf8ToCp1251(text, '#'), all);
}

TEST(Cp1251Test, WhatHasNoByteBecomesTheReplacement) {
    const CodePair cases[] = {
        {"M\u00FCller", "M?ller"},  // ü is not in the code page
        {"\u65E5\u672C", "??"},     // one replacement per character, not per byte
        {"a\U0001F600b", "a?b"},    // four-byte sequence
        {"A\xD0", "A?"},            // cut-off sequence
        {"\xC0\xAF", "??"},         // overlong form
        {"\xED\xA0\x80", "???"},    // encoded surrogate
        {"\x80x", "?x"},            // stray continuation byte
        {"\xD0\x9F\xD0", "\xCF?"},  // good character, then a cut one
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToCp1251(c.utf8), c.bytes) << c.utf8;
    }
    EXPECT_EQ(utf8ToCp1251("\u00FC", '_'), "_");
}

TEST(Cp1251Test, UpperCaseCoversLatinAndCyrillicLetters) {
    EXPECT_EQ(upperCaseText("show_hint 12"), "SHOW_HINT 12");
    EXPECT_EQ(upperCaseText("\u043F\u0430\u0440\u043E\u043B\u044C \u0451\u0456\u0491\u045E"),
              "\u041F\u0410\u0420\u041E\u041B\u042C \u0401\u0406\u0490\u040E");
    // Letters outside the code page and broken bytes stay as they are.
    EXPECT_EQ(upperCaseText("\u00FC\xFF"), "\u00FC\xFF");
}

}  // namespace
}  // namespace kx::test
