/*
 * Tests recording scan samples to a file and reading them back. ObdScanRecorder writes a header of
 * the rows' PIDs and then one 16-bit value per row for each sample. It starts the file over
 * whenever the PIDs no longer match the header. openObdScanFile() checks a file's header and size
 * before it is used, and readObdScanWindow() returns the samples from a given position on.
 * saveAs() moves the recording to a chosen name, and warnTooBig() reports once per recording.
 */
#include "obd/obd_scan_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "obd/obd_pids.h"
#include "support/temp_dir.h"

namespace kx {
namespace {

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    // Binary mode keeps the bytes exactly as given, so malformed headers reach the reader
    // unchanged.
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ObdScanFile, RecordsAndReadsBackUnsigned) {
    test::TempDir dir;
    ObdScanRecorder rec(dir.path() / "Oscilloscope" / "Scan.tmp");
    const std::vector<int> pids{0x06, 0x07, 0x21};
    // No file yet: the first sample only writes the header.
    EXPECT_EQ(rec.append(pids, {1, 2, 3}), ObdScanRecorder::Append::HeaderWritten);
    for (std::uint32_t s = 0; s < 10; ++s) {
        EXPECT_EQ(rec.append(pids, {0x80, 0x81, 40000 + s}), ObdScanRecorder::Append::Appended);
    }
    const auto scan = openObdScanFile(rec.file());
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->rows, 3);
    EXPECT_EQ(scan->pids, pids);
    EXPECT_EQ(scan->values, 34u);
    EXPECT_EQ(scan->maxPosition(), 10);
    const auto window = readObdScanWindow(*scan, 0);
    ASSERT_EQ(window.size(), 10u);
    // A distance of 40000 km stays 40000, not a negative number.
    EXPECT_EQ(window[0], (std::vector<std::uint16_t>{0x80, 0x81, 40000}));
    EXPECT_EQ(window[9][2], 40009);
    // A window starting at the last sample holds just that sample, and one starting past it is
    // empty.
    EXPECT_EQ(readObdScanWindow(*scan, 9).size(), 1u);
    EXPECT_TRUE(readObdScanWindow(*scan, 10).empty()) << "one past the last sample shows nothing";
}

TEST(ObdScanFile, StartReplacesAnOldRecording) {
    test::TempDir dir;
    ObdScanRecorder rec(dir.path() / "Oscilloscope" / "Scan.tmp");
    ASSERT_TRUE(rec.start({0x06, 0x07}));
    rec.append({0x06, 0x07}, {1, 2});
    ASSERT_TRUE(rec.start({0x06}));
    // start() truncates the old file and leaves just the header for the new rows.
    EXPECT_EQ(readBytes(rec.file()), obdScanBytes({0x06}, {}));
}

