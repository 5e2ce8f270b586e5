#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "shell/file_replace.h"

namespace kx {

// The plain-text key-value files of the tool (settings, configurations, designs, password log).
//
// A written line is: the key padded with blanks to 29 characters (always followed by at least one
// blank), the value, " {", the comment, "}", CR LF. Files are code page 1251; keys, values and
// comments are UTF-8 in memory.
//
// Line breaks inside a value or comment would start a new entry, so the writer escapes them with
// byte 0x98, the one byte code page 1251 leaves unassigned (no text ever converts to it):
//   CR -> 0x98 'r',  LF -> 0x98 'n',  a literal U+0098 -> 0x98 0x98,
//   a character the code page lacks -> 0x98 'u' and its code as 6 hex digits.
// Reading undoes this. Every value without CR, LF, U+0098 or such characters is written byte for
// byte as before. A file that starts with a UTF-8 byte order mark (an editor saved it so) is read
// as UTF-8; it is written back in code page 1251.
//
// A value that starts with "=" followed by a blank (or is just "=") is written with a leading
// "= ", because the reader skips one "=" used as separator ("Key = value").
//
// By design, a value is cut at its first "{" (the rest becomes the comment), and values are
// trimmed; lines starting with "{" or "[" are dropped on rewrite.
class KeyValueTable {
  public:
    enum class LoadStatus : std::uint8_t { Loaded, Missing, Unreadable };

    struct Entry {
        std::string key;
        std::string value;
        std::string comment;
    };

    // Reads all entries in file order, replacing what the table held. False, with an empty table,
    // when the file is missing or cannot be read (not a regular file, or larger than a text file
    // may be: see readWholeFile); `lastLoad()` tells which.
    bool LoadTable(const std::filesystem::path& file);

    // As LoadTable, but a missing file gives an empty table and true. A file that exists but
    // cannot be read gives false: the caller must not save over it.
    bool LoadOrCreateTable(const std::filesystem::path& file);

    // The fixed-width mode: each value is the first `width` characters of the text after the
    // key's separator (trailing blanks removed), with no comment.
    bool LoadTableFixedWidth(const std::filesystem::path& file, std::size_t width);

    LoadStatus lastLoad() const { return lastLoad_; }
    // Why the last load found no file or could not read it (the system's error).
    std::error_code lastError() const { return lastError_; }

    // Case-insensitive; the first entry with the key wins. On success the entry's value and
    // comment become the current ones.
    bool FindKey(const std::string& key);
    const std::string& currentValue() const { return currentValue_; }
    const std::string& currentComment() const { return currentComment_; }

    // Each reports whether the key was found with a usable value; `value` is left alone
    // otherwise, so callers keep their default.
    bool ReadString(const std::string& key, std::string& value) const;
    // Decimal, 32-bit; anything else (including values beyond 32 bits) counts as not found.
    bool ReadInteger(const std::string& key, int& value) const;
    // "True" or "False" in any letter case.
    bool ReadBoolean(const std::string& key, bool& value) const;

    // Replaces value and comment of the first entry with the key (which then takes the caller's
    // letters), or appends a new entry. The key is made safe with `sanitizeKey` first.
    void SetKey(const std::string& key, const std::string& value, const std::string& comment);
    // Removes the first entry with the key.
    bool DeleteKey(const std::string& key);

    // Writes all entries in table order. The file is replaced as a whole (`replaceFileContents`):
    // on any failure the old file stays as it was and the result is false. A write-protected file
    // is not replaced; a link in the file's place is followed or refused as `links` says.
    bool SaveTable(const std::filesystem::path& file,
                   LinkHandling links = LinkHandling::Follow) const;

    // Empties the table.
    void CloseTable();

    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }

    // The text of the whole file as written, in code page 1251.
    std::string toFileBytes() const;
    // Parses file bytes; `width` > 0 selects the fixed-width mode.
    void parseFileBytes(std::string_view bytes, std::size_t width = 0);

  private:
    const Entry* find(const std::string& key) const;
    bool load(const std::filesystem::path& file, std::size_t width);

    std::vector<Entry> entries_;
    LoadStatus lastLoad_ = LoadStatus::Missing;
    std::error_code lastError_;
    std::string currentValue_;
    std::string currentComment_;
};

// LoadOrCreateTable, SetKey, SaveTable. False when the file could not be read or written; it is
// then left as it was.
bool WriteSingleKey(const std::filesystem::path& file, const std::string& key,
                    const std::string& value, const std::string& comment);
// LoadTable, FindKey. Empty when the file or the key is missing.
std::optional<std::string> ReadSingleKey(const std::filesystem::path& file, const std::string& key);

// A key as it can be written and read back: blanks, tabs, "=", control characters and characters
// code page 1251 lacks become "_", as does a leading "{" or "[". Ordinary keys are unchanged.
// Keys built from user names (such as a language name with blanks) go through this on both
// writing and reading.
std::string sanitizeKey(std::string_view key);

// Case-insensitive key comparison (ASCII and Cyrillic letters).
bool keysEqual(std::string_view a, std::string_view b);

// --- Conversions used with these files ---

std::string booleanText(bool value);  // "True" / "False"
std::optional<bool> parseBoolean(std::string_view text);
std::optional<int> parseInteger(std::string_view text);

struct FontStyle {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    bool operator==(const FontStyle&) const = default;
};
// "fsBold fsItalic fsUnderline fsStrikeOut ", each present name with its trailing blank.
std::string fontStyleText(const FontStyle& style);
// The four names in any letter case, separated by blanks; an unknown word makes it unusable.
std::optional<FontStyle> parseFontStyle(std::string_view text);

// Colours as the files hold them: 0x00BBGGRR for plain colours; system colours (0xFF0000nn) and
// the two special values keep their codes, to be resolved by whoever draws.
using ColourCode = std::uint32_t;
inline constexpr ColourCode ColourBlack = 0x000000;
inline constexpr ColourCode ColourWhite = 0xFFFFFF;
inline constexpr ColourCode ColourBtnFace = 0xFF00000F;
// A standard colour name when the colour has one, otherwise "$" and 8 upper-case hex digits.
std::string colourText(ColourCode colour);
// A standard colour name (any letter case), "$" with 1 to 8 hex digits, or a decimal number.
std::optional<ColourCode> parseColour(std::string_view text);

// Decimal numbers typed by the user: "," or "." as separator.
std::optional<double> parseUserDecimal(std::string_view text);
// Written with "." and `decimals` digits after it.
std::string decimalText(double value, int decimals);

}  // namespace kx
