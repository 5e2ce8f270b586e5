/*
 * Tests a key-value table that reads and writes the tool's settings files. It covers splitting
 * lines into key, value and comment, lookups that ignore case, the fixed-column layout it writes,
 * code page 1251 text with an escape for characters outside it, typed conversions, and saving
 * through a temporary file. The parsing tests stay in memory through parseFileBytes and
 * toFileBytes. The file tests work in a temporary folder and check the bytes on disk, which files
 * remain afterwards, and how each failure is reported.
 */
#include "shell/key_value_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Parses one text with the default settings; the tests need no fixed width here.
KeyValueTable parse(const std::string& bytes) {
    KeyValueTable table;
    table.parseFileBytes(bytes);
    return table;
}

struct LineCase {
    const char* line;
    const char* key;
    const char* value;
    const char* comment;
};

TEST(KeyValueTableTest, ReadsOneLine) {
    // Keys are read back upper-cased. An "=" straight after the key, or standing alone between
    // blanks, separates key and value. An "=" glued to the value, as in "=COM3", is data. A
    // missing comment reads as a single blank, and so does the value of a bare key.
    const LineCase cases[] = {
        {"Port_Name=COM3", "PORT_NAME", "COM3", " "},
        {"Port_Name    COM3 {Port Name}", "PORT_NAME", "COM3", "Port Name"},
        {"Port_Name = COM3", "PORT_NAME", "COM3", " "},
        {"Port_Name =COM3", "PORT_NAME", "=COM3", " "},
        {"   Reply_Delay 75\r", "REPLY_DELAY", "75", " "},
        {"\tReply_Delay\t75\t{c}", "REPLY_DELAY", "75", "c"},
        {"show_hint True", "SHOW_HINT", "True", " "},
        {"Key=x", "KEY", "x", " "},
        // A brace ends the value; the comment keeps every real character.
        {"Key COM3{x}", "KEY", "COM3", "x"},
        {"Key {c}", "KEY", "", "c"},
        {"Key value {comment", "KEY", "value", "comment"},
        {"Key value {c}   ", "KEY", "value", "c"},
        {"Key value { a {b} c }", "KEY", "value", "a {b} c"},
        {"Key C:\\Path{x} more {c}", "KEY", "C:\\Path", "x} more {c"},
        // A key alone.
        {"Key", "KEY", " ", " "},
        {"Key    ", "KEY", " ", " "},
        {"Key=", "KEY", " ", " "},
        {"Key = ", "KEY", " ", " "},
    };
    // Each case is its own one-line file, so the parsed table must hold exactly one entry.
    for (const auto& c : cases) {
        const auto table = parse(c.line);
        ASSERT_EQ(table.size(), 1u) << c.line;
        const auto& entry = table.entries().front();
        EXPECT_EQ(entry.key, c.key) << c.line;
        EXPECT_EQ(entry.value, c.value) << c.line;
        EXPECT_EQ(entry.comment, c.comment) << c.line;
    }
}

TEST(KeyValueTableTest, SkipsBlankCommentSectionAndKeylessLines) {
    // Lines that are blank, start with a brace or a bracket, or have nothing before "=" yield no
    // entry.
    for (const char* line : {"", "   ", "\r", "{a comment line}", "  {x", "[Section]", "=x"}) {
        EXPECT_EQ(parse(line).size(), 0u) << line;
    }
}

TEST(KeyValueTableTest, FirstOfTwoKeysWinsAndABareKeyShiftsNothing) {
    auto table = parse(
        "Reply_Delay 75 {first}\r\n"
        "Bare\r\n"
        "Port_Name COM3 {}\r\n"
        "REPLY_DELAY 80 {second}\r\n");
    // The bare key "Bare" sits between the two Reply_Delay lines and must not shift the key or
    // value of the entries after it.
    std::string value;
    // Lookup ignores case. Of the two Reply_Delay lines, the first one answers.
    ASSERT_TRUE(table.ReadString("reply_delay", value));
    EXPECT_EQ(value, "75");
    ASSERT_TRUE(table.ReadString("Port_Name", value));
    EXPECT_EQ(value, "COM3");
    // FindKey makes the found entry current, and currentValue reads from it. The bare key's value
    // is the single blank.
    ASSERT_TRUE(table.FindKey("Bare"));
    EXPECT_EQ(table.currentValue(), " ");

    // SetKey rewrites only the first match, in place, and takes the caller's spelling of the key.
    // The count stays 4, and the later duplicate keeps 80.
    table.SetKey("Reply_Delay", "90", "new");
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table.entries()[0].key, "Reply_Delay");
    EXPECT_EQ(table.entries()[0].value, "90");
    EXPECT_EQ(table.entries()[3].value, "80");

    // DeleteKey removes only the first match, so the later duplicate then answers the lookup. The
    // third delete finds nothing.
    EXPECT_TRUE(table.DeleteKey("REPLY_delay"));
    ASSERT_TRUE(table.ReadString("Reply_Delay", value));
    EXPECT_EQ(value, "80");
    EXPECT_TRUE(table.DeleteKey("Reply_Delay"));
    EXPECT_FALSE(table.DeleteKey("Reply_Delay"));
    EXPECT_FALSE(table.FindKey("Reply_Delay"));
}

