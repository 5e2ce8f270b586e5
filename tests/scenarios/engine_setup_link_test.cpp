// The RPM signal set-up and the injection-type detection between the tool and the simulated
// controller, on virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/conversions.h"
#include "sim_tool_rig.h"

namespace kx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each rig starts connected: frames are recorded before the tool exists, so the connection traffic
// is in `sent` too, and the constructor then runs six virtual seconds so that every test can
// assert ControllerConnected at once.
struct EngineSetupRig : SimToolRig {
    explicit EngineSetupRig(sim::SimConfig config = withVersion("4.49"))
        : SimToolRig(std::move(config)) {
        // Recording has to begin before create() and afterFormsStart(), or marks taken later would
        // not line up with indexes into `sent`.
        recordSentFrames();
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        // Each duration at its least number of passes, so that a sweep is short.
        tool->settings.Delay_Compensation = 100000;
        keepMessages();
        tool->afterFormsStart();
        // Six seconds lets the startup reach a connected controller before any test sends its own
        // frames.
        host.advance(6000);
        tool->sequencer.prepareNameChange = [] { return false; };
    }
    // Runs the sweep to its end (or for at most `ms`).
    void runSweep(int ms = 600000) {
        // Steps in 100 ms slices and stops at whichever comes first, the sweep's end or the `ms`
        // limit; callers assert running() is false afterwards, so a sweep that overruns the limit
        // fails the test rather than passing quietly.
        for (int waited = 0; tool->rpmSweep.running() && waited < ms; waited += 100) {
            host.advance(100);
        }
    }
};

// What the controller's speed input makes of the idling engine at a threshold.
int modelSpeed(int threshold, const sim::SimConfig& c) {
    // A threshold under the low edge counts the idling engine twice, one above the high edge
    // counts nothing, and one between the edges counts it right; with edges 50 and 1200,
    // thresholds 30, 700 and 1500 give 2 * kIdleRpm, kIdleRpm and 0.
    if (threshold < c.rpmSignalLowEdge) {
        return 2 * sim::EngineModel::kIdleRpm;
    }
    return threshold > c.rpmSignalHighEdge ? 0 : sim::EngineModel::kIdleRpm;
}

