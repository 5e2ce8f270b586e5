// The OBD module behind the simulated controller, read through the tool on virtual time: the
// support walk, the rows, the trouble codes and their clearing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim_tool_rig.h"

namespace kx::test {
namespace {

// A controller whose OBD module is a scanner: an OBD model (firmware 5.75 unless given).
sim::SimConfig obdController(const std::string& version = "5.75") {
    // Starts from the plain simulated controller for the given firmware and changes only its name.
    sim::SimConfig c = SimToolRig::withVersion(version);
    c.name = "Duvel4OBD";
    return c;
}

struct ObdRig : SimToolRig {
    explicit ObdRig(sim::SimConfig config = obdController()) : SimToolRig(std::move(config)) {
        recordSentFrames();
        // The connection is made before create, so the start of polling by the connection script
        // is counted too.
        links += tool->sequencer.pollingStarted.connect([this] { ++pollingStarts; });
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->afterFormsStart();
        tool->sequencer.prepareNameChange = [] { return false; };
    }
    // Advances until `done` or `ms` ran out.
    template <typename Done>
    bool runUntil(Done done, int ms = 60000) {
        // Steps in 50 ms slices and checks before each slice, so it overshoots the moment done
        // holds by at most 50 ms. With the default of 60000 ms it takes at most 1200 steps.
        for (int t = 0; t < ms && !done(); t += 50) {
            host.advance(50);
        }
        // Checks once more after the loop, so a condition met during the last slice still counts.
        return done();
    }
    std::vector<std::vector<std::uint8_t>> framesOf(int code) const {
        std::vector<std::vector<std::uint8_t>> out;
        // Byte 1 of each recorded frame is its request code.
        std::copy_if(sent.begin(), sent.end(), std::back_inserter(out),
                     [code](const auto& f) { return f[1] == code; });
        return out;
    }
    int pollingStarts = 0;
};

std::vector<std::string> codeTexts(const ObdScanner& s) {
    std::vector<std::string> out;
    for (const TroubleCode& c : s.troubleCodes()) {
        out.push_back(c.text());
    }
    return out;
}

TEST(ObdLink, ConnectionWalksTheSupportAndReadsTheCodes) {
    ObdRig rig;
    Tool& t = *rig.tool;
    ObdScanner& s = t.obd.scanner;
    // Returning true means at least one trouble-code reading finished within the default minute.
    ASSERT_TRUE(rig.runUntil([&] { return s.codeReadings() > 0; }));
    EXPECT_EQ(s.mode(), ObdMode::Scanner);
    EXPECT_TRUE(t.configuration.OBD_ON);
    EXPECT_EQ(codeTexts(s), (std::vector<std::string>{"P0133", "P0301"}));
    EXPECT_TRUE(s.supported(0x0C));
    EXPECT_TRUE(s.supported(0x42));
    EXPECT_FALSE(s.supported(0x12));
    // These PIDs are the composite entries the support walk found, in ascending order.
    EXPECT_EQ(s.compositeList(), (std::vector<int>{0x01, 0x03, 0x1C, 0x51}));
    EXPECT_EQ(rig.pollingStarts, 1) << "the connection script went on to polling";

    // The scan configuration carries the mask of rows 3-8 and their PIDs.
    const auto setup = rig.framesOf(61);
    ASSERT_FALSE(setup.empty());
    // 0x3F sets the six low bits, one for each of rows 3 to 8.
    EXPECT_EQ(setup.front()[2], 0x3F);
    // Bytes 4 to 15 are twelve characters, two hex digits per PID, for the six rows in order.
    EXPECT_EQ(std::string(setup.front().begin() + 4, setup.front().begin() + 16), "0C0405140B0A");
    // Every text request was announced by a 49 with length 7.
    for (std::size_t i = 1; i < rig.sent.size(); ++i) {
        if (rig.sent[i][1] == 63) {
            EXPECT_EQ(rig.sent[i - 1][1], 49);
            EXPECT_EQ(rig.sent[i - 1][3], 7);
        }
    }

    // Values move with the engine: the speed row follows the model.
    ASSERT_TRUE(rig.runUntil([&] { return s.lastBlock().rowValid(3); }));
    const int idle = std::stoi(s.row(3).valueText);
    // The speed row is read as text and must lie within 50 of the model's idle speed.
    EXPECT_NEAR(idle, sim::EngineModel::kIdleRpm, 50);
    rig.controller().setRevving(true);
    ASSERT_TRUE(rig.runUntil([&] { return std::stoi(s.row(3).valueText) > 2500; }, 10000));
    // At this speed the row turns lime.
    EXPECT_EQ(s.row(3).colour, ObdRowColour::Lime);
}

TEST(ObdLink, ClearingTheCodesLeavesNoneToRead) {
    ObdRig rig;
    ObdScanner& s = rig.tool->obd.scanner;
    ASSERT_TRUE(rig.runUntil([&] { return s.codeReadings() > 0; }));
    ASSERT_EQ(s.troubleCodes().size(), 2u);
    s.queue(ObdClearCodesRow);
    ASSERT_TRUE(rig.runUntil([&] { return s.codeClearings() > 0; }));
    EXPECT_TRUE(rig.controller().obd().car().codes.empty());
    // Taking the count now makes the wait below stand for a new reading, not one from before the
    // clearing.
    const int readings = s.codeReadings();
    s.queue(ObdReadCodesRow);
    ASSERT_TRUE(rig.runUntil([&] { return s.codeReadings() > readings; }));
    EXPECT_TRUE(s.troubleCodes().empty());
    // The info text still carries the DTC heading when no codes remain.
    EXPECT_NE(s.info.find("DTC : "), std::string::npos);
}

TEST(ObdLink, ACarAnsweringNoDataDoesNotHoldTheConnection) {
    sim::SimConfig config = obdController();
    ObdRig rig(config);
    // The wait is set to two minutes, so a connection that stays stuck on the car's no-data answer
    // shows as a failed ASSERT.
    rig.controller().obd().car().noData = true;
    ASSERT_TRUE(rig.runUntil([&] { return rig.pollingStarts > 0; }, 120000));
    EXPECT_TRUE(rig.tool->run.ControllerConnected);
    EXPECT_TRUE(rig.tool->obd.scanner.troubleCodes().empty());
}

TEST(ObdLink, CorrectionModeReadsTheBlockOnly) {
    // With firmware 3.75 the scanner runs in correction mode: it sends neither 63 nor 64 frames
    // but still fills row 1.
    ObdRig rig(obdController("3.75"));
    ObdScanner& s = rig.tool->obd.scanner;
    ASSERT_TRUE(rig.runUntil([&] { return s.lastBlock().rowValid(1); }));
    EXPECT_EQ(s.mode(), ObdMode::Correction);
    EXPECT_TRUE(rig.framesOf(63).empty());
    EXPECT_TRUE(rig.framesOf(64).empty());
    EXPECT_FALSE(s.row(1).valueText.empty());
}

TEST(ObdLink, FactorsAreClearedThroughTheControlWord) {
    ObdRig rig;
    ASSERT_TRUE(rig.runUntil([&] { return rig.tool->run.ControllerConnected; }));
    ASSERT_TRUE(rig.tool->clearObdFactors());
    ASSERT_TRUE(rig.runUntil([&] { return !rig.framesOf(53).empty(); }));
    // Byte 3 of the last 53 frame carries the 0x04 bit that asks for the factors to be cleared.
    EXPECT_EQ(rig.framesOf(53).back()[3] & 0x04, 0x04);
}

TEST(ObdLink, SwitchingOffWritesTheParameterAndStopsTheRequests) {
    ObdRig rig;
    Tool& t = *rig.tool;
    ASSERT_TRUE(rig.runUntil([&] { return t.obd.scanner.codeReadings() > 0; }));
    t.setObdOn(false);
    // Switching off clears bit 0 of byte 1 in parameter 174.
    ASSERT_TRUE(rig.runUntil([&] { return (rig.controller().parameter(174)[1] & 0x01) == 0; }));
    // Two seconds let requests already under way end before the mark, so the window holds only
    // traffic sent after switching off.
    rig.host.advance(2000);
    const std::size_t mark = rig.sent.size();
    rig.host.advance(3000);
    const auto codes = rig.codesSince(mark);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 62), 0);
    EXPECT_GT(std::count(codes.begin(), codes.end(), 35), 0) << "live data goes on";
    EXPECT_FALSE(t.configuration.OBD_Corr_ON);
}