TEST(KeyValueTableTest, TypedReadsReportUnusableValuesAsNotFound) {
    struct IntCase {
        const char* text;
        bool found;
        int value;
    };
    // The whole 32-bit range is accepted, with an optional sign. Overflow, fractions, hex,
    // trailing letters, a double sign and an empty value all count as not found.
    const IntCase ints[] = {
        {"60", true, 60},
        {"-5", true, -5},
        {"+7", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"1.5", false, 0},
        {"12abc", false, 0},
        {"0x10", false, 0},
        {"+-1", false, 0},
        {"", false, 0},
    };
    for (const auto& c : ints) {
        const auto table = parse(std::string("Key ") + c.text + " {}");
        int value = -99;
        EXPECT_EQ(table.ReadInteger("Key", value), c.found) << c.text;
        // On not found, the output variable keeps its earlier value (-99 here).
        EXPECT_EQ(value, c.found ? c.value : -99) << c.text;
    }
    int untouched = -99;
    EXPECT_FALSE(parse("Key").ReadInteger("Key", untouched));  // the bare key's " "
    EXPECT_FALSE(parse("Other 1").ReadInteger("Key", untouched));
    EXPECT_EQ(untouched, -99);

    struct BoolCase {
        const char* text;
        bool found;
        bool value;
    };
    // Only true and false, in any letter case, are accepted; "1", "yes" and a word with a trailing
    // letter are refused.
    const BoolCase bools[] = {
        {"True", true, true},    {"TRUE", true, true}, {"false", true, false},
        {"fAlSe", true, false},  {"1", false, false},  {"yes", false, false},
        {"Truex", false, false},
    };
    for (const auto& c : bools) {
        bool value = !c.value;
        EXPECT_EQ(parse(std::string("Key ") + c.text).ReadBoolean("Key", value), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(KeyValueTableTest, WritesTheFixedLayout) {
    KeyValueTable table;
    table.SetKey("Reply_Delay", "60", "");
    // The key is padded to 29 columns, then come the value, a blank, the comment in braces, and CR
    // LF. For example, "Reply_Delay" has 11 bytes, plus 18 blanks makes 29.
    EXPECT_EQ(table.toFileBytes(), "Reply_Delay" + std::string(18, ' ') + "60 {}\r\n");

    // CloseTable empties the table, so the second output holds one line only.
    table.CloseTable();
    table.SetKey("Port_Name", "COM1", "Port Name");
    EXPECT_EQ(table.toFileBytes(), "Port_Name" + std::string(20, ' ') + "COM1 {Port Name}\r\n");
}

TEST(KeyValueTableTest, LongKeysKeepABlankAndAreNeverCut) {
    // A key shorter than 29 bytes is padded to column 29. A longer key gets exactly one blank
    // after it, so a 41-byte key puts the value at byte 42.
    for (std::size_t length : {28u, 29u, 30u, 41u}) {
        std::string key(length, 'K');
        // A different last letter makes a cut key show up in the comparison.
        key.back() = 'Z';
        KeyValueTable table;
        table.SetKey(key, "7", "c");
        const std::string bytes = table.toFileBytes();
        EXPECT_EQ(bytes.substr(0, std::max<std::size_t>(29, length + 1)),
                  key + std::string(std::max<std::size_t>(29, length + 1) - length, ' '))
            << length;
        const auto back = parse(bytes);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back.entries()[0].key, key) << length;
        EXPECT_EQ(back.entries()[0].value, "7") << length;
    }
}

TEST(KeyValueTableTest, KeysThatCannotBeReadBackAreMadeSafe) {
    // sanitizeKey turns blanks, "=", tabs, line breaks, a leading brace or bracket, and each
    // character outside the code page into "_". A brace in the middle stays. Without this, the key
    // would split or vanish when the line is read back.
    const std::pair<const char*, const char*> cases[] = {
        {"Brazilian Portuguese_N", "Brazilian_Portuguese_N"},
        {"a=b", "a_b"},
        {"tab\there", "tab_here"},
        {"{brace", "_brace"},
        {"[section", "_section"},
        {"line\nbreak", "line_break"},
        {"Show_Hint", "Show_Hint"},
        {"mid{dle", "mid{dle"},
        // Language names may hold letters the code page lacks; Cyrillic stays as it is.
        {"Portugu\u00EAs_N", "Portugu_s_N"},
        {"T\u00FCrk\u00E7e_C", "T_rk_e_C"},
        {"\u0420\u0443\u0441\u0441\u043A\u0438\u0439_N",
         "\u0420\u0443\u0441\u0441\u043A\u0438\u0439_N"},
    };
    for (const auto& [key, safe] : cases) {
        EXPECT_EQ(sanitizeKey(key), safe);
        KeyValueTable table;
        table.SetKey(key, "Arial", "");
        auto back = parse(table.toFileBytes());
        ASSERT_EQ(back.size(), 1u) << key;
        // Found again under the name the caller uses.
        ASSERT_TRUE(back.FindKey(key)) << key;
        EXPECT_EQ(back.currentValue(), "Arial") << key;
    }
}

TEST(KeyValueTableTest, ValuesWithLineBreaksAndEqualsSignsRoundTrip) {
    // Values that hold line breaks, a break followed by text shaped like another key line, the
    // escape's own marker character, and "=" in several positions.
    const std::vector<std::string> values = {
        "first line\nsecond line",
        "a\r\nb\r\n\r\nc",
        "\n",
        "ends with a break\n",
        "x\nSecret_Key QW7391",
        "odd \xC2\x98 marker \xC2\x98n",  // U+0098, the escape's own character
        "=",
        "= x",
        "==",
        "=x",
    };
    KeyValueTable table;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The comment carries a line break too, so comments go through the same escaping as
        // values.
        table.SetKey("Key" + std::to_string(i), values[i], "note\nline");
    }
    const std::string bytes = table.toFileBytes();
    // One line per entry: no raw break inside a field.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), static_cast<std::ptrdiff_t>(values.size()));
    const auto back = parse(bytes);
    ASSERT_EQ(back.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(back.entries()[i].value, values[i]) << i;
        EXPECT_EQ(back.entries()[i].comment, "note\nline") << i;
    }
}

TEST(KeyValueTableTest, ValuesThatLookLikeASeparatorKeepTheirEqualsSign) {
    // Values are trimmed by design; the "=" after the blanks is data.
    const std::pair<const char*, const char*> cases[] = {
        {" = x", "= x"},
        {"  =", "="},
        {"\t= 5", "= 5"},
    };
    // Leading blanks are dropped on reading. The "=" that then opens the value must come back as
    // data, not be taken as a separator.
    for (const auto& [value, readBack] : cases) {
        KeyValueTable table;
        table.SetKey("Key", value, "c");
        const auto back = parse(table.toFileBytes());
        ASSERT_EQ(back.size(), 1u) << value;
        EXPECT_EQ(back.entries()[0].value, readBack) << value;
    }
}

TEST(KeyValueTableTest, TextTheCodePageLacksRoundTripsAndTheRestStaysCodePage1251) {
    // Values mixing code page text with characters outside it, including a four-byte character, a
    // literal "?" and CR LF between two such characters. Each one is stored as both value and
    // comment.
    const std::string values[] = {
        "\u0141ukasz W\u00F3jcik",                 // Polish owner name
        "\u0418\u0432\u0430\u043D \u0141 \u20AC",  // Cyrillic, Polish, euro sign
        "emoji \U0001F697 car",
        "?",
        "\u00F3\r\n\u00F3",
        "plain",
    };
    KeyValueTable table;
    for (std::size_t i = 0; i < std::size(values); ++i) {
        table.SetKey("Key" + std::to_string(i), values[i], values[i]);
    }
    const std::string bytes = table.toFileBytes();
    // Nothing became a question mark: only the one real "?" (as value and comment) is there.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '?'), 2);
    // Cyrillic and the euro sign keep their code page bytes.
    EXPECT_NE(bytes.find("\xC8\xE2\xE0\xED "), std::string::npos);
    // The euro sign is inside code page 1251, so it is written as its single byte 0x88, just
    // before " {".
    EXPECT_NE(bytes.find(" \x88 {"), std::string::npos);
    const auto back = parse(bytes);
    ASSERT_EQ(back.size(), std::size(values));
    for (std::size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(back.entries()[i].value, values[i]) << i;
        EXPECT_EQ(back.entries()[i].comment, values[i]) << i;
    }
    // What only looks like an escape is text.
    const auto odd = parse("Key a\x98u00zz00 \x98u110000 {}\r\n");
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd.entries()[0].value, "a\u0098u00zz00 \u0098u110000");
}

