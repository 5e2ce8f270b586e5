/*
 * Holds a settings file as an ordered list of key, value and comment entries. Each line is a key,
 * then a blank or "=", then the value, with an optional comment in braces. Loading decodes code
 * page 1251, or UTF-8 when the byte order mark is present, into UTF-8, upper-cases keys and
 * unescapes fields. Lookups and changes compare sanitized, upper-cased keys. Saving pads each key
 * to a column, escapes and re-encodes fields, and replaces the file in one step. FindKey stores
 * the value and comment that currentValue() then returns. Free functions convert booleans,
 * integers, font styles, colours and decimals to and from text.
 */
#include "shell/key_value_table.h"

#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <system_error>

#include "os/file_read.h"
#include "shell/cp1251.h"

namespace kx {
namespace {

// Keys are padded to this column on save. "ABC" gets 26 blanks, and a key of 29 bytes or more gets
// exactly one.
constexpr std::size_t KeyWidth = 29;

// Blanks and control characters: what separates and what trimming removes.
bool isSpace(char c) {
    // Covers tab and CR as well, so a CRLF line loses its CR when trimmed. UTF-8 bytes are all
    // 0x80 or above and never count.
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// U+0098 in memory, byte 0x98 in the file.
constexpr std::string_view EscapeMark = "\xC2\x98";
// A file that starts with this mark is UTF-8 (saved so by an editor).
constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

void appendHex6(std::string& out, char32_t c) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    // Writes six upper-case digits from bit 20 down: 0x1F600 becomes "01F600".
    for (int shift = 20; shift >= 0; shift -= 4) {
        out += Digits[(c >> shift) & 0xF];
    }
}

// The character of an escape "u" + 6 hex digits at the start of `text`.
std::optional<char32_t> hexCharacter(std::string_view text) {
    // Needs 'u' plus six hex digits of either case. An out-of-range value or a surrogate returns
    // nothing, so unescapeText keeps the escape as literal text.
    if (text.size() < 7 || text.front() != 'u') {
        return std::nullopt;
    }
    char32_t value = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const char d = text[i];
        int digit = -1;
        if (d >= '0' && d <= '9') {
            digit = d - '0';
        } else if (d >= 'A' && d <= 'F') {
            digit = d - 'A' + 10;
        } else if (d >= 'a' && d <= 'f') {
            digit = d - 'a' + 10;
        }
        if (digit < 0) {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<char32_t>(digit);
    }
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return value;
}

// A field as the file holds it: code page 1251 bytes, with line breaks, U+0098 and characters
// the code page lacks written as escapes.
std::string fileField(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        char32_t c = 0;
        if (!nextUtf8Character(text, pos, c)) {
            // Each byte of malformed UTF-8 is stored as '?'.
            out += '?';
            continue;
        }
        if (c == U'\r' || c == U'\n') {
            out += EscapeMark;
            out += c == U'\r' ? 'r' : 'n';
        } else if (c == 0x98) {
            out += EscapeMark;
            out += EscapeMark;
        } else if (cp1251ByteOf(c) < 0) {
            out += EscapeMark;
            out += 'u';
            appendHex6(out, c);
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    // After escaping, every character left has a byte, so this conversion replaces nothing.
    return utf8ToCp1251(out);
}

// File bytes as UTF-8 text: code page 1251, or UTF-8 whose broken bytes are read as code page
// 1251.
std::string decodeBytes(std::string_view bytes, bool utf8) {
    if (!utf8) {
        return cp1251ToUtf8(bytes);
    }
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        char32_t c = 0;
        if (nextUtf8Character(bytes, pos, c)) {
            out.append(bytes.substr(start, pos - start));
        } else {
            // In a UTF-8 file, a stray byte is read as one code page 1251 byte, so a file mixing
            // both encodings still loads.
            out += cp1251ToUtf8(bytes.substr(start, 1));
        }
    }
    return out;
}

std::string unescapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Three forms are recognised: mark plus r or n, a doubled mark, and mark plus u with six
        // hex digits. Any other mark is copied through unchanged.
        if (text.substr(i, EscapeMark.size()) == EscapeMark) {
            const std::string_view next = text.substr(i + EscapeMark.size());
            if (!next.empty() && (next.front() == 'r' || next.front() == 'n')) {
                out += next.front() == 'r' ? '\r' : '\n';
                i += EscapeMark.size() + 1;
                continue;
            }
            if (next.substr(0, EscapeMark.size()) == EscapeMark) {
                out += EscapeMark;
                i += 2 * EscapeMark.size();
                continue;
            }
            if (const auto c = hexCharacter(next)) {
                appendUtf8Character(out, *c);
                i += EscapeMark.size() + 7;
                continue;
            }
        }
        // Copies a single byte; multi-byte characters come out whole because their bytes are
        // appended in order.
        out += text[i];
        ++i;
    }
    return out;
}

