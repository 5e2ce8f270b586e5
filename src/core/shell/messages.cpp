/*
 * Keeps two pieces of screen state: a rotating status line and a modal message box. KxMSG_Class
 * lists distinct status texts numbered from 1, and each expiry of its timer shows the next one, or
 * an idle text when the list is empty. MessageCenter shows a request 100 ms after it arrives and
 * builds caption, body and buttons from a per-kind table. Its second timer serves both the
 * auto-close countdown and the short delay after an answer. Both classes raise `changed` after
 * each visible change.
 */
#include "shell/messages.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kx {

KxMSG_Class::KxMSG_Class(Parts parts)
    : timer_(parts.errorTimer), run_(parts.run), idleText_(std::move(parts.idleText)) {
    // Each expiry advances the rotation, so a text set by ShowStatus stays only until the next
    // tick.
    timer_.setHandler([this] { RotateStatus(); });
}

bool KxMSG_Class::holds(const std::string& text) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.text == text; });
}

std::string KxMSG_Class::entryText(int index) const {
    return index >= 1 && index <= Count() ? entries_[static_cast<std::size_t>(index - 1)].text
                                          : std::string();
}

int KxMSG_Class::entryPair(int index) const {
    return index >= 1 && index <= Count() ? entries_[static_cast<std::size_t>(index - 1)].pair : 0;
}

// Puts the text on the line without listing it; the restarted timer later replaces it with a
// listed entry or the idle text.
void KxMSG_Class::ShowStatus(int pair, const std::string& text) {
    lineText = text;
    linePair = pair;
    timer_.start();
    changed.notify();
}

// Duplicates are matched by exact text, so a condition pushed twice is listed once; a new entry is
// shown at once and becomes Current.
void KxMSG_Class::PushStatus(int pair, const std::string& text) {
    // A full list takes no more: the conditions in force never come near ten.
    if (holds(text) || Count() >= Capacity) {
        return;
    }
    entries_.push_back({pair, text});
    Current = Count();
    ShowStatus(pair, text);
}

void KxMSG_Class::RemoveStatus(const std::string& text) {
    timer_.stop();
    if (entries_.empty()) {
        return;
    }
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.text == text; });
    if (it != entries_.end()) {
        // Counted from 1, like Current. Example: entries A, B, C with Current 2; removing B gives
        // Current 1, and RotateStatus then moves to 2, which is now C.
        const int removed = static_cast<int>(it - entries_.begin()) + 1;
        entries_.erase(it);
        // The entry after the removed one moved into its place: show it next.
        if (removed <= Current) {
            --Current;
        }
    }
    RotateStatus();
}

void KxMSG_Class::RotateStatus() {
    timer_.stop();
    if (!entries_.empty()) {
        // After the last comes the first, also when removals left Current beyond the end.
        Current = Current >= Count() || Current < 0 ? 1 : Current + 1;
        const Entry& e = entries_[static_cast<std::size_t>(Current - 1)];
        lineText = e.text;
        linePair = e.pair;
        timer_.start();
    } else {
        Current = 0;
        lineText = idleText_ ? idleText_() : std::string();
        linePair = run_.ControllerConnected ? 39 : 51;
    }
    changed.notify();
}

// With the list empty, the rotation below shows the idle text and leaves the timer stopped.
void KxMSG_Class::clear() {
    entries_.clear();
    Current = 0;
    RotateStatus();
}

namespace {

// One row per message kind: buttons in display order, auto-close delay in milliseconds (0 for
// none), button row width in percent and font size.
struct MessageKindRow {
    int kind;
    std::vector<MessageButton> buttons;
    int autoCloseMs;
    int widthPercent;
    int fontSize;
    bool exits;
};

const std::vector<MessageKindRow>& kindTable() {
    static const std::vector<MessageKindRow> table{
        {4, {MessageButton::Ok}, 0, 30, 16, false},
        {6, {MessageButton::Ok}, 3000, 30, 16, false},
        {7, {MessageButton::Ok}, 0, 30, 16, false},
        {9, {MessageButton::Yes, MessageButton::No}, 0, 40, 16, false},
        {10, {MessageButton::Ok}, 0, 30, 16, true},
        {11, {MessageButton::Ok}, 3000, 30, 16, false},
        {12, {MessageButton::Ok}, 0, 30, 16, true},
        {13, {MessageButton::Ok, MessageButton::Cancel}, 0, 30, 14, false},
        {14, {MessageButton::Yes, MessageButton::No}, 0, 40, 40, false},
    };
    return table;
}

const MessageKindRow* findKind(int kind) {
    for (const auto& k : kindTable()) {
        if (k.kind == kind) {
            return &k;
        }
    }
    return nullptr;
}

// Closing one of these kinds also raises exitRequested.
bool exitsProgram(int kind) { return kind == 10 || kind == 12; }

}  // namespace

MessageCenter::MessageCenter(Timer& runTimer, Timer& countdownTimer, TextFn text,
                             TextFn menuText)
    : runTimer_(runTimer),
      countdownTimer_(countdownTimer),
      text_(std::move(text)),
      menuText_(std::move(menuText)) {
    // answer switches the countdown timer to 200 ms, so onRunTimer sets 100 again before each
    // countdown.
    runTimer_.setInterval(100);
    runTimer_.setHandler([this] { onRunTimer(); });
    countdownTimer_.setInterval(100);
    countdownTimer_.setHandler([this] { onCountdownTick(); });
}

