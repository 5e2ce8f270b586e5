#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kx {

// A repeating timer in the style of a window timer: once started it fires every interval until
// stopped. A one-shot is a handler that stops its own timer.
class Timer {
public:
    virtual ~Timer() = default;

    // Starts, or restarts from now when already running.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // Changing the interval of a running timer restarts it with the new interval.
    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;

    const std::string& name() const { return name_; }
    void setHandler(std::function<void()> handler) { handler_ = std::move(handler); }

protected:
    explicit Timer(std::string name) : name_(std::move(name)) {}
    void fire() {
        if (handler_) {
            handler_();
        }
    }

private:
    std::string name_;
    std::function<void()> handler_;
};

// Source of timers and of the monotonic clock they run on. Tests use a virtual host whose time
// only moves when the test says so; the programs use one driven by the event loop.
class TimerHost {
public:
    virtual ~TimerHost() = default;
    virtual std::unique_ptr<Timer> createTimer(std::string name, int intervalMs) = 0;
    // Milliseconds on the host's monotonic clock.
    virtual std::int64_t nowMs() const = 0;
};

}  // namespace kx
