/*
 * Checks the timed run that measures how long the engine takes to climb from a start speed to a
 * stop speed. It is driven by engine speeds passed to update and by a VirtualTimerHost, whose
 * advance moves time forward. A run is armed only by a fall below the start. It starts when the
 * speed rises past the start, finishes at the stop, and is thrown away by a drop below 1800 with
 * the default thresholds. In road-speed mode the thresholds are given in km/h and turned into
 * engine speeds through the ratio taken by takeRatio. The setters keep each pair apart by their
 * own rules.
 */
#include "recording/test_drive.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/case_names.h"
#include "support/virtual_timer_host.h"

namespace kx::test {
namespace {

using Panel = TestDrive::Panel;
using Digits = TestDrive::Digits;

// One step of a drive: an engine speed from a live-data reply, or time passing.
struct DriveStep {
    // Engine speed passed to update both before and after the time passes.
    int rpm;
    int advanceMs;  // time passing before the next reply
    Panel panel;
    Digits digits;
    const char* time;
    bool running;
};

struct DriveCase {
    const char* name;
    bool roadSpeed;
    std::vector<DriveStep> steps;
};

class TestDriveRun : public testing::TestWithParam<DriveCase> {};

// shownRpm echoes the last speed given. Panel, digit colour, time text and running state are
// checked after every step.
TEST_P(TestDriveRun, RunsStartStopAndAbortByTheEngineSpeed) {
    const DriveCase& c = GetParam();
    VirtualTimerHost timers;
    TestDrive drive(timers);
    drive.setRoadSpeedMode(c.roadSpeed);
    drive.activate();
    int n = 0;
    for (const DriveStep& s : c.steps) {
        SCOPED_TRACE("step " + std::to_string(n++) + " rpm " + std::to_string(s.rpm));
        // A start or stop happens on this first update, so a run started here is timed across the
        // advance that follows.
        drive.update(s.rpm);
        timers.advance(s.advanceMs);
        // The time shown follows the replies.
        drive.update(s.rpm);
        EXPECT_EQ(drive.shownRpm(), s.rpm);
        EXPECT_EQ(drive.panel(), s.panel);
        EXPECT_EQ(drive.digits(), s.digits);
        EXPECT_EQ(drive.timeText(), s.time);
        EXPECT_EQ(drive.running(), s.running);
    }
}

// With the default start 2000 and stop 4000 rpm, 1900 arms the run and 2100 starts it, reading
// 12.3 after 12300 ms. Reaching 4100 freezes the time, so the next 500 ms adds nothing. In
// AbortedRun, 1850 stays above the 1800 abort speed and 1790 falls below it, clearing the time. In
// road-speed mode without a ratio the time reads "0", not "0.0".
INSTANTIATE_TEST_SUITE_P(
    Cases, TestDriveRun,
    testing::Values(
        // From 2000 to 4000 in 123 ticks of the timer.
        DriveCase{"FullRun",
                  false,
                  {{1900, 0, Panel::Ready, Digits::Green, "0.0", false},
                   {1700, 0, Panel::Ready, Digits::Green, "0.0", false},
                   {2100, 12300, Panel::Running, Digits::Red, "12.3", true},
                   {4100, 500, Panel::Finished, Digits::Aqua, "12.3", false},
                   {3000, 0, Panel::Finished, Digits::Aqua, "12.3", false},
                   // Ready again: the finished run's time stays, in red.
                   {1700, 0, Panel::Ready, Digits::Red, "12.3", false},
                   // The next run starts from nothing.
                   {2050, 200, Panel::Running, Digits::Red, "0.2", true}}},
        // A fall below 1800 before the stop threshold throws the run away.
        DriveCase{"AbortedRun",
                  false,
                  {{1700, 0, Panel::Ready, Digits::Green, "0.0", false},
                   {2500, 3000, Panel::Running, Digits::Red, "3.0", true},
                   // Within the hysteresis nothing changes.
                   {1850, 0, Panel::Running, Digits::Red, "3.0", true},
                   {1790, 0, Panel::Ready, Digits::Green, "0.0", false}}},
        // Road speeds before the ratio is taken: the time panel is off and no run starts.
        DriveCase{"RoadSpeedWithoutRatio",
                  true,
                  {{1700, 0, Panel::Ready, Digits::Green, "0", false},
                   {2500, 1000, Panel::Ready, Digits::Green, "0", false},
                   {4500, 0, Panel::Ready, Digits::Green, "0", false}}}),
    CaseNameField{});

TEST(TestDrive, OpeningTheWindowArmsOnlyAfterAFallBelowTheStart) {
    VirtualTimerHost timers;
    TestDrive drive(timers);
    drive.activate();
    // Nothing has armed the run yet, because the speed has not been below the start since opening.
    drive.update(2100);
    EXPECT_FALSE(drive.running());
    drive.update(1700);
    drive.update(2100);
    ASSERT_TRUE(drive.running());
    timers.advance(500);
    EXPECT_EQ(drive.tenths(), 5);
    // Closing stops the run; opening again waits for the engine to fall first.
    drive.close();
    EXPECT_FALSE(drive.running());
    EXPECT_FALSE(drive.windowActive());
    timers.advance(1000);
    // Time no longer counts after close, so the 1000 ms leaves 5 tenths.
    EXPECT_EQ(drive.tenths(), 5);
    drive.activate();
    drive.update(2500);
    EXPECT_FALSE(drive.running());
}

// One change of thresholds, applied by edit after activation, and the four thresholds expected
// afterwards.
struct RuleCase {
    const char* name;
    bool roadSpeed;
    std::function<void(TestDrive&)> edit;
    int rpmFrom;
    int rpmTo;
    int speedFrom;
    int speedTo;
};

class TestDriveRules : public testing::TestWithParam<RuleCase> {};

TEST_P(TestDriveRules, ThresholdsKeepApartThroughTheirChangeRules) {
    const RuleCase& c = GetParam();
    VirtualTimerHost timers;
    TestDrive drive(timers);
    drive.setRoadSpeedMode(c.roadSpeed);
    drive.activate();
    // The defaults, which an edit leaves alone, are 2000 and 4000 rpm and 60 and 100 km/h.
    c.edit(drive);
    EXPECT_EQ(drive.rpmFrom(), c.rpmFrom);
    EXPECT_EQ(drive.rpmTo(), c.rpmTo);
    EXPECT_EQ(drive.speedFrom(), c.speedFrom);
    EXPECT_EQ(drive.speedTo(), c.speedTo);
}

// "Set" at an engine speed (road-speed mode).
void setAt(TestDrive& d, int rpm) {
    // update supplies the engine speed that takeRatio pairs with the start speed.
    d.update(rpm);
    d.takeRatio();
}

// Engine speeds keep the stop at least 200 above the start (3900 raises the stop to 4100; a start
// of 8000 drops to 7800). Set at 2400 rpm with a start of 60 km/h gives 40 rpm per km/h, so 70
// km/h is 2800 rpm, 93 and 103 km/h are 3720 and 4120, and 190 and 200 km/h are 7600 and 8000. Set
// at 500 rpm holds the start to 800, and the stop follows from that: 100 x 800 / 60 = 1333.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestDriveRules,
    testing::Values(
        RuleCase{"StartRaisesTheStop", false, [](TestDrive& d) { d.setRpmFrom(3900); }, 3900,
                 4100, 60, 100},
        // The stop rule lowers the start, whose rule then raises the stop again.
        RuleCase{"StopLowersTheStart", false, [](TestDrive& d) { d.setRpmTo(2000); }, 1900, 2100,
                 60, 100},
        RuleCase{"StartAtTheTopLowersItself", false,
                 [](TestDrive& d) {
                     d.setRpmTo(8000);
                     d.setRpmFrom(8000);
                 },
                 7800, 8000, 60, 100},
        RuleCase{"StopAtTheBottomCascades", false, [](TestDrive& d) { d.setRpmTo(800); }, 1300,
                 1500, 60, 100},
        RuleCase{"ValuesAreHeldToTheirRanges", false,
                 [](TestDrive& d) {
                     // 100 rpm is raised to 800 and 90000 is lowered to 8000.
                     d.setRpmFrom(100);
                     d.setRpmTo(90000);
                 },
                 800, 8000, 60, 100},
        RuleCase{"RoadSpeedsWaitForTheRatio", true, [](TestDrive& d) { d.setSpeedFrom(80); },
                 2000, 4000, 80, 100},
        // 100 km/h x 2400 rpm / 60 km/h.
        RuleCase{"SetTakesTheRatio", true, [](TestDrive& d) { setAt(d, 2400); }, 2400, 4000, 60,
                 100},
        RuleCase{"StartSpeedGivesTheStartRpm", true,
                 [](TestDrive& d) {
                     setAt(d, 2400);
                     d.setSpeedFrom(70);
                 },
                 2800, 4000, 70, 100},
        RuleCase{"StartSpeedKeepsTenKmhBelowTheStop", true,
                 [](TestDrive& d) {
                     // A start of 95 km/h pushes the pair to 93 and 103, ten apart.
                     setAt(d, 2400);
                     d.setSpeedFrom(95);
                 },
                 3720, 4120, 93, 103},
        RuleCase{"StopSpeedAtTheTopMovesTheStart", true,
                 [](TestDrive& d) {
                     setAt(d, 2400);
                     d.setSpeedTo(200);
                     d.setSpeedFrom(200);
                 },
                 7600, 8000, 190, 200},
        RuleCase{"SetHoldsTheStartToItsRange", true, [](TestDrive& d) { setAt(d, 500); }, 800,
                 1333, 60, 100},
        // Back to engine speeds: the thresholds round to whole hundreds.
        RuleCase{"EngineModeRoundsToHundreds", true,
                 [](TestDrive& d) {
                     // 2437 becomes 2400, and the stop of 100 x 2437 / 60 = 4061.7 becomes 4100
                     // once engine speeds are used.
                     setAt(d, 2437);
                     d.setRoadSpeedMode(false);
                 },
                 2400, 4100, 60, 100}),
    CaseNameField{});

struct EnabledCase {
    const char* name;
    bool roadSpeed;
    bool ratio;
    TestDrive::Enabled enabled;
};

class TestDriveEnabled : public testing::TestWithParam<EnabledCase> {};

TEST_P(TestDriveEnabled, ControlsFollowTheModeAndTheRatio) {
    const EnabledCase& c = GetParam();
    VirtualTimerHost timers;
    TestDrive drive(timers);
    // A ratio can only be taken in road-speed mode, so the mode is switched on first and then set
    // to the case's mode. A ratio once taken survives the switch back.
    drive.setRoadSpeedMode(true);
    if (c.ratio) {
        setAt(drive, 2400);
    }
    drive.setRoadSpeedMode(c.roadSpeed);
    EXPECT_EQ(drive.ratioTaken(), c.ratio);
    EXPECT_EQ(drive.enabled(), c.enabled);
}

// Enabled is compared as a whole. In engine-speed mode the pattern is the same with or without a
// ratio. In road-speed mode, two more fields are on after Set.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestDriveEnabled,
    testing::Values(
        EnabledCase{"EngineSpeeds", false, false, {false, false, false, true, true, true}},
        EnabledCase{"RoadBeforeSet", true, false, {true, false, true, false, false, false}},
        EnabledCase{"RoadAfterSet", true, true, {true, true, true, false, false, true}},
        EnabledCase{"EngineAfterSet", false, true, {false, false, false, true, true, true}}),
    CaseNameField{});

