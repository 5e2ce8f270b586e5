/*
 * Parses a firmware image: a header byte naming the controller family, then a run of
 * variable-length records that are walked and bounds-checked, and checksum-verified when a
 * scrambler is given, until the last record ends exactly at the end of the bytes.
 * checkFirmwareImage drives the walk. It looks the family up in the fixed table through
 * firmwareFamilyIndex and firmwareFamily, and uses the family's long-record lengths to size
 * records. It hands each plain record's data to readInfo, which fills the FirmwareInfo fields from
 * the first information record it meets. The walk returns the records found and the first fault,
 * and the fault stays Unreadable until the walk completes.
 */
#include "firmware/firmware_file.h"

#include "link/byte_reader.h"

namespace kx {
namespace {

// Field layout of the information record's data bytes.
constexpr std::size_t InfoDevice = 2;
constexpr std::size_t InfoDeviceLength = 15;
constexpr std::size_t InfoDate = 18;
constexpr std::size_t InfoDateLength = 10;
constexpr std::size_t InfoVersion = 30;
constexpr std::size_t InfoVersionLength = 4;
// Every field ends at or before byte 34, so a record at least this long can be cut by field()
// without running past its data.
constexpr std::size_t InfoBytes = InfoVersion + InfoVersionLength;

// Sum of the bytes modulo 256: {0xFF, 0x02} adds to 0x101 and keeps only the low byte, 0x01.
std::uint8_t sum(std::span<const std::uint8_t> bytes) {
    unsigned s = 0;
    for (const std::uint8_t b : bytes) {
        s += b;
    }
    return static_cast<std::uint8_t>(s & 0xFFu);
}

// Copies count bytes from pos and drops trailing blanks and zero bytes, so a name padded to its
// field width comes back bare and an all-padding field comes back empty; the caller must keep pos
// + count within data.
std::string field(std::span<const std::uint8_t> data, std::size_t pos, std::size_t count) {
    std::string s(data.begin() + static_cast<std::ptrdiff_t>(pos),
                  data.begin() + static_cast<std::ptrdiff_t>(pos + count));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) {
        s.pop_back();
    }
    return s;
}

void readInfo(std::span<const std::uint8_t> data, const FirmwareFamily& family,
              FirmwareInfo& info) {
    // Only the first plain record whose data starts with a zero byte followed by the family's
    // marker counts; once hasInfo is set, later candidates are ignored.
    if (info.hasInfo || data.size() < 2 || data[0] != 0 || data[1] != family.infoMarker) {
        return;
    }
    if (data.size() < InfoBytes) {
        return;  // an information record without all its fields counts as none
    }
    info.device = field(data, InfoDevice, InfoDeviceLength);
    info.date = field(data, InfoDate, InfoDateLength);
    info.versionText = field(data, InfoVersion, InfoVersionLength);
    // A version text not of the form d.dd leaves version 0 even though hasInfo becomes true.
    info.version = firmwareVersionNumber(info.versionText);
    info.hasInfo = true;
}

}  // namespace

// Row order fixes the 1-based indices that firmwareFamilyIndex returns and FirmwareInfo::family
// stores, so reordering rows renumbers families; rows with a cylinder choice use 96 and 255 where
// the others use 64 and 224.
const std::array<FirmwareFamily, 7>& firmwareFamilies() {
    static const std::array<FirmwareFamily, 7> table{{
        {'R', true, 96, 32, 255},
        {'E', false, 64, 32, 224},
        {'S', false, 64, 32, 224},
        {'L', false, 64, 32, 224},
        {'O', true, 96, 32, 255},
        {'G', false, 64, 32, 224},
        {'N', true, 96, 32, 255},
    }};
    return table;
}