TEST(RpmSetupLink, ASweepRecordsTheCurveOfTheModelAndProposesTheMiddleOfItsSteadyBand) {
    struct Case {
        int lowEdge, highEdge;
        bool saveLoadData;
    };
    // Two pairs of edges move the steady band, and the second case also runs with Save_Load_Data
    // off, so the curve and the restore are checked both ways.
    for (const Case c : {Case{50, 1200, true}, Case{5, 500, false}}) {
        sim::SimConfig config = SimToolRig::withVersion("4.49");
        config.rpmSignalLowEdge = c.lowEdge;
        config.rpmSignalHighEdge = c.highEdge;
        SCOPED_TRACE(c.lowEdge);
        EngineSetupRig rig(config);
        Tool& t = *rig.tool;
        ASSERT_TRUE(t.run.ControllerConnected);
        t.settings.Save_Load_Data = c.saveLoadData;
        // The threshold from before the sweep, which has to come back both in the tool's
        // configuration and in the controller's parameter 128.
        const int saved = t.configuration.RPM_Sensitiv;
        // Only frames sent after this index belong to the sweep.
        const std::size_t mark = rig.sent.size();
        ASSERT_TRUE(t.startRpmSweep());
        rig.runSweep();
        ASSERT_FALSE(t.rpmSweep.running());

        // The controller works with the threshold its code gives (the code is rounded up).
        auto held = [](int threshold) {
            return conv::rpmSensitivityValue(conv::rpmSensitivityCode(threshold));
        };
        int first = 0;
        int last = 0;
        for (int step = 1; step <= RpmStepCount; ++step) {
            // The expected reading for each step goes through `held`, because the controller
            // measures at the rounded value of the code it receives, not at the nominal step
            // threshold.
            const int speed = modelSpeed(held(rpmStepThreshold(step)), config);
            EXPECT_EQ(t.rpmSweep.table[static_cast<std::size_t>(step - 1)], speed)
                << "step " << step;
            // The steady band runs from the first to the last step that reads exactly the idle
            // speed; steps that read double or zero lie outside it.
            if (speed == sim::EngineModel::kIdleRpm) {
                first = first == 0 ? step : first;
                last = step;
            }
        }
        // The proposal is the band's middle step, rounded down: first 10 and last 31 give 10 + 21
        // / 2 = 20.
        EXPECT_EQ(t.rpmSweep.proposedThreshold(), rpmStepThreshold(first + (last - first) / 2));

        // Every step's threshold went out on its own with the measurement flag. The parameter
        // writes (92, and 128 to restore) carry a parameter and its companions, never the whole
        // configuration; the restore comes last and without the flag.
        const auto steps = rig.framesSince(mark, 128);
        // Only the sweep's steps go out as code-128 frames, which is why all 73 can carry the
        // flag; the restore travels as a triple inside a code-50 write.
        ASSERT_EQ(steps.size(), 73u);
        for (const Bytes& f : steps) {
            EXPECT_NE(f[2] & 0x80, 0);
        }
        std::vector<std::pair<std::size_t, Bytes>> restores;
        for (std::size_t i = mark; i < rig.sent.size(); ++i) {
            const Bytes& f = rig.sent[i];
            // Code-50 frames are scanned as three-byte groups from byte 2, leaving out the final
            // byte; a group that begins with 128 is the threshold restore.
            if (f[1] != 50) {
                continue;
            }
            // At most 16 triples plus three bytes of framing, so a frame that holds the whole
            // configuration goes over the limit.
            EXPECT_LE(f.size(), 3u * 16 + 3) << "a whole configuration was written";
            for (std::size_t k = 2; k + 3 <= f.size() - 1; k += 3) {
                if (f[k] == 128) {
                    restores.emplace_back(i, Bytes(f.begin() + static_cast<long>(k),
                                                   f.begin() + static_cast<long>(k) + 3));
                }
            }
        }
        // Exactly one restore: none would leave the last step's threshold in the controller, and
        // two would mean it was written twice.
        ASSERT_EQ(restores.size(), 1u);
        EXPECT_EQ(restores[0].second[1] & 0x80, 0);
        // Searches from the back for the last code-128 frame; rend() - lastStep - 1 turns that
        // reverse iterator into a forward index into `sent`, so the comparison below puts the
        // restore after the final step.
        const auto lastStep = std::find_if(rig.sent.rbegin(), rig.sent.rend(),
                                           [](const Bytes& f) { return f[1] == 128; });
        EXPECT_GT(restores[0].first,
                  static_cast<std::size_t>(rig.sent.rend() - lastStep - 1));
        EXPECT_EQ(t.configuration.RPM_Sensitiv, saved);
        EXPECT_EQ(rig.controller().parameter(128)[0] & 0x80, 0);
        // Parameter 128 is read as a 16-bit code with byte 0 high; once the flag is clear,
        // decoding it must give back the saved threshold.
        EXPECT_EQ(conv::rpmSensitivityValue(static_cast<std::uint16_t>(
                      rig.controller().parameter(128)[0] << 8 | rig.controller().parameter(128)[1])),
                  saved);
        EXPECT_FALSE(t.run.RpmSetupActive);
    }
}

