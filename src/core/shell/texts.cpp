/*
 * Reads language files into tables and serves program texts from them. LanguageTable::parse turns
 * every line after the title into an upper-cased key and a text, both converted from code page
 * 1251, and keeps an index sorted by key for find to bisect. TextService holds the current
 * language's table under counted LoadLanguageTable and ReleaseLanguageTable pairs, and otherwise
 * reads through a one-file cache. GetText and its kin fall back to the built-in English text, then
 * to the key; tryGetText gives nothing instead of the key.
 */
#include "shell/texts.h"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <utility>

#include "os/file_read.h"
#include "shell/cp1251.h"

namespace kx {
namespace {

constexpr std::string_view EnglishName = "English";
constexpr std::size_t MaxLanguageNameLength = 26;

// Blanks, tabs, CR and the other control bytes all count as white space in language files.
bool isSpaceByte(char c) {
    // Everything at or below 0x20 counts; bytes above it, including every letter of code page
    // 1251, are kept.
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string_view trimLeft(std::string_view s) {
    while (!s.empty() && isSpaceByte(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

std::string_view trim(std::string_view s) {
    s = trimLeft(s);
    while (!s.empty() && isSpaceByte(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// UTF-8 continuation bytes have the form 10xxxxxx; characterCount counts the other bytes, so "Ab"
// followed by one two-byte letter is 4 bytes but 3 characters.
bool isContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

std::size_t characterCount(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return !isContinuationByte(c); }));
}

std::string pathText(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

std::filesystem::path textPath(std::string_view s) {
    return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return upperCaseText(a) == upperCaseText(b);
}

}  // namespace

// ---- LanguageTable ----

LanguageTable LanguageTable::parse(std::string_view bytes) {
    LanguageTable table;
    std::size_t pos = bytes.find('\n');
    // The title line is never read, so a file of one line has no entries.
    while (pos != std::string_view::npos && pos < bytes.size()) {
        const std::size_t start = pos + 1;
        const std::size_t end = bytes.find('\n', start);
        // Only leading white space is cut here; a trailing CR or blank goes with the trim of the
        // key or of the text.
        const std::string_view line = trimLeft(bytes.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        pos = end;
        if (line.empty() || line.front() == '{') {
            continue;
        }
        // The key ends at the first blank or tab; the text is everything after that one separator,
        // trimmed. For "  Menu_File \t Open\r" the key is Menu_File, stored upper-cased, and the
        // text is "Open".
        std::size_t cut = 0;
        while (cut < line.size() && line[cut] != ' ' && line[cut] != '\t') {
            ++cut;
        }
        const std::string_view key = trim(line.substr(0, cut));
        // A key alone gives an empty text, which find returns as an empty view and the TextService
        // lookups treat as missing.
        const std::string_view text = cut < line.size() ? trim(line.substr(cut + 1)) : "";
        table.keys_.push_back(upperCaseText(cp1251ToUtf8(key)));
        table.texts_.push_back(cp1251ToUtf8(text));
    }
    // keys_ and texts_ stay in file order and share indexes; only this array of indexes gets
    // sorted.
    table.order_.resize(table.keys_.size());
    for (std::size_t i = 0; i < table.order_.size(); ++i) {
        table.order_[i] = i;
    }
    // Stable, so the first line of a repeated key comes first.
    std::stable_sort(
        table.order_.begin(), table.order_.end(),
        [&table](std::size_t a, std::size_t b) { return table.keys_[a] < table.keys_[b]; });
    return table;
}

LanguageTable LanguageTable::fromFile(const std::filesystem::path& file) {
    const FileRead read = readWholeFile(file);
    return read ? parse(read.bytes) : LanguageTable{};
}

std::optional<std::string_view> LanguageTable::find(std::string_view key) const {
    const std::string wanted = upperCaseText(key);
    // Bisects order_ by the keys it points at; after the stable sort, lower_bound reaches the
    // first line of a repeated key.
    const auto it = std::lower_bound(
        order_.begin(), order_.end(), wanted,
        [this](std::size_t index, const std::string& k) { return keys_[index] < k; });
    if (it == order_.end() || keys_[*it] != wanted) {
        return std::nullopt;
    }
    return std::string_view(texts_[*it]);
}

// ---- free functions ----

bool isEnglish(std::string_view name) {
    return sameIgnoringCase(name, EnglishName);
}

bool isValidLanguageName(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    // Must survive the trip through the cp1251 settings file unchanged.
    const std::string bytes = utf8ToCp1251(name, '?');
    if (cp1251ToUtf8(bytes) != name || bytes.size() > MaxLanguageNameLength) {
        return false;
    }
    // Any ".." is refused, so a name such as "a..b" fails as well as "..".
    if (name == "." || name.find("..") != std::string_view::npos) {
        return false;
    }
    constexpr std::string_view Forbidden = " \t=[{\\/:*?\"<>|";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // 0x98 is the escape byte of the key-value files; 0xA0 is a blank nobody sees.
        if (b < 0x20 || b == 0x7F || b == 0x98 || b == 0xA0 ||
            Forbidden.find(c) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::string WrapHint(std::string_view text, int lineLength) {
    if (lineLength < 1) {
        return std::string(text);
    }
    const std::size_t n = characterCount(text);
    const std::size_t h = static_cast<std::size_t>(lineLength);
    // A target of 0 (line length 1) would only produce empty lines.
    const std::size_t target = std::max<std::size_t>(1, n / (n / h + 1));

    std::string out;
    std::string_view rest = text;
    while (characterCount(rest) > target) {
        // Byte offset of character number `target`.
        std::size_t pos = 0;
        // Each step moves past one lead byte and its continuation bytes, so pos lands on a
        // character boundary.
        for (std::size_t chars = 0; pos < rest.size() && chars < target; ++chars) {
            ++pos;
            while (pos < rest.size() && isContinuationByte(rest[pos])) {
                ++pos;
            }
        }
        // No blank left means the rest stays one line, however long.
        const std::size_t blank = rest.find(' ', pos);
        if (blank == std::string_view::npos) {
            break;
        }
        out.append(rest.substr(0, blank));
        out += '\n';
        rest.remove_prefix(blank + 1);
    }
    if (rest.empty() && !out.empty()) {
        out.pop_back();  // the hint ended with the blank we cut at
    }
    out.append(rest);
    return out;
}

std::string_view workModeTextKey(int controllerState) {
    switch (controllerState) {
        case 1:
            return "Panel_WorkMode_Petrol";
        case 2:
            return "Panel_WorkMode_Automat";
        case 4:
            return "Panel_WorkMode_Gas";
        default:
            return {};
    }
}

// ---- TextService ----

TextService::TextService(const Settings_Class& settings, std::filesystem::path languageFolder)
    : settings_(settings), folder_(std::move(languageFolder)) {}

bool TextService::languageActive() const {
    return activeTable() != nullptr;
}

// Null outside any load, for English, and when Language has changed since the load; the names are
// compared ignoring case, so a change in letter case alone keeps the table.
const LanguageTable* TextService::activeTable() const {
    // A table loaded for another language than the current one is not used.
    if (depth_ == 0 || !loaded_ || isEnglish(settings_.Language) ||
        !sameIgnoringCase(loadedName_, settings_.Language)) {
        return nullptr;
    }
    return &*loaded_;
}

// A failed stat gives the minimum time and size 0 rather than an error, so a missing file is
// cached as an empty table and is read again once it appears with a real time.
const LanguageTable& TextService::cachedTable(const std::filesystem::path& file) {
    std::error_code ec;
    auto time = std::filesystem::last_write_time(file, ec);
    if (ec) {
        time = std::filesystem::file_time_type::min();
    }
    auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        size = 0;
    }
    if (!cache_ || cache_->file != file || cache_->time != time || cache_->size != size) {
        cache_ = Cache{file, time, size, LanguageTable::fromFile(file)};
    }
    return cache_->table;
}

void TextService::LoadLanguageTable() {
    if (++depth_ > 1) {
        return;  // the outer load's table serves
    }
    loaded_.reset();
    loadedName_.clear();
    // For English or an invalid name nothing is loaded and activeTable stays null; a valid name
    // with no file gives an empty table, so every lookup falls back to English.
    if (const auto file = languageFile(settings_.Language)) {
        // Copied out of the cache, so a later cachedTable call for another file from tryGetText
        // cannot change the loaded texts.
        loaded_ = cachedTable(*file);
        loadedName_ = settings_.Language;
    }
}

void TextService::ReleaseLanguageTable() {
    // A release without a load is ignored, so depth_ never goes below zero.
    if (depth_ == 0) {
        return;
    }
    if (--depth_ == 0) {
        loaded_.reset();
        loadedName_.clear();
    }
}

std::string TextService::GetText(std::string_view key) const {
    if (const LanguageTable* table = activeTable()) {
        const auto text = table->find(key);
        // An empty language text counts as missing, so the English text is used.
        if (text && !text->empty()) {
            return std::string(*text);
        }
    }
    const auto english = builtinText(key);
    return std::string(english && !english->empty() ? *english : key);
}

std::optional<std::string> TextService::tryGetText(std::string_view key) {
    // With no table in effect, including after Language changed during a load, the current
    // language's file is read through the cache; for English languageFile gives nothing and only
    // the built-in table answers.
    const LanguageTable* table = activeTable();
    if (table == nullptr) {
        if (const auto file = languageFile(settings_.Language)) {
            table = &cachedTable(*file);
        }
    }
    if (table != nullptr) {
        const auto text = table->find(key);
        if (text && !text->empty()) {
            return std::string(*text);
        }
    }
    const auto english = builtinText(key);
    if (english && !english->empty()) {
        return std::string(*english);
    }
    return std::nullopt;
}

std::string TextService::GetTextOnDemand(std::string_view key) {
    auto text = tryGetText(key);
    return text ? std::move(*text) : std::string(key);
}

std::string TextService::GetTextMenu(std::string_view key) const {
    if (settings_.English_Menu) {
        const auto english = builtinText(key);
        return std::string(english && !english->empty() ? *english : key);
    }
    return GetText(key);
}

std::string TextService::GetTextMenuOnDemand(std::string_view key) {
    return settings_.English_Menu ? GetTextMenu(key) : GetTextOnDemand(key);
}

std::string TextService::WrapHint(std::string_view text) const {
    return kx::WrapHint(text, settings_.Hint_Length);
}

std::vector<std::string> TextService::languageNames() const {
    std::vector<std::string> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) {
            continue;
        }
        // The extension is matched in any letter case, so ".LNG" counts too.
        if (!sameIgnoringCase(pathText(it->path().extension()), ".lng")) {
            continue;
        }
        std::string name = pathText(it->path().stem());
        if (isValidLanguageName(name) && !isEnglish(name)) {
            found.push_back(std::move(name));
        }
    }
    // Upper-case order, then byte order, puts case variants next to each other with the
    // byte-smaller first; unique keeps that one, so of "german" and "German" the list holds
    // "German".
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        const std::string ua = upperCaseText(a);
        const std::string ub = upperCaseText(b);
        return ua != ub ? ua < ub : a < b;
    });
    // Names that differ in letter case only would be one language on Windows.
    found.erase(std::unique(found.begin(), found.end(), sameIgnoringCase), found.end());
    std::vector<std::string> names{std::string(EnglishName)};
    names.insert(names.end(), std::make_move_iterator(found.begin()),
                 std::make_move_iterator(found.end()));
    return names;
}

std::optional<std::filesystem::path> TextService::languageFile(std::string_view name) const {
    if (isEnglish(name) || !isValidLanguageName(name)) {
        return std::nullopt;
    }
    const std::string fileName = std::string(name) + ".lng";
    std::filesystem::path file = folder_ / textPath(fileName);
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        return file;
    }
    // File names in the language folder match in any letter case, as on Windows.
    for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (sameIgnoringCase(pathText(it->path().filename()), fileName)) {
            return it->path();
        }
    }
    // With no match the exact path is returned even though no file is there; fromFile then gives
    // an empty table.
    return file;
}

TextLookup makeTextLookup(TextService& texts) {
    // Captures the service by reference. The English branch asks only the built-in table; the
    // other asks tryGetText, which itself falls back to English, so it too can return English
    // text. Nothing found becomes an empty string.
    return [&texts](const std::string& key, bool english) -> std::string {
        if (english) {
            const auto text = builtinText(key);
            return text ? std::string(*text) : std::string();
        }
        return texts.tryGetText(key).value_or(std::string());
    };
}

}  // namespace kx