TEST(KeyValueTableTest, FileSavedAsUtf8WithAMarkIsReadAsUtf8) {
    // The UTF-8 byte order mark switches reading to UTF-8. Lines here end in LF alone.
    const std::string mark = "\xEF\xBB\xBF";
    auto table = parse(mark +
                       "Port_Name COM3 {\u041F\u043E\u0440\u0442}\n"
                       "User_Name \u0418\u0432\u0430\u043D {}\n"
                       "Broken \xC8\xE2 {}\n");
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table.entries()[0].key, "PORT_NAME");
    EXPECT_EQ(table.entries()[0].value, "COM3");
    EXPECT_EQ(table.entries()[0].comment, "\u041F\u043E\u0440\u0442");
    EXPECT_EQ(table.entries()[1].value, "\u0418\u0432\u0430\u043D");
    // Bytes that are no UTF-8 are read as the code page.
    EXPECT_EQ(table.entries()[2].value, "\u0418\u0432");
    // Written back as the tool's own files are.
    EXPECT_EQ(table.toFileBytes().substr(0, 29), "PORT_NAME" + std::string(20, ' '));
    EXPECT_NE(table.toFileBytes().find("\xC8\xE2\xE0\xED {}\r\n"), std::string::npos);
}

TEST(KeyValueTableTest, OrdinaryValuesAreWrittenByteForByte) {
    KeyValueTable table;
    // Backslashes, percent signs, quotes and a literal backslash-n are not escaped, because only
    // line breaks and characters outside the code page are.
    table.SetKey("CFG_File_Path", "C:\\new\\rates 100% \"x\" \\n", "");
    EXPECT_EQ(table.toFileBytes(),
              "CFG_File_Path" + std::string(16, ' ') + "C:\\new\\rates 100% \"x\" \\n {}\r\n");
}

