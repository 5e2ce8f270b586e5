// The RPM set-up's phases on their own: what it asks of the sequencer, when it records and what
// a stop restores.
#include <gtest/gtest.h>

#include <vector>

#include "engine_setup/rpm_sweep.h"
#include "link/sequencer.h"

namespace kx {
namespace {

struct SweepRig {
    SweepRig() {
        settings.Reply_Delay = 60;
        settings.Delay_Compensation = 100;  // 160 ms a pass: settle 25, long 62, step 25
        configuration.RPM_Sensitiv = 250;
        configuration.RPM_AutoFilter = false;
        links += sweep.operationRequested.connect([this](int op) {
            asked.push_back(op);
            if (op == Op::WriteRpmSensitivity) {
                written.push_back(configuration.RPM_Sensitiv);
            }
        });
    }
    // Passes of the main cycle, each with a live reply of `rpm` before it; a threshold write is
    // acknowledged at the pass after it was asked for.
    void passes(int n, int rpm = 800) {
        for (int i = 0; i < n; ++i) {
            if (pendingAck) {
                sweep.writeAcknowledged();
                pendingAck = false;
            }
            sweep.record(rpm);
            const std::size_t before = written.size();
            sweep.tick(true);
            if (written.size() != before) {
                sweep.writeStarted();
                pendingAck = true;
            }
        }
    }
    void runToEnd(int rpm = 800) {
        for (int guard = 0; sweep.running() && guard < 100000; ++guard) {
            passes(1, rpm);
        }
    }

