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
        connectForARun();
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
    // The map as the controller holds it (marker removed).
    sim::CalibrationPoints heldMap() {
        sim::CalibrationPoints m{};
        const auto word = [this](int code) {
            const auto p = controller().parameter(code);
            return p[0] << 8 | p[1];
        };
        for (int k = 0; k < MapPointCount; ++k) {
            const int base = calibrationFactorCode(k);
            m[static_cast<std::size_t>(k)] = {word(base), word(base + 1), word(base + 2) & 0x7FFF};
        }
        return m;
    }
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
            case End::NoPetrolPulses:
                rig.controller().setPetrolPulses(false);
                break;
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
        rig.controller().setPetrolPulses(true);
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


// A converging run: the engine idles at 2700 µs of petrol and needs 4600 µs of gas there.
constexpr int IdlePetrol = 2700;
constexpr int GasNeed = 4600;

sim::SimConfig needingGas() {
    sim::SimConfig config = SimToolRig::withVersion("4.49");
    config.idlePetrolUs = IdlePetrol;
    config.engineGasNeedUs = GasNeed;
    return config;
}

struct RunTrace {
    // Point 8's gas time of every map sent, in order.
    std::vector<int> lastGas;
    // Pg of each compare against what the engine gives for the map the controller held.
    std::vector<std::pair<int, int>> gasPhase;
};

RunTrace runToTheEnd(AutocalRig& rig, AutocalScriptType type) {
    Tool& t = *rig.tool;
    RunTrace trace;
    Connections links;
    std::string prompt;
    int shownPg = 0;
    links += t.autocal.changed.connect([&] {
        // The fitter follows the prompts of the high-speed script.
        if (t.autocal.prompt() != prompt) {
            prompt = t.autocal.prompt();
            if (prompt.rfind("Set the engine speed", 0) == 0) {
                rig.controller().setRevving(true);
            } else if (prompt.rfind("Let the engine idle", 0) == 0) {
                rig.controller().setRevving(false);
            }
        }
        if (t.autocal.gasAverage() != shownPg && t.autocal.gasAverage() != 0) {
            shownPg = t.autocal.gasAverage();
            const auto map = rig.heldMap();
            const int gas = sim::mapGasTime(map, IdlePetrol).value_or(0);
            trace.gasPhase.emplace_back(shownPg, gas > 0 ? IdlePetrol * GasNeed / gas : 0);
        }
    });
    links += t.exchange.frameSent.connect([&](const Bytes& f) {
        if (f[1] != 51) {
            return;
        }
        const int code = calibrationFactorCode(LastMapPoint) + 1;
        for (std::size_t k = 2; k + 3 <= f.size() - 1; k += 3) {
            if (f[k] == code) {
                trace.lastGas.push_back(f[k + 1] << 8 | f[k + 2]);
            }
        }
    });
    EXPECT_TRUE(rig.start(type));
    rig.runToEnd();
    return trace;
}

TEST(AutocalLink, EveryBuiltInScriptConvergesOnTheSimulatedEngine) {
    struct Case {
        AutocalScriptType type;
        // Point 8 of every map sent: the start map, each adjustment, the idling map.
        std::vector<int> lastGas;
        int lastCompare;
    };
    const Case cases[] = {
        // Tilted default 20400; Pg 3115 scales about point 0 (2000) by 3115/2700: 23228; the
        // last step (150 µs) misses with 2896: 24769.
        {AutocalScriptType::Fast, {20400, 23228, 24769, 24769}, 150},
        // The offset follows the petrol sample (2000 -> 1700) before each step's gas phase.
        {AutocalScriptType::Progressive,
         {20400, 20100, 24659, 24659, 24659, 26989, 26989, 26989}, 150},
        // No tilt; the last step (50 µs) moves every point by Pg - Pp = 72.
        {AutocalScriptType::OnlyOffset, {25000, 25072, 25072}, 50},
        // The petrol sample is taken at idle, before the fitter raises the speed.
        {AutocalScriptType::HighRpm, {20400, 23228, 24769, 24769}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(scriptTypeName(c.type)));
        AutocalRig rig(needingGas());
        Tool& t = *rig.tool;
        ASSERT_TRUE(t.run.ControllerConnected);
        const RunTrace trace = runToTheEnd(rig, c.type);
        ASSERT_FALSE(t.autocal.running());
        EXPECT_EQ(t.autocal.outcome(), Autocalibration::Outcome::Completed);
        EXPECT_EQ(t.autocal.resultMessage(), "Autocalibration successfully completed.");
        EXPECT_EQ(trace.lastGas, c.lastGas);
        // Every gas phase measured what the engine asks for with the map the controller held.
        for (const auto& [measured, expected] : trace.gasPhase) {
            EXPECT_EQ(measured, expected);
        }
        // The final compare holds within the last step's range, and the controller holds the
        // tool's map with the idling point on point 2.
        EXPECT_LE(std::abs(t.autocal.gasAverage() - t.autocal.petrolAverage()), c.lastCompare);
        const auto held = rig.heldMap();
        for (int k = 0; k < MapPointCount; ++k) {
            EXPECT_EQ(held[static_cast<std::size_t>(k)].gas, t.calibration.map.Gas_Point[k]);
            EXPECT_EQ(held[static_cast<std::size_t>(k)].petrol,
                      t.calibration.map.Petrol_Point[k]);
        }
        EXPECT_EQ(t.calibration.map.IdlePointIndex, 2);
        EXPECT_EQ(rig.controller().fuelState(), 1);
    }
}

