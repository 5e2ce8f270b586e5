// The adjustment test between the tool and the simulated controller, on virtual time: what a
// lean injector measures, what goes on the wire, and what every early end leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "sim_tool_rig.h"

namespace kx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int IdlePetrol = 2700;

// An engine whose cylinder `lean` (0: none) gets `percent` % too little gas.
sim::SimConfig withLeanCylinder(int lean, int percent) {
    sim::SimConfig config = SimToolRig::withVersion("4.49");
    config.idlePetrolUs = IdlePetrol;
    config.leanCylinder = lean;
    config.leanPercent = percent;
    return config;
}

struct AdjustmentRig : SimToolRig {
    explicit AdjustmentRig(sim::SimConfig config) : SimToolRig(std::move(config)) {
        connectForARun();
        // Short phases keep the runs short; the measurement does not depend on their length.
        tool->settings.ADJ_Pause = 2000;
        tool->settings.ADJ_Stabil_Time = 3000;
    }
    void runToEnd(int ms = 600000) {
        for (int waited = 0; tool->adjustment.running() && waited < ms; waited += 100) {
            host.advance(100);
        }
    }
    void runFor(int ms) {
        for (int waited = 0; waited < ms && tool->adjustment.running(); waited += 100) {
            host.advance(100);
        }
    }
    // The factors the controller holds, cylinder 1 first.
    std::array<int, 8> heldFactors() {
        std::array<int, 8> f{};
        const int codes[] = {115, 116, 117, 127};
        for (std::size_t i = 0; i < 4; ++i) {
            const auto p = controller().parameter(codes[i]);
            f[2 * i] = p[0];
            f[2 * i + 1] = p[1];
        }
        return f;
    }
};

// The factor triples of a request-52 frame: code -> (high, low).
std::vector<std::array<int, 3>> triplesOf(const Bytes& frame) {
    std::vector<std::array<int, 3>> out;
    for (std::size_t k = 2; k + 3 <= frame.size() - 1; k += 3) {
        out.push_back({frame[k], frame[k + 1], frame[k + 2]});
    }
    return out;
}