// Samples always fit the header: when the rows changed since the recording began (in this run
// or in a recording left from an earlier one), it starts anew with the rows as they are.
TEST(ObdScanFile, ARecordingOfOtherRowsStartsAnew) {
    struct Case {
        const char* name;
        bool leftFromEarlierRun;
        std::vector<int> before;
        std::vector<int> now;
        bool restarted;
    };
    // A restart happens when the count or any PID differs, whether the header came from this
    // recorder or from a file already on disk.
    const Case cases[] = {
        {"same rows", false, {0x06, 0x07, 0x0C}, {0x06, 0x07, 0x0C}, false},
        {"a row's PID changed", false, {0x06, 0x07, 0x0C}, {0x06, 0x07, 0x0D}, true},
        {"a row more", false, {0x06, 0x07}, {0x06, 0x07, 0x0C}, true},
        {"left with the same rows", true, {0x06, 0x07}, {0x06, 0x07}, false},
        {"left with other rows", true, {0x06, 0x07, 0x0C}, {0x06, 0x07}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir.path() / "Oscilloscope" / "Scan.tmp";
        {
            // The inner scope destroys the earlier recorder before the second one opens the same
            // file.
            ObdScanRecorder earlier(file);
            earlier.start(c.before);
            earlier.append(c.before, std::vector<std::uint32_t>(c.before.size(), 0x80));
        }
        ObdScanRecorder rec(file);
        if (!c.leftFromEarlierRun) {
            rec.start(c.before);
            rec.append(c.before, std::vector<std::uint32_t>(c.before.size(), 0x80));
        }
        // On a restart this call writes only the header, so the next append gives the sample
        // checked at the end.
        const auto result = rec.append(c.now, std::vector<std::uint32_t>(c.now.size(), 0x81));
        EXPECT_EQ(result, c.restarted ? ObdScanRecorder::Append::HeaderWritten
                                      : ObdScanRecorder::Append::Appended);
        rec.append(c.now, std::vector<std::uint32_t>(c.now.size(), 0x82));
        const auto scan = openObdScanFile(file);
        ASSERT_TRUE(scan);
        EXPECT_EQ(scan->pids, c.now);
        const auto samples = readObdScanWindow(*scan, 0);
        ASSERT_FALSE(samples.empty());
        for (const auto& sample : samples) {
            EXPECT_EQ(sample.size(), c.now.size());
        }
        EXPECT_EQ(samples.back(), std::vector<std::uint16_t>(c.now.size(), 0x82));
    }
}

TEST(ObdScanFile, HostileFilesAreRefused) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The first two bytes are the row count, low byte first, so FF FF reads as negative. A count
    // of 3 followed by one PID leaves the header short. Zero rows and nine rows are both refused.
    const Case cases[] = {
        {"empty", ""},
        {"one byte", std::string(1, '\x01')},
        {"no rows", obdScanBytes({}, {})},
        {"nine rows", obdScanBytes({1, 2, 3, 4, 5, 6, 7, 8, 9}, {})},
        {"negative count", std::string("\xFF\xFF\x06\x00", 4)},
        {"header cut short", std::string("\x03\x00\x06\x00", 4)},
        {"PID outside the table", obdScanBytes({0x06, 0x61}, {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(dir.path() / "f.obd", c.bytes);
        EXPECT_FALSE(openObdScanFile(dir.path() / "f.obd"));
    }
    EXPECT_FALSE(openObdScanFile(dir.path() / "missing.obd"));
    // A folder path is refused like a missing file.
    EXPECT_FALSE(openObdScanFile(dir.path())) << "a folder";
    // A correction-mode recording of one row is a scan file.
    writeBytes(dir.path() / "one.obd", obdScanBytes({0x06}, {{0x80}, {0x81}}));
    EXPECT_TRUE(openObdScanFile(dir.path() / "one.obd"));
}

TEST(ObdScanFile, ATrailingPartialSampleIsDropped) {
    test::TempDir dir;
    // Two trailing bytes cannot make a sample of two 16-bit values, so the reader ignores them.
    writeBytes(dir.path() / "f.obd", obdScanBytes({0x06, 0x07}, {{1, 2}, {3, 4}}) + std::string("\x05\x00", 2));
    const auto scan = openObdScanFile(dir.path() / "f.obd");
    ASSERT_TRUE(scan);
    EXPECT_EQ(readObdScanWindow(*scan, 0).size(), 2u);
}

TEST(ObdScanFile, SavingMovesTheRecordingAndKeepsItOnFailure) {
    test::TempDir dir;
    ObdScanRecorder rec(dir.path() / "Oscilloscope" / "Scan.tmp");
    rec.start({0x06, 0x07});
    rec.append({0x06, 0x07}, {1, 2});
    const std::string bytes = readBytes(rec.file());
    // A target that cannot be written (a folder in the way): reported, "Scan.tmp" stays.
    std::filesystem::create_directories(dir.path() / "busy.obd" / "inside");
    // saveAs() returns an empty string on success and an error text otherwise. On failure the
    // recording stays in place with its bytes unchanged.
    EXPECT_FALSE(rec.saveAs(dir.path() / "busy.obd").empty());
    EXPECT_TRUE(rec.exists());
    EXPECT_EQ(readBytes(rec.file()), bytes);
    // An existing file the user agreed to replace.
    writeBytes(dir.path() / "Scan.obd", "old");
    // An existing target is replaced and the recording moves away, so exists() becomes false.
    EXPECT_EQ(rec.saveAs(dir.path() / "Scan.obd"), "");
    EXPECT_FALSE(rec.exists());
    EXPECT_EQ(readBytes(dir.path() / "Scan.obd"), bytes);
    // Nothing to save.
    EXPECT_FALSE(rec.saveAs(dir.path() / "again.obd").empty());
}

TEST(ObdScanFile, TheTooBigWarningComesOncePerRecording) {
    test::TempDir dir;
    ObdScanRecorder rec(dir.path() / "Scan.tmp");
    EXPECT_TRUE(rec.warnTooBig());
    // The warning is shown once per recording until start() begins a new one.
    EXPECT_FALSE(rec.warnTooBig());
    rec.start({0x06});
    EXPECT_TRUE(rec.warnTooBig());
}

}  // namespace
}  // namespace kx