TEST(KeyValueTableTest, FixedWidthModeCutsTheValue) {
    KeyValueTable table;
    // With a width of 10, the value is the next 10 characters after the key and its blanks, and
    // the comment is dropped as an empty string. A shorter value is kept whole.
    table.parseFileBytes("CLIENT1   Ivanov Petr   extra {c}\r\nC2 ab\r\n", 10);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.entries()[0].value, "Ivanov Pet");
    EXPECT_EQ(table.entries()[0].comment, "");
    EXPECT_EQ(table.entries()[1].value, "ab");
}

TEST(KeyValueTableTest, ConvertsFontStyles) {
    // Each set style is written as its name plus a blank, in a fixed order. Reading ignores case,
    // order and extra blanks, and any unknown word makes the whole text fail.
    FontStyle all{true, true, true, true};
    EXPECT_EQ(fontStyleText(all), "fsBold fsItalic fsUnderline fsStrikeOut ");
    EXPECT_EQ(fontStyleText(FontStyle{}), "");
    EXPECT_EQ(fontStyleText(FontStyle{false, true, false, true}), "fsItalic fsStrikeOut ");

    const std::pair<const char*, FontStyle> reads[] = {
        {"", FontStyle{}},
        {"fsBold ", FontStyle{true, false, false, false}},
        {"FSSTRIKEOUT  fsbold", FontStyle{true, false, false, true}},
        {"fsUnderline fsItalic ", FontStyle{false, true, true, false}},
    };
    for (const auto& [text, style] : reads) {
        const auto parsed = parseFontStyle(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, style) << text;
    }
    EXPECT_FALSE(parseFontStyle("fsBold fsHeavy").has_value());
}

