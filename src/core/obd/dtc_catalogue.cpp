/*
 * Builds a table of trouble-code descriptions from text lines and turns codes into report text.
 * addText parses each line into a key of block << 16 | number and keeps entries_ sorted by that
 * key, so describe can find a code by binary search. A later line with the same key replaces the
 * earlier text, which is how a second file overrides the first. troubleCodeReport combines the
 * block, type and system names from troubleCodeTexts with each code's catalogue description.
 */
#include "obd/dtc_catalogue.h"

#include <algorithm>

#include "os/file_read.h"
#include "shell/cp1251.h"

namespace kx {

namespace {

// Maps the code letter, in either case, to the block number stored in the top of the key; any
// other letter gives -1 and the line is skipped.
int blockOfLetter(char c) {
    switch (c) {
        case 'P': case 'p': return 0;
        case 'C': case 'c': return 1;
        case 'B': case 'b': return 2;
        case 'U': case 'u': return 3;
        default: return -1;
    }
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

std::size_t DtcCatalogue::addText(std::string_view text) {
    std::size_t taken = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = trimmed(line);
        // Trailing blanks are already gone, so a line holding only a code and a tab trims to five
        // characters and is dropped here: an entry needs some description text.
        if (line.size() < 6 || line.front() == '#') {
            continue;
        }
        const int block = blockOfLetter(line[0]);
        if (block < 0 || !std::all_of(line.begin() + 1, line.begin() + 5, isHex) ||
            (line[5] != '\t' && line[5] != ' ')) {
            continue;
        }
        // The four characters were checked as hexadecimal above, so stoul cannot fail here;
        // "P0133" gives 0x133.
        const auto number = static_cast<std::uint32_t>(std::stoul(std::string(line.substr(1, 4)), nullptr, 16));
        // The letter holds the two top bits: a number never exceeds 0x3FFF.
        if (number > 0x3FFF) {
            continue;
        }
        // "C1234" gives block 1 and key 0x11234, so sorting by key puts every P code before the C,
        // B and U codes.
        const std::uint32_t key = static_cast<std::uint32_t>(block) << 16 | number;
        std::string description = cp1251ToUtf8(trimmed(line.substr(6)));
        auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const auto& e, std::uint32_t k) { return e.first < k; });
        if (it != entries_.end() && it->first == key) {
            it->second = std::move(description);
        } else {
            entries_.insert(it, {key, std::move(description)});
        }
        ++taken;
    }
    return taken;
}

bool DtcCatalogue::addFile(const std::filesystem::path& file) {
    const FileRead read = readWholeFile(file);
    if (!read) {
        return false;
    }
    // The count of lines taken is dropped, so a readable file with no valid lines still returns
    // true.
    addText(read.bytes);
    return true;
}

std::string DtcCatalogue::describe(const TroubleCode& code) const {
    const std::uint32_t key =
        static_cast<std::uint32_t>(code.block()) << 16 | static_cast<std::uint32_t>(code.number());
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const auto& e, std::uint32_t k) { return e.first < k; });
    return it != entries_.end() && it->first == key ? it->second : std::string{};
}

TroubleCodeTexts troubleCodeTexts(const TroubleCode& code, const ObdTextOf& text) {
    constexpr char Hex[] = "0123456789ABCDEF";
    // The type is looked up by its decimal number and the system by a single hexadecimal digit,
    // e.g. "ERR_System_A" for system 10.
    return {text(std::string("ERR_Block_") + code.letter()),
            text("ERR_Type_" + std::to_string(code.type())),
            text(std::string("ERR_System_") + Hex[code.system()])};
}

std::string troubleCodeReport(const std::vector<TroubleCode>& codes, const DtcCatalogue& catalogue,
                              const ObdTextOf& text) {
    if (codes.empty()) {
        return "DTC " + text("MSG_Not_Error");
    }
    std::string out;
    for (const TroubleCode& c : codes) {
        const TroubleCodeTexts t = troubleCodeTexts(c, text);
        out += text("Block") + " : " + t.block + "\n";
        out += text("Type") + " : " + t.type + "\n";
        out += text("System") + " : " + t.system + "\n";
        out += text("ERR_Code_Error") + " : " + c.text() + "\n";
        out += text("OBD_Description") + " : " + catalogue.describe(c) + "\n\n";
    }
    return out;
}

}  // namespace kx