TEST(AdjustmentLink, ALeanInjectorMeasuresAboveNeutralAndTheOthersNeutral) {
    struct Case {
        int lean, percent;
        std::array<int, 4> factors;
    };
    const Case cases[] = {
        // 8 % short on one of four cylinders: the petrol time grows by 2 %, four times that
        // is 108 %: trunc(108 x 1.28 + 0.5) = 138.
        {3, 8, {128, 128, 138, 128}},
        // 20 % short: 5 % longer, held at 120 % (154).
        {1, 20, {154, 128, 128, 128}},
        // 4 % too much gas: 1 % shorter, 96 % (123).
        {4, -4, {128, 128, 128, 123}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cylinder " << c.lean << " " << c.percent << " %");
        AdjustmentRig rig(withLeanCylinder(c.lean, c.percent));
        Tool& t = *rig.tool;
        ASSERT_TRUE(t.run.ControllerConnected);
        ASSERT_EQ(t.configuration.Inject_Num, 4);
        ASSERT_TRUE(t.startAdjustment());
        EXPECT_TRUE(t.run.AdjustmentTestActive);
        rig.runToEnd();
        ASSERT_FALSE(t.adjustment.running());
        EXPECT_FALSE(t.run.AdjustmentTestActive);
        EXPECT_EQ(t.autocal.outcome(), Autocalibration::Outcome::Completed);
        EXPECT_EQ(t.autocal.prompt(), "Inject adjustment successfully completed.");
        EXPECT_EQ(t.autocal.promptColours(), Autocalibration::PromptColours::Success);
        for (std::size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(k + 1);
            EXPECT_EQ(t.adjustment.InjectorFactor[k], c.factors[k]);
            // The controller holds what the tool shows.
            EXPECT_EQ(rig.heldFactors()[k], c.factors[k]);
            EXPECT_EQ(t.adjustment.PetrolPetrolTime[k], IdlePetrol / 10);
        }
        const auto lean = static_cast<std::size_t>(c.lean - 1);
        EXPECT_EQ(t.adjustment.PetrolGasTime[lean], IdlePetrol * (400 + c.percent) / 400 / 10);
        EXPECT_EQ(rig.controller().fuelState(), 1);
        EXPECT_TRUE(rig.messages.empty());
    }
}

TEST(AdjustmentLink, TheRunClearsTheFactorsMeasuresEachCylinderAloneAndWritesThem) {
    AdjustmentRig rig(withLeanCylinder(2, 8));
    Tool& t = *rig.tool;
    const std::size_t mark = rig.sent.size();
    ASSERT_TRUE(t.startAdjustment());
    rig.runToEnd();
    ASSERT_EQ(t.autocal.outcome(), Autocalibration::Outcome::Completed);
    // Petrol; all factors 1.00; per cylinder petrol, then that cylinder alone on gas; petrol;
    // the measured factors; petrol.
    const std::vector<int> expected{34, 49, 52,                      //
                                    34, 34, 34, 34, 34, 34, 34, 34,  //
                                    34, 49, 52, 34};
    EXPECT_EQ(rig.commandsSince(mark), expected);
    std::vector<int> gasMasks;
    for (const Bytes& f : rig.framesSince(mark, 34)) {
        if ((f[3] & 0x07) == 0x04) {
            gasMasks.push_back(f[3] >> 4);
        }
    }
    EXPECT_EQ(gasMasks, (std::vector<int>{1, 2, 4, 8}));
    // Four cylinders: codes 115 and 116, then the car identifier.
    const auto writes = rig.framesSince(mark, 52);
    ASSERT_EQ(writes.size(), 2u);
    const auto cleared = triplesOf(writes[0]);
    const auto measured = triplesOf(writes[1]);
    ASSERT_EQ(cleared.size(), 3u);
    ASSERT_EQ(measured.size(), 3u);
    EXPECT_EQ(cleared[0], (std::array<int, 3>{115, 128, 128}));
    EXPECT_EQ(cleared[1], (std::array<int, 3>{116, 128, 128}));
    EXPECT_EQ(cleared[2][0], 95);
    EXPECT_EQ(measured[0], (std::array<int, 3>{115, 128, 138}));
    EXPECT_EQ(measured[1], (std::array<int, 3>{116, 128, 128}));
    EXPECT_EQ(measured[2][0], 95);
}

TEST(AdjustmentLink, EveryEarlyEndLeavesTheControllerOnPetrolWithoutTheMeasuredFactors) {
    enum class End { User, WindowClosed, EngineStall, NoPetrolPulses };
    struct Case {
        const char* name;
        End end;
        const char* result;  // the run's closing text; empty: none shown
    };
    const Case cases[] = {
        {"stopped by the user", End::User, "Adjustment stopped."},
        {"window closed", End::WindowClosed, ""},
        {"engine stalled", End::EngineStall, "Adjustment stopped."},
        {"no petrol pulses", End::NoPetrolPulses,
         "Adjustment failed. No pulse from petrol injectors."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdjustmentRig rig(withLeanCylinder(1, 20));
        Tool& t = *rig.tool;
        ASSERT_TRUE(t.run.ControllerConnected);
        const std::size_t mark = rig.sent.size();
        ASSERT_TRUE(t.startAdjustment());
        // Into cylinder 2's gas phase: cylinder 1 is measured by now.
        for (int waited = 0; t.adjustment.currentCylinder() < 2 || t.autocal.inPetrolPhase();
             waited += 100) {
            ASSERT_LT(waited, 120000);
            rig.host.advance(100);
        }
        rig.host.advance(1000);
        ASSERT_TRUE(t.adjustment.running());
        ASSERT_EQ(rig.controller().fuelState(), 4);
        ASSERT_EQ(t.adjustment.InjectorFactor[0], 154);
        switch (c.end) {
            case End::User:
                t.adjustment.stop();
                break;
            case End::WindowClosed:
                t.adjustment.windowClosed();
                // At once, not after the closing wait.
                EXPECT_FALSE(t.adjustment.running());
                EXPECT_FALSE(t.run.AdjustmentTestActive);
                break;
            case End::EngineStall:
                rig.controller().setEngineRunning(false);
                break;
            case End::NoPetrolPulses:
                rig.controller().setPetrolPulses(false);
                break;
        }
        rig.runToEnd();
        rig.host.advance(3000);
        ASSERT_FALSE(t.adjustment.running());
        EXPECT_FALSE(t.run.AdjustmentTestActive);
        EXPECT_FALSE(t.run.AutocalibrationActive);
        EXPECT_EQ(t.autocal.outcome(), Autocalibration::Outcome::Stopped);
        if (*c.result != '\0') {
            EXPECT_EQ(t.autocal.resultMessage(), c.result);
            EXPECT_EQ(t.autocal.prompt(), c.result);
        }
        EXPECT_TRUE(rig.messages.empty());
        // Only the clearing write went out; the factor measured stays on the window.
        EXPECT_EQ(rig.framesSince(mark, 52).size(), 1u);
        EXPECT_EQ(rig.heldFactors(), (std::array<int, 8>{128, 128, 128, 128, 128, 128, 128, 128}));
        EXPECT_EQ(t.adjustment.InjectorFactor[0], 154);
        EXPECT_EQ(rig.controller().fuelState(), 1);
        EXPECT_FALSE(t.adjustment.gasHighlighted(2));
    }
}

TEST(AdjustmentLink, ALostLinkEndsTheRun) {
    AdjustmentRig rig(withLeanCylinder(0, 0));
    Tool& t = *rig.tool;
    ASSERT_TRUE(t.startAdjustment());
    rig.runFor(8000);
    ASSERT_TRUE(t.adjustment.running());
    rig.controller().powerCycle(rig.host.nowMs(), 60000);
    for (int waited = 0; t.run.ControllerConnected && waited < 30000; waited += 100) {
        rig.host.advance(100);
    }
    ASSERT_FALSE(t.run.ControllerConnected);
    EXPECT_FALSE(t.adjustment.running());
    EXPECT_FALSE(t.run.AdjustmentTestActive);
    EXPECT_FALSE(t.run.AutocalibrationActive);
    // Nothing waits to start again: an autocalibration may run on the engine once connected.
    EXPECT_FALSE(t.autocal.running());
}

// The test's factors went into the controller's memory: a "data saved" report the controller
// still holds is announced again after the end, whether the test completed or was stopped.
TEST(AdjustmentLink, TheEndAnnouncesAHeldDataSavedReportAgain) {
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "completed");
        AdjustmentRig rig(withLeanCylinder(0, 0));
        Tool& t = *rig.tool;
        sim::LiveValues v = rig.controller().liveValuesAt(rig.host.nowMs());
        v.extraStatusB |= 0x10;  // "data saved", and it stays set
        rig.controller().freezeLive(v);
        rig.host.advance(1000);
        int announced = 0;
        rig.links += t.controllerStatus.dataSaved.connect([&] { ++announced; });
        ASSERT_TRUE(t.startAdjustment());
        if (stop) {
            rig.runFor(5000);
            t.autocal.stop();
        }
        rig.runToEnd();
        ASSERT_FALSE(t.adjustment.running());
        rig.host.advance(1000);
        // Once: the report held all along was announced again after the end, not per reply.
        EXPECT_EQ(announced, 1);
    }
}