TEST(RpmSetupLink, AStoppedSweepRestoresTheOldThresholdWithoutTheMeasurementFlag) {
    EngineSetupRig rig;
    Tool& t = *rig.tool;
    // A known threshold of 700, with the automatic filter off, is written first so that the
    // restore after stop() can be checked against both.
    t.configuration.RPM_Sensitiv = 700;
    t.configuration.RPM_AutoFilter = false;
    ASSERT_TRUE(t.transmitParameter(128));
    // One second lets the write of parameter 128 finish before the sweep starts.
    rig.host.advance(1000);
    ASSERT_TRUE(t.startRpmSweep());
    // The sweep writes each step's threshold into RPM_Sensitiv, so this waits until it has reached
    // a step below 20 and is partway through its steps.
    while (t.configuration.RPM_Sensitiv < 20) {
        rig.host.advance(50);
    }
    // A copy of the curve at the moment of the stop; any reading that lands after it would change
    // the table.
    const RpmSweepTable before = t.rpmSweep.table;
    t.rpmSweep.stop();
    const std::size_t mark = rig.sent.size();
    rig.runSweep();
    ASSERT_FALSE(t.rpmSweep.running());
    // Nothing measured after the stop, and nothing written after it as a measurement.
    EXPECT_EQ(t.rpmSweep.table, before);
    for (const Bytes& f : rig.framesSince(mark, 128)) {
        EXPECT_EQ(f[2] & 0x80, 0);
    }
    // The controller holds the value of 700 rounded through its code, not 700 itself.
    EXPECT_EQ(rig.controller().rpmThreshold(), conv::rpmSensitivityValue(
                                                   conv::rpmSensitivityCode(700)));
    EXPECT_EQ(rig.controller().parameter(128)[0] & 0x80, 0);
    EXPECT_EQ(rig.controller().parameter(92)[1] & 0x02, 0);  // automatic filter off again
    EXPECT_EQ(t.configuration.RPM_Sensitiv, 700);
}

