#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kx {

// The RPM input's sensitivity threshold (`RPM_Sensitiv`, 0.01 V) is swept over 73 steps:
// 0.01 .. 0.10 V by 0.01, 0.2 .. 3.0 V by 0.1, 3.5 .. 20.0 V by 0.5. The graph's axis carries
// on with the last rule to step 83 (25.0 V).
inline constexpr int RpmStepCount = 73;
inline constexpr int RpmAxisSteps = 83;
inline constexpr int RpmThresholdMin = 1;
inline constexpr int RpmThresholdMax = 2000;

using RpmSweepTable = std::array<std::uint16_t, RpmStepCount>;

// The threshold of step `step` (1 .. 83; steps outside are taken to the nearest end).
int rpmStepThreshold(int step);
// The step of the table nearest to a threshold (1 .. 73, whatever the threshold); a threshold
// halfway between two steps belongs to the lower one.
int rpmStepOf(int threshold);
// The next threshold of the sweep: +1 below 0.10 V, +0.1 V from there, +0.5 V from 3.0 V; never
// past the maximum.
int rpmNextThreshold(int threshold);
// A threshold as the windows show it: volts with two decimals ("2.50").
std::string rpmVoltsText(int threshold);

// A run of neighbouring steps whose speeds stay within a tolerance of each other: a step
// belongs to the run while its speed and the next step's differ by at most `percent` of its
// speed. Steps without a speed never belong to one.
struct RpmFlatRun {
    int first = 0;   // step
    int last = 0;    // step
    int length() const { return last - first + 1; }
    // The step in the middle of the run (the lower one of two), the threshold to propose.
    int middle() const { return first + (last - first) / 2; }
    bool operator==(const RpmFlatRun&) const = default;
};
// The longest run between steps `from` and `to` (either order, limited to 1 .. 73); the first of
// equally long ones. Nothing when no step in the band has a speed.
std::optional<RpmFlatRun> rpmFlattestRun(const RpmSweepTable& table, int from, int to,
                                         int percent = 5);
// The first and last steps with a speed: the measured range. Nothing for an empty table.
std::optional<RpmFlatRun> rpmMeasuredRange(const RpmSweepTable& table);
// The prompt's summary of a run: " [Min 0.50 P 36 Max 12.00]".
std::string rpmFlatRunText(const RpmFlatRun& run);

// Durations of the sweep in passes of the main cycle.
struct RpmSweepTiming {
    int settleTicks = 5;
    int longTicks = 5;
    int stepTicks = 3;
    int gaugeMaximum() const { return 3 * settleTicks + 2 * longTicks + 72 * stepTicks; }
};
// From the pass length (`cycleTickMs`) and the time per step in ms.
RpmSweepTiming rpmSweepTiming(int tickMs, int stepMs);
// The time per step the sweep uses while its window is closed.
inline constexpr int RpmClosedStepMs = 4000;
// The window's "Change time" limits.
inline constexpr int RpmChangeTimeMin = 300;
inline constexpr int RpmChangeTimeMax = 10000;

// The graph: margins of 7 % left, 3 % right, 7 % top and bottom; one column per step.
struct RpmGraphGeometry {
    int width = 0;
    int height = 0;
    double left() const { return width * 0.07; }
    double right() const { return width * 0.97; }
    double top() const { return height * 0.07; }
    double bottom() const { return height * 0.93; }
    double stepWidth() const { return (right() - left()) / RpmStepCount; }
    double xOfStep(int step) const { return left() + step * stepWidth(); }
    // The height of a speed when the highest speed of the table is `highest`; the bottom for
    // a table without speeds (no scale to draw against).
    double yOfSpeed(int speed, int highest) const;
    // The step under a point (the nearest, 1 .. 73).
    int stepAt(double x) const;
};

}  // namespace kx
