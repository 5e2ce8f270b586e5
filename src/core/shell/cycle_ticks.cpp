/*
 * Converts the main cycle's pass length and durations in ms into pass counts.
 */
#include "shell/cycle_ticks.h"

#include <algorithm>
#include <climits>

namespace kx {

int cycleTickMs(int replyDelayMs, int delayCompensationMs) {
    // Summed in 64 bits so that two large ints cannot overflow before the clamp.
    const long long sum = static_cast<long long>(replyDelayMs) + delayCompensationMs;
    return static_cast<int>(std::clamp<long long>(sum, 1, INT_MAX));
}

int cycleTicks(int durationMs, int tickMs, int minimum) {
    const int ticks = durationMs / std::max(tickMs, 1);
    return std::max(ticks, minimum);
}

}  // namespace kx
