/*
 * Implements the record transform and its tables. `ownScrambleTables` builds this project's tables
 * once, on first use, and `parseScrambleTables` starts from a copy of them and overwrites single
 * entries, line by line. `RecordScrambler` reads whichever tables it points at: `scramble` rotates
 * the bits left and then adds the masks, and `descramble` undoes these two steps in reverse order.
 * Records that are empty or longer than `MaxRecordBytes` pass through unchanged.
 */
#include "firmware/scrambler.h"

#include <charconv>
#include <memory>

namespace kx {
namespace {

// The bit string rotated left by `count` (0 to 7) positions: each byte takes its low bits from
// the next byte, the last from the first.
std::vector<std::uint8_t> rotateLeft(std::span<const std::uint8_t> in, int count) {
    // Example: {0x81, 0x02} rotated by 1 gives {0x02, 0x05}. With a count of 0 the shift is by 8,
    // which adds nothing, so the result is a copy. Empty input never reaches the `% n`.
    std::vector<std::uint8_t> out(in.size());
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned cur = in[i];
        const unsigned next = in[(i + 1) % n];
        out[i] = static_cast<std::uint8_t>(((cur << count) | (next >> (8 - count))) & 0xFFu);
    }
    return out;
}

// Mirror of `rotateLeft`: each byte takes its high bits from the previous byte, and the first byte
// takes them from the last. The same count undoes `rotateLeft`.
std::vector<std::uint8_t> rotateRight(std::span<const std::uint8_t> in, int count) {
    std::vector<std::uint8_t> out(in.size());
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned cur = in[i];
        const unsigned prev = in[(i + n - 1) % n];
        out[i] = static_cast<std::uint8_t>(((cur >> count) | (prev << (8 - count))) & 0xFFu);
    }
    return out;
}

// Fills every one of the 128 family keys, and for each of the 256 keys a rotation and 128 masks.
// Example: 'R' (82) gives (246 + 5) mod 16 = 11, and key 0 rotates by 1 + 3 mod 7 = 4.
std::unique_ptr<ScrambleTables> makeOwnTables() {
    auto t = std::make_unique<ScrambleTables>();
    for (unsigned c = 0; c < t->familyKeys.size(); ++c) {
        t->familyKeys[c] = static_cast<std::uint8_t>((3 * c + 5) % 16);
    }
    for (unsigned k = 0; k < 256; ++k) {
        t->rotation[k] = static_cast<std::uint8_t>(1 + (5 * k + 3) % 7);
        for (unsigned i = 0; i < ScrambleTables::MaxRecordBytes; ++i) {
            t->masks[k][i] = static_cast<std::uint8_t>((k * 41 + i * 23 + (k ^ i) * 7 + 0x5B) & 0xFFu);
        }
    }
    return t;
}

// Skips spaces and tabs, returns the next word and cuts the line after it. It returns empty once
// only blanks remain, which ends the mask loop.
std::string_view nextWord(std::string_view& line) {
    std::size_t b = 0;
    while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) {
        ++b;
    }
    std::size_t e = b;
    while (e < line.size() && line[e] != ' ' && line[e] != '\t') {
        ++e;
    }
    const std::string_view w = line.substr(b, e - b);
    line.remove_prefix(e);
    return w;
}

// The whole word must be decimal digits with no sign. Trailing characters, overflow and values
// above `max` all fail.
bool number(std::string_view w, unsigned max, unsigned& out) {
    if (w.empty()) {
        return false;
    }
    const auto r = std::from_chars(w.data(), w.data() + w.size(), out);
    return r.ec == std::errc() && r.ptr == w.data() + w.size() && out <= max;
}

}  // namespace

// Built on the first call and kept for the program's lifetime, so the references handed out stay
// valid.
const ScrambleTables& ownScrambleTables() {
    static const std::unique_ptr<ScrambleTables> tables = makeOwnTables();
    return *tables;
}