std::string fieldText(std::string_view bytes, bool utf8) {
    // Decoding comes first, so 0x98 bytes in the file are already U+0098 marks when unescaping
    // starts.
    return unescapeText(decodeBytes(bytes, utf8));
}

bool startsWithSeparatorEquals(std::string_view text) {
    // Only "=" standing alone or followed by a blank counts as a separator. "=x" is value text.
    return !text.empty() && text.front() == '=' && (text.size() == 1 || isSpace(text[1]));
}

struct NamedColour {
    const char* name;
    ColourCode code;
};

// The standard colour names the files use; system colours keep their codes.
constexpr std::array<NamedColour, 52> ColourNames = {{
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
    {"clScrollBar", 0xFF000000},
    {"clBackground", 0xFF000001},
    {"clActiveCaption", 0xFF000002},
    {"clInactiveCaption", 0xFF000003},
    {"clMenu", 0xFF000004},
    {"clWindow", 0xFF000005},
    {"clWindowFrame", 0xFF000006},
    {"clMenuText", 0xFF000007},
    {"clWindowText", 0xFF000008},
    {"clCaptionText", 0xFF000009},
    {"clActiveBorder", 0xFF00000A},
    {"clInactiveBorder", 0xFF00000B},
    {"clAppWorkSpace", 0xFF00000C},
    {"clHighlight", 0xFF00000D},
    {"clHighlightText", 0xFF00000E},
    {"clBtnFace", 0xFF00000F},
    {"clBtnShadow", 0xFF000010},
    {"clGrayText", 0xFF000011},
    {"clBtnText", 0xFF000012},
    {"clInactiveCaptionText", 0xFF000013},
    {"clBtnHighlight", 0xFF000014},
    {"cl3DDkShadow", 0xFF000015},
    {"cl3DLight", 0xFF000016},
    {"clInfoText", 0xFF000017},
    {"clInfoBk", 0xFF000018},
    {"clHotLight", 0xFF00001A},
    {"clGradientActiveCaption", 0xFF00001B},
    {"clGradientInactiveCaption", 0xFF00001C},
    {"clMenuHighlight", 0xFF00001D},
    {"clMenuBar", 0xFF00001E},
}};

// Folds ASCII letters only; the names compared here are all ASCII.
bool asciiEqualIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        x = (x >= 'a' && x <= 'z') ? static_cast<char>(x - 32) : x;
        y = (y >= 'a' && y <= 'z') ? static_cast<char>(y - 32) : y;
        if (x != y) {
            return false;
        }
    }
    return true;
}

}  // namespace

// --- Keys ---

std::string sanitizeKey(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    std::size_t pos = 0;
    while (pos < key.size()) {
        const std::size_t start = pos;
        char32_t c = 0;
        // A character the code page lacks would be read back as another key.
        if (!nextUtf8Character(key, pos, c) || c <= 0x20 || c == U'=' || c == 0x7F ||
            cp1251ByteOf(c) < 0) {
            out += '_';
        } else {
            out.append(key.substr(start, pos - start));
        }
    }
    // An empty key would be skipped on load, so it becomes "_".
    if (out.empty()) {
        return "_";
    }
    // The reader skips lines that start with "{" or "[", so a key starting with either would be
    // lost.
    if (out.front() == '{' || out.front() == '[') {
        out.front() = '_';
    }
    return out;
}

bool keysEqual(std::string_view a, std::string_view b) {
    // Does not sanitize; only letter case is ignored.
    return upperCaseText(a) == upperCaseText(b);
}

// --- Loading ---