TEST(KeyValueTableTest, ConvertsColours) {
    // Known colours are written by name and the rest as "$" with eight hex digits. Reading also
    // takes short hex and plain decimal. A negative decimal is the 32-bit two's complement:
    // -16777201 + 2^32 = 0xFF00000F, the same code as clBtnFace.
    const std::pair<ColourCode, const char*> written[] = {
        {0x000000, "clBlack"},     {0xFFFFFF, "clWhite"},     {0x0000FF, "clRed"},
        {0xC0C0C0, "clSilver"},    {0xFF00000F, "clBtnFace"}, {0x00F0F0F0, "$00F0F0F0"},
        {0x00123456, "$00123456"}, {0x00ABCDEF, "$00ABCDEF"},
    };
    for (const auto& [code, text] : written) {
        EXPECT_EQ(colourText(code), text);
        EXPECT_EQ(parseColour(text), code) << text;
    }
    const std::pair<const char*, ColourCode> read[] = {
        {"CLBLACK", 0x000000}, {"clbtnface", 0xFF00000F}, {"$ff", 0xFF}, {"$1", 0x1},
        {"255", 0xFF},         {"-16777201", 0xFF00000F},
    };
    for (const auto& [text, code] : read) {
        EXPECT_EQ(parseColour(text), code) << text;
    }
    // Refused: an empty text, "$" without digits, more than eight hex digits, a non-hex digit, an
    // unknown name, and trailing letters.
    for (const char* bad : {"", "$", "$123456789", "$12G", "clNoSuchColour", "12x"}) {
        EXPECT_FALSE(parseColour(bad).has_value()) << bad;
    }
}

