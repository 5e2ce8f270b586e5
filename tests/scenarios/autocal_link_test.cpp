// The autocalibration between the tool and the simulated controller, on virtual time: the ways a
// run ends early, and what reaches the controller on each.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "sim_tool_rig.h"

namespace kx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The map the simulated controller ships with: gas 0.92 of petrol plus 1.5 ms.
constexpr MapPoints ShippedGas{1500, 3340, 5180, 7020, 9780, 12540, 16220, 19900, 24500};

struct Influence {
    int diffS, diffB, tempS, tempB, power;
    bool operator==(const Influence&) const = default;
};
Influence influenceOf(const Configuration_Class& c) {
    return {c.Infl_DiffPress_S, c.Infl_DiffPress_B, c.Infl_TempGas_S, c.Infl_TempGas_B,
            c.Infl_Power};
}

struct AutocalRig : SimToolRig {
    explicit AutocalRig(sim::SimConfig config = withVersion("4.49"))
        : SimToolRig(std::move(config)) {
        recordSentFrames();
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->settings.Save_Load_Data = false;
        tool->showMessage = [this](int kind, const std::string& text) {
            messages.emplace_back(kind, text);
        };
        tool->afterFormsStart();
        host.advance(6000);
        tool->sequencer.prepareNameChange = [] { return false; };
    }
    bool start(AutocalScriptType type = AutocalScriptType::Fast) {
        return tool->startAutocalibration(builtInScript(type, tool->configuration.Inject_Num));
    }
    // Runs until the run has ended (or for at most `ms`).
    void runToEnd(int ms = 900000) {
        for (int waited = 0; tool->autocal.running() && waited < ms; waited += 100) {
            host.advance(100);
        }
    }
    void runFor(int ms) {
        for (int waited = 0; waited < ms && tool->autocal.running(); waited += 100) {
            host.advance(100);
        }
    }
    std::size_t countSince(std::size_t from, int code) const {
        const auto codes = codesSince(from);
        return static_cast<std::size_t>(std::count(codes.begin(), codes.end(), code));
    }
    // Reads the controller's map and configuration into the tool.
    void readBack() {
        tool->sequencer.RequestRead(Op::ReadCalibration);
        host.advance(3000);
        tool->sequencer.RequestRead(Op::ReadConfiguration);
        host.advance(5000);
    }
    std::vector<std::pair<int, std::string>> messages;
};

