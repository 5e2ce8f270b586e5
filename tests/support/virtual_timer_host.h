#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/timer.h"

namespace kx::test {

// Time that moves only when the test says so. advance() fires every due timer in time order
// (timers due at the same moment in the order they were armed), so a five-second watchdog runs
// in microseconds.
class VirtualTimerHost : public TimerHost {
public:
    VirtualTimerHost();
    ~VirtualTimerHost() override;

    std::unique_ptr<Timer> createTimer(std::string name, int intervalMs) override;
    std::int64_t nowMs() const override { return now_; }

    void advance(std::int64_t ms);
    // The program is busy for this long (a slow handler, a write to a slow disk): the clock moves
    // on, and timers that fall due meanwhile fire late, at the next advance().
    void stall(std::int64_t ms) { now_ += ms; }
    // Runs `action` once at now + delay (used by test ports to deliver bytes later).
    void callAfter(std::int64_t delayMs, std::function<void()> action);

    // Names of the timers that fired, in order (cleared on request).
    std::vector<std::string> fired;
    bool recordFired = false;

    struct Entry;

private:
    friend class VirtualTimer;
    std::int64_t now_ = 0;
    std::uint64_t sequence_ = 0;
    std::vector<Entry*> timers_;
    struct Pending {
        std::int64_t at;
        std::uint64_t seq;
        std::function<void()> action;
    };
    std::vector<Pending> pending_;
    std::shared_ptr<bool> alive_;
};

}  // namespace kx::test
