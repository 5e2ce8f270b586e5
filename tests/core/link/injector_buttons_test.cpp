/*
 * Tests InjectorButtons, which keeps one down flag per injector up to the configured count and
 * works through four callbacks: send an operation, report the connection, give the injector count
 * and say whether presses are enabled. While connected, a toggle that leaves at least one button
 * down asks for GasSelected, and one that leaves none asks for Petrol; offline only the last
 * release asks, for Petrol. show() sets the flags from a controller report without sending
 * anything, and releaseAll() clears them with one changed signal when anything was down.
 */
#include "link/injector_buttons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/sequencer.h"

namespace kx::test {
namespace {

struct ButtonsRig {
    std::vector<int> ops;
    bool connected = true;
    int injectors = 4;
    bool enabled = true;
    // The callbacks read the rig's fields on each call, so a test can change connected, injectors
    // or enabled between presses.
    InjectorButtons buttons{{[this](int op) { ops.push_back(op); },
                             [this] { return connected; }, [this] { return injectors; },
                             [this] { return enabled; }}};

    // The buttons down as "1010..." over the configured injectors.
    std::string shown() const {
        std::string s;
        // Only the configured injectors are read, so flags beyond count() never appear.
        for (int i = 0; i < buttons.count(); ++i) {
            s += buttons.down()[static_cast<std::size_t>(i)] ? '1' : '0';
        }
        return s;
    }
};

std::array<bool, MaxInjectors> flags(const std::string& bits) {
    // Positions past the end of the string stay false.
    std::array<bool, MaxInjectors> out{};
    for (std::size_t i = 0; i < bits.size(); ++i) {
        out[i] = bits[i] == '1';
    }
    return out;
}

TEST(InjectorButtons, EachPressAsksForGasOnTheButtonsDownOrPetrolWhenNone) {
    struct Case {
        const char* name;
        std::vector<int> presses;  // injector index, or -1 for "all"
        bool connected;
        std::string down;
        bool all;
        std::vector<int> ops;
    };
    const Case cases[] = {
        {"one down", {0}, true, "1000", true, {Op::GasSelected}},
        {"two down", {0, 2}, true, "1010", true, {Op::GasSelected, Op::GasSelected}},
        {"down and up again", {1, 1}, true, "0000", false, {Op::GasSelected, Op::Petrol}},
        {"all down", {-1}, true, "1111", true, {Op::GasSelected}},
        {"all down and up", {-1, -1}, true, "0000", false, {Op::GasSelected, Op::Petrol}},
        {"one up of all", {-1, 3}, true, "1110", true, {Op::GasSelected, Op::GasSelected}},
        {"all up after one", {2, -1}, true, "0000", false, {Op::GasSelected, Op::Petrol}},
        // Without a controller a button down asks for nothing, the last one up for petrol.
        {"offline down", {0}, false, "1000", true, {}},
        {"offline up", {0, 0}, false, "0000", false, {Op::Petrol}},
        {"offline all", {-1}, false, "0000", true, {}},
    };
    for (const Case& c : cases) {
        // A fresh rig per case keeps one case's buttons and operations from reaching the next.
        ButtonsRig rig;
        rig.connected = c.connected;
        for (const int press : c.presses) {
            EXPECT_TRUE(press < 0 ? rig.buttons.toggleAll() : rig.buttons.toggle(press)) << c.name;
        }
        EXPECT_EQ(rig.shown(), c.down) << c.name;
        EXPECT_EQ(rig.buttons.allDown(), c.all) << c.name;
        EXPECT_EQ(rig.ops, c.ops) << c.name;
    }
}

TEST(InjectorButtons, RefusedWhenDisabledOrNotConfigured) {
    ButtonsRig rig;
    rig.enabled = false;
    EXPECT_FALSE(rig.buttons.toggle(0));
    EXPECT_FALSE(rig.buttons.toggleAll());
    rig.enabled = true;
    // Index 4 equals the configured count, so it is out of range, as is -1.
    EXPECT_FALSE(rig.buttons.toggle(4));
    EXPECT_FALSE(rig.buttons.toggle(-1));
    EXPECT_EQ(rig.shown(), "0000");
    EXPECT_TRUE(rig.ops.empty());
    // "all" takes only the configured injectors.
    rig.buttons.toggleAll();
    // Flags beyond the configured count stay up after toggleAll.
    EXPECT_FALSE(rig.buttons.down()[4]);
}

TEST(InjectorButtons, ShowTheControllersInjectorsOnGasInTheGasStateOrSetUpMode) {
    struct Case {
        const char* name;
        int state;
        bool setup;
        std::string onGas;
        std::string shown;
        bool all;
    };
    const Case cases[] = {
        {"gas state", 4, false, "0110", "0110", true},
        {"gas state none", 4, false, "0000", "0000", false},
        {"petrol keeps the buttons", 1, false, "0110", "1000", true},
        {"automatic keeps the buttons", 2, false, "0000", "1000", true},
        {"set-up mode in petrol", 1, true, "0011", "0011", true},
        // Injectors beyond the configured ones are not shown.
        {"unconfigured injector", 4, false, "00001000", "0000", false},
    };
    for (const Case& c : cases) {
        ButtonsRig rig;
        // Every case starts with button 0 down and its operation cleared. Outside the gas state
        // and set-up mode the report leaves 1000 as it was.
        rig.buttons.toggle(0);
        rig.ops.clear();
        rig.buttons.show(flags(c.onGas), c.state, c.setup);
        EXPECT_EQ(rig.shown(), c.shown) << c.name;
        EXPECT_EQ(rig.buttons.allDown(), c.all) << c.name;
        // The report is shown, never answered with a request.
        EXPECT_TRUE(rig.ops.empty()) << c.name;
    }
}

TEST(InjectorButtons, ReleaseAllAsksForNothing) {
    ButtonsRig rig;
    rig.buttons.toggleAll();
    rig.ops.clear();
    int changes = 0;
    auto link = rig.buttons.changed.connect([&] { ++changes; });
    rig.buttons.releaseAll();
    EXPECT_EQ(rig.shown(), "0000");
    EXPECT_FALSE(rig.buttons.allDown());
    EXPECT_TRUE(rig.ops.empty());
    EXPECT_EQ(changes, 1);
    // With nothing down, a second releaseAll emits no changed signal.
    rig.buttons.releaseAll();
    EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace kx::test
