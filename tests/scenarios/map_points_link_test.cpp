/*
 * Scenario tests for the map points: the per-band times the controller reports while polling, how
 * the tool turns them into table values, and what it announces, clears, proposes and sends.
 * MapPointsRig connects a tool to a simulated controller with firmware 4.49 and runs 6 s of
 * virtual time so that polling is under way. It records every mapPointChanged signal as an
 * Announcement. Each test sets the controller's bands, runs polling in a fuel state with pollIn,
 * and checks the announcements after calling mapPointsDrawn.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim_tool_rig.h"

namespace kx::test {
namespace {

using sim::MapSide;

// Bands as the controller reports them: one byte per band in 128 µs steps.
std::vector<std::uint8_t> bands(std::initializer_list<std::pair<int, std::uint8_t>> set) {
    // Builds 32 bands, all zero except those named as (band, raw byte) pairs. For example, {{5,
    // 40}} sets only band 5 to 40, which the tool stores as 40 * 128 / 10 = 512.
    std::vector<std::uint8_t> b(32, 0);
    for (const auto& [band, value] : set) {
        b[static_cast<std::size_t>(band)] = value;
    }
    return b;
}

// Counts how often a request code occurs among the codes of the sent frames.
int count(const std::vector<int>& codes, int code) {
    return static_cast<int>(std::count(codes.begin(), codes.end(), code));
}

// A table counts as empty when every entry is zero, so a table with no entries counts as empty
// too.
bool empty(const std::vector<int>& table) {
    return std::all_of(table.begin(), table.end(), [](int v) { return v == 0; });
}

struct MapPointsRig : SimToolRig {
    MapPointsRig() : SimToolRig(withVersion("4.49")) {
        // Recording starts before the tool is created, so the frames of the connection itself are
        // captured as well.
        recordSentFrames();
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->settings.Save_Load_Data = false;
        tool->afterFormsStart();
        // Six seconds of virtual time let the connection come up and polling start; the first test
        // asserts ControllerConnected right after this.
        host.advance(6000);
        // Adding the connection to links keeps it for the rig's lifetime. Each signal records
        // which side changed and whether the point is new (fresh) or moved.
        links += tool->calibration.mapPointChanged.connect(
            [this](bool gas, bool fresh) { announced.push_back({gas, fresh}); });
    }
    // Runs the polling for a while with the controller in `state`.
    void pollIn(int state, int ms = 2000) {
        // In state 1 the passes read the petrol side (code 40); in state 4 they read the gas side
        // (code 39), as the first test shows.
        controller().setFuelState(state);
        host.advance(ms);
    }
    struct Announcement {
        bool gas;
        // Fresh is true for points appearing where the table was zero and false for a value that
        // moved, for example band 4 going from 30 to 31.
        bool fresh;
        // The defaulted comparison lets whole vectors of announcements be compared in one
        // EXPECT_EQ.
        bool operator==(const Announcement&) const = default;
    };
    std::vector<Announcement> announced;
};

TEST(MapPointsLink, EveryPollingPassReadsTheTableOfTheWorkModeWhileTheSettingIsOn) {
    MapPointsRig rig;
    Tool& t = *rig.tool;
    ASSERT_TRUE(t.run.ControllerConnected);
    rig.controller().setMapPoints(MapSide::Petrol, bands({{5, 40}}));
    rig.controller().setMapPoints(MapSide::Gas, bands({{5, 50}}));

    std::size_t mark = rig.sent.size();
    rig.pollIn(1);
    std::vector<int> codes = rig.codesSince(mark);
    // A 35 frame starts each polling pass; two seconds give more than three passes.
    EXPECT_GT(count(codes, 35), 3);
    // The tolerance of one allows the window to cut a pass between its 35 and its 40.
    EXPECT_NEAR(count(codes, 40), count(codes, 35), 1) << "one petrol-side read per pass";
    EXPECT_EQ(count(codes, 39), 0);
    // 40 * 128 / 10 = 512.
    EXPECT_EQ(t.calibration.mapPoints.petrol[5], 40 * 128 / 10);

    mark = rig.sent.size();
    rig.pollIn(4);
    codes = rig.codesSince(mark);
    EXPECT_GT(count(codes, 39), 3);
    // 50 * 128 / 10 = 640.
    EXPECT_EQ(t.calibration.mapPoints.gas[5], 50 * 128 / 10);

    t.settings.CLB_Map_Points = false;
    // These 500 ms let a pass begun under the old setting end before the mark, so the window after
    // it sees only passes without table reads.
    rig.pollIn(1, 500);
    mark = rig.sent.size();
    rig.pollIn(1);
    codes = rig.codesSince(mark);
    EXPECT_GT(count(codes, 35), 3);
    EXPECT_EQ(count(codes, 39) + count(codes, 40), 0);
}

TEST(MapPointsLink, NewAndMovedPointsAreAnnouncedOnceAndClearingAnnouncesNothing) {
    MapPointsRig rig;
    Tool& t = *rig.tool;
    // An empty gas side is on show.
    rig.controller().setMapPoints(MapSide::Gas, bands({}));
    // The first gas poll fills the table with zeros. Drawing it and clearing the record gives a
    // baseline with nothing pending.
    rig.pollIn(4);
    t.calibration.mapPointsDrawn();
    rig.announced.clear();
    rig.controller().setMapPoints(MapSide::Gas, bands({{4, 30}, {5, 50}}));
    rig.pollIn(4);
    t.calibration.mapPointsDrawn();
    // Two bands appearing at once give a single announcement, not one per band.
    EXPECT_EQ(rig.announced, (std::vector<MapPointsRig::Announcement>{{true, true}}));
    t.calibration.mapPointsDrawn();
    EXPECT_EQ(rig.announced.size(), 1u) << "nothing new since the last draw";

    rig.announced.clear();
    rig.controller().setMapPoints(MapSide::Gas, bands({{4, 31}, {5, 50}}));
    rig.pollIn(4);
    t.calibration.mapPointsDrawn();
    // Only a changed value on a band that already held a point counts as moved.
    EXPECT_EQ(rig.announced, (std::vector<MapPointsRig::Announcement>{{true, false}}));

    // "Clear" on the gas side empties both tables; the cleared values are no news.
    rig.announced.clear();
    t.calibration.clearGasMapPoints();
    // Clearing the gas side leaves the gas side on top.
    EXPECT_FALSE(t.calibration.petrolPointsOnTop);
    rig.pollIn(4);
    // The poll after the clear shows that the controller's gas bands were zeroed as well, not only
    // the tool's copy.
    EXPECT_TRUE(std::all_of(rig.controller().mapPoints(MapSide::Gas).begin(),
                            rig.controller().mapPoints(MapSide::Gas).end(),
                            [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(empty(t.calibration.mapPoints.gas));
    t.calibration.mapPointsDrawn();
    EXPECT_TRUE(rig.announced.empty());
}

TEST(MapPointsLink, WithoutAControllerClearingEmptiesTheTableOnShow) {
    MapPointsRig rig;
    Tool& t = *rig.tool;
    rig.controller().setUnplugged(true);
    // Five seconds of silence let the tool notice that the controller is gone.
    rig.host.advance(5000);
    ASSERT_FALSE(t.run.ControllerConnected);
    // As a configuration file leaves them.
    t.calibration.mapPoints.gas.assign(32, 0);
    t.calibration.mapPoints.petrol.assign(32, 0);
    t.calibration.mapPoints.gas[6] = 900;
    t.calibration.mapPoints.petrol[6] = 800;
    t.calibration.mapPointsDrawn();
    rig.announced.clear();

    t.calibration.clearPetrolMapPoints();
    EXPECT_TRUE(empty(t.calibration.mapPoints.petrol));
    // Without a controller, only the petrol table is cleared, and the petrol side comes to the
    // top.
    EXPECT_EQ(t.calibration.mapPoints.gas[6], 900);
    EXPECT_TRUE(t.calibration.petrolPointsOnTop);
    t.calibration.mapPointsDrawn();
    EXPECT_TRUE(rig.announced.empty());
}

TEST(MapPointsLink, AnAcceptedCorrectionIsSentAndTheGasPointsAreCleared) {
    struct Case {
        const char* name;
        std::vector<bool> answers;  // to the proposal, then to sending it
        bool sent;
    };
    const Case cases[] = {
        {"yes, yes", {true, true}, true},
        {"yes, then no", {true, false}, false},
        {"no", {false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MapPointsRig rig;
        Tool& t = *rig.tool;
        // At about 13 ms the petrol computer asks 1.4 ms more on gas than on petrol.
        rig.controller().setMapPoints(MapSide::Petrol, bands({{8, 102}}));
        rig.controller().setMapPoints(MapSide::Gas, bands({{8, 113}}));
        // Polling petrol first and then gas fills band 8 on both sides.
        rig.pollIn(1);
        rig.pollIn(4);
        // 113 * 128 / 10 = 1446 and 102 * 128 / 10 = 1305, so the difference is 141, which appears
        // below as +1410 on Gas_Point.
        ASSERT_EQ(t.calibration.mapPoints.gas[8], 1446);
        ASSERT_EQ(t.calibration.mapPoints.petrol[8], 1305);

        const MapPoints before = t.calibration.map.Gas_Point;
        std::vector<std::string> asked;
        std::vector<bool> proposalShown;
        std::size_t next = 0;
        // The stub records each question key and whether the proposal was open when it was asked.
        // It answers from the case in order, and answers "no" once the case's answers run out.
        t.askUser = [&](const std::string& key, bool yesNo, std::function<void(bool)> answered) {
            asked.push_back(key);
            proposalShown.push_back(t.calibration.proposalOpen());
            ASSERT_TRUE(yesNo);
            answered(next < c.answers.size() && c.answers[next++]);
        };
        const std::size_t mark = rig.sent.size();
        // Three seconds cover both questions and the sending that follows a double "yes".
        t.runMapControl();
        rig.host.advance(3000);
        EXPECT_FALSE(t.calibration.proposalOpen());
        const std::vector<int> codes = rig.codesSince(mark);
        if (c.sent) {
            EXPECT_EQ(asked, (std::vector<std::string>{"Error_MAP_Ctrl", "Error_MAP_Ctrl_Transmit"}));
            EXPECT_EQ(proposalShown, (std::vector<bool>{false, true}))
                << "the proposal is on the diagram while sending it is asked";
            // 1.41 ms more on the two points around 13 ms.
            EXPECT_EQ(t.calibration.map.Gas_Point[5], before[5] + 1410);
            EXPECT_EQ(t.calibration.map.Gas_Point[6], before[6] + 1410);
            // A single 41 and a single 51 go out for the accepted correction.
            EXPECT_EQ(count(codes, 41), 1);
            EXPECT_EQ(count(codes, 51), 1);
            const auto p = rig.controller().parameter(calibrationFactorCode(5) + 1);
            // The controller holds the point with its high byte first.
            EXPECT_EQ(p[0] << 8 | p[1], t.calibration.map.Gas_Point[5]);
            EXPECT_TRUE(empty(t.calibration.mapPoints.gas));
        } else {
            // Declining at either question leaves the diagram unchanged, sends nothing and keeps
            // the gas points.
            EXPECT_EQ(t.calibration.map.Gas_Point, before);
            EXPECT_EQ(count(codes, 41) + count(codes, 51), 0);
            EXPECT_FALSE(empty(t.calibration.mapPoints.gas));
        }
    }
}

TEST(MapPointsLink, TheDefaultDiagramIsAskedForAndSent) {
    MapPointsRig rig;
    Tool& t = *rig.tool;
    // Moving one point away from its default makes the reset to defaults visible.
    t.calibration.map.Gas_Point[4] = 12000;
    t.askCalibrationDefaults();
    rig.host.advance(500);
    ASSERT_TRUE(t.messages.shown);
    EXPECT_EQ(t.messages.body, t.text("Error_Sure"));
    const std::size_t mark = rig.sent.size();
    t.messages.answer(MessageButton::Yes);
    rig.host.advance(3000);
    // After "yes", the whole diagram equals the defaults for this configuration and goes out in
    // one 51.
    EXPECT_EQ(t.calibration.map.Gas_Point, defaultGasPoints(t.configuration));
    EXPECT_EQ(count(rig.codesSince(mark), 51), 1);
    const auto p = rig.controller().parameter(calibrationFactorCode(4) + 1);
    EXPECT_EQ(p[0] << 8 | p[1], t.calibration.map.Gas_Point[4]);
}

}  // namespace
}  // namespace kx::test
