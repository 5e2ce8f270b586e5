/*
 * Checks checkFirmwareImage against files built by the simulated controller's writer. A table of
 * cases alters one byte of a sample file, cuts or pads it, or builds small files by hand, and
 * states the fault and information-record version expected. For a file that passes, its records
 * must follow one another from offset 1 and end exactly at the file's length. Further tests read
 * every field of a good file, pass a file with an altered checksum when no scrambler is given, and
 * fail the scrambled sums under another family key.
 */
#include "firmware/firmware_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "sim/boot_loader.h"
#include "support/case_names.h"

namespace kx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A small file of every record kind, information record last; built by the simulated
// controller's own writer, so that the tool's reading is checked against a second one.
sim::FirmwareFileWriter sampleFile(char family = 'O', const std::string& version = "4.61") {
    sim::FirmwareFileWriter w(family);
    // The long scrambled record's data length comes from the family's loader entry, so record
    // sizes depend on the family; the offsets listed below hold for the default 'O'.
    const auto longScrambled = static_cast<std::size_t>(sim::loaderFamily(family)->longScrambled);
    w.scrambled(Bytes(longScrambled + 2, 0x11), 0x3C);  // long scrambled
    // Plain records here take two bytes more than their data: these 34 bytes become the 36-byte
    // record at 101, and the five below become 7 bytes at 137.
    w.plain(Bytes(34, 0x22));            // long plain
    w.plain({1, 2, 3, 4, 5});
    w.shortRecord({9, 8, 7});
    w.scrambled({5, 6, 7, 8, 9, 10}, 0xA1);
    // The version goes in as text; the reader turns "4.61" into the 461 the good case expects.
    w.info("DuvelPM", "2025.03.14", version);
    return w;
}

// make builds the file afresh for each run, and version is compared only when fault is None.
struct FileCase {
    std::string name;
    std::function<Bytes()> make;
    FirmwareFault fault;
    int version;  // of the information record, 0 when there is none
};

// Adds delta to one byte of a copy, wrapping modulo 256; at must lie inside the file.
Bytes withByte(Bytes b, std::size_t at, int delta) {
    b[at] = static_cast<std::uint8_t>(b[at] + delta);
    return b;
}

// File offsets of the sample's records: header 0; long scrambled 1 (size 100); long plain 101
// (36); plain 137 (7); short 144 (5); short scrambled 149 (8); information 157 (38).
const std::vector<FileCase>& fileCases() {
    // Against the offsets above: 40 lies in the long scrambled record, 150 is the second byte of
    // the short scrambled record, 110 is in the long plain record, 143 is the plain record's last
    // byte and 145 is inside the short record.
    static const std::vector<FileCase> cases{
        {"good file", [] { return sampleFile().bytes(); }, FirmwareFault::None, 461},
        {"scrambled record altered", [] { return withByte(sampleFile().bytes(), 40, 1); },
         FirmwareFault::BadScrambledSum, 0},
        {"scrambled record key altered", [] { return withByte(sampleFile().bytes(), 150, 1); },
         FirmwareFault::BadScrambledSum, 0},
        {"long plain record altered", [] { return withByte(sampleFile().bytes(), 110, 1); },
         FirmwareFault::BadChecksum, 0},
        {"plain checksum altered", [] { return withByte(sampleFile().bytes(), 143, 1); },
         FirmwareFault::BadChecksum, 0},
        {"short record altered", [] { return withByte(sampleFile().bytes(), 145, 1); },
         FirmwareFault::BadChecksum, 0},
        {"truncated last record",
         [] {
             Bytes b = sampleFile().bytes();
             b.pop_back();
             return b;
         },
         FirmwareFault::RecordPastEnd, 0},
        {"one stray trailing byte",
         [] {
             // The information record comes before the stray byte, so 461 is given, though only
             // faultless cases have their version compared.
             Bytes b = sampleFile().bytes();
             b.push_back(0x00);
             return b;
         },
         FirmwareFault::RecordPastEnd, 461},
        {"header without bit 7", [] { return withByte(sampleFile().bytes(), 0, -0x80); },
         FirmwareFault::NoFamily, 0},
        {"unknown family", [] { return Bytes{0x80 | 'Z', 0xF1, 7, 7}; }, FirmwareFault::NoFamily,
         0},
        {"empty file", [] { return Bytes{}; }, FirmwareFault::NoFamily, 0},
        {"header only", [] { return Bytes{0x80 | 'O'}; }, FirmwareFault::NoRecords, 0},
        {"missing information record",
         [] {
             // Records without an information record still validate, with version 0.
             sim::FirmwareFileWriter w('O');
             w.plain({1, 2, 3});
             return w.bytes();
         },
         FirmwareFault::None, 0},
        {"information record too short",
         [] {
             // Begins like an information record but is shorter; the file still validates and the
             // version stays 0.
             sim::FirmwareFileWriter w('O');
             Bytes info(33, ' ');
             info[0] = 0;
             info[1] = 255;
             w.plain(info);
             return w.bytes();
         },
         FirmwareFault::None, 0},
        {"malformed version", [] { return sampleFile('O', "4,61").bytes(); }, FirmwareFault::None,
         0},
        {"version with a letter", [] { return sampleFile('O', "4.6x").bytes(); },
         FirmwareFault::None, 0},
        {"information marker of another family",
         [] {
             // A different second byte: the file validates and the version stays 0.
             sim::FirmwareFileWriter w('O');
             Bytes info(34, '1');
             info[0] = 0;
             info[1] = 224;
             info[31] = '.';
             w.plain(info);
             return w.bytes();
         },
         FirmwareFault::None, 0},
    };
    return cases;
}