TEST(AutocalLink, AFastRunSendsWhatTheProgramSaysInItsOrder) {
    AutocalRig rig(needingGas());
    Tool& t = *rig.tool;
    const std::size_t mark = rig.sent.size();
    std::vector<Bytes> modes;
    Connections links;
    links += t.exchange.frameSent.connect([&](const Bytes& f) {
        if (f[1] == 34) {
            modes.push_back(f);
        }
    });
    runToTheEnd(rig, AutocalScriptType::Fast);
    ASSERT_EQ(t.autocal.outcome(), Autocalibration::Outcome::Completed);
    // Petrol; the start map; the corrections cleared; per step petrol, then the step's cylinder
    // on gas (a miss sends the adjusted map and measures again on gas); the idling map; the
    // corrections back with the supports; petrol.
    const std::vector<int> expected{34, 49, 51, 49, 50,  //
                                    34, 34, 49, 51,      // step 1: 3115 misses, 2896 holds
                                    34, 34,              // step 2
                                    34, 34,              // step 3
                                    34, 34, 49, 51,      // step 4: 2896 misses, 2787 holds
                                    49, 51, 49, 50, 34};
    EXPECT_EQ(rig.commandsSince(mark), expected);
    // The gas phases run one cylinder each: 1, 2, 3, 4.
    std::vector<int> gasMasks;
    for (const Bytes& f : modes) {
        if ((f[3] & 0x07) == 0x04) {
            gasMasks.push_back(f[3] >> 4);
        }
    }
    EXPECT_EQ(gasMasks, (std::vector<int>{1, 2, 4, 8}));
    // The supports written are the averages of the idle: 0.30 bar manifold, 35 °C gas.
    EXPECT_EQ(t.configuration.Supp_CollPress, 30);
    EXPECT_EQ(t.configuration.Supp_TempGas, 35);
}


TEST(AutocalLink, OnAControllerWithOBDTheCorrectionFactorsAreClearedFirstAndTheModuleWaits) {
    sim::SimConfig config = SimToolRig::withVersion("5.75");
    config.name = "Duvel4OBD";
    config.engineGasNeedUs = GasNeed;
    AutocalRig rig(config);
    Tool& t = *rig.tool;
    ASSERT_TRUE(t.run.ControllerConnected);
    ASSERT_TRUE(t.configuration.OBD_ON);
    t.configuration.OBD_Corr_ON = true;
    const std::size_t mark = rig.sent.size();
    std::vector<bool> suspendedDuringRun;
    Connections links;
    links += t.autocal.changed.connect([&] {
        if (t.autocal.running() && t.autocal.stepIndex() == 2) {
            suspendedDuringRun.push_back(t.obd.suspended);
        }
    });
    ASSERT_TRUE(rig.start());
    rig.runToEnd();
    EXPECT_EQ(t.autocal.outcome(), Autocalibration::Outcome::Completed);
    // The control word that clears the controller's OBD factors goes out before the start map.
    const auto commands = rig.commandsSince(mark);
    const auto word = std::find(commands.begin(), commands.end(), 53);
    const auto map = std::find(commands.begin(), commands.end(), 51);
    ASSERT_NE(word, commands.end()) << ::testing::PrintToString(commands);
    EXPECT_LT(word, map);
    EXPECT_NE(std::find(rig.controller().controlWordsWritten().begin(),
                        rig.controller().controlWordsWritten().end(), 4),
              rig.controller().controlWordsWritten().end());
    // The module waited while the corrections were off, and both are back afterwards.
    ASSERT_FALSE(suspendedDuringRun.empty());
    EXPECT_TRUE(suspendedDuringRun.front());
    EXPECT_FALSE(t.obd.suspended);
    EXPECT_TRUE(t.configuration.OBD_Corr_ON);
}

}  // namespace
}  // namespace kx::test
