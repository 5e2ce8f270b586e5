/*
 * Exercises OscReplay, which holds two slots. load and setVisibility act on the slot picked with
 * select. Each loaded file announces its folder and name through fileChosen, and each slot scrolls
 * on its own. read then takes points from both slots' scroll positions together into an
 * OscReplayData, whose length is limited by whichever slot runs out first. The tests also cover
 * per-slot signal visibility, which can be written to the settings, the cursor readouts, and a
 * live slot that gives way once a file is loaded.
 */
#include "recording/osc_replay.h"

#include <gtest/gtest.h>

#include <vector>

#include "osc_fixture.h"
#include "support/temp_dir.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

std::string recordingOf(int from, int to) {
    std::vector<OscSample> samples;
    for (int i = from; i < to; ++i) {
        samples.push_back(numberedSample(i));
    }
    return encodeOscSamples(samples);
}

class Replay : public testing::Test {
protected:
    // Records each fileChosen as "folder|name", so the tests can check what was announced and how
    // often.
    Replay() {
        links += replay.fileChosen.connect([this](const std::string& folder,
                                                  const std::string& name) {
            chosen.push_back(folder + "|" + name);
        });
    }
    fs::path put(const std::string& name, const std::string& bytes) {
        dir.write(name, bytes);
        return dir.path() / name;
    }

    TempDir dir;
    Settings_Class settings;
    OscReplay replay{settings};
    std::vector<std::string> chosen;
    Connections links;
};

TEST_F(Replay, TwoFilesAreReadInStepFromTheirScrollPositions) {
    ASSERT_FALSE(replay.load(put("long.osc", recordingOf(0, 300))).has_value());
    replay.select(2);
    ASSERT_FALSE(replay.load(put("short.osc", recordingOf(1000, 1150))).has_value());
    ASSERT_TRUE(replay.bothLoaded());
    EXPECT_EQ(replay.slot(1).range, 300u);
    EXPECT_EQ(replay.slot(2).range, 150u);
    EXPECT_EQ(chosen, (std::vector<std::string>{dir.path().string() + "|long.osc",
                                                dir.path().string() + "|short.osc"}));

    replay.scrollTo(1, 20);
    replay.scrollTo(2, 100);
    // Capacity 100 reads 101 points, but the second file has 50 left from its position.
    const OscReplayData data = replay.read(101);
    // From scroll 20 slot 1 has 280 points left and slot 2 has 150 − 100 = 50. The smallest of
    // 101, 280 and 50 is 50, so the last index is 49.
    ASSERT_EQ(data.lastIndex(), 49);
    ASSERT_EQ(data.samples[0].size(), 50u);
    ASSERT_EQ(data.samples[1].size(), 50u);
    for (int k = 0; k < 50; ++k) {
        EXPECT_EQ(*data.at(1, k), numberedSample(20 + k));
        EXPECT_EQ(*data.at(2, k), numberedSample(1100 + k));
    }
    // Past the shared length, at gives an empty optional.
    EXPECT_FALSE(data.at(1, 50).has_value());

    // The full width when both reach it.
    replay.scrollTo(2, 0);
    // Back at scroll 0, slot 2 has 150 points left and slot 1 has 280, so all 101 points fit and
    // the last index is 100.
    EXPECT_EQ(replay.read(101).lastIndex(), 100);
}

TEST_F(Replay, CursorReadoutsShowTheVisibleSignalsOfEachSlot) {
    ASSERT_FALSE(replay.load(put("a.osc", FixtureBytes)).has_value());
    replay.select(2);
    // b.osc is the second fixture sample followed by both samples. Point 1 of slot 2 is therefore
    // FixtureFirst, while point 1 of slot 1 is FixtureSecond.
    ASSERT_FALSE(replay.load(put("b.osc", FixtureBytes.substr(16) + FixtureBytes)).has_value());

    OscVisibility onlySecond{};
    onlySecond.fill(true);
    onlySecond[static_cast<std::size_t>(OscSignal::Rpm)] = false;
    replay.setVisibility(onlySecond);  // slot 2 is active

    const OscReplayData data = replay.read(101);
    ASSERT_EQ(data.lastIndex(), 1);
    using Texts = std::array<std::string, OscSignalCount>;
    // The cursor on point 1.
    EXPECT_EQ(oscReadouts(*data.at(1, 1), replay.visibility(1)),
              (Texts{"", "12.34", "9.99", "", "", "-0.03", "1.00", "0.90"}));
    // A hidden signal yields an empty text. Slot 1 keeps its own visibility, which is unaffected
    // by the edit to slot 2.
    EXPECT_EQ(oscReadouts(*data.at(2, 1), replay.visibility(2)),
              (Texts{"", "3.20", "2.80", "-12.5", "25.4", "1.05", "0.35", "0.45"}));
}