// The percent share of the row, less 5 per button and 5 more, less the picture. Example: 40
// percent of 800 with two buttons and no picture gives 320 - 15 = 305; never below 1.
int MessageCenter::buttonWidth(int percent, int rowWidth, int n, int pictureWidth) {
    return std::max(1, percent * rowWidth / 100 - (n * 5 + 5) - pictureWidth);
}

void MessageCenter::ShowMessageKind(int kind, const std::string& text, std::uint32_t colour,
                                    MessageRequester requester) {
    // A message that ends the program is never pushed aside by a lesser one.
    const bool exitPending = (runTimer_.isActive() && exitsProgram(MessageKind)) ||
                             (shown && exitsProgram(shownKind_));
    if (exitPending && !exitsProgram(kind)) {
        return;
    }
    // The request takes effect on the run timer's tick; another request within those 100 ms
    // overwrites these fields and restarts the timer, so the last one wins.
    MessageKind = kind;
    MessageText = text;
    MessageColour = colour;
    requester_ = std::move(requester);
    runTimer_.stop();
    runTimer_.setInterval(100);
    runTimer_.start();
}

void MessageCenter::onRunTimer() {
    runTimer_.stop();
    countdownTimer_.stop();
    closing_ = false;
    const MessageKindRow* row = findKind(MessageKind);
    shownKind_ = MessageKind;
    // Copied at display time, so a later request waiting on the run timer cannot receive this
    // message's answer.
    shownRequester_ = requester_;
    if (row == nullptr) {
        // An unknown kind shows nothing and clears any message still shown.
        finishClose();
        return;
    }
    caption = menuText_("Error_Message");
    // Kinds 4 and 11 show the caller's text as given; kind 7 uses it as a text key.
    switch (MessageKind) {
        case 6:
            body = text_("Loader_Save_CFG") + " \"Temp.cfg\"";
            break;
        case 7:
            body = text_(MessageText);
            break;
        case 9:
            body = text_("New_HEX_Version") + " " + MessageText;
            break;
        case 10:
            body = text_("Error_Version");
            break;
        case 12:
            body = text_("MSG_Incompatible") + "\n\r<< " + programName + " >>";
            break;
        case 13:
            body = text_("ACB_Prompt_General");
            break;
        case 14:
            body = text_("Error_Sure");
            break;
        default:
            body = MessageText;
            break;
    }
    fontSize = row->fontSize;
    buttonWidthPercent = row->widthPercent;
    buttons.clear();
    for (MessageButton b : row->buttons) {
        switch (b) {
            case MessageButton::Ok:
                buttons.emplace_back(b, "OK");
                break;
            case MessageButton::Yes:
                buttons.emplace_back(b, text_("Error_Yes"));
                break;
            case MessageButton::No:
                buttons.emplace_back(b, text_("Error_No"));
                break;
            case MessageButton::Cancel:
                buttons.emplace_back(b, text_("Error_Cancel"));
                break;
        }
    }
    hasCountdown = row->autoCloseMs > 0;
    countdownText.clear();
    spinnerStep = 0;
    if (hasCountdown) {
        CountdownMs = row->autoCloseMs;
        // Example: 3000 ms gives 30 ticks; the first tick shows 2.9 s, and the tick after the last
        // closes the message, about 3.1 s after showing.
        CountdownTicks = row->autoCloseMs / 100;
        countdownTimer_.setInterval(100);
        countdownTimer_.start();
    }
    shown = true;
    changed.notify();
}

void MessageCenter::onCountdownTick() {
    if (CountdownTicks <= 0) {
        finishClose();
        return;
    }
    CountdownMs -= 100;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", CountdownMs / 1000.0);
    countdownText = text_("URL_Msg_Loader_Close") + " " + seconds + " " + text_("Dim_Sec_Long");
    --CountdownTicks;
    spinnerStep = (spinnerStep + 1) % SpinnerSpokes;
    changed.notify();
}

void MessageCenter::answer(MessageButton button) {
    // A second answer during the close delay is ignored, so the requester is told once.
    if (!shown || closing_) {
        return;
    }
    closing_ = true;
    countdownTimer_.stop();
    // The answer goes to the feature that asked, and to no other.
    if (shownRequester_.answer) {
        shownRequester_.answer(button);
    }
    // With no ticks left, the next countdown tick, 200 ms later, closes the message.
    CountdownTicks = 0;
    countdownTimer_.setInterval(200);
    countdownTimer_.start();
}

// A request still waiting on the run timer is not cancelled, because only a shown message is
// closed.
void MessageCenter::close() {
    if (shown) {
        finishClose();
    }
}

void MessageCenter::finishClose() {
    runTimer_.stop();
    countdownTimer_.stop();
    // Read before shownKind_ is reset; exitRequested is raised after changed, once the state is
    // cleared.
    const bool exits = exitsProgram(shownKind_);
    shown = false;
    closing_ = false;
    MessageKind = 0;
    MessageText.clear();
    buttons.clear();
    shownRequester_ = {};
    shownKind_ = 0;
    changed.notify();
    if (exits) {
        exitRequested.notify();
    }
}

}  // namespace kx