void KeyValueTable::parseFileBytes(std::string_view bytes, std::size_t width) {
    // Parsing replaces the whole table.
    entries_.clear();
    const bool utf8 = bytes.substr(0, Utf8Mark.size()) == Utf8Mark;
    if (utf8) {
        bytes.remove_prefix(Utf8Mark.size());
    }
    std::size_t start = 0;
    // Uses <= so that a last line with no newline is still read. A final empty piece is skipped as
    // a blank line.
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) {
            end = bytes.size();
        }
        std::string_view line = bytes.substr(start, end - start);
        start = end + 1;

        while (!line.empty() && isSpace(line.front())) {
            line.remove_prefix(1);
        }
        // Blank lines and lines starting with "{" or "[" carry no entry.
        if (line.empty() || line.front() == '{' || line.front() == '[') {
            continue;
        }
        std::size_t keyEnd = 0;
        // The key ends at the first blank or "=".
        while (keyEnd < line.size() && !isSpace(line[keyEnd]) && line[keyEnd] != '=') {
            ++keyEnd;
        }
        const std::string_view keyBytes = line.substr(0, keyEnd);
        if (keyBytes.empty()) {
            continue;  // "=value" has no key
        }
        const bool blankSeparator = keyEnd < line.size() && line[keyEnd] != '=';
        // Skips exactly the one character that ended the key.
        std::string_view rest = keyEnd < line.size() ? line.substr(keyEnd + 1) : std::string_view();

        Entry entry;
        // Loaded keys are stored upper-cased.
        entry.key = upperCaseText(decodeBytes(keyBytes, utf8));

        // In fixed-width mode, the value is at most `width` bytes after leading blanks, with no
        // comment parsing. With width 5, "  12345678" gives "12345".
        if (width > 0) {
            while (!rest.empty() && isSpace(rest.front())) {
                rest.remove_prefix(1);
            }
            std::string_view cell = rest.substr(0, std::min(width, rest.size()));
            while (!cell.empty() && isSpace(cell.back())) {
                cell.remove_suffix(1);
            }
            entry.value = fieldText(cell, utf8);
            entries_.push_back(std::move(entry));
            continue;
        }

        rest = trim(rest);
        // "Key = value": the blank ended the key, the "=" is still a separator.
        if (blankSeparator && startsWithSeparatorEquals(rest)) {
            rest = trim(rest.substr(1));
        }
        if (rest.empty()) {
            // An empty remainder gives a single blank as both value and comment.
            entry.value = " ";
            entry.comment = " ";
        } else if (const auto brace = rest.find('{'); brace != std::string_view::npos) {
            entry.value = fieldText(trim(rest.substr(0, brace)), utf8);
            std::string_view comment = trim(rest.substr(brace + 1));
            // Only a closing brace is dropped, never a real character.
            if (!comment.empty() && comment.back() == '}') {
                comment.remove_suffix(1);
            }
            entry.comment = fieldText(trim(comment), utf8);
        } else {
            entry.value = fieldText(rest, utf8);
            entry.comment = " ";
        }
        entries_.push_back(std::move(entry));
    }
}

bool KeyValueTable::load(const std::filesystem::path& file, std::size_t width) {
    // Cleared first, so a failed load leaves an empty table.
    entries_.clear();
    const FileRead read = readWholeFile(file);
    lastError_ = read.error;
    if (!read) {
        // A missing file is told apart from an unreadable one so that LoadOrCreateTable can
        // choose.
        lastLoad_ = read.missing() ? LoadStatus::Missing : LoadStatus::Unreadable;
        return false;
    }
    parseFileBytes(read.bytes, width);
    lastLoad_ = LoadStatus::Loaded;
    return true;
}

bool KeyValueTable::LoadTable(const std::filesystem::path& file) {
    return load(file, 0);
}

bool KeyValueTable::LoadTableFixedWidth(const std::filesystem::path& file, std::size_t width) {
    // Width 0 would select free format in load, so it is raised to 1.
    return load(file, width == 0 ? 1 : width);
}

bool KeyValueTable::LoadOrCreateTable(const std::filesystem::path& file) {
    if (LoadTable(file)) {
        return true;
    }
    // A missing file counts as success with an empty table, so a later save creates it. An
    // unreadable file fails, so it is never overwritten.
    return lastLoad_ == LoadStatus::Missing;
}

// lastLoad_ and lastError_ are left as they were.
void KeyValueTable::CloseTable() {
    entries_.clear();
    currentValue_.clear();
    currentComment_.clear();
}

// --- Lookup ---

