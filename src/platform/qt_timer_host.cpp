/*
 * Makes timers on QTimer for the TimerHost interface and counts elapsed milliseconds from the
 * host's construction.
 */
#include "platform/qt_timer_host.h"

#include <QTimer>

namespace kx {
namespace {

class QtTimer : public Timer {
public:
    QtTimer(std::string name, int intervalMs) : Timer(std::move(name)) {
        timer_.setTimerType(Qt::PreciseTimer);
        // Intervals below 1 ms become 1 ms, both here and in setInterval.
        timer_.setInterval(std::max(intervalMs, 1));
        // Each timeout runs the base Timer's fire().
        QObject::connect(&timer_, &QTimer::timeout, [this] { fire(); });
    }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    void setInterval(int ms) override {
        // A running timer restarts with the new interval, as the link expects.
        timer_.setInterval(std::max(ms, 1));
        if (timer_.isActive()) {
            // start() on a running QTimer restarts it, so the new interval counts from now.
            timer_.start();
        }
    }
    int interval() const override { return timer_.interval(); }

private:
    QTimer timer_;
};

}  // namespace

// nowMs counts from this moment.
QtTimerHost::QtTimerHost() { clock_.start(); }

std::unique_ptr<Timer> QtTimerHost::createTimer(std::string name, int intervalMs) {
    return std::make_unique<QtTimer>(std::move(name), intervalMs);
}

}  // namespace kx