    Configuration_Class configuration;
    Settings_Class settings;
    RunFlags run;
    RpmSweep sweep{{configuration, settings, run}};
    std::vector<int> asked;
    std::vector<int> written;
    bool pendingAck = false;
    Connections links;
};

TEST(RpmSweep, AWholeRunWritesEveryStepThenRestoresThresholdAndFilter) {
    SweepRig rig;
    ASSERT_TRUE(rig.sweep.start());
    EXPECT_TRUE(rig.run.RpmSetupActive);
    EXPECT_EQ(rig.configuration.RPM_Sensitiv, 1);
    EXPECT_FALSE(rig.sweep.start());  // one run at a time
    rig.runToEnd();

    // 92 (filter on), petrol, the 73 thresholds, 128 (restore), 92 (filter back).
    ASSERT_EQ(rig.asked.size(), 2u + 73u + 2u);
    EXPECT_EQ(rig.asked[0], 92);
    EXPECT_EQ(rig.asked[1], Op::Petrol);
    EXPECT_EQ(rig.asked[rig.asked.size() - 2], 128);
    EXPECT_EQ(rig.asked.back(), 92);
    for (int step = 1; step <= RpmStepCount; ++step) {
        EXPECT_EQ(rig.written[static_cast<std::size_t>(step - 1)], rpmStepThreshold(step));
    }
    EXPECT_EQ(rig.configuration.RPM_Sensitiv, 250);
    EXPECT_FALSE(rig.configuration.RPM_AutoFilter);
    EXPECT_FALSE(rig.run.RpmSetupActive);
    EXPECT_FALSE(rig.sweep.controlsLocked());
    EXPECT_EQ(rig.sweep.phase(), 7);
    EXPECT_EQ(rig.sweep.gaugePosition(), rig.sweep.gaugeMaximum());
    for (const auto speed : rig.sweep.table) {
        EXPECT_EQ(speed, 800);
    }
}

TEST(RpmSweep, NothingAdvancesWithoutAController) {
    SweepRig rig;
    rig.sweep.start();
    for (int i = 0; i < 1000; ++i) {
        rig.sweep.tick(false);
    }
    EXPECT_EQ(rig.sweep.phase(), 1);
    EXPECT_TRUE(rig.asked.empty());
}

TEST(RpmSweep, SpeedsAreRecordedOnlyAtAnAcknowledgedThresholdOfARunningSweep) {
    SweepRig rig;
    rig.sweep.start();
    rig.passes(1 + 25 + 25, 1234);  // up to the first threshold write: nothing recorded yet
    EXPECT_EQ(rig.sweep.phase(), 4);
    EXPECT_EQ(rig.sweep.table[0], 0);
    rig.passes(1, 900);  // acknowledged now: step 1 gets the speed
    EXPECT_EQ(rig.sweep.table[0], 900);
    rig.passes(61, 900);  // the next step is asked for; until its acknowledgement ...
    ASSERT_EQ(rig.configuration.RPM_Sensitiv, 2);
    rig.sweep.record(5000);  // ... a speed belongs to the old threshold
    EXPECT_EQ(rig.sweep.table[1], 0);
    EXPECT_EQ(rig.sweep.table[0], 900);
}

TEST(RpmSweep, AStopRecordsNothingMoreAndRestoresAtTheNextExpiry) {
    SweepRig rig;
    rig.sweep.start();
    rig.passes(1 + 25 + 25 + 62 + 25 * 4);  // five steps measured
    ASSERT_EQ(rig.configuration.RPM_Sensitiv, 6);
    const RpmSweepTable before = rig.sweep.table;
    rig.sweep.stop();
    EXPECT_FALSE(rig.sweep.toggleDown());
    EXPECT_FALSE(rig.sweep.measurementWrite());
    const std::size_t askedBefore = rig.asked.size();
    rig.runToEnd(3000);
    EXPECT_EQ(rig.sweep.table, before);  // no speed stored after the stop
    EXPECT_EQ(std::vector<int>(rig.asked.begin() + static_cast<long>(askedBefore), rig.asked.end()),
              (std::vector<int>{128, 92}));
    EXPECT_EQ(rig.configuration.RPM_Sensitiv, 250);
    EXPECT_FALSE(rig.configuration.RPM_AutoFilter);
    EXPECT_FALSE(rig.run.RpmSetupActive);
}

TEST(RpmSweep, AStopBeforeTheFirstThresholdStillRestores) {
    SweepRig rig;
    rig.configuration.RPM_AutoFilter = true;
    rig.sweep.start();
    rig.passes(3);
    rig.sweep.stop();
    rig.runToEnd();
    EXPECT_EQ(rig.written.size(), 0u);
    EXPECT_EQ(rig.asked, (std::vector<int>{92, 128, 92}));
    EXPECT_EQ(rig.configuration.RPM_Sensitiv, 250);
    EXPECT_TRUE(rig.configuration.RPM_AutoFilter);
}

TEST(RpmSweep, TheChangeTimeCountsOnlyWhileTheWindowIsOpen) {
    SweepRig rig;
    EXPECT_EQ(rig.sweep.timing().stepTicks, 4000 / 160);
    rig.sweep.setWindowOpen(true);
    rig.sweep.setChangeTime(100);  // below the range
    EXPECT_EQ(rig.sweep.changeTimeMs(), RpmChangeTimeMin);
    EXPECT_EQ(rig.settings.RPM_Change_Time, RpmChangeTimeMin);
    EXPECT_EQ(rig.sweep.timing().stepTicks, 3);  // 300 / 160 is below the least
    rig.sweep.setChangeTime(1000);
    EXPECT_EQ(rig.sweep.timing().stepTicks, 6);
    rig.sweep.setWindowOpen(false);
    EXPECT_EQ(rig.sweep.timing().stepTicks, 25);
}

TEST(RpmSweep, ABandSelectsTheFlattestRunInsideTheMeasuredRange) {
    SweepRig rig;
    EXPECT_FALSE(rig.sweep.selectBand(1, 73));  // nothing measured
    EXPECT_FALSE(rig.sweep.proposedThreshold());
    for (int step = 5; step <= 30; ++step) {
        rig.sweep.table[static_cast<std::size_t>(step - 1)] = step < 10 ? 1600 : 800;
    }
    ASSERT_TRUE(rig.sweep.selectBand(73, 1));
    EXPECT_EQ(rig.sweep.selectedRun(), (RpmFlatRun{10, 30}));
    EXPECT_EQ(rig.sweep.promptText(), " [Min 0.10 P 21 Max 2.10]");
    EXPECT_EQ(rig.sweep.proposedThreshold(), rpmStepThreshold(20));
    rig.sweep.selectStep(90);
    EXPECT_EQ(rig.sweep.cursorStep(), 73);
}

}  // namespace
}  // namespace kx
