/*
 * Maps one key code and a snapshot of the main window's state to a command. The checks run in a
 * fixed order: window focus, function keys, the typing field, letter commands, injector keys, then
 * page-specific keys. The first match wins, so a letter that has a command never reaches a page
 * check.
 */
#include "layout/hot_keys.h"

#include <string_view>

namespace kx {

HotKeyAction hotKeyAction(int key, const HotKeyContext& c) {
    using C = HotKeyCommand;
    if (!c.windowActive) {
        return {};
    }
    // F1..F6 give pages 0..5.
    if (key >= hotkey::F1 && key < hotkey::F1 + 6) {
        return c.viewMenuEnabled ? HotKeyAction{C::SelectPage, key - hotkey::F1} : HotKeyAction{};
    }
    if (key == hotkey::F10) {
        return {C::CloseWindow};
    }
    if (c.typingField) {
        return {};
    }
    // Lowercase is folded so both cases match.
    if (key >= 'a' && key <= 'z') {
        key = key - 'a' + 'A';
    }
    switch (key) {
        case 'M':
            return c.connected ? HotKeyAction{C::WorkMode} : HotKeyAction{};
        case 'F':
            return {C::FullScreen};
        case 'E':
            return c.viewMenuEnabled ? HotKeyAction{C::ToggleExtended} : HotKeyAction{};
        case 'I':
            return c.viewMenuEnabled ? HotKeyAction{C::ToggleInteractive} : HotKeyAction{};
        case 'T':
            return {C::TransmitEverything};
        case 'R':
            return {C::ReadEverything};
        case 'S':
            return {C::SaveFile};
        case 'L':
            return {C::LoadFile};
        case 'A':
        case '*':
            return c.allButtonEnabled ? HotKeyAction{C::ToggleAllInjectors} : HotKeyAction{};
        default:
            break;
    }
    constexpr std::string_view injectorKeys = "ZXCVBN";
    // The range test keeps special codes out: 0x105A would truncate to 'Z'.
    if (const auto n = injectorKeys.find(static_cast<char>(key));
        key > 0 && key < 128 && n != std::string_view::npos) {
        const int i = static_cast<int>(n);
        // Example: 'V' is injector 2, which needs at least three injectors and its button enabled.
        const bool usable = i < c.injectors && c.injectorButtonEnabled[static_cast<std::size_t>(i)];
        return usable ? HotKeyAction{C::ToggleInjector, i} : HotKeyAction{};
    }
    if (c.page == 0) {
        if (key == 'P') {
            return {C::HoldKnee};
        }
        if (key == 'O') {
            return c.pointSelected ? HotKeyAction{C::ArmKneeClear} : HotKeyAction{};
        }
        if (key >= '0' && key <= '8') {
            const int point = key - '0';
            // A held P takes precedence over an armed O.
            if (c.kneeKeyHeld) {
                return {C::SelectKnee, point};
            }
            if (c.kneeClearArmed) {
                return {C::ClearKnee, point};
            }
            return {C::SelectPoint, point};
        }
        if (key == hotkey::Escape) {
            return {C::ReleasePoint};
        }
        // Left..Down are consecutive codes, so this catches all four arrows.
        if (key >= hotkey::Left && key <= hotkey::Down) {
            return {C::MovePoint, key};
        }
    }
    if (c.page == 1) {
        if (key == hotkey::Left) {
            return {C::PreviousGroup};
        }
        if (key == hotkey::Right) {
            return {C::NextGroup};
        }
    }
    return {};
}

}  // namespace kx
