#pragma once

#include <array>

namespace kx {

// Keys of the main window: letters, digits and '*' by their character; the others by these
// codes.
namespace hotkey {
inline constexpr int F1 = 0x1001;  // F1..F12 follow on
inline constexpr int F10 = F1 + 9;
inline constexpr int Escape = 0x1020;
inline constexpr int Left = 0x1021;
inline constexpr int Right = 0x1022;
inline constexpr int Up = 0x1023;
inline constexpr int Down = 0x1024;
}  // namespace hotkey

enum class HotKeyCommand {
    None,
    SelectPage,       // argument: the page
    CloseWindow,
    WorkMode,
    FullScreen,       // maximise, or restore when maximised
    ToggleExtended,
    ToggleInteractive,
    TransmitEverything,
    ReadEverything,
    SaveFile,
    LoadFile,
    ToggleInjector,   // argument: injector 0..5
    ToggleAllInjectors,
    SelectPoint,      // argument: the calibration point 0..8
    HoldKnee,         // "P" went down: digits choose the knee until it is released
    ArmKneeClear,     // "O": the next digit clears the knee at that point
    SelectKnee,       // argument: the calibration point 1..7
    ClearKnee,        // argument: the calibration point 1..7
    ReleasePoint,
    MovePoint,        // argument: the arrow key
    PreviousGroup,
    NextGroup,
};

struct HotKeyAction {
    HotKeyCommand command = HotKeyCommand::None;
    int argument = 0;
    bool operator==(const HotKeyAction&) const = default;
};

// What the main window is in when a key arrives.
struct HotKeyContext {
    bool windowActive = true;
    // A field that takes typing has the focus: what is typed stays there.
    bool typingField = false;
    int page = 0;
    bool connected = false;
    // The View menu (off while the injector set-up mode is on): the page keys follow it.
    bool viewMenuEnabled = true;
    int injectors = 4;  // configured injectors
    std::array<bool, 6> injectorButtonEnabled{};
    bool allButtonEnabled = false;
    // The calibration diagram: a point is selected, "P" is held, "O" was pressed.
    bool pointSelected = false;
    bool kneeKeyHeld = false;
    bool kneeClearArmed = false;
};

// The action of a key, or None when the key is not a hot key in that state. The function keys
// act wherever the focus is (they type nothing); the others not while a typing field has it.
HotKeyAction hotKeyAction(int key, const HotKeyContext& context);

}  // namespace kx