TEST(KeyValueTableTest, ConvertsUserDecimals) {
    // Both comma and point are accepted as the decimal mark, along with surrounding blanks and a
    // sign. Two marks, words, infinities and a blank inside the number are refused.
    const std::pair<const char*, double> reads[] = {
        {"2,5", 2.5}, {"2.5", 2.5}, {"-0,25", -0.25}, {"10", 10.0}, {" 1,00 ", 1.0}, {"+3.5", 3.5},
    };
    for (const auto& [text, value] : reads) {
        const auto parsed = parseUserDecimal(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_DOUBLE_EQ(*parsed, value) << text;
    }
    for (const char* bad : {"", "2,5,1", "abc", "1e5x", "inf", "nan", "1 000"}) {
        EXPECT_FALSE(parseUserDecimal(bad).has_value()) << bad;
    }
    EXPECT_EQ(decimalText(2.5, 2), "2.50");
    // Rounding -0.001 to two places gives "0.00", with no minus sign.
    EXPECT_EQ(decimalText(-0.001, 2), "0.00");
    EXPECT_EQ(decimalText(1316, 0), "1316");
}

// Lists the file names in a folder. The save tests use it to prove that no temporary file is left
// behind.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

class KeyValueFileTest : public ::testing::Test {
  protected:
    // A name with a blank in it, inside a fresh temporary folder for each test.
    fs::path file() const { return dir.path() / "KALMIR 5.ini"; }
    TempDir dir;
};

TEST_F(KeyValueFileTest, RewriteKeepsOrderUnknownKeysAndCaseOfUntouchedKeys) {
    // The input has a section line, a comment line, an "=" separator, an LF-only ending and a
    // lower-case key. Rewriting drops the section and comment lines and keeps the unknown key in
    // its place, upper-cased as read. Its missing comment is written as "{ }". The changed key
    // takes the caller's spelling, and the new key goes last.
    dir.write("KALMIR 5.ini",
              "[Kalmir]\r\n"
              "Port_Name                    COM3 {Port Name}\r\n"
              "{a note the tool drops}\r\n"
              "Maker_Key = Something else\n"
              "reply_delay 75\r\n");
    KeyValueTable table;
    ASSERT_TRUE(table.LoadTable(file()));
    table.SetKey("Reply_Delay", "80", "Reply Delay (ms)");
    table.SetKey("New_Key", "1", "");
    ASSERT_TRUE(table.SaveTable(file()));
    EXPECT_EQ(dir.read("KALMIR 5.ini"),
              "PORT_NAME                    COM3 {Port Name}\r\n"
              "MAKER_KEY                    Something else { }\r\n"
              "Reply_Delay                  80 {Reply Delay (ms)}\r\n"
              "New_Key                      1 {}\r\n");

    // A second pass changes nothing.
    KeyValueTable again;
    // Loading and saving again must reproduce the same entries. The "{ }" comment reads back as
    // the single blank it came from.
    ASSERT_TRUE(again.LoadTable(file()));
    ASSERT_TRUE(again.SaveTable(file()));
    KeyValueTable third;
    ASSERT_TRUE(third.LoadTable(file()));
    ASSERT_EQ(third.size(), 4u);
    EXPECT_EQ(third.entries()[1].value, "Something else");
    EXPECT_EQ(third.entries()[2].value, "80");
}

TEST_F(KeyValueFileTest, CyrillicTextIsStoredAsCodePage1251) {
    // WriteSingleKey stores one key in a file, with its Cyrillic text as code page bytes.
    // ReadSingleKey ignores case and gives nullopt for a missing key or a missing file.
    ASSERT_TRUE(WriteSingleKey(file(), "User_Name", "\u0418\u0432\u0430\u043D\u043E\u0432",
                               "\u0412\u043B\u0430\u0434\u0435\u043B\u0435\u0446"));
    EXPECT_EQ(dir.read("KALMIR 5.ini"),
              "User_Name" + std::string(20, ' ') +
                  "\xC8\xE2\xE0\xED\xEE\xE2 {\xC2\xEB\xE0\xE4\xE5\xEB\xE5\xF6}\r\n");
    EXPECT_EQ(ReadSingleKey(file(), "USER_NAME"), "\u0418\u0432\u0430\u043D\u043E\u0432");
    EXPECT_EQ(ReadSingleKey(file(), "Other"), std::nullopt);
    EXPECT_EQ(ReadSingleKey(dir.path() / "none.ini", "User_Name"), std::nullopt);
}

TEST_F(KeyValueFileTest, MissingAndUnreadableFilesAreToldApart) {
    KeyValueTable table;
    table.SetKey("Left", "over", "");
    // A failed load still empties the table, and lastLoad tells why. LoadOrCreateTable accepts a
    // file that does not exist.
    EXPECT_FALSE(table.LoadTable(file()));
    EXPECT_EQ(table.lastLoad(), KeyValueTable::LoadStatus::Missing);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_TRUE(table.LoadOrCreateTable(file()));

    // Something that exists but is no readable file.
    fs::create_directory(file());
    table.SetKey("Left", "over", "");
    // A folder in the file's place reads as Unreadable, not Missing. Both LoadOrCreateTable and
    // WriteSingleKey fail, and the folder is left in place.
    EXPECT_FALSE(table.LoadTable(file()));
    EXPECT_EQ(table.lastLoad(), KeyValueTable::LoadStatus::Unreadable);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_FALSE(table.LoadOrCreateTable(file()));
    EXPECT_FALSE(WriteSingleKey(file(), "Secret_Key", "", ""));
    EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(KeyValueFileTest, FailedSaveLeavesTheOldFileWholeAndSaysSo) {
    const std::string old = "Port_Name                    COM3 {}\r\n";
    dir.write("a.ini", old);
    dir.write("plain", old);
    // Root may write anywhere, so the failures are made by things in the way.
    fs::create_directories(dir.path() / "b.ini" / "inside");
    dir.write("protected.ini", old);
    fs::permissions(dir.path() / "protected.ini",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const struct {
        const char* what;
        fs::path target;
        // The disk fills up in the middle of the new text.
        bool diskFull = false;
    } failures[] = {
        {"disk full", dir.path() / "a.ini", true},
        {"folder is a file", dir.path() / "plain" / "c.ini"},
        {"target is a folder", dir.path() / "b.ini"},
        {"file is write-protected", dir.path() / "protected.ini"},
    };
    for (const auto& f : failures) {
        KeyValueTable table;
        table.SetKey("Port_Name", "COM9", "");
        // full lives until the end of the iteration, so both saves run under a limit of half the
        // old file's size.
        std::optional<FileSizeLimit> full;
        if (f.diskFull) {
            full.emplace(old.size() / 2);
        }
        EXPECT_FALSE(table.SaveTable(f.target)) << f.what;
        EXPECT_FALSE(WriteSingleKey(f.target, "Port_Name", "COM9", "")) << f.what;
    }
    // The old bytes survive every failure, so the save must write elsewhere first and replace the
    // target only on success.
    EXPECT_EQ(dir.read("a.ini"), old);
    EXPECT_EQ(dir.read("plain"), old);
    EXPECT_EQ(dir.read("protected.ini"), old);
    EXPECT_TRUE(fs::is_directory(dir.path() / "b.ini" / "inside"));
    // No temporary is left behind.
    EXPECT_EQ(namesIn(dir.path()),
              (std::set<std::string>{"a.ini", "b.ini", "plain", "protected.ini"}));
}

TEST_F(KeyValueFileTest, SaveReplacesTheFileAndLeavesNoTemporary) {
    // The old file of 5000 bytes is much longer than the new text. After the save none of its tail
    // remains, and only the one file is in the folder.
    dir.write("KALMIR 5.ini", std::string(5000, 'x') + "\r\n");
    KeyValueTable table;
    table.SetKey("A", "1", "");
    ASSERT_TRUE(table.SaveTable(file()));
    EXPECT_EQ(dir.read("KALMIR 5.ini"), "A" + std::string(28, ' ') + "1 {}\r\n");
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"KALMIR 5.ini"});
}

TEST_F(KeyValueFileTest, ALinkIsSavedThroughOnlyWhenTheUserChoseTheName) {
    // With Follow, the save goes through the link into the real file. With Refuse, the save fails
    // and the real file stays without B. In both cases the link itself remains and no temporary is
    // left.
    for (const LinkHandling links : {LinkHandling::Follow, LinkHandling::Refuse}) {
        const bool follow = links == LinkHandling::Follow;
        TempDir elsewhere;
        elsewhere.write("real.ini", "A 1 {}\r\n");
        fs::remove(file());
        fs::create_symlink(elsewhere.path() / "real.ini", file());
        KeyValueTable table;
        ASSERT_TRUE(table.LoadTable(file()));
        table.SetKey("B", "2", "");
        EXPECT_EQ(table.SaveTable(file(), links), follow);
        EXPECT_TRUE(fs::is_symlink(file()));
        EXPECT_EQ(ReadSingleKey(elsewhere.path() / "real.ini", "B"),
                  follow ? std::optional<std::string>("2") : std::nullopt);
        EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"KALMIR 5.ini"});
    }
}

