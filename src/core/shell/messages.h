#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/run_flags.h"
#include "shell/signal.h"
#include "shell/timer.h"

namespace kx {

// The status line: the conditions in force, shown one after another, and the idle text when
// there are none.
class KxMSG_Class {
public:
    static constexpr int Capacity = 10;

    struct Parts {
        Timer& errorTimer;  // Timer_Error
        // The idle colour is green while a controller is connected.
        const RunFlags& run;
        // The idle text names the controller and the configuration file in use, which only
        // the owner of all of them knows.
        std::function<std::string()> idleText;
    };
    explicit KxMSG_Class(Parts parts);

    int Count() const { return static_cast<int>(entries_.size()); }
    int Current = 0;  // 1-based; 0 when the list is empty
    // Status byte B of the previous live-data reply, for change detection.
    std::uint8_t RememberedStatus = 192;

    // Enters a message unless the same text is there; a full list takes no more.
    void PushStatus(int pair, const std::string& text);
    void RemoveStatus(const std::string& text);
    // Shows a text without entering it.
    void ShowStatus(int pair, const std::string& text);
    void RotateStatus();
    // Empties the list (when the port opens).
    void clear();

    bool holds(const std::string& text) const;
    std::string entryText(int index) const;  // 1-based
    int entryPair(int index) const;

    // What the status line shows now: text and colour pair (background pair, text pair + 1).
    std::string lineText;
    int linePair = 51;

    Signal<> changed;

private:
    struct Entry {
        int pair;
        std::string text;
    };

    Timer& timer_;
    const RunFlags& run_;
    std::function<std::string()> idleText_;
    std::vector<Entry> entries_;
};

// One button of a message.
enum class MessageButton { Ok, Yes, No, Cancel };

// Who asked a question, so that its answer reaches that feature and no other.
struct MessageRequester {
    std::string name;
    std::function<void(MessageButton)> answer;
};

// Caller colours, 0x00BBGGRR.
inline constexpr std::uint32_t MessageRed = 0x000000FF;
inline constexpr std::uint32_t MessageGreen = 0x00008000;
inline constexpr std::uint32_t MessageBlue = 0x00FF0000;

// The message window's model: one message at a time, shown 100 ms after it was asked for, with
// its kind's text, buttons, countdown and answer.
class MessageCenter {
public:
    using TextFn = std::function<std::string(const std::string& key)>;

    MessageCenter(Timer& runTimer, Timer& countdownTimer, TextFn text, TextFn menuText);

    // Request fields.
    int MessageKind = 0;
    std::string MessageText;
    std::uint32_t MessageColour = MessageRed;
    int CountdownMs = 0;
    int CountdownTicks = 0;

    void ShowMessageKind(int kind, const std::string& text, std::uint32_t colour = MessageRed,
                         MessageRequester requester = {});

    // The window's state.
    bool shown = false;
    std::string caption;
    std::string body;
    int fontSize = 16;
    std::vector<std::pair<MessageButton, std::string>> buttons;
    int buttonWidthPercent = 30;
    bool hasCountdown = false;
    std::string countdownText;
    int spinnerStep = 0;

    // A button was clicked: its answer, then the window closes 200 ms later.
    void answer(MessageButton button);
    // The close box: no answer.
    void close();

    std::string programName = "KALMIR 5";
    // Raised by closing a message of kind 10 or 12: the program ends.
    Signal<> exitRequested;
    Signal<> changed;

    // Width of each of n buttons in a row `rowWidth` wide (less the countdown picture).
    static int buttonWidth(int percent, int rowWidth, int n, int pictureWidth);

    static constexpr int SpinnerSpokes = 26;

private:
    void onRunTimer();
    void onCountdownTick();
    void finishClose();

    Timer& runTimer_;
    Timer& countdownTimer_;
    TextFn text_;
    TextFn menuText_;
    MessageRequester requester_;
    MessageRequester shownRequester_;
    int shownKind_ = 0;
    bool closing_ = false;
};

}  // namespace kx