TEST(AdjustmentLink, TheTestDoesNotStartBesideAnotherRunOrWithTheEngineStopped) {
    AdjustmentRig rig(withLeanCylinder(0, 0));
    Tool& t = *rig.tool;
    ASSERT_TRUE(t.startAutocalibration(t.autocalScript()));
    EXPECT_FALSE(t.startAdjustment());
    EXPECT_FALSE(t.run.AdjustmentTestActive);
    t.autocal.stop();
    for (int waited = 0; t.autocal.running() && waited < 60000; waited += 100) {
        rig.host.advance(100);
    }
    rig.controller().setEngineRunning(false);
    rig.host.advance(2000);
    EXPECT_FALSE(t.startAdjustment());
}

TEST(AdjustmentLink, FactorsAreReadAtConnectionAndSentOutsideARun) {
    AdjustmentRig rig(withLeanCylinder(0, 0));
    Tool& t = *rig.tool;
    // The connection read the controller's factors (all 1.00 as shipped).
    EXPECT_EQ(t.adjustment.InjectorFactor, NeutralFactors);
    t.adjustment.setPercent(2, 93);
    t.adjustment.setPercent(3, 110);
    t.adjustment.transmit();
    rig.host.advance(3000);
    EXPECT_EQ(rig.heldFactors(), (std::array<int, 8>{128, 119, 141, 128, 128, 128, 128, 128}));
    t.adjustment.clear();
    EXPECT_EQ(t.adjustment.InjectorFactor, NeutralFactors);
    t.adjustment.receive();
    rig.host.advance(3000);
    EXPECT_EQ(t.adjustment.InjectorFactor,
              (InjectorFactors{128, 119, 141, 128, 128, 128, 128, 128}));
    // With every write sending everything, the factors go with the rest.
    t.settings.Save_Load_Data = true;
    t.adjustment.resetFactor(2);
    const std::size_t mark = rig.sent.size();
    t.adjustment.transmit();
    rig.host.advance(8000);
    EXPECT_GE(rig.framesSince(mark, 51).size(), 1u);
    EXPECT_EQ(rig.heldFactors(), (std::array<int, 8>{128, 128, 141, 128, 128, 128, 128, 128}));
}

}  // namespace
}  // namespace kx::test
