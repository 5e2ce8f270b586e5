#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "shell/timer.h"

namespace kx {

// A window's redraw pace: a change only marks the window; it draws from the latest values when
// its timer runs out, at most 25 times a second, never once per reply.
class RedrawPacer {
public:
    static constexpr int IntervalMs = 40;

    RedrawPacer(TimerHost& host, std::string name, std::function<void()> draw)
        : timer_(host.createTimer(std::move(name), IntervalMs)), draw_(std::move(draw)) {
        timer_->setHandler([this] { flush(); });
    }
    ~RedrawPacer() {
        timer_->stop();
        timer_->setHandler(nullptr);
    }
    RedrawPacer(const RedrawPacer&) = delete;
    RedrawPacer& operator=(const RedrawPacer&) = delete;

    void mark() {
        if (!timer_->isActive()) {
            timer_->start();
        }
    }
    // Draws now what was marked.
    void flush() {
        timer_->stop();
        draw_();
    }

private:
    std::unique_ptr<Timer> timer_;
    std::function<void()> draw_;
};

}  // namespace kx