const KeyValueTable::Entry* KeyValueTable::find(const std::string& key) const {
    // Sanitized the same way as SetKey, so "a b" finds the entry stored as "A_B". This is a linear
    // search, and the first match wins.
    const std::string wanted = upperCaseText(sanitizeKey(key));
    for (const auto& entry : entries_) {
        // Entries added by SetKey keep their given case, so each key is upper-cased for the
        // comparison.
        if (upperCaseText(entry.key) == wanted) {
            return &entry;
        }
    }
    return nullptr;
}

bool KeyValueTable::FindKey(const std::string& key) {
    const Entry* entry = find(key);
    if (entry == nullptr) {
        return false;
    }
    // Kept for currentValue() and the current comment until the next FindKey or CloseTable.
    currentValue_ = entry->value;
    currentComment_ = entry->comment;
    return true;
}

bool KeyValueTable::ReadString(const std::string& key, std::string& value) const {
    const Entry* entry = find(key);
    if (entry == nullptr) {
        return false;
    }
    value = entry->value;
    return true;
}

bool KeyValueTable::ReadInteger(const std::string& key, int& value) const {
    const Entry* entry = find(key);
    if (entry == nullptr) {
        return false;
    }
    const auto parsed = parseInteger(entry->value);
    // A key whose value is not a number gives false and leaves `value` unchanged.
    if (!parsed) {
        return false;
    }
    value = *parsed;
    return true;
}

bool KeyValueTable::ReadBoolean(const std::string& key, bool& value) const {
    const Entry* entry = find(key);
    if (entry == nullptr) {
        return false;
    }
    const auto parsed = parseBoolean(entry->value);
    if (!parsed) {
        return false;
    }
    value = *parsed;
    return true;
}

// --- Changing ---

void KeyValueTable::SetKey(const std::string& key, const std::string& value,
                           const std::string& comment) {
    const std::string safeKey = sanitizeKey(key);
    const std::string wanted = upperCaseText(safeKey);
    for (auto& entry : entries_) {
        // Updates the first match in place, keeping its position in the file. A new key goes to
        // the end.
        if (upperCaseText(entry.key) == wanted) {
            entry.key = safeKey;
            entry.value = value;
            entry.comment = comment;
            return;
        }
    }
    entries_.push_back(Entry{safeKey, value, comment});
}

bool KeyValueTable::DeleteKey(const std::string& key) {
    const Entry* entry = find(key);
    if (entry == nullptr) {
        return false;
    }
    // Turns the pointer back into an index. Only the first matching entry goes.
    entries_.erase(entries_.begin() + (entry - entries_.data()));
    return true;
}

// --- Saving ---

std::string KeyValueTable::toFileBytes() const {
    std::string out;
    for (const auto& entry : entries_) {
        const std::string key = utf8ToCp1251(entry.key);
        out += key;
        // Long keys are never cut and always keep one blank before the value.
        out.append(std::max(KeyWidth, key.size() + 1) - key.size(), ' ');
        const std::string value = fileField(entry.value);
        // The reader trims before it looks for a separating "=".
        if (startsWithSeparatorEquals(trim(value))) {
            out += "= ";
        }
        out += value;
        // The braces are always written, even for a blank comment.
        out += " {";
        out += fileField(entry.comment);
        out += "}\r\n";
    }
    return out;
}

bool KeyValueTable::SaveTable(const std::filesystem::path& file, LinkHandling links) const {
    return replaceFileContents(file, toFileBytes(), links);
}

bool WriteSingleKey(const std::filesystem::path& file, const std::string& key,
                    const std::string& value, const std::string& comment) {
    KeyValueTable table;
    // Loads the file, changes the key and saves it, so every other entry survives. An unreadable
    // file fails without being touched.
    if (!table.LoadOrCreateTable(file)) {
        return false;
    }
    table.SetKey(key, value, comment);
    return table.SaveTable(file);
}

std::optional<std::string> ReadSingleKey(const std::filesystem::path& file,
                                         const std::string& key) {
    KeyValueTable table;
    // Gives nothing for a missing or unreadable file and for an absent key alike.
    if (!table.LoadTable(file) || !table.FindKey(key)) {
        return std::nullopt;
    }
    return table.currentValue();
}

// --- Conversions ---

std::string booleanText(bool value) {
    return value ? "True" : "False";
}

