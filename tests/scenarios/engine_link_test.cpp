// The tool reading the simulated engine as an autocalibration does: the petrol mean it samples
// is the engine's petrol time at every reply, its overrun cut-off rule never takes the running
// engine for one, and stopped petrol pulses read as no pulses while the engine runs on.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "sim_tool_rig.h"

namespace kx::test {
namespace {

struct EngineRig : SimToolRig {
    explicit EngineRig(sim::SimConfig config) : SimToolRig(std::move(config)) {
        shipTemperatureTable();
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->showMessage = [](int, const std::string&) {};
        tool->afterFormsStart();
    }
};

TEST(EngineLink, PetrolMeanIsTheEnginesPetrolTimeAtEveryReply) {
    struct Case {
        const char* name;
        std::optional<int> idlePetrol;
        std::optional<int> gasNeed;
        int fuelState;
        int expected;
    };
    const Case cases[] = {
        {"petrol, as shipped", {}, {}, 1, 2700},
        {"gas, the shipped map right for the engine", 3000, {}, 4, 3000},
        // 3000 * 4600 / 4254: the shipped map gives 4254 µs of gas at 3000 µs
        {"gas, the engine needs more than the map gives", 3000, 4600, 4, 3244},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimConfig config;
        if (c.idlePetrol) {
            config.idlePetrolUs = *c.idlePetrol;
        }
        config.engineGasNeedUs = c.gasNeed;
        EngineRig rig(config);
        Tool& t = *rig.tool;
        rig.controller().setFuelState(c.fuelState);
        int readings = 0;
        int others = 0;
        rig.links += t.liveData.replyDecoded.connect([&] {
            ++readings;
            if (t.liveData.live.PetrolMean != c.expected) {
                ++others;
                ADD_FAILURE() << "petrol mean " << t.liveData.live.PetrolMean << " at "
                              << rig.host.nowMs() << " ms";
            }
        });
        rig.host.advance(60000);
        ASSERT_TRUE(t.run.ControllerConnected);
        EXPECT_GT(readings, 100);
        EXPECT_EQ(others, 0);
    }
}

TEST(EngineLink, StoppedPetrolPulsesReadAsNoPulsesWhileTheEngineRuns) {
    EngineRig rig(sim::SimConfig{});
    Tool& t = *rig.tool;
    rig.host.advance(5000);
    ASSERT_TRUE(t.run.ControllerConnected);
    ASSERT_EQ(t.liveData.live.PetrolMean, 2700);

    rig.controller().setPetrolPulses(false);
    rig.host.advance(1000);
    EXPECT_EQ(t.liveData.live.PetrolTime, (std::array<int, 8>{}));
    EXPECT_EQ(t.liveData.live.PetrolMean, 0);
    EXPECT_NEAR(t.liveData.live.Rpm, 800, 10);
    EXPECT_NE(t.liveData.extras.statusB & 0x80, 0) << "the engine runs on";

    rig.controller().setPetrolPulses(true);
    rig.host.advance(1000);
    EXPECT_EQ(t.liveData.live.PetrolMean, 2700);
}

}  // namespace
}  // namespace kx::test