TEST(TestDrive, SetShowsFinishedAndWaitsForAFallBeforeTheNextRun) {
    VirtualTimerHost timers;
    TestDrive drive(timers);
    drive.setRoadSpeedMode(true);
    drive.activate();
    drive.update(2400);
    // Set itself ends as a finished run with zero time, so the next run still waits for a fall
    // below the new start of 2400. 2600 starts nothing, 2100 drops to Ready and 2500 starts.
    drive.takeRatio();
    EXPECT_TRUE(drive.ratioTaken());
    EXPECT_EQ(drive.panel(), Panel::Finished);
    EXPECT_EQ(drive.digits(), Digits::Aqua);
    EXPECT_EQ(drive.tenths(), 0);
    drive.update(2600);
    EXPECT_FALSE(drive.running());
    drive.update(2100);
    EXPECT_EQ(drive.panel(), Panel::Ready);
    drive.update(2500);
    EXPECT_TRUE(drive.running());
    // In engine-speed mode "Set" does nothing.
    TestDrive plain(timers);
    plain.update(3000);
    plain.takeRatio();
    EXPECT_FALSE(plain.ratioTaken());
    // The start stays at the default 2000.
    EXPECT_EQ(plain.rpmFrom(), 2000);
}

TEST(TestDrive, PanelAndDigitColours) {
    EXPECT_EQ(TestDrive::panelColour(Panel::Ready), (TestDrive::Rgb{255, 255, 128}));
    EXPECT_EQ(TestDrive::panelColour(Panel::Running), (TestDrive::Rgb{159, 254, 1}));
    EXPECT_EQ(TestDrive::panelColour(Panel::Finished), (TestDrive::Rgb{255, 140, 140}));
    EXPECT_EQ(TestDrive::digitColour(Digits::Green), (TestDrive::Rgb{0, 128, 0}));
    EXPECT_EQ(TestDrive::digitColour(Digits::Red), (TestDrive::Rgb{255, 0, 0}));
    EXPECT_EQ(TestDrive::digitColour(Digits::Aqua), (TestDrive::Rgb{0, 255, 255}));
}

}  // namespace
}  // namespace kx::test