ScrambleTablesParse parseScrambleTables(std::string_view text) {
    // Starts from a copy of the own tables, so entries not given keep their values. A later
    // duplicate entry overwrites an earlier one.
    ScrambleTablesParse result{ownScrambleTables(), {}};
    ScrambleTables& t = result.tables;
    int lineNo = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNo;
        // Dropping a trailing '\r' lets files with CRLF line ends parse.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string_view word = nextWord(line);
        if (word.empty() || word.front() == '#') {
            continue;
        }
        const std::string where = "line " + std::to_string(lineNo);
        unsigned a = 0;
        unsigned b = 0;
        if (word == "family") {
            const std::string_view id = nextWord(line);
            // The identifier must be one ASCII character, because it indexes the 128 family keys.
            if (id.size() != 1 || static_cast<unsigned char>(id[0]) >= 128 ||
                !number(nextWord(line), 15, b)) {
                result.error = where + ": family needs an identifier and a key 0..15";
                return result;
            }
            t.familyKeys[static_cast<unsigned char>(id[0])] = static_cast<std::uint8_t>(b);
        } else if (word == "rotate") {
            // A count of 0 is refused, so parsed rotations stay within 1..7.
            if (!number(nextWord(line), 255, a) || !number(nextWord(line), 7, b) || b == 0) {
                result.error = where + ": rotate needs a key 0..255 and a count 1..7";
                return result;
            }
            t.rotation[a] = static_cast<std::uint8_t>(b);
        } else if (word == "mask") {
            if (!number(nextWord(line), 255, a)) {
                result.error = where + ": mask needs a key 0..255";
                return result;
            }
            // Values overwrite the mask from position 0 onwards. "mask 5 1 2" changes only
            // positions 0 and 1 of key 5, and a mask line with no values changes nothing. On an
            // error, the tables keep the lines applied before it.
            std::size_t i = 0;
            for (std::string_view w = nextWord(line); !w.empty(); w = nextWord(line), ++i) {
                if (i >= ScrambleTables::MaxRecordBytes || !number(w, 255, b)) {
                    result.error = where + ": mask values are bytes, at most " +
                                   std::to_string(ScrambleTables::MaxRecordBytes);
                    return result;
                }
                t.masks[a][i] = static_cast<std::uint8_t>(b);
            }
        } else {
            result.error = where + ": unknown entry \"" + std::string(word) + "\"";
            return result;
        }
    }
    return result;
}

std::vector<std::uint8_t> RecordScrambler::scramble(std::span<const std::uint8_t> bytes,
                                                    std::uint8_t key) const {
    if (bytes.empty() || bytes.size() > ScrambleTables::MaxRecordBytes) {
        return {bytes.begin(), bytes.end()};
    }
    // The `% 8` keeps the count within 0..7 even for tables that came from elsewhere.
    std::vector<std::uint8_t> out = rotateLeft(bytes, tables_->rotation[key] % 8);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(out[i] + tables_->masks[key][i]);
    }
    return out;
}

std::vector<std::uint8_t> RecordScrambler::descramble(std::span<const std::uint8_t> bytes,
                                                      std::uint8_t key) const {
    if (bytes.empty() || bytes.size() > ScrambleTables::MaxRecordBytes) {
        return {bytes.begin(), bytes.end()};
    }
    // The masks come off first, because `scramble` added them after rotating. Byte arithmetic
    // wraps: 0x10 - 0x5B gives 0xB5.
    std::vector<std::uint8_t> plain(bytes.begin(), bytes.end());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<std::uint8_t>(plain[i] - tables_->masks[key][i]);
    }
    return rotateRight(plain, tables_->rotation[key] % 8);
}

std::uint8_t RecordScrambler::familyKey(char identifier) const {
    const auto c = static_cast<unsigned char>(identifier);
    // Only the low 4 bits count. Identifiers at 128 or above give key 0.
    return c < 128 ? static_cast<std::uint8_t>(tables_->familyKeys[c] & 0x0F) : 0;
}

}  // namespace kx
