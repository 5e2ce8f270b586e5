#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/settings.h"
#include "shell/settings_io.h"

namespace kx {

// One entry of the built-in English table. Texts are UTF-8.
struct TextEntry {
    std::string_view key;
    std::string_view text;
};

// The built-in English table, sorted by key (byte order). Built from data/texts/english.txt.
std::span<const TextEntry> TextTable();

// The English text of a key, compared exactly (case-sensitive); nothing for an unknown key.
std::optional<std::string_view> builtinText(std::string_view key);

// The texts of one language file. Keys are stored trimmed and upper-cased and found
// case-insensitively; when a key occurs twice the first line counts.
class LanguageTable {
  public:
    // `bytes`: the file's content in code page 1251. The first line is a title and never read.
    static LanguageTable parse(std::string_view bytes);
    // A missing or unreadable file (see readWholeFile) gives an empty table.
    static LanguageTable fromFile(const std::filesystem::path& file);

    // The text of the key's first line; empty when that line has a key alone.
    std::optional<std::string_view> find(std::string_view key) const;
    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }

  private:
    std::vector<std::string> keys_;   // upper-cased, file order
    std::vector<std::string> texts_;  // UTF-8
    std::vector<std::size_t> order_;  // indexes sorted by key, first occurrence first
};

// A name that may become a file name in the language folder and the stem of the font keys
// (name + "_N", name + "_C") in the settings file: 1 to 26 characters, all of code page 1251,
// no blank, tab, "=", "{", "[", control character, path separator or other character a file
// name cannot hold, and no "..".
bool isValidLanguageName(std::string_view name);

// Whether the name is the built-in language (any letter case).
bool isEnglish(std::string_view name);

// Splits a hint into lines of about n / (n / lineLength + 1) characters (n counted in
// characters), each cut at the next blank, joined by "\n". A line length below 1 leaves the text
// as it is.
std::string WrapHint(std::string_view text, int lineLength);

// The key of the work-mode text for a controller state (1 petrol, 2 automatic, 4 gas); empty for
// any other state.
std::string_view workModeTextKey(int controllerState);

// Text lookup of the program: the built-in English table, overridden by the chosen language's
// file while it is loaded. Reads `Language`, `English_Menu` and `Hint_Length` from the settings
// at each call, so a changed setting counts from the next lookup on.
class TextService {
  public:
    TextService(const Settings_Class& settings, std::filesystem::path languageFolder);

    // The language text when the table is loaded and holds a non-empty text for the key, else
    // the English text, else the key itself.
    std::string GetText(std::string_view key) const;
    // As GetText, but reads the language file for this one lookup when no table is loaded.
    std::string GetTextOnDemand(std::string_view key);
    // English (else the key) while English_Menu is on; otherwise GetText.
    std::string GetTextMenu(std::string_view key) const;
    std::string GetTextMenuOnDemand(std::string_view key);
    // For file comments and other texts that follow the menu language. Never touches Language.
    std::string GetTextEnglishIfMenu(std::string_view key) const { return GetTextMenu(key); }
    // As GetTextOnDemand, but nothing where GetText would fall back to the key.
    std::optional<std::string> tryGetText(std::string_view key);

    // Loads are counted: only the release that matches the outermost load discards the table,
    // so an operation started inside another one cannot take the outer one's texts away.
    void LoadLanguageTable();
    void ReleaseLanguageTable();
    int loadDepth() const { return depth_; }
    // Whether language texts are in use now (loaded, and the language is not English).
    bool languageActive() const;

    // WrapHint with Hint_Length.
    std::string WrapHint(std::string_view text) const;

    // "English" first, then the valid names of the *.lng files of the language folder, sorted
    // without regard to letter case. A file named English.lng is left out.
    std::vector<std::string> languageNames() const;
    // The language file of a valid, non-English name, inside the language folder; nothing for
    // English and for names that are not valid.
    std::optional<std::filesystem::path> languageFile(std::string_view name) const;

    const std::filesystem::path& languageFolder() const { return folder_; }

  private:
    const LanguageTable* activeTable() const;
    // Parsed language file, kept while the file on disk is unchanged.
    const LanguageTable& cachedTable(const std::filesystem::path& file);

    const Settings_Class& settings_;
    std::filesystem::path folder_;
    int depth_ = 0;
    std::optional<LanguageTable> loaded_;
    std::string loadedName_;

    struct Cache {
        std::filesystem::path file;
        std::filesystem::file_time_type time{};
        std::uintmax_t size = 0;
        LanguageTable table;
    };
    std::optional<Cache> cache_;
};

// Holds the language table loaded for the life of the object (an operation that needs many
// texts), and releases it on every way out.
class LanguageScope {
  public:
    explicit LanguageScope(TextService& texts) : texts_(texts) { texts_.LoadLanguageTable(); }
    ~LanguageScope() { texts_.ReleaseLanguageTable(); }
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

  private:
    TextService& texts_;
};

// The texts the settings file takes its comments from. `english` gives the English table;
// otherwise the current language (read on demand). Empty where no table has a text. The service
// must outlive the lookup.
TextLookup makeTextLookup(TextService& texts);

}  // namespace kx
