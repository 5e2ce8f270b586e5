#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "firmware/scrambler.h"

namespace kx {

// One controller family of firmware files.
struct FirmwareFamily {
    char identifier;       // byte 0 of the file, bits 0..6
    bool cylinderChoice;   // the files come per cylinder count
    int longScrambled;     // length of a long scrambled record
    int longPlain;         // length of a long plain record
    std::uint8_t infoMarker;  // second data byte of the information record
};

// The seven families; index 1 is the first row, 0 means unknown.
const std::array<FirmwareFamily, 7>& firmwareFamilies();
// Index (1 to 7) of a family identifier, 0 when there is none.
int firmwareFamilyIndex(char identifier);
const FirmwareFamily* firmwareFamily(int index);

// Record types as the loader's record byte carries them (bits 6..7).
enum class RecordType : std::uint8_t { Plain = 0x40, Short = 0x80, Scrambled = 0xC0 };

// One record of a file, as the walk found it.
struct FirmwareRecord {
    std::size_t offset = 0;  // of its header byte
    std::size_t size = 0;    // bytes in the file, header included
    RecordType type = RecordType::Plain;
    // Bytes the loader receives for it: n for a short record, n + 2 for the others (the
    // checksum of plain and short records is not sent; the key of a scrambled record is
    // extra).
    int dataCount = 0;
};

// What is wrong with a file; the first fault found stops the walk.
enum class FirmwareFault {
    None,
    Unreadable,       // the file could not be read
    NoFamily,         // header byte without bit 7, or an unknown identifier
    NoRecords,        // nothing after the header
    RecordPastEnd,    // a record runs past the end of the file (truncated, or one stray byte)
    BadChecksum,      // a plain or short record whose checksum does not match
    BadScrambledSum,  // a scrambled record that does not check under the transform in force
};
const char* firmwareFaultName(FirmwareFault fault);

// The information record's fields. A file without a complete one (all fields, a "d.dd"
// version) has version 0 and is never offered.
struct FirmwareInfo {
    int family = 0;  // index in the family table
    char familyId = 0;
    bool hasInfo = false;
    std::string device;  // trailing blanks and zero bytes removed
    std::string date;
    std::string versionText;
    int version = 0;  // 100 * d + 10 * d + d of "d.dd"
};

struct FirmwareCheck {
    FirmwareFault fault = FirmwareFault::Unreadable;
    std::size_t faultOffset = 0;  // file position of the record at fault
    FirmwareInfo info;
    std::vector<FirmwareRecord> records;  // up to the fault
    bool valid() const { return fault == FirmwareFault::None; }
};

// Walks the records of a file's bytes. Every record must lie inside the file and the walk must
// end exactly at its end. With a scrambler the checksums are checked too (validation); without
// one only the layout is (a scan for the information record).
FirmwareCheck checkFirmwareImage(std::span<const std::uint8_t> bytes,
                                 const RecordScrambler* scrambler);

// Version number of a "d.dd" text; 0 for anything else.
int firmwareVersionNumber(const std::string& text);

}  // namespace kx
