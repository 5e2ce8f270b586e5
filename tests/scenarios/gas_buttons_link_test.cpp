#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim_tool_rig.h"

namespace kx::test {
namespace {

// The column's gas buttons against the simulated controller, on virtual time.
struct GasButtonsRig : SimToolRig {
    GasButtonsRig() : SimToolRig(sim::SimConfig{}) { connectForARun(); }

    // The mode switches (request 34) sent since `from`: bytes 2 and 3 of each.
    std::vector<std::pair<int, int>> switchesSince(std::size_t from) const {
        std::vector<std::pair<int, int>> out;
        for (const auto& frame : framesSince(from, 34)) {
            out.emplace_back(frame[2], frame[3]);
        }
        return out;
    }

    std::string buttonsDown() const {
        std::string s;
        for (int i = 0; i < tool->injectorButtons.count(); ++i) {
            s += tool->injectorButtons.down()[static_cast<std::size_t>(i)] ? '1' : '0';
        }
        return s;
    }
};

TEST(GasButtonsLink, ChosenInjectorsRunOnGasAndTheButtonsShowTheControllersReport) {
    GasButtonsRig rig;
    Tool& t = *rig.tool;
    rig.controller().setEngineRunning(true);
    rig.host.advance(8000);
    ASSERT_TRUE(t.run.ControllerConnected);
    ASSERT_TRUE(t.injectorButtons.enabled());

    const std::size_t from = rig.sent.size();
    ASSERT_TRUE(t.injectorButtons.toggle(0));
    ASSERT_TRUE(t.injectorButtons.toggle(2));
    rig.host.advance(1000);
    // One switch with both cylinders: gas (4) and injectors 1 and 3 in the high nibble.
    EXPECT_EQ(rig.switchesSince(from), (std::vector<std::pair<int, int>>{{0, 0x04 | 0x10 | 0x40}}));
    EXPECT_EQ(rig.controller().gasMask(), 0b0101);
    EXPECT_EQ(t.run.ControllerState, 4);
    EXPECT_EQ(rig.buttonsDown(), "1010");
    EXPECT_TRUE(t.injectorButtons.allDown());

    // The last one up: back to petrol.
    t.injectorButtons.toggle(0);
    t.injectorButtons.toggle(2);
    rig.host.advance(1000);
    EXPECT_EQ(t.run.ControllerState, 1);
    EXPECT_EQ(rig.controller().gasMask(), 0);
    EXPECT_EQ(rig.buttonsDown(), "0000");
    EXPECT_FALSE(t.injectorButtons.allDown());

    // "all": every injector on gas.
    t.injectorButtons.toggleAll();
    rig.host.advance(1000);
    EXPECT_EQ(rig.controller().gasMask(), 0b1111);
    EXPECT_EQ(rig.buttonsDown(), "1111");
}

// A press between two replies is not undone by the reply that still reports the injectors as
// they were: whenever it comes, the controller gets what the fitter chose.
TEST(GasButtonsLink, APressIsNotUndoneByTheReplyBeforeItIsSent) {
    for (int offset = 0; offset < 120; offset += 11) {
        SCOPED_TRACE(offset);
        GasButtonsRig rig;
        Tool& t = *rig.tool;
        rig.controller().setEngineRunning(true);
        rig.host.advance(8000);
        ASSERT_TRUE(t.injectorButtons.toggleAll());
        rig.host.advance(1000);
        ASSERT_EQ(rig.controller().gasMask(), 0b1111);
        rig.host.advance(offset);
        ASSERT_TRUE(t.injectorButtons.toggle(0));
        rig.host.advance(1000);
        EXPECT_EQ(rig.controller().gasMask(), 0b1110);
        EXPECT_EQ(rig.buttonsDown(), "0111");
    }
}

TEST(GasButtonsLink, EnabledOnlyWithTheEngineRunningOnMultiPointInjectionOrInSetUpMode) {
    struct Case {
        const char* name;
        bool engine;
        bool mono;
        bool setup;
        bool enabled;
    };
    const Case cases[] = {
        {"engine running", true, false, false, true},
        {"engine stopped", false, false, false, false},
        {"single-point injection", true, true, false, false},
        {"set-up mode, engine stopped", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GasButtonsRig rig;
        Tool& t = *rig.tool;
        rig.controller().setEngineRunning(c.engine);
        rig.host.advance(8000);
        ASSERT_TRUE(t.run.ControllerConnected);
        t.configuration.MonoInject = c.mono;
        t.setInjectorSetupMode(c.setup);
        rig.host.advance(500);
        EXPECT_EQ(t.injectorButtons.enabled(), c.enabled);
        const std::size_t from = rig.sent.size();
        EXPECT_EQ(t.injectorButtons.toggle(1), c.enabled);
        rig.host.advance(500);
        EXPECT_EQ(rig.switchesSince(from).size(), c.enabled ? 1u : 0u);
    }
}

TEST(GasButtonsLink, TheEngineStoppingDisablesThemAndALostControllerReleasesThem) {
    GasButtonsRig rig;
    Tool& t = *rig.tool;
    rig.controller().setEngineRunning(true);
    rig.host.advance(8000);
    t.injectorButtons.toggle(1);
    rig.host.advance(500);
    ASSERT_EQ(rig.buttonsDown(), "0100");

    rig.controller().setEngineRunning(false);
    rig.host.advance(500);
    EXPECT_FALSE(t.injectorButtons.enabled());
    EXPECT_FALSE(t.injectorButtons.toggleAll());

    rig.controller().setUnplugged(true);
    rig.host.advance(2000);
    ASSERT_FALSE(t.run.ControllerConnected);
    EXPECT_EQ(rig.buttonsDown(), "0000");
    EXPECT_FALSE(t.injectorButtons.allDown());
}

// A controller still in the injector set-up mode puts the tool into it (the buttons then act
// with the engine stopped), without a window to do so.
TEST(GasButtonsLink, AControllerInTheSetUpModeTurnsTheModeOn) {
    GasButtonsRig rig;
    Tool& t = *rig.tool;
    t.setInjectorSetupMode(true);
    t.sequencer.RequestOperation(Op::Petrol);  // the controller takes the mode with petrol
    rig.host.advance(1000);
    ASSERT_TRUE(rig.controller().strokeMode());
    t.setInjectorSetupMode(false);
    rig.host.advance(1000);
    EXPECT_TRUE(t.run.InjectorSetupMode);
    EXPECT_TRUE(t.injectorButtons.enabled());
}

// Leaving the mode as the menu does it (mode off, petrol) is not undone by a reply that still
// reports the mode, whenever it comes.
TEST(GasButtonsLink, TheSetUpModeCanBeLeftWhateverTheReplyInFlight) {
    for (int offset = 0; offset < 120; offset += 11) {
        SCOPED_TRACE(offset);
        GasButtonsRig rig;
        Tool& t = *rig.tool;
        t.setInjectorSetupMode(true);
        t.sequencer.RequestOperation(Op::Petrol);
        rig.host.advance(1000 + offset);
        ASSERT_TRUE(rig.controller().strokeMode());
        t.setInjectorSetupMode(false);
        t.sequencer.RequestOperation(Op::Petrol);
        rig.host.advance(1000);
        EXPECT_FALSE(rig.controller().strokeMode());
        EXPECT_FALSE(t.run.InjectorSetupMode);
    }
}

TEST(GasButtonsLink, LeavingTheSetUpModeReleasesEveryButton) {
    GasButtonsRig rig;
    Tool& t = *rig.tool;
    rig.host.advance(8000);
    t.setInjectorSetupMode(true);
    t.injectorButtons.toggle(0);
    t.injectorButtons.toggle(3);
    rig.host.advance(500);
    ASSERT_EQ(rig.buttonsDown(), "1001");
    t.setInjectorSetupMode(false);
    EXPECT_EQ(rig.buttonsDown(), "0000");
    EXPECT_FALSE(t.injectorButtons.allDown());
}

}  // namespace
}  // namespace kx::test