TEST(ObdLink, CorrectionSettingsAreWrittenAtOnce) {
    ObdRig rig;
    Tool& t = *rig.tool;
    ASSERT_TRUE(rig.runUntil([&] { return t.obd.scanner.codeReadings() > 0; }));
    t.setObdTrimChoice(ObdTrimChoice::Long);
    EXPECT_FALSE(t.configuration.OBD_Short_Trim_ON);
    EXPECT_TRUE(t.configuration.OBD_Long_Trim_ON);
    // Of the two trim bits in byte 1 of parameter 174, only 0x08 is set for the long trim.
    ASSERT_TRUE(rig.runUntil([&] { return (rig.controller().parameter(174)[1] & 0x0C) == 0x08; }));
    t.setObdCorrectionValue("OBD_Idle_Run", 99);  // beyond the window's range
    // Out-of-range input is clamped to 50.
    EXPECT_EQ(t.configuration.OBD_Idle_Run, 50);
    // Written on its own parameter: 0.01 ms on the wire.
    ASSERT_TRUE(rig.runUntil([&] {
        const auto p = rig.controller().parameter(176);
        // 50 in steps of 0.01 ms is 5000 on the wire; either byte order is accepted.
        return (p[0] << 8 | p[1]) == 5000 || (p[1] << 8 | p[0]) == 5000;
    }));
}

}  // namespace
}  // namespace kx::test