TEST(InjectionDetectionLink, DetectionSetsTheTypeAndClearsTheControlWordAfterwards) {
    using Injection = sim::SimConfig::Injection;
    struct Case {
        Injection found;
        InjectionType type;
        bool mono, noSequent;
    };
    // Each detected injection maps to one tool type and one pair of configuration flags: only Mono
    // sets MonoInject and only NonSequential sets NoSequentInject.
    const Case cases[] = {{Injection::Sequential, InjectionType::Sequential, false, false},
                          {Injection::NonSequential, InjectionType::NonSequential, false, true},
                          {Injection::Mono, InjectionType::Mono, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EngineSetupRig rig;
        Tool& t = *rig.tool;
        rig.controller().setDetectedInjection(c.found);
        std::vector<InjectionType> found;
        // Each `detected` emission is collected, so the comparison below also catches a second
        // report of the same type.
        rig.links += t.injectionDetection.detected.connect(
            [&](InjectionType type) { found.push_back(type); });
        t.injectionDetection.open(false);
        // open() enters Detecting at once, before any virtual time passes.
        ASSERT_EQ(t.injectionDetection.stage(), InjectionDetection::Stage::Detecting);
        rig.host.advance(3000);
        EXPECT_EQ(found, std::vector<InjectionType>{c.type});
        EXPECT_EQ(t.configuration.MonoInject, c.mono);
        EXPECT_EQ(t.configuration.NoSequentInject, c.noSequent);
        // After a report the dialog stays in Result instead of closing.
        EXPECT_EQ(t.injectionDetection.stage(), InjectionDetection::Stage::Result);
        // Bit 0 went out once and was cleared by the detection's second write.
        EXPECT_EQ(rig.controller().controlWordsWritten(), (std::vector<std::uint16_t>{1, 0}));
        EXPECT_EQ(t.controlWord.value(), 0);
    }
}

TEST(InjectionDetectionLink, ASecondDetectionWaitsForItsOwnReport) {
    EngineSetupRig rig;
    Tool& t = *rig.tool;
    t.injectionDetection.open(false);
    rig.host.advance(3000);
    ASSERT_EQ(t.injectionDetection.stage(), InjectionDetection::Stage::Result);
    t.injectionDetection.close();
    // The controller reports saved data while nothing waits for it.
    sim::ControllerSim& controller = rig.controller();
    // A copy of the current live values with bit 0x10 of extraStatusB set is frozen for 500 ms;
    // the tool sees it as savedDataReported while no detection is open, and the bit is gone again
    // before the second one starts.
    sim::LiveValues v = controller.liveValuesAt(rig.host.nowMs());
    v.extraStatusB |= 0x10;
    controller.freezeLive(v);
    rig.host.advance(500);
    controller.unfreezeLive();
    ASSERT_TRUE(t.savedDataReported);

    const std::size_t mark = rig.sent.size();
    t.injectionDetection.open(false);
    rig.host.advance(3000);
    // The second detection's frame codes from its first 53 on must be 53, three 35s and 53 again:
    // after its first write it polls three times before its second write, instead of taking the
    // earlier report as its own.
    const auto codes = rig.codesSince(mark);
    const auto start = std::find(codes.begin(), codes.end(), 53);
    ASSERT_GE(codes.end() - start, 5) << ::testing::PrintToString(codes);
    EXPECT_EQ(std::vector<int>(start, start + 5), (std::vector<int>{53, 35, 35, 35, 53}))
        << ::testing::PrintToString(codes);
    EXPECT_EQ(t.injectionDetection.stage(), InjectionDetection::Stage::Result);
}

TEST(InjectionDetectionLink, AnAbandonedDetectionLeavesNoStartBitForLaterWrites) {
    EngineSetupRig rig;
    Tool& t = *rig.tool;
    // The controller never reports: the detection waits ...
    t.injectionDetection.open(false);
    rig.host.advance(150);
    // pending() shows the detection is still waiting for the report, which never comes in this
    // test.
    ASSERT_TRUE(t.injectionDetection.pending());
    // ... until another operation takes its place.
    t.sequencer.RequestOperation(Op::ClearErrors);
    rig.host.advance(500);
    // ClearErrors replaces the waiting detection, and the detection ends in Interrupted instead of
    // Result.
    EXPECT_EQ(t.injectionDetection.stage(), InjectionDetection::Stage::Interrupted);
    t.clearEmergencyStartCounter();
    rig.host.advance(500);
    ASSERT_FALSE(rig.controller().controlWordsWritten().empty());
    // The counter clear that comes next must write 2 alone; a 3 would mean the detection's bit 0
    // was still set in the tool's control word.
    EXPECT_EQ(rig.controller().controlWordsWritten().back(), 2);
    EXPECT_EQ(t.controlWord.value(), 0);
}

TEST(ControlWordLink, ACommandSurvivesALostReplyAndIsNeverRepeatedAfterItsAcknowledgement) {
    EngineSetupRig rig;
    Tool& t = *rig.tool;
    sim::ControllerSim& controller = rig.controller();
    // Parameter 164 is given a nonzero counter so that a successful clear can be seen as byte 0
    // going to 0.
    controller.setParameter(164, 9, 128);  // the emergency-start counter stands at 9
    // A reply to a code-53 frame is dropped, so the tool never gets the acknowledgement of its
    // first attempt and has to repeat the write.
    controller.faultReplyTo(53, 1, sim::ControllerSim::ReplyFault::Drop);
    ASSERT_TRUE(t.clearEmergencyStartCounter());
    rig.host.advance(3000);
    // The controller carried the command out; after the lost reply the repeat carried it too.
    ASSERT_GE(controller.controlWordsWritten().size(), 1u);
    // Whether the controller saw one write or two, each of them is 2; the repeat never carries
    // other bits.
    for (const std::uint16_t w : controller.controlWordsWritten()) {
        EXPECT_EQ(w, 2);
    }
    EXPECT_EQ(controller.parameter(164)[0], 0);
    EXPECT_EQ(t.controlWord.value(), 0);
    // A detection afterwards writes bit 0 alone, then nothing.
    const std::size_t before = controller.controlWordsWritten().size();
    t.injectionDetection.open(false);
    rig.host.advance(3000);
    const auto& words = controller.controlWordsWritten();
    // After the acknowledged clear only the detection's own 1 and 0 appear, so the clear is not
    // sent again along with them.
    EXPECT_EQ(std::vector<std::uint16_t>(words.begin() + static_cast<long>(before), words.end()),
              (std::vector<std::uint16_t>{1, 0}));
}

}  // namespace
}  // namespace kx::test

