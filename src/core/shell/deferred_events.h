#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "shell/timer.h"

namespace kx {

// Kinds of deferred user-interface work.
enum class DeferredEvent : std::uint8_t {
    SkinOff = 1,
    SkinApply = 2,
    ColourScheme = 4,
    FitLiveFonts = 5,
    Maximise = 6,
    WriteDefaultDesign = 7,
    FitObdFonts = 8,
    RestyleInjectorGauges = 9,
    ReloadAutocalSettings = 10,
    LanguageRefresh = 11,
};

// Work that would disturb the window being drawn runs later, one entry at a time, on the event
// timer. At most ten entries wait; a kind already waiting is not queued twice.
class DeferredEventQueue {
public:
    static constexpr std::size_t Capacity = 10;

    explicit DeferredEventQueue(Timer& eventTimer);

    void setAction(DeferredEvent kind, std::function<void()> action);
    // Kinds 1 and 2 run a preparatory half at once when queued.
    void setPreparation(DeferredEvent kind, std::function<void()> preparation);

    // Returns false when the entry was not taken (already waiting, or the queue is full).
    bool QueueDeferredEvent(DeferredEvent kind, int delayMs);

    std::size_t size() const { return entries_.size(); }
    bool waiting(DeferredEvent kind) const;

private:
    struct Entry {
        DeferredEvent kind;
        int delayMs;
    };
    void onTimer();

    Timer& timer_;
    std::deque<Entry> entries_;
    std::array<std::function<void()>, 256> actions_;
    std::array<std::function<void()>, 256> preparations_;
};

}  // namespace kx