// 17 bytes hold one whole sample, and the extra byte is ignored. A scroll of 5 is clamped to the
// range of 1, so reading from there returns no points and the last index is -1.
TEST_F(Replay, ASeventeenByteFileReplaysOneSample) {
    ASSERT_FALSE(replay.load(put("odd.osc", FixtureBytes.substr(0, 17))).has_value());
    EXPECT_EQ(replay.slot(1).range, 1u);
    const OscReplayData data = replay.read(101);
    EXPECT_EQ(data.lastIndex(), 0);
    EXPECT_EQ(*data.at(1, 0), FixtureFirst);
    replay.scrollTo(1, 5);
    EXPECT_EQ(replay.slot(1).scroll, 1u);
    EXPECT_EQ(replay.read(101).lastIndex(), -1);
}

// A missing file and a folder both return an error. Slot 2 stays unloaded, slot 1 is unchanged,
// and no further fileChosen is sent.
TEST_F(Replay, AFileThatCannotBeReadLeavesTheSlotsAsTheyWere) {
    ASSERT_FALSE(replay.load(put("a.osc", FixtureBytes)).has_value());
    replay.select(2);
    fs::create_directory(dir.path() / "folder.osc");
    for (const char* name : {"missing.osc", "folder.osc"}) {
        EXPECT_TRUE(replay.load(dir.path() / name).has_value()) << name;
    }
    EXPECT_FALSE(replay.slot(2).loaded);
    EXPECT_EQ(replay.slot(1).name, "a.osc");
    EXPECT_EQ(chosen.size(), 1u);
}

// Without editBoth, setVisibility changes only the active slot (2). With editBoth, both slots take
// the edit and it is also stored in the settings.
TEST_F(Replay, VisibilityEditsReachTheOtherSlotOnlyWithBoth) {
    ASSERT_FALSE(replay.load(put("a.osc", FixtureBytes)).has_value());
    replay.select(2);
    ASSERT_FALSE(replay.load(put("b.osc", FixtureBytes)).has_value());
    const OscVisibility before = replay.visibility(1);
    OscVisibility edited = before;
    edited[static_cast<std::size_t>(OscSignal::Rpm)] = !edited[0];

    replay.setVisibility(edited);
    EXPECT_EQ(replay.visibility(2), edited);
    EXPECT_EQ(replay.visibility(1), before);

    replay.editBoth = true;
    edited[static_cast<std::size_t>(OscSignal::Lambda)] = false;
    replay.setVisibility(edited);
    EXPECT_EQ(replay.visibility(1), edited);
    EXPECT_EQ(replay.visibility(2), edited);
    EXPECT_EQ(settings.OSC_View_RPM, edited[0]);
    EXPECT_FALSE(settings.OSC_View_Liamb);
}

// startLive marks slot 1 as loaded. Loading a file into slot 2 then counts slot 1 as empty, so a
// read holds only slot 2's two points and no error for slot 1. clear sets the active slot to 0,
// and a load with no active slot goes to slot 1.
TEST_F(Replay, ALiveSlotCountsAsEmptyOnceAFileIsLoaded) {
    replay.startLive();
    EXPECT_TRUE(replay.slot(1).loaded);
    replay.select(2);
    ASSERT_FALSE(replay.load(put("b.osc", FixtureBytes)).has_value());
    EXPECT_FALSE(replay.slot(1).loaded);
    EXPECT_FALSE(replay.bothLoaded());
    const OscReplayData data = replay.read(101);
    EXPECT_EQ(data.lastIndex(), 1);
    EXPECT_TRUE(data.errors[0].empty());

    replay.clear();
    EXPECT_EQ(replay.activeSlot(), 0);
    EXPECT_FALSE(replay.slot(2).loaded);
    // With none active a file goes to slot 1.
    ASSERT_FALSE(replay.load(put("c.osc", FixtureBytes)).has_value());
    EXPECT_EQ(replay.activeSlot(), 1);
    EXPECT_TRUE(replay.slot(1).loaded);
}

}  // namespace
}  // namespace kx::test