namespace kx::test {
namespace {

// The scaler against a car whose RPM wire gives three pulses a turn.
sim::SimConfig threePulseCar() {
    sim::SimConfig config = SimToolRig::withVersion("4.49");
    // Three pulses a turn make the controller read about three times the true speed until a
    // prescaler of 1:3 divides it back down.
    config.rpmPulsesPerTurn = 3;
    return config;
}

void runScaler(EngineSetupRig& rig, int ms = 600000) {
    // The same stepping as runSweep, but it waits on the scaler, which runs sweeps of its own as
    // part of its work.
    for (int waited = 0; rig.tool->rpmScaler.running() && waited < ms; waited += 100) {
        rig.host.advance(100);
    }
}

TEST(RpmScalerLink, ChoosesThePrescalerThatMatchesTheRevCounterThenTheThreshold) {
    EngineSetupRig rig(threePulseCar());
    Tool& t = *rig.tool;
    // The starting source is 1:1, the setting under which the three-pulse car reads too fast.
    ASSERT_EQ(t.configuration.RPM_Source, "1:1");  // the car reads three times too fast
    t.rpmScaler.targetRpm = 800;
    ASSERT_TRUE(t.rpmScaler.start());
    runScaler(rig);
    EXPECT_EQ(t.rpmScaler.stage(), RpmScaler::Stage::Good);
    EXPECT_EQ(t.rpmScaler.chosenPrescaler(), 3);
    EXPECT_EQ(t.configuration.RPM_Source, "1:3");
    // Byte 1 of parameter 69 carries the prescaler, so the chosen 3 has to reach the controller as
    // well as the configuration.
    EXPECT_EQ(rig.controller().parameter(69)[1], 3);
    EXPECT_EQ(t.configuration.RPM_Sensitiv, t.rpmScaler.chosenThreshold());
    EXPECT_EQ(rig.controller().rpmThreshold(),
              conv::rpmSensitivityValue(conv::rpmSensitivityCode(t.rpmScaler.chosenThreshold())));
    // With the prescaler and threshold in place, the live speed matches targetRpm exactly.
    EXPECT_EQ(t.liveData.live.Rpm, 800);
}

TEST(RpmScalerLink, AStoppedScalerWritesTheFactoryPrescalerAndThresholdBack) {
    EngineSetupRig rig(threePulseCar());
    Tool& t = *rig.tool;
    t.rpmScaler.start();
    // The scaler is stopped only once its own sweep is under way, so the stop has to end that
    // sweep as well.
    while (!t.rpmSweep.running()) {
        rig.host.advance(50);
    }
    rig.host.advance(1000);
    t.rpmScaler.stop();
    runScaler(rig);
    EXPECT_EQ(t.rpmScaler.stage(), RpmScaler::Stage::Stopped);
    EXPECT_FALSE(t.rpmSweep.running());
    // Two more seconds give the factory values time to be written back after the scaler stops.
    rig.host.advance(2000);
    const Configuration_Class factory;
    EXPECT_EQ(t.configuration.RPM_Source, factory.RPM_Source);
    EXPECT_EQ(t.configuration.RPM_Sensitiv, factory.RPM_Sensitiv);
    // Byte 1 of parameter 69 is back at 5, the value written for the factory prescaler.
    EXPECT_EQ(rig.controller().parameter(69)[1], 5);
    EXPECT_EQ(rig.controller().rpmThreshold(),
              conv::rpmSensitivityValue(conv::rpmSensitivityCode(factory.RPM_Sensitiv)));
    EXPECT_EQ(rig.controller().parameter(128)[0] & 0x80, 0);
}

TEST(RpmScaler, ThePrescalerBringsTheSpeedNearestToTheRevCounter) {
    struct Case {
        // The cases fit a speed of measured * current / candidate, with the candidate chosen
        // nearest to the target: 480 * 5 / 3 = 800 gives 3, and 4000 * 1 / 5 = 800 gives 5.
        int measured, current, target, best;
    };
    const Case cases[] = {
        {480, 5, 800, 3},   // three pulses a turn read through 1:5
        {800, 5, 800, 5},   // already right
        {4000, 1, 800, 5},
        {100, 1, 800, 1},   // nothing better than the finest
        {9000, 7, 800, 7},  // nothing better than the coarsest
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RpmScaler::bestPrescaler(c.measured, c.current, c.target), c.best)
            << c.measured << " at 1:" << c.current;
    }
}

}  // namespace
}  // namespace kx::test
