/*
 * Runs each registered feature step once per pass, in enum order; slots never registered are
 * skipped.
 */
#include "shell/main_cycle.h"

namespace kx {

void MainCycle::registerStep(MainCycleStep step, std::function<bool()> active,
                             std::function<void()> run) {
    slots_[static_cast<std::size_t>(step)] = {std::move(active), std::move(run)};
}

void MainCycle::run() {
    // Counted even when no step runs.
    ++passes_;
    for (const auto& slot : slots_) {
        if (slot.run && (!slot.active || slot.active())) {
            slot.run();
        }
    }
}

}  // namespace kx
