/*
 * Decodes the identification reply into an Identification record. The frame's last byte is dropped
 * as its checksum. Bytes 3 to 32 become a 30-character text that is cut into name, ident and
 * version fields. Two three-byte big-endian working times follow, and then optional block lengths
 * that override the caller's defaults. The version text is turned into one integer so that later
 * code compares firmware versions as plain numbers.
 */
#include "link/identification.h"

#include <cctype>

namespace kx {
namespace {

// Only spaces are trimmed; tabs and other blanks stay. A text of nothing but spaces gives an empty
// string.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

// Accepts only digits, at most six of them, so the value stays far below int overflow. A sign, an
// inner space or an empty part fails.
bool parseDecimal(const std::string& s, int& out) {
    if (s.empty() || s.size() > 6) {
        return false;
    }
    int v = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

}  // namespace

// Example: " 4.49 " trims to "4.49", giving 4 and 49 and so 449. "4.5" gives 405, not 450, because
// the minor part is read as a plain number. "4." gives 0 because its empty minor part is refused.
int parseFirmwareVersion(const std::string& text) {
    const std::string t = trim(text);
    const auto dot = t.find('.');
    int major = 0;
    int minor = 0;
    if (dot == std::string::npos) {
        return parseDecimal(t, major) ? major : 0;
    }
    if (!parseDecimal(t.substr(0, dot), major) || !parseDecimal(t.substr(dot + 1), minor)) {
        return 0;
    }
    return 100 * major + minor;
}

Identification decodeIdentification(ByteReader reply, const BlockLengths& defaults) {
    // Drops the checksum, so a 50-byte frame leaves 49 data bytes. An empty frame gives an empty
    // view instead of an underflowing size.
    ByteReader data = reply.head(reply.size() > 0 ? reply.size() - 1 : 0);
    Identification id;
    id.lengths = defaults;
    // A byte past the end reads 0, and the text loop turns a 0 into a blank.
    auto byteAt = [&data](std::size_t i) -> int { return data.u8(i).value_or(0); };
    id.IdentLength = byteAt(2);
    std::string text;
    for (std::size_t i = 3; i <= 32; ++i) {
        const int c = byteAt(i);
        text += c == 0 ? ' ' : static_cast<char>(c);
    }
    id.name = trim(text.substr(0, 16));
    id.identText = text.substr(16, 10);
    id.versionText = text.substr(26, 4);
    id.FirmwareVersion = parseFirmwareVersion(id.versionText);
    id.Work_Gas = static_cast<std::uint32_t>(byteAt(33) << 16 | byteAt(34) << 8 | byteAt(35));
    id.Work_Petrol = static_cast<std::uint32_t>(byteAt(36) << 16 | byteAt(37) << 8 | byteAt(38));
    // Read at this point, after the last byte fetched through byteAt. A reply that reaches byte 38
    // counts as whole even without the optional block lengths, because take() checks has() before
    // reading.
    id.malformed = data.malformed();

    // A reply of data length + 3 bytes must fit one frame.
    auto take = [&data](std::size_t index, int& field) {
        if (data.has(index, 1)) {
            const int v = *data.u8(index);
            if (v <= 252) {
                field = v;
            }
        }
    };
    take(39, id.lengths.LiveDataLength);
    take(40, id.lengths.ConfigBlockLength);
    take(41, id.lengths.CalibrationBlockLength);
    take(42, id.lengths.AdjustBlockLength);
    take(43, id.lengths.MapBlockLength);
    take(46, id.lengths.ObdDataLength);
    take(47, id.lengths.ObdStatusLength);
    // Below firmware 400, for example version text "3.99", the adjust block is always 4 long,
    // whatever the defaults or the reply say.
    if (id.FirmwareVersion < 400) {
        id.lengths.AdjustBlockLength = 4;
    }
    return id;
}

}  // namespace kx
