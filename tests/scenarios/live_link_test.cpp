#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "sim_tool_rig.h"

namespace kx::test {
namespace {

// A tool polling the simulated controller on virtual time, with the shipped temperature table.
struct LiveRig : SimToolRig {
    LiveRig() : SimToolRig(sim::SimConfig{}) {
        shipTemperatureTable();
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->showMessage = [](int, const std::string&) {};
        tool->afterFormsStart();
    }
};

// The per-injector bars draw the averaged times of the record. Once the controller is gone
// they must not keep showing the engine that ran before.
TEST(LiveDataLink, LostControllerLeavesNoAveragedInjectionTimes) {
    struct Loss {
        const char* what;
        bool unplug;  // else the controller falls silent and the watchdog gives up
    };
    for (const Loss& loss : {Loss{"unplugged", true}, Loss{"silent", false}}) {
        SCOPED_TRACE(loss.what);
        LiveRig rig;
        Tool& t = *rig.tool;
        t.settings.GEN_Averaging_Num = 3;
        rig.port.controller().setEngineRunning(true);
        rig.host.advance(8000);
        ASSERT_TRUE(t.run.ControllerConnected);
        ASSERT_TRUE(t.liveData.petrolWindow(0).full(3));
        ASSERT_NE(t.liveData.live.PetrolAvg[0], 0);

        if (loss.unplug) {
            rig.port.controller().setUnplugged(true);
            rig.host.advance(1000);
        } else {
            rig.port.controller().silenceUntil(rig.host.nowMs() + 60000);
            rig.host.advance(6000);
        }
        ASSERT_FALSE(t.run.ControllerConnected);
        EXPECT_EQ(t.liveData.live.PetrolAvg, (std::array<int, 8>{}));
        EXPECT_EQ(t.liveData.live.GasAvg, (std::array<int, 8>{}));
        EXPECT_EQ(t.liveData.live.PetrolMeanAvg, 0);
    }
}

// What reads the record as data (the command line's monitor, recording) hears of replies only:
// the values cleared when the link drops are no reading of the engine.
TEST(LiveDataLink, OnlyDecodedRepliesAnnounceAReading) {
    for (const bool unplug : {true, false}) {
        SCOPED_TRACE(unplug ? "unplugged" : "silent");
        LiveRig rig;
        Tool& t = *rig.tool;
        rig.port.controller().setEngineRunning(true);
        int readings = 0;
        int idleReadings = 0;
        rig.links += t.liveData.replyDecoded.connect([&] {
            ++readings;
            idleReadings += t.liveData.live.Rpm == 0 ? 1 : 0;
        });
        rig.host.advance(8000);
        ASSERT_TRUE(t.run.ControllerConnected);
        ASSERT_GT(readings, 0);
        if (unplug) {
            rig.port.controller().setUnplugged(true);
        } else {
            rig.port.controller().silenceUntil(rig.host.nowMs() + 60000);
        }
        rig.host.advance(6000);
        ASSERT_FALSE(t.run.ControllerConnected);
        EXPECT_EQ(t.liveData.live.Rpm, 0);  // the panel shows the engine as gone
        EXPECT_EQ(idleReadings, 0);
    }
}

}  // namespace
}  // namespace kx::test