std::optional<bool> parseBoolean(std::string_view text) {
    if (asciiEqualIgnoreCase(text, "TRUE")) {
        return true;
    }
    if (asciiEqualIgnoreCase(text, "FALSE")) {
        return false;
    }
    return std::nullopt;
}

std::optional<int> parseInteger(std::string_view text) {
    // from_chars rejects a leading '+', so it is removed here. "+-5" is refused because removing
    // the '+' would otherwise accept "-5". Blanks are not trimmed, so " 12" fails.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    // Out of 32-bit range, trailing junk: not a usable value.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

namespace {

struct StyleName {
    const char* name;
    bool FontStyle::*flag;
};
// This order is also the order fontStyleText writes the names in.
constexpr std::array<StyleName, 4> StyleNames = {{
    {"fsBold", &FontStyle::Bold},
    {"fsItalic", &FontStyle::Italic},
    {"fsUnderline", &FontStyle::Underline},
    {"fsStrikeOut", &FontStyle::StrikeOut},
}};

}  // namespace

std::string fontStyleText(const FontStyle& style) {
    std::string out;
    for (const auto& entry : StyleNames) {
        // Each name is followed by a blank, so Bold with Italic gives "fsBold fsItalic ", and no
        // style gives "".
        if (style.*entry.flag) {
            out += entry.name;
            out += ' ';
        }
    }
    return out;
}

// Blank-separated, case-insensitive names. Empty text gives no styles, a repeated name does no
// harm, and one unknown word rejects the whole text.
std::optional<FontStyle> parseFontStyle(std::string_view text) {
    FontStyle style;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isSpace(text[pos])) {
            ++pos;
        }
        std::size_t end = pos;
        while (end < text.size() && !isSpace(text[end])) {
            ++end;
        }
        if (end == pos) {
            break;
        }
        const std::string_view word = text.substr(pos, end - pos);
        bool known = false;
        for (const auto& entry : StyleNames) {
            if (asciiEqualIgnoreCase(word, entry.name)) {
                style.*entry.flag = true;
                known = true;
            }
        }
        if (!known) {
            return std::nullopt;
        }
        pos = end;
    }
    return style;
}

std::string colourText(ColourCode colour) {
    // A named code gives its name. Any other code gives "$" and eight upper-case hex digits, so
    // 0x123456 becomes "$00123456".
    for (const auto& entry : ColourNames) {
        if (entry.code == colour) {
            return entry.name;
        }
    }
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string out = "$";
    for (int shift = 28; shift >= 0; shift -= 4) {
        out += Digits[(colour >> shift) & 0xF];
    }
    return out;
}

std::optional<ColourCode> parseColour(std::string_view text) {
    text = trim(text);
    for (const auto& entry : ColourNames) {
        if (asciiEqualIgnoreCase(text, entry.name)) {
            return entry.code;
        }
    }
    // "$" followed by one to eight hex digits of either case, with nothing after them.
    if (!text.empty() && text.front() == '$') {
        const std::string_view digits = text.substr(1);
        if (digits.empty() || digits.size() > 8) {
            return std::nullopt;
        }
        ColourCode value = 0;
        const auto result =
            std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
        if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
            return std::nullopt;
        }
        return value;
    }
    // A colour stored as a plain (possibly negative) number.
    if (const auto number = parseInteger(text)) {
        return static_cast<ColourCode>(*number);
    }
    return std::nullopt;
}

std::optional<double> parseUserDecimal(std::string_view text) {
    // A comma is accepted as the decimal point: "1,5" gives 1.5.
    std::string normal(trim(text));
    for (char& c : normal) {
        if (c == ',') {
            c = '.';
        }
    }
    std::string_view digits = normal;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    // Checking the first character keeps out "inf" and "nan", which from_chars would otherwise
    // read.
    if (digits.empty() || !(digits.front() == '-' || digits.front() == '.' ||
                            (digits.front() >= '0' && digits.front() <= '9'))) {
        return std::nullopt;
    }
    double value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                        std::chars_format::fixed);
    if (result.ec != std::errc() || result.ptr != digits.data() + digits.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string decimalText(double value, int decimals) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, decimals < 0 ? 0 : decimals);
    if (result.ec != std::errc()) {
        return "0";
    }
    std::string out(buffer.data(), result.ptr);
    // "-0.00" reads oddly in a file.
    if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) {
        out.erase(0, 1);
    }
    return out;
}

}  // namespace kx