// Linear search where row i gives index i + 1, so 'R' is 1 and 'N' is 7, leaving 0 free for an
// unknown identifier.
int firmwareFamilyIndex(char identifier) {
    for (std::size_t i = 0; i < firmwareFamilies().size(); ++i) {
        if (firmwareFamilies()[i].identifier == identifier) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// Inverse of firmwareFamilyIndex: 0 and anything outside 1 to 7 give nullptr, which callers treat
// as no family.
const FirmwareFamily* firmwareFamily(int index) {
    if (index < 1 || index > static_cast<int>(firmwareFamilies().size())) {
        return nullptr;
    }
    return &firmwareFamilies()[static_cast<std::size_t>(index - 1)];
}

const char* firmwareFaultName(FirmwareFault fault) {
    switch (fault) {
        case FirmwareFault::None: return "none";
        case FirmwareFault::Unreadable: return "unreadable";
        case FirmwareFault::NoFamily: return "no family";
        case FirmwareFault::NoRecords: return "no records";
        case FirmwareFault::RecordPastEnd: return "record past the end";
        case FirmwareFault::BadChecksum: return "bad checksum";
        case FirmwareFault::BadScrambledSum: return "scrambled record does not check";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

// Exactly four characters, digit, dot, digit, digit: "3.58" gives 300 + 50 + 8 = 358, while "3.5",
// "03.5" or "3,58" give 0.
int firmwareVersionNumber(const std::string& text) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.size() != 4 || !digit(text[0]) || text[1] != '.' || !digit(text[2]) ||
        !digit(text[3])) {
        return 0;
    }
    return 100 * (text[0] - '0') + 10 * (text[2] - '0') + (text[3] - '0');
}

FirmwareCheck checkFirmwareImage(std::span<const std::uint8_t> bytes,
                                 const RecordScrambler* scrambler) {
    FirmwareCheck check;
    ByteReader in(bytes);
    const auto header = in.u8(0);
    // The header byte must have bit 7 set, and its low seven bits are the family letter; an empty
    // span leaves u8(0) empty, so it fails here as NoFamily rather than NoRecords.
    const int familyIndex = header && (*header & 0x80) ? firmwareFamilyIndex(static_cast<char>(*header & 0x7F)) : 0;
    const FirmwareFamily* family = firmwareFamily(familyIndex);
    if (family == nullptr) {
        check.fault = FirmwareFault::NoFamily;
        return check;
    }
    check.info.family = familyIndex;
    check.info.familyId = family->identifier;
    // A lone header byte has no records, and the offset reported is the file's length, 1.
    if (bytes.size() < 2) {
        check.fault = FirmwareFault::NoRecords;
        check.faultOffset = bytes.size();
        return check;
    }

    std::size_t pos = 1;
    while (pos < bytes.size()) {
        const std::uint8_t h = bytes[pos];
        FirmwareRecord rec;
        rec.offset = pos;
        std::size_t n = 0;
        // Header bytes 240 to 255 are short records: the low nibble gives n data bytes, plus
        // header and checksum, so 0xF3 means 3 data bytes and a size of 5.
        if (h >= 240) {
            rec.type = RecordType::Short;
            n = h & 0x0Fu;
            rec.dataCount = static_cast<int>(n);
            rec.size = n + 2;
        } else {
            // Bit 7 marks scrambled, otherwise plain; the low seven bits give n, which adds two
            // for the data count and four for the size, so 0x05 is plain with 7 data bytes and 9
            // in the file.
            rec.type = (h & 0x80) ? RecordType::Scrambled : RecordType::Plain;
            n = h & 0x7Fu;
            // With bits 5 and 6 both set, n comes from the family table instead: 0xE0 in family
            // 'R' takes n = 96, so 98 data bytes and size 100.
            if ((h & 0x60) == 0x60) {
                n = static_cast<std::size_t>(rec.type == RecordType::Scrambled ? family->longScrambled
                                                                                : family->longPlain);
            }
            rec.dataCount = static_cast<int>(n + 2);
            rec.size = n + 4;
        }
        // The reader returns nothing when the rest of the record would pass the end, which covers
        // both a truncated last record and a stray trailing byte.
        const auto body = in.bytes(pos + 1, rec.size - 1);
        if (!body) {
            check.fault = FirmwareFault::RecordPastEnd;
            check.faultOffset = pos;
            return check;
        }
        const std::size_t count = static_cast<std::size_t>(rec.dataCount);
        // A scrambled body is a key byte k followed by the data; the descramble key is the family
        // key plus k, wrapping at 256, and the plain data must sum to k itself. Without a
        // scrambler only the length is checked.
        if (rec.type == RecordType::Scrambled) {
            if (scrambler != nullptr) {
                const std::uint8_t k = (*body)[0];
                const auto key = static_cast<std::uint8_t>(scrambler->familyKey(family->identifier) + k);
                const auto plain = scrambler->descramble(body->subspan(1, count), key);
                if (sum(plain) != k) {
                    check.fault = FirmwareFault::BadScrambledSum;
                    check.faultOffset = pos;
                    return check;
                }
            }
        } else {
            // Plain and short bodies end with a checksum right after the data count; it is
            // compared only with a scrambler, yet the information record is read either way.
            const auto data = body->first(count);
            if (scrambler != nullptr && sum(data) != (*body)[count]) {
                check.fault = FirmwareFault::BadChecksum;
                check.faultOffset = pos;
                return check;
            }
            // Short records are never searched for information, since they carry at most 15 data
            // bytes and readInfo needs 34.
            if (rec.type == RecordType::Plain) {
                readInfo(data, *family, check.info);
            }
        }
        check.records.push_back(rec);
        // Records are contiguous; because any overrun was caught above, pos lands exactly on the
        // end when the loop stops.
        pos += rec.size;
    }
    check.fault = FirmwareFault::None;
    return check;
}

}  // namespace kx
