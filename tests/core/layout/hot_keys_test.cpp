/*
 * Tests `hotKeyAction`, which turns a key and a `HotKeyContext` (window focus, typing, page,
 * connection, injector buttons, point and knee state) into a command with an optional argument.
 * Every case starts from the four-injector context and changes one or two fields, so each row
 * shows a single condition that enables or blocks a key. The knee cases chain: P held or O armed
 * changes what a following digit does.
 */
#include "layout/hot_keys.h"

#include <gtest/gtest.h>

namespace kx::test {
namespace {

using C = HotKeyCommand;

// The base context has 4 injectors and all six injector buttons plus the all-injectors button
// enabled; every other field keeps its default.
HotKeyContext fourInjectors() {
    HotKeyContext c;
    c.injectors = 4;
    c.injectorButtonEnabled = {true, true, true, true, true, true};
    c.allButtonEnabled = true;
    return c;
}

TEST(HotKeys, EachKeyActsOnlyUnderItsCondition) {
    struct Case {
        const char* name;
        int key;
        HotKeyContext context;
        HotKeyAction expected;
    };
    HotKeyContext connected = fourInjectors();
    connected.connected = true;
    HotKeyContext typing = fourInjectors();
    typing.typingField = true;
    HotKeyContext inactive = fourInjectors();
    inactive.windowActive = false;
    HotKeyContext stroke = fourInjectors();
    stroke.viewMenuEnabled = false;
    HotKeyContext config = fourInjectors();
    config.page = 1;
    HotKeyContext table = fourInjectors();
    table.page = 2;
    HotKeyContext firstDisabled = fourInjectors();
    firstDisabled.injectorButtonEnabled[0] = false;
    firstDisabled.allButtonEnabled = false;
    const HotKeyContext base = fourInjectors();
    HotKeyContext pointSelected = fourInjectors();
    pointSelected.pointSelected = true;
    HotKeyContext kneeHeld = fourInjectors();
    kneeHeld.kneeKeyHeld = true;
    // The knee-clear context builds on a selected point, because O only arms clearing while a
    // point is selected.
    HotKeyContext kneeClear = pointSelected;
    kneeClear.kneeClearArmed = true;
    HotKeyContext kneeHeldOnTable = kneeHeld;
    kneeHeldOnTable.page = 2;

    // F-keys select page F1 + k and still work while typing, but not with the view menu off.
    // Letters match in either case and are ignored while typing. Z to V toggle injectors 0 to 3,
    // and B and N act only if those injectors exist. Digits 0 to 8 pick map points on page 0, and
    // arrows move the point there or change the group on page 1.
    const Case cases[] = {
        {"F1 first page", hotkey::F1, base, {C::SelectPage, 0}},
        {"F6 OBD page", hotkey::F1 + 5, base, {C::SelectPage, 5}},
        {"F3 while typing", hotkey::F1 + 2, typing, {C::SelectPage, 2}},
        {"F3 with view menu off", hotkey::F1 + 2, stroke, {}},
        {"F10 closes", hotkey::F10, base, {C::CloseWindow}},
        {"M needs a connection", 'M', base, {}},
        {"M connected", 'M', connected, {C::WorkMode}},
        {"F full screen", 'F', base, {C::FullScreen}},
        {"lower case f", 'f', base, {C::FullScreen}},
        {"E extended", 'E', base, {C::ToggleExtended}},
        {"E with view menu off", 'E', stroke, {}},
        {"I interactive", 'I', base, {C::ToggleInteractive}},
        {"T transmit", 'T', base, {C::TransmitEverything}},
        {"R read", 'R', base, {C::ReadEverything}},
        {"S save", 'S', base, {C::SaveFile}},
        {"S typed into a field", 'S', typing, {}},
        {"L load", 'L', base, {C::LoadFile}},
        {"any key in another window", 'T', inactive, {}},
        {"F1 in another window", hotkey::F1, inactive, {}},
        {"Z first injector", 'Z', base, {C::ToggleInjector, 0}},
        {"V fourth injector", 'V', base, {C::ToggleInjector, 3}},
        {"B fifth of four", 'B', base, {}},
        {"N sixth of four", 'N', base, {}},
        {"Z disabled button", 'Z', firstDisabled, {}},
        {"A all", 'A', base, {C::ToggleAllInjectors}},
        {"star all", '*', base, {C::ToggleAllInjectors}},
        {"A all disabled", 'A', firstDisabled, {}},
        {"digit on first page", '3', base, {C::SelectPoint, 3}},
        {"8 on first page", '8', base, {C::SelectPoint, 8}},
        {"9 is no point", '9', base, {}},
        {"digit on table page", '3', table, {}},
        {"Esc on first page", hotkey::Escape, base, {C::ReleasePoint}},
        {"Esc elsewhere", hotkey::Escape, config, {}},
        {"arrow on first page", hotkey::Up, base, {C::MovePoint, hotkey::Up}},
        {"left on configuration", hotkey::Left, config, {C::PreviousGroup}},
        {"right on configuration", hotkey::Right, config, {C::NextGroup}},
        {"up on configuration", hotkey::Up, config, {}},
        {"arrow while typing", hotkey::Left, typing, {}},
        {"Q is no hot key", 'Q', base, {}},
        {"P holds the knee", 'P', base, {C::HoldKnee}},
        {"P on the table page", 'P', table, {}},
        {"P typed into a field", 'P', typing, {}},
        {"digit with P held", '4', kneeHeld, {C::SelectKnee, 4}},
        {"digit with P held elsewhere", '4', kneeHeldOnTable, {}},
        {"O without a point", 'O', base, {}},
        {"O with a point", 'O', pointSelected, {C::ArmKneeClear}},
        {"digit after O", '4', kneeClear, {C::ClearKnee, 4}},
    };
    for (const auto& c : cases) {
        // Command and argument are compared apart so a failure shows which of the two differs.
        const HotKeyAction a = hotKeyAction(c.key, c.context);
        EXPECT_EQ(a.command, c.expected.command) << c.name;
        EXPECT_EQ(a.argument, c.expected.argument) << c.name;
    }
}

TEST(HotKeys, SixInjectorsReachNWithFiveNot) {
    HotKeyContext c = fourInjectors();
    c.injectors = 6;
    EXPECT_EQ(hotKeyAction('N', c), (HotKeyAction{C::ToggleInjector, 5}));
    c.injectors = 5;
    // With five injectors N is the sixth and does nothing, while B still reaches injector 4.
    EXPECT_EQ(hotKeyAction('N', c), HotKeyAction{});
    EXPECT_EQ(hotKeyAction('B', c), (HotKeyAction{C::ToggleInjector, 4}));
}

}  // namespace
}  // namespace kx::test
