#pragma once

namespace kx {

// Long runs of the main cycle (autocalibration, the adjustment test, the RPM signal set-up)
// count their durations in passes. One pass is taken to last `Reply_Delay` +
// `Delay_Compensation` ms; the compensation comes from the settings file without a range, so the
// sum is never taken below 1 ms.
int cycleTickMs(int replyDelayMs, int delayCompensationMs);

// A duration in ms as a number of passes of `tickMs` (integer division), at least `minimum`.
int cycleTicks(int durationMs, int tickMs, int minimum);

}  // namespace kx