class FirmwareFileTest : public testing::TestWithParam<FileCase> {};

TEST_P(FirmwareFileTest, ValidatesAndReadsTheInformationRecord) {
    const FileCase& c = GetParam();
    const Bytes bytes = c.make();
    const RecordScrambler scrambler;
    const FirmwareCheck check = checkFirmwareImage(bytes, &scrambler);
    // Comparing names rather than enum values prints readable faults when a case fails.
    EXPECT_EQ(firmwareFaultName(check.fault), std::string(firmwareFaultName(c.fault)));
    if (c.fault == FirmwareFault::None) {
        EXPECT_EQ(check.info.version, c.version);
        // Byte 0 is the family header, so the first record starts at 1 and each next one where the
        // previous ended.
        std::size_t end = 1;
        for (const FirmwareRecord& r : check.records) {
            EXPECT_EQ(r.offset, end);
            end += r.size;
        }
        EXPECT_EQ(end, bytes.size()) << "the walk ends exactly at the end of the file";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareFileTest, testing::ValuesIn(fileCases()),
                         CaseNameField());

TEST(FirmwareFile, ReadsTheFieldsAndRecordKindsOfAGoodFile) {
    const sim::FirmwareFileWriter w = sampleFile('E', "3.58");
    const RecordScrambler scrambler;
    const FirmwareCheck check = checkFirmwareImage(w.bytes(), &scrambler);
    ASSERT_TRUE(check.valid());
    EXPECT_EQ(check.info.family, 2);
    EXPECT_EQ(check.info.familyId, 'E');
    EXPECT_EQ(check.info.device, "DuvelPM");
    EXPECT_EQ(check.info.date, "2025.03.14");
    EXPECT_EQ(check.info.versionText, "3.58");
    EXPECT_EQ(check.info.version, 358);
    // One record per writer call, in the order written, with the information record last as a
    // plain one.
    ASSERT_EQ(check.records.size(), w.records().size());
    const std::vector<RecordType> types{RecordType::Scrambled, RecordType::Plain, RecordType::Plain,
                                        RecordType::Short,     RecordType::Scrambled,
                                        RecordType::Plain};
    for (std::size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(check.records[i].type, types[i]) << i;
        // dataCount is the payload handed to the writer, not the record's length in the file.
        EXPECT_EQ(static_cast<std::size_t>(check.records[i].dataCount), w.records()[i].bytes.size())
            << i;
    }
}

TEST(FirmwareFile, AScanReadsTheInformationOfAFileWhoseChecksumsFail) {
    const Bytes bytes = withByte(sampleFile().bytes(), 143, 1);
    // With no scrambler the altered checksum at 143 goes unreported and the information is still
    // read.
    const FirmwareCheck scan = checkFirmwareImage(bytes, nullptr);
    EXPECT_TRUE(scan.valid());
    EXPECT_EQ(scan.info.version, 461);
}

TEST(FirmwareFile, AFileScrambledUnderOtherKeysDoesNotValidate) {
    const Bytes bytes = sampleFile().bytes();
    // Text tables change only the keys they name, so only family O's key differs from the one the
    // sample was written with.
    const auto other = parseScrambleTables("family O 3\n");
    ASSERT_EQ(other.error, "");
    const RecordScrambler foreign(other.tables);
    EXPECT_EQ(checkFirmwareImage(bytes, &foreign).fault, FirmwareFault::BadScrambledSum);
}

}  // namespace
}  // namespace kx::test
