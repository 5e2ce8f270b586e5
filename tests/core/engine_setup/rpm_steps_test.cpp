// The threshold steps of the RPM set-up, its durations in passes, the flattest-run search and
// the graph's scale.
#include <gtest/gtest.h>

#include "engine_setup/rpm_steps.h"
#include "shell/cycle_ticks.h"

namespace kx {
namespace {

// A threshold maps to the 1-based step whose threshold is nearest, and a tie goes to the lower
// step. For example, 15 lies midway between step 10 at 10 and step 11 at 20, so it gives step 10.
TEST(RpmSteps, ThresholdsBelongToTheNearestStepOfTheTableWithTiesGoingDown) {
    struct Case {
        int threshold;
        int step;
    };
    const Case cases[] = {
        {1, 1},     {10, 10},   {14, 10},   {15, 10},   {16, 11},   {185, 27},  {186, 28},
        {195, 28},  {196, 29},  {300, 39},  {625, 45},  {626, 46},  {675, 46},  {676, 47},
        {2000, 73},
        // Outside the sweep: the table's ends, never an index past them.
        {0, 1},     {-40, 1},   {2001, 73}, {2500, 73}, {30000, 73},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rpmStepOf(c.threshold), c.step) << c.threshold;
    }
}

// Starting at RpmThresholdMin, rpmNextThreshold must hit each step's threshold in turn and reach
// RpmThresholdMax in RpmStepCount visits.
TEST(RpmSteps, SweepVisitsSeventyThreeThresholdsAndStopsAtTheMaximum) {
    std::vector<int> visited{RpmThresholdMin};
    while (visited.back() < RpmThresholdMax) {
        visited.push_back(rpmNextThreshold(visited.back()));
    }
    ASSERT_EQ(visited.size(), static_cast<std::size_t>(RpmStepCount));
    for (int step = 1; step <= RpmStepCount; ++step) {
        EXPECT_EQ(visited[static_cast<std::size_t>(step - 1)], rpmStepThreshold(step)) << step;
    }
    EXPECT_EQ(rpmStepThreshold(83), 2500);  // the axis goes on
    // A threshold between steps or past the end never leaves the range.
    EXPECT_EQ(rpmNextThreshold(1990), 2000);
    // At or past the maximum the next threshold is the maximum itself, which is what ends the loop
    // above.
    EXPECT_EQ(rpmNextThreshold(2000), 2000);
    EXPECT_EQ(rpmNextThreshold(2400), 2000);
}

TEST(RpmSteps, VoltsHaveTwoDecimals) {
    // The threshold is shown divided by 100 with two decimals.
    EXPECT_EQ(rpmVoltsText(1), "0.01");
    EXPECT_EQ(rpmVoltsText(250), "2.50");
    EXPECT_EQ(rpmVoltsText(2000), "20.00");
}

// The tick is the reply delay plus the compensation, never below 1 ms, and saturates at 2147483647
// instead of overflowing.
TEST(CycleTicks, TheTickLengthIsNeverBelowOneAndCountsKeepTheirMinimum) {
    struct Case {
        int replyDelay, compensation;
        int tickMs;
        int settle, long_, step;  // at a change time of 1000 ms
    };
    // Settle covers 4000 ms, long covers 10000 ms and step covers the change time, each divided by
    // the tick and truncated: 10000 / 160 = 62.5 gives 62. The least counts are 5, 5 and 3.
    const Case cases[] = {
        {60, 100, 160, 25, 62, 6},
        {60, 0, 60, 66, 166, 16},
        // A compensation from the settings file that cancels or outweighs the delay.
        {60, -60, 1, 4000, 10000, 1000},
        {60, -1000, 1, 4000, 10000, 1000},
        // Long ticks: each count at its least.
        {60, 100000, 100060, 5, 5, 3},
        {2147483000, 2147483000, 2147483647, 5, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.replyDelay << " + " << c.compensation);
        const int tick = cycleTickMs(c.replyDelay, c.compensation);
        EXPECT_EQ(tick, c.tickMs);
        const RpmSweepTiming t = rpmSweepTiming(tick, 1000);
        EXPECT_EQ(t.settleTicks, c.settle);
        EXPECT_EQ(t.longTicks, c.long_);
        EXPECT_EQ(t.stepTicks, c.step);
    }
    // Three settles, two longs and 72 steps: 75 + 124 + 432 = 631.
    EXPECT_EQ(rpmSweepTiming(160, 1000).gaugeMaximum(), 3 * 25 + 2 * 62 + 72 * 6);
}

// Every step not listed keeps speed 0, which counts as not measured.
RpmSweepTable tableOf(std::initializer_list<std::pair<int, int>> stepsAndSpeeds) {
    RpmSweepTable t{};
    for (const auto& [step, speed] : stepsAndSpeeds) {
        t[static_cast<std::size_t>(step - 1)] = static_cast<std::uint16_t>(speed);
    }
    return t;
}

// A run is the longest stretch of adjacent measured steps whose speeds stay within 5% of the
// step's speed, searched between from and to in either order. Among equally long runs the first
// wins.
TEST(RpmFlattestRun, FindsTheLongestRunWithinFivePercentBetweenMeasuredSteps) {
    struct Case {
        const char* name;
        RpmSweepTable table;
        int from, to;
        std::optional<RpmFlatRun> run;
    };
    const Case cases[] = {
        {"steady band between doubled and lost speeds",
         tableOf({{1, 1600}, {2, 1600}, {3, 800}, {4, 800}, {5, 810}, {6, 800}, {7, 0}}), 1, 73,
         RpmFlatRun{3, 6}},
        {"five percent of the step's own speed is still steady", tableOf({{1, 1000}, {2, 1050}}),
         1, 73, RpmFlatRun{1, 2}},
        {"just over it is not", tableOf({{1, 1000}, {2, 1051}, {3, 1051}, {4, 1051}}), 1, 73,
         RpmFlatRun{2, 4}},
        {"steps without a speed are no run however equal they are",
         tableOf({{10, 800}, {40, 800}}), 1, 73, RpmFlatRun{10, 10}},
        {"a dragged band counts either way round",
         tableOf({{1, 800}, {2, 800}, {3, 800}, {4, 800}}), 3, 2, RpmFlatRun{2, 3}},
        {"the first of equally long runs",
         tableOf({{1, 800}, {2, 800}, {3, 2000}, {4, 2000}}), 1, 73, RpmFlatRun{1, 2}},
        {"nothing measured", RpmSweepTable{}, 1, 73, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rpmFlattestRun(c.table, c.from, c.to), c.run) << c.name;
    }
    // The text shows the thresholds of the first and last steps as volts: step 14 is 50 and step
    // 57 is 1200. middle() is the truncated mean of 14 and 57, which is 35.
    EXPECT_EQ(rpmFlatRunText({14, 57}), " [Min 0.50 P 44 Max 12.00]");
    EXPECT_EQ((RpmFlatRun{14, 57}.middle()), 35);
}

TEST(RpmGraph, AnEmptyTableDrawsNoScaleAndAClickFindsTheNearestStep) {
    const RpmGraphGeometry g{730, 300};
    // With a maximum of 0, as for an empty table, speed 0 still sits at the bottom.
    EXPECT_DOUBLE_EQ(g.yOfSpeed(0, 0), g.bottom());
    EXPECT_DOUBLE_EQ(g.yOfSpeed(1000, 1000), g.top());
    EXPECT_DOUBLE_EQ(g.xOfStep(73), g.right());
    EXPECT_EQ(g.stepAt(g.xOfStep(20)), 20);
    // stepAt rounds to the nearest step, so 0.4 of a step width to the right stays on step 20.
    // Positions outside the graph clamp to 1 and 73.
    EXPECT_EQ(g.stepAt(g.xOfStep(20) + 0.4 * g.stepWidth()), 20);
    EXPECT_EQ(g.stepAt(0), 1);
    EXPECT_EQ(g.stepAt(5000), 73);
}

}  // namespace
}  // namespace kx
