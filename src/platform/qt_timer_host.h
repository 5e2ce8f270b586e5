#pragma once

#include <QElapsedTimer>

#include "core/shell/timer.h"

namespace kx {

// Timers on the Qt event loop: the programs' one thread.
class QtTimerHost : public TimerHost {
public:
    QtTimerHost();
    std::unique_ptr<Timer> createTimer(std::string name, int intervalMs) override;
    std::int64_t nowMs() const override { return clock_.elapsed(); }

private:
    QElapsedTimer clock_;
};

}  // namespace kx
