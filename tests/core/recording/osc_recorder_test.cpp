#include "recording/osc_recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <vector>

#include "osc_fixture.h"
#include "recording/osc_replay.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

std::string encodeRange(int from, int to) {
    std::vector<OscSample> samples;
    for (int i = from; i < to; ++i) {
        samples.push_back(numberedSample(i));
    }
    return encodeOscSamples(samples);
}

// A recorder armed and running into a file of a temporary folder, with what it reported.
class Recorder : public testing::Test {
protected:
    Recorder() {
        links += recorder.message.connect([this](int kind, const std::string& text) {
            messages.push_back(std::to_string(kind) + " " + text);
        });
        links += recorder.stopped.connect(
            [this](OscRecorder::StopReason why) { stops.push_back(why); });
        links += recorder.blockWritten.connect([this] { ++blocks; });
    }

    void start(const fs::path& file) {
        recorder.arm(file);
        recorder.setRunning(true);
    }
    void takeRange(int from, int to) {
        for (int i = from; i < to; ++i) {
            recorder.take(numberedSample(i));
        }
    }

    TempDir dir;
    fs::path file = dir.path() / "drive.osc";
    OscRecorder recorder;
    std::vector<std::string> messages;
    std::vector<OscRecorder::StopReason> stops;
    int blocks = 0;
    Connections links;
};

TEST_F(Recorder, WritesOnlyWholeBlocksOfAHundredSamples) {
    start(file);
    takeRange(0, 250);
    EXPECT_EQ(blocks, 2);
    EXPECT_EQ(dir.read("drive.osc"), encodeRange(0, 200));
    EXPECT_EQ(recorder.heldValues(), 50u * 8);
    EXPECT_EQ(recorder.samplesWritten(), 200u);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Recorder, TakesSamplesOnlyWhileArmedAndRunning) {
    recorder.arm(file);
    takeRange(0, 100);  // Start up
    recorder.setRunning(true);
    recorder.release();
    takeRange(0, 100);  // Record up
    EXPECT_EQ(recorder.heldValues(), 0u);
    EXPECT_FALSE(fs::exists(file));

    // Starting again without re-arming goes on behind the samples held.
    recorder.arm(file);
    takeRange(0, 60);
    recorder.setRunning(false);
    recorder.setRunning(true);
    takeRange(60, 100);
    EXPECT_EQ(dir.read("drive.osc"), encodeRange(0, 100));
}

TEST_F(Recorder, AppendsBehindAnExistingRecording) {
    dir.write("drive.osc", encodeRange(0, 100));
    start(file);
    takeRange(100, 200);
    EXPECT_EQ(dir.read("drive.osc"), encodeRange(0, 200));
}

TEST_F(Recorder, FlushWritesTheSamplesHeldAsAShorterBlock) {
    start(file);
    takeRange(0, 130);
    EXPECT_TRUE(recorder.flush());
    EXPECT_EQ(dir.read("drive.osc"), encodeRange(0, 130));
    EXPECT_FALSE(recorder.flush());  // nothing left
    EXPECT_EQ(recorder.heldValues(), 0u);
}