// Names up to the system's limit of 255 bytes save; the temporary beside them is short.
TEST_F(KeyValueFileTest, TheLongestNamesSave) {
    for (const std::size_t length : {250u, 255u}) {
        // Four bytes fewer of "n" plus ".cfg" makes the whole name exactly length bytes.
        const std::string name = std::string(length - 4, 'n') + ".cfg";
        EXPECT_TRUE(WriteSingleKey(dir.path() / name, "A", "1", "")) << length;
        EXPECT_EQ(ReadSingleKey(dir.path() / name, "A"), "1") << length;
    }
}

// Two saves of one file at the same moment (two copies of the program, say) each write their own
// temporary: both succeed and the file is whole, one or the other.
TEST_F(KeyValueFileTest, SavesOfOneFileAtTheSameMomentDoNotCollide) {
    // Each of two threads saves a 60000-byte value 100 times. The latch makes them start together,
    // and the jthreads join when the block ends, before the counts are read.
    constexpr int Saves = 100;
    const auto text = [](char c) { return std::string(60000, c); };
    int failures[2] = {0, 0};
    std::latch start(2);
    {
        const auto saver = [&](int which) {
            KeyValueTable table;
            table.SetKey("Text", text(which == 0 ? 'a' : 'b'), "");
            start.arrive_and_wait();
            for (int i = 0; i < Saves; ++i) {
                failures[which] += table.SaveTable(file()) ? 0 : 1;
            }
        };
        std::jthread first(saver, 0);
        std::jthread second(saver, 1);
    }
    EXPECT_EQ(failures[0], 0);
    EXPECT_EQ(failures[1], 0);
    const auto value = ReadSingleKey(file(), "Text");
    // The file holds one writer's value whole, never a mix of the two texts.
    EXPECT_TRUE(value == text('a') || value == text('b'));
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"KALMIR 5.ini"});
}

}  // namespace
}  // namespace kx::test
