#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// Steady polling alternates live data and map points. Each request goes out the reply delay
// after the reply before it, to the millisecond, however long the program then spends on that
// reply: printing it, writing a trace to a slow disk, drawing the exchange window. That time is
// part of the wait, not added to it.
TEST(LiveDataLink, EachRequestGoesOutTheReplyDelayAfterTheReply) {
    struct Case {
        const char* busy;  // where the program spends the time
        int replyDelay;
        int stallMs;
    };
    const Case cases[] = {
        {"nowhere", 60, 0},
        {"on the reply as read (trace)", 60, 12},
        {"on the decoded live data (monitor output)", 60, 20},
        {"on the exchange mirror after the next request is built", 60, 8},
        {"on the decoded live data, longer reply delay", 90, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busy);
        LiveRig rig;
        Tool& t = *rig.tool;
        rig.port.setWireTiming(true);
        t.settings.Reply_Delay = c.replyDelay;
        std::int64_t replyAt = -1;
        std::map<int, std::vector<std::int64_t>> waits;  // request code -> times from the reply
        rig.links += t.exchange.replyRead.connect(
            [&](const std::vector<std::uint8_t>&, ReplyVerdict v) {
                replyAt = v == ReplyVerdict::Good ? rig.host.nowMs() : -1;
            });
        rig.links += t.exchange.frameSent.connect([&](const std::vector<std::uint8_t>& f) {
            if (replyAt >= 0 && t.run.ControllerConnected) {
                waits[f[1]].push_back(rig.host.nowMs() - replyAt);
            }
            replyAt = -1;
        });
        const std::string busy = c.busy;
        if (busy.find("as read") != std::string::npos) {
            rig.links += t.exchange.replyRead.connect(
                [&](const std::vector<std::uint8_t>&, ReplyVerdict) { rig.host.stall(c.stallMs); });
        } else if (busy.find("live data") != std::string::npos) {
            rig.links += t.liveData.replyDecoded.connect([&] { rig.host.stall(c.stallMs); });
        } else if (busy.find("mirror") != std::string::npos) {
            rig.links += t.exchange.mirrorChanged.connect([&] {
                if (t.exchange.FramePending) {  // drawn after a reply, not after a request
                    rig.host.stall(c.stallMs);
                }
            });
        }

        rig.host.advance(10000);
        ASSERT_TRUE(t.run.ControllerConnected);
        for (const int code : {35, 40}) {
            ASSERT_GT(waits[code].size(), 10u) << "request " << code;
            const std::vector<std::int64_t> expected(waits[code].size(), c.replyDelay);
            EXPECT_EQ(waits[code], expected) << "request " << code;
        }
    }
}

}  // namespace
}  // namespace kx::test
