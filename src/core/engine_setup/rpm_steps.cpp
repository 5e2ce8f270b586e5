/*
 * Maps the RPM sensitivity threshold onto sweep steps and back, finds flat runs of recorded speeds
 * in a sweep table and formats thresholds as volts. It also converts sweep durations into
 * main-cycle passes and places steps and speeds on the graph. Because rpmStepThreshold is strictly
 * increasing over 1..73, rpmStepOf returns each step's own threshold to that step. RpmSweep and
 * its window build their proposals, prompts and graph positions on these helpers.
 */
#include "engine_setup/rpm_steps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "shell/cycle_ticks.h"

namespace kx {

// Examples: step 10 gives 10, step 11 gives 20, step 39 gives 300, step 40 gives 350, step 73
// gives 2000 and step 83 gives 2500.
int rpmStepThreshold(int step) {
    step = std::clamp(step, 1, RpmAxisSteps);
    if (step <= 10) {
        return step;
    }
    if (step <= 39) {
        return (step - 9) * 10;
    }
    return 300 + (step - 39) * 50;
}

// This is a linear scan over 1..73, so any threshold above 2000 gives 73. For example, 15 is 5
// away from both step 10 and step 11, and the result is 10.
int rpmStepOf(int threshold) {
    int best = 1;
    int bestDistance = std::abs(threshold - rpmStepThreshold(1));
    for (int step = 2; step <= RpmStepCount; ++step) {
        const int distance = std::abs(threshold - rpmStepThreshold(step));
        // Strictly nearer only: a tie stays with the lower step.
        if (distance < bestDistance) {
            best = step;
            bestDistance = distance;
        }
    }
    return best;
}

int rpmNextThreshold(int threshold) {
    // Follows the step rule: 10 becomes 20, 300 becomes 350, and 1990 is capped to 2000.
    const int increment = threshold < 10 ? 1 : threshold < 300 ? 10 : 50;
    return std::min(threshold + increment, RpmThresholdMax);
}

std::string rpmVoltsText(int threshold) {
    char text[32];
    // For example, 250 prints "2.50" and 5 prints "0.05".
    std::snprintf(text, sizeof text, "%d.%02d", threshold / 100, std::abs(threshold % 100));
    return text;
}

namespace {

// Steps are 1-based; callers keep them within 1..73.
int speedAt(const RpmSweepTable& table, int step) {
    return table[static_cast<std::size_t>(step - 1)];
}

}  // namespace

// Each run starts at a measured step and grows while the next step is measured and within percent
// of the current one. Scanning resumes after the run's end, so runs never overlap. With percent 5,
// speeds 800, 820, 900: 20·100 = 2000 ≤ 4000 joins 820, but 80·100 = 8000 > 4100 ends the run at
// two steps.
std::optional<RpmFlatRun> rpmFlattestRun(const RpmSweepTable& table, int from, int to,
                                         int percent) {
    if (from > to) {
        std::swap(from, to);
    }
    from = std::clamp(from, 1, RpmStepCount);
    to = std::clamp(to, 1, RpmStepCount);
    std::optional<RpmFlatRun> best;
    int step = from;
    while (step <= to) {
        if (speedAt(table, step) == 0) {
            ++step;
            continue;
        }
        RpmFlatRun run{step, step};
        while (run.last < to) {
            const int here = speedAt(table, run.last);
            const int next = speedAt(table, run.last + 1);
            if (next == 0 || std::abs(here - next) * 100 > here * percent) {
                break;
            }
            ++run.last;
        }
        // Only a strictly longer run replaces the best, so the earlier of two equal runs is kept.
        if (!best || run.length() > best->length()) {
            best = run;
        }
        step = run.last + 1;
    }
    return best;
}

std::optional<RpmFlatRun> rpmMeasuredRange(const RpmSweepTable& table) {
    std::optional<RpmFlatRun> range;
    for (int step = 1; step <= RpmStepCount; ++step) {
        if (speedAt(table, step) != 0) {
            if (!range) {
                range = RpmFlatRun{step, step};
            }
            // Unmeasured steps between the ends do not split the range.
            range->last = step;
        }
    }
    return range;
}

std::string rpmFlatRunText(const RpmFlatRun& run) {
    return " [Min " + rpmVoltsText(rpmStepThreshold(run.first)) + " P " +
           std::to_string(run.length()) + " Max " + rpmVoltsText(rpmStepThreshold(run.last)) +
           "]";
}

RpmSweepTiming rpmSweepTiming(int tickMs, int stepMs) {
    // The 4000 ms settle and 10000 ms long waits and the step time become pass counts; the last
    // arguments equal the struct's defaults 5, 5 and 3.
    return {cycleTicks(4000, tickMs, 5), cycleTicks(10000, tickMs, 5), cycleTicks(stepMs, tickMs, 3)};
}

double RpmGraphGeometry::yOfSpeed(int speed, int highest) const {
    if (highest <= 0) {
        return bottom();
    }
    // The scale is linear: a speed equal to highest lands on top(), and 0 lands on bottom().
    return bottom() - speed * ((bottom() - top()) / highest);
}

int RpmGraphGeometry::stepAt(double x) const {
    const double w = stepWidth();
    if (w <= 0.0) {
        return 1;
    }
    // This inverts xOfStep, which puts step s at left()+s·w, so rounding picks the nearest step; a
    // graph of zero width gives step 1.
    return std::clamp(static_cast<int>(std::lround((x - left()) / w)), 1, RpmStepCount);
}

}  // namespace kx