// A name that exists but cannot be opened for appending: reported once, recording stopped, and
// the thing itself left exactly as it was. Write protection does not stop root (the tests may
// run as root), so these are things no one can open for writing: a folder, a pipe without a
// reader and a link to nowhere (never followed to create its target).
TEST_F(Recorder, AnExistingNameThatCannotBeOpenedIsReportedAndLeftUntouched) {
    enum class Kind { Folder, Pipe, DanglingLink };
    struct Case {
        const char* name;
        Kind kind;
    };
    for (const Case& c : {Case{"folder", Kind::Folder}, Case{"pipe", Kind::Pipe},
                          Case{"dangling link", Kind::DanglingLink}}) {
        SCOPED_TRACE(c.name);
        messages.clear();
        stops.clear();
        const fs::path target = dir.path() / (std::string(c.name) + ".osc");
        switch (c.kind) {
            case Kind::Folder:
                fs::create_directory(target);
                dir.write(target / "earlier.osc", encodeRange(0, 100));
                break;
            case Kind::Pipe:
                ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
                break;
            case Kind::DanglingLink:
                fs::create_symlink(dir.path() / "nowhere.osc", target);
                break;
        }
        start(target);
        takeRange(0, 300);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("4 Cannot open the recording ", 0), 0u) << messages[0];
        EXPECT_EQ(stops, std::vector{OscRecorder::StopReason::CannotOpen});
        EXPECT_FALSE(recorder.armed());
        EXPECT_EQ(recorder.heldValues(), 0u);
        switch (c.kind) {
            case Kind::Folder:
                EXPECT_EQ(dir.read(target / "earlier.osc"), encodeRange(0, 100));
                break;
            case Kind::Pipe:
                EXPECT_TRUE(fs::is_fifo(target));
                break;
            case Kind::DanglingLink:
                EXPECT_TRUE(fs::is_symlink(target));
                EXPECT_FALSE(fs::exists(dir.path() / "nowhere.osc"));
                break;
        }
    }
}

TEST_F(Recorder, AWriteErrorIsReportedOnceAndTheFileKeepsItsWholeBlocks) {
    start(file);
    {
        // Room for one and a half blocks: the second block fails part way.
        const FileSizeLimit limit(OscBlockBytes + OscBlockBytes / 2);
        takeRange(0, 400);
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("4 Cannot write the recording ", 0), 0u) << messages[0];
    EXPECT_EQ(stops, std::vector{OscRecorder::StopReason::WriteFailed});
    EXPECT_FALSE(recorder.armed());
    EXPECT_EQ(recorder.heldValues(), 0u);
    EXPECT_EQ(dir.read("drive.osc"), encodeRange(0, 100));
}

TEST_F(Recorder, AFileAtTheSizeLimitIsNotAppendedTo) {
    struct Case {
        std::uint64_t size;
        bool appended;
    };
    // Sparse files: the size is there, the disk space is not used.
    for (const Case c : {Case{OscFullFileBytes, false}, Case{OscFullFileBytes - 16, true}}) {
        SCOPED_TRACE(c.size);
        messages.clear();
        stops.clear();
        std::ofstream(file, std::ios::binary | std::ios::trunc).close();
        fs::resize_file(file, c.size);
        start(file);
        takeRange(0, 100);
        if (c.appended) {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(fs::file_size(file), c.size + OscBlockBytes);
        } else {
            EXPECT_EQ(messages, std::vector<std::string>{"7 Text_Full_File"});
            EXPECT_EQ(stops, std::vector{OscRecorder::StopReason::FileFull});
            EXPECT_FALSE(recorder.armed());
            EXPECT_EQ(fs::file_size(file), c.size);
        }
        fs::remove(file);
    }
}

// A recording cut off in the middle of a block write (the process killed) leaves whole blocks and
// part of a sample. The file opens with every whole sample, and recording on into it lines the
// new samples up behind them.
TEST_F(Recorder, ARecordingCutMidBlockOpensWithEveryWholeSampleAndRecordsOn) {
    const std::string written = encodeRange(0, 200) + encodeRange(200, 300).substr(0, 700);
    dir.write("drive.osc", written);
    constexpr int Whole = (3200 + 700) / 16;

    Settings_Class settings;
    OscReplay replay(settings);
    ASSERT_FALSE(replay.load(file).has_value());
    EXPECT_EQ(replay.slot(1).range, static_cast<std::uint64_t>(Whole));
    const OscReplayData data = replay.read(1000);
    ASSERT_EQ(data.lastIndex(), Whole - 1);
    EXPECT_EQ(encodeOscSamples(data.samples[0]), encodeRange(0, Whole));

    start(file);
    takeRange(1000, 1100);
    EXPECT_EQ(dir.read("drive.osc"), encodeRange(0, Whole) + encodeRange(1000, 1100));
}

}  // namespace
}  // namespace kx::test