TEST(AutocalLink, EveryEarlyEndPutsBackTheMapAndCorrectionsTheRunStartedFrom) {
    enum class End { User, EngineStall, NoPetrolPulses };
    struct Case {
        const char* name;
        End end;
        int afterMs;
    };
    const Case cases[] = {
        {"stopped by the user on gas", End::User, 20000},
        {"engine stalled", End::EngineStall, 15000},
        {"no petrol pulses", End::NoPetrolPulses, 12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutocalRig rig;
        Tool& t = *rig.tool;
        ASSERT_TRUE(t.run.ControllerConnected);
        // The fitter's own corrections, already on the controller.
        t.configuration.Infl_DiffPress_S = 33;
        t.configuration.Infl_TempGas_B = 12;
        t.sequencer.RequestOperation(Op::TransmitConfiguration);
        rig.host.advance(5000);
        // As the controller holds them (its factor codes round).
        rig.readBack();
        const Influence own = influenceOf(t.configuration);
        ASSERT_EQ(own.diffS, 33);
        ASSERT_EQ(t.calibration.map.Gas_Point, ShippedGas);

        const std::size_t mark = rig.sent.size();
        ASSERT_TRUE(rig.start());
        rig.runFor(c.afterMs);
        ASSERT_TRUE(t.autocal.running());
        // By now the run has sent its start map and cleared the corrections.
        ASSERT_GE(rig.countSince(mark, 51), 1u);
        ASSERT_GE(rig.countSince(mark, 50), 1u);
        EXPECT_NE(t.calibration.map.Gas_Point, ShippedGas);
        EXPECT_EQ(t.configuration.Infl_DiffPress_S, 0);

        switch (c.end) {
            case End::User:
                t.autocal.stop();
                break;
            case End::EngineStall:
                rig.controller().setEngineRunning(false);
                break;
            case End::NoPetrolPulses: {
                sim::LiveValues still = rig.controller().liveValuesAt(rig.host.nowMs());
                still.petrolUs.fill(0);
                still.gasUs.fill(0);
                rig.controller().freezeLive(still);
                break;
            }
        }
        rig.runToEnd();
        ASSERT_FALSE(t.autocal.running());
        EXPECT_EQ(t.autocal.outcome(), Autocalibration::Outcome::Stopped);
        if (c.end == End::NoPetrolPulses) {
            EXPECT_EQ(t.autocal.resultMessage(),
                      "Autocalibration failed. No pulse from petrol injectors.");
        } else {
            EXPECT_EQ(t.autocal.resultMessage(), "Autocalibration stopped.");
        }
        // The record and the controller both hold the user's map and corrections again, and
        // the controller runs on petrol.
        EXPECT_EQ(t.calibration.map.Gas_Point, ShippedGas);
        EXPECT_EQ(influenceOf(t.configuration), own);
        EXPECT_EQ(rig.controller().fuelState(), 1);
        rig.controller().unfreezeLive();
        rig.controller().setEngineRunning(true);
        t.calibration.map.Gas_Point.fill(0);
        t.configuration.Infl_DiffPress_S = -1;
        rig.readBack();
        EXPECT_EQ(t.calibration.map.Gas_Point, ShippedGas);
        EXPECT_EQ(t.calibration.map.Petrol_Point, DefaultPetrolPoints);
        EXPECT_EQ(influenceOf(t.configuration), own);
    }
}

TEST(AutocalLink, AStopBeforeAnythingWasChangedWritesNothing) {
    AutocalRig rig;
    Tool& t = *rig.tool;
    ASSERT_TRUE(t.run.ControllerConnected);
    const Influence own = influenceOf(t.configuration);
    const std::size_t mark = rig.sent.size();
    ASSERT_TRUE(rig.start());
    // Still in the first wait on petrol: no map was sent, no correction cleared.
    t.autocal.stop();
    rig.runToEnd();
    ASSERT_FALSE(t.autocal.running());
    EXPECT_EQ(rig.countSince(mark, 49), 0u) << ::testing::PrintToString(rig.codesSince(mark));
    EXPECT_EQ(rig.countSince(mark, 50), 0u);
    EXPECT_EQ(rig.countSince(mark, 51), 0u);
    EXPECT_EQ(t.calibration.map.Gas_Point, ShippedGas);
    EXPECT_EQ(influenceOf(t.configuration), own);
    EXPECT_EQ(rig.controller().fuelState(), 1);
}

TEST(AutocalLink, ALostLinkGivesTheRecordBackTheStartValues) {
    AutocalRig rig;
    Tool& t = *rig.tool;
    ASSERT_TRUE(t.run.ControllerConnected);
    const Influence own = influenceOf(t.configuration);
    ASSERT_TRUE(rig.start());
    rig.runFor(15000);
    ASSERT_TRUE(t.autocal.running());
    ASSERT_EQ(t.configuration.Infl_DiffPress_S, 0);
    // The controller falls silent: the watchdog gives up on it.
    rig.controller().powerCycle(rig.host.nowMs(), 60000);
    for (int waited = 0; t.run.ControllerConnected && waited < 30000; waited += 100) {
        rig.host.advance(100);
    }
    ASSERT_FALSE(t.run.ControllerConnected);
    EXPECT_FALSE(t.autocal.running());
    EXPECT_FALSE(t.run.AutocalibrationActive);
    EXPECT_EQ(t.calibration.map.Gas_Point, ShippedGas);
    EXPECT_EQ(influenceOf(t.configuration), own);
}

TEST(AutocalLink, TheRunDoesNotStartWithoutARunningEngine) {
    AutocalRig rig;
    Tool& t = *rig.tool;
    rig.controller().setEngineRunning(false);
    rig.host.advance(2000);
    const std::size_t mark = rig.sent.size();
    EXPECT_FALSE(rig.start());
    EXPECT_FALSE(t.autocal.running());
    rig.host.advance(2000);
    EXPECT_EQ(rig.countSince(mark, 51), 0u);
}

}  // namespace
}  // namespace kx::test
