/*
 * Checks the oscilloscope view's layout and scale arithmetic: the plot geometry for an image size
 * and grid step, the labels down each scale, the pixel row of a value, which recording slots are
 * drawn and with which pen, and the points kept for the live and replayed traces. Most cases are
 * tables fed to parameterized suites, named through caseNames or CaseNameField. OscGeometry feeds
 * OscPlotScale, and OscTraces is sized by a capacity. The 722 x 424 image with grid step 4 (a 600
 * x 400 plot of 100 points) recurs throughout.
 */
#include "recording/osc_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osc_fixture.h"
#include "support/case_names.h"

namespace kx::test {
namespace {

// Expected results for one image size and stored grid step.
struct GeometryCase {
    int width;
    int height;
    int gridStep;
    int plotWidth;
    int plotHeight;
    int capacity;
    double pixelsPerPoint;
    int firstLine;  // vertical grid line 1
    int lastLine;   // vertical grid line 9
};

class OscGeometryTest : public testing::TestWithParam<GeometryCase> {};

// The plot sits 60 pixels in from the left, so right is 60 plus the plot width. The width is the
// image width less 122: 722 gives 600 and 500 gives 378.
TEST_P(OscGeometryTest, PlotSizeCapacityAndGridFollowTheImageAndTheGridStep) {
    const GeometryCase& c = GetParam();
    const OscGeometry g = oscGeometry(c.width, c.height, c.gridStep);
    EXPECT_EQ(g.plotWidth, c.plotWidth);
    EXPECT_EQ(g.right, 60 + c.plotWidth);
    EXPECT_EQ(g.plotHeight, c.plotHeight);
    EXPECT_EQ(g.capacity, c.capacity);
    // pixelsPerPoint is the plot width over the capacity: 600 / 100 = 6, 600 / 1000 = 0.6 and 378
    // / 50 = 7.56.
    EXPECT_DOUBLE_EQ(g.pixelsPerPoint, c.pixelsPerPoint);
    EXPECT_EQ(g.verticalLine(1), c.firstLine);
    EXPECT_EQ(g.verticalLine(9), c.lastLine);
    EXPECT_TRUE(g.usable());
    // The last of capacity + 1 points lands exactly on the right edge of the plot.
    EXPECT_EQ(g.pointX(g.capacity), c.plotWidth);
}

// Steps 1, 3, 4 and 7 give capacities 10, 50, 100 and 1000. The 300-high image gives a plot 270
// high rather than 300 - 24 = 276.
INSTANTIATE_TEST_SUITE_P(
    Cases, OscGeometryTest,
    testing::Values(GeometryCase{722, 424, 4, 600, 400, 100, 6.0, 60, 540},
                    GeometryCase{722, 424, 1, 600, 400, 10, 60.0, 60, 540},
                    GeometryCase{722, 424, 7, 600, 400, 1000, 0.6, 60, 540},
                    // A stored step outside 1..7 counts as 4.
                    GeometryCase{722, 424, 0, 600, 400, 100, 6.0, 60, 540},
                    GeometryCase{722, 424, 9, 600, 400, 100, 6.0, 60, 540},
                    GeometryCase{500, 300, 3, 378, 270, 50, 7.56, 38, 340}),
    caseNames([](const GeometryCase& c) {
        return caseName("w", c.width, "h", c.height, "grid", c.gridStep);
    }));

// A width of 122 leaves no plot and 123 leaves one pixel. A height of 33 fails and 34 passes. A
// geometry that is not usable answers -1 for any pointer.
TEST(OscGeometry, AnImageTooSmallForAPlotIsNotUsable) {
    EXPECT_FALSE(oscGeometry(122, 424, 4).usable());
    EXPECT_FALSE(oscGeometry(722, 33, 4).usable());
    EXPECT_TRUE(oscGeometry(123, 34, 4).usable());
    EXPECT_EQ(oscGeometry(100, 20, 4).pointAt(50, 10), -1);
}

TEST(OscGeometry, APointerPicksTheNearestPointOnScreen) {
    const OscGeometry g = oscGeometry(722, 424, 4);
    // The second argument caps the answer, and -1 there means there is nothing to pick. x is
    // divided by 6 pixels per point and rounded, so 14 -> 2.33 -> 2 and 16 -> 2.67 -> 3. 599 would
    // give 100 but is held to 40, and a pointer left of the plot gives 0.
    EXPECT_EQ(g.pointAt(0, 100), 0);
    EXPECT_EQ(g.pointAt(14, 100), 2);
    EXPECT_EQ(g.pointAt(16, 100), 3);
    EXPECT_EQ(g.pointAt(599, 40), 40);
    EXPECT_EQ(g.pointAt(-30, 40), 0);
    EXPECT_EQ(g.pointAt(300, -1), -1);
}

TEST(OscScaleLabels, TemperatureRowsAboveZeroAndTheLambdaBandBelow) {
    OscScaleSettings scales;
    scales.maxDeg = 1000;
    // The temperature scale runs from -55.0 degrees at row 0 (TempBottom's -550 lands at the plot
    // bottom) up to maxDeg. With 1000, each of the ten rows is 15.5 degrees, so row 4 is 7 and row
    // 3 is -8.5. Row 3 is the last row below zero, and the lambda band takes it.
    const OscScaleLabels labels = oscScaleLabels(scales, oscLambdaScale("0 - 1 V"));
    // Halves rounded up: 22.5 -> 23, 53.5 -> 54, 84.5 -> 85.
    const std::vector<std::string> upper{"7", "23", "38", "54", "69", "85", "100"};
    for (int k = 4; k <= 10; ++k) {
        EXPECT_EQ(labels.temperature[static_cast<std::size_t>(k)],
                  upper[static_cast<std::size_t>(k - 4)])
            << "row " << k;
        EXPECT_FALSE(labels.lambdaRow[static_cast<std::size_t>(k)]);
    }
    EXPECT_EQ(labels.lambdaTopRow, 3);
    // Inside the band only the bottom and top rows carry a label, the sensor's range with a
    // trailing space; the rows between stay empty.
    EXPECT_EQ(labels.temperature[0], "0 ");
    EXPECT_EQ(labels.temperature[1], "");
    EXPECT_EQ(labels.temperature[2], "");
    EXPECT_EQ(labels.temperature[3], "1 ");
    for (int k = 0; k <= 3; ++k) {
        EXPECT_TRUE(labels.lambdaRow[static_cast<std::size_t>(k)]);
    }
}

struct LambdaLabelCase {
    std::string type;
    int maxDeg;
    int topRow;
    std::string bottom;
    std::string top;
};

class OscLambdaLabelTest : public testing::TestWithParam<LambdaLabelCase> {};

TEST_P(OscLambdaLabelTest, TheBandCarriesTheSensorsRangeUpToTheLastRowBelowZero) {
    const LambdaLabelCase& c = GetParam();
    OscScaleSettings scales;
    scales.maxDeg = c.maxDeg;
    const OscScaleLabels labels = oscScaleLabels(scales, oscLambdaScale(c.type));
    // A larger maxDeg widens each row. With 1540, rows are 20.9 degrees and row 3 is already +7.7,
    // so row 2 is the top of the band. With 1, rows are 5.51 degrees and the band reaches row 9.
    EXPECT_EQ(labels.lambdaTopRow, c.topRow);
    EXPECT_EQ(labels.temperature[0], c.bottom);
    EXPECT_EQ(labels.temperature[static_cast<std::size_t>(c.topRow)], c.top);
    EXPECT_FALSE(labels.lambdaRow[static_cast<std::size_t>(c.topRow + 1)]);
}

// The sensor type sets the band's labels: a comma range such as "0,8 - 1,6 V" prints with points,
// and "KX-Z8" spans 0 to 5.
INSTANTIATE_TEST_SUITE_P(Cases, OscLambdaLabelTest,
                         testing::Values(LambdaLabelCase{"0 - 1 V", 1000, 3, "0 ", "1 "},
                                         LambdaLabelCase{"0 - 5 V +", 1000, 3, "0 ", "5 "},
                                         LambdaLabelCase{"0,8 - 1,6 V", 1000, 3, "0.8 ", "1.6 "},
                                         LambdaLabelCase{"KX-Z8", 1000, 3, "0 ", "5 "},
                                         LambdaLabelCase{"0 - 1 V", 1540, 2, "0 ", "1 "},
                                         LambdaLabelCase{"0 - 1 V", 1, 9, "0 ", "1 "}),
                         caseNames([](const LambdaLabelCase& c) {
                             return caseName(c.type, "deg", c.maxDeg);
                         }));

TEST(OscScaleLabels, InjectionSpeedAndPressureColumns) {
    OscScaleSettings scales;  // 32 ms, 8000 rpm, 2.00 bar
    const OscScaleLabels labels = oscScaleLabels(scales, oscLambdaScale("0 - 1 V"));
    // Each of the ten rows adds 3.2 ms, rounded to the nearest whole number: 9.6 -> 10, 12.8 ->
    // 13, 25.6 -> 26.
    const std::array<std::string, 11> injection{"0",  "3",  "6",  "10", "13", "16",
                                                "19", "22", "26", "29", "32"};
    EXPECT_EQ(labels.injection, injection);
    // Speed rows go up by 800 rpm and pressure rows by 0.2 bar, printed with one decimal.
    EXPECT_EQ(labels.rpm[1], "800");
    EXPECT_EQ(labels.rpm[10], "8000");
    EXPECT_EQ(labels.pressure[0], "0.0");
    EXPECT_EQ(labels.pressure[3], "0.6");
    EXPECT_EQ(labels.pressure[10], "2.0");
}

struct RowCase {
    const char* name;
    std::string lambdaType;
    OscSignal signal;
    std::int16_t value;
    int row;  // on a plot 400 high (rows of 40)
};

class OscRowTest : public testing::TestWithParam<RowCase> {};

TEST_P(OscRowTest, AValueLandsOnItsPixelRow) {
    const RowCase& c = GetParam();
    const OscGeometry g = oscGeometry(722, 424, 4);
    // Default OscScaleSettings give the same full scales as the label test: 32 ms, 8000 rpm and
    // 2.00 bar.
    const OscPlotScale scale(g, OscScaleSettings{}, oscLambdaScale(c.lambdaType));
    EXPECT_EQ(scale.row(c.signal, c.value), c.row);
}

// Rows count down from the top of the 400-pixel plot. 4000 rpm of 8000 is halfway, 200; 8 ms of 32
// ms is a quarter up, 300; 1.00 bar of 2.00 is 200. Lambda uses only the band up to grid row 3,
// 120 pixels, so half a volt is 60 up, at 340. An unrecognised sensor type puts the value at the
// bottom, 400.
INSTANTIATE_TEST_SUITE_P(
    Cases, OscRowTest,
    testing::Values(
        RowCase{"RpmHalf", "0 - 1 V", OscSignal::Rpm, 4000, 200},
        RowCase{"RpmFull", "0 - 1 V", OscSignal::Rpm, 8000, 0},
        // Above full scale: outside the plot, clipped by it.
        RowCase{"RpmAboveScale", "0 - 1 V", OscSignal::Rpm, 9000, -50},
        RowCase{"GasEightMs", "0 - 1 V", OscSignal::Gas, 800, 300},
        RowCase{"TempBottom", "0 - 1 V", OscSignal::TempVaporizer, -550, 400},
        RowCase{"TempTop", "0 - 1 V", OscSignal::TempGas, 1000, 0},
        RowCase{"PressureOneBar", "0 - 1 V", OscSignal::PressManifold, 100, 200},
        // The lambda band reaches grid row 3 (y 280) at the sensor's top value.
        RowCase{"LambdaOneVolt", "0 - 1 V", OscSignal::Lambda, 100, 280},
        RowCase{"LambdaHalfVolt", "0 - 1 V", OscSignal::Lambda, 50, 340},
        RowCase{"LambdaFiveVolt", "0 - 5 V +", OscSignal::Lambda, 500, 280},
        RowCase{"LambdaOffsetBottom", "0,8 - 1,6 V", OscSignal::Lambda, 80, 400},
        RowCase{"LambdaOffsetTop", "0,8 - 1,6 V", OscSignal::Lambda, 160, 285},
        RowCase{"LambdaUnknownSensor", "other", OscSignal::Lambda, 100, 400}),
    CaseNameField{});

struct PenCase {
    const char* name;
    bool live;
    bool slot1;
    bool slot2;
    std::vector<std::pair<int, bool>> pens;
};

class OscPenTest : public testing::TestWithParam<PenCase> {};

TEST_P(OscPenTest, SlotsAreDrawnSolidUnlessTwoRecordingsShare) {
    const PenCase& c = GetParam();
    std::vector<std::pair<int, bool>> pens;
    // Each pen pairs a slot number, 1 or 2, with whether that slot is drawn solid.
    for (const OscSlotPen& p : oscSlotsToDraw(c.live, c.slot1, c.slot2)) {
        pens.emplace_back(p.slot, p.solid);
    }
    EXPECT_EQ(pens, c.pens);
}

// Live data draws slot 1 alone, even with slot 2 set. Two recordings put slot 2 in the second,
// non-solid pen, and a single recording in either slot is solid.
INSTANTIATE_TEST_SUITE_P(
    Cases, OscPenTest,
    testing::Values(PenCase{"Live", true, true, false, {{1, true}}},
                    PenCase{"TwoRecordings", false, true, true, {{1, true}, {2, false}}},
                    PenCase{"OnlySlot1", false, true, false, {{1, true}}},
                    PenCase{"OnlySlot2", false, false, true, {{2, true}}},
                    PenCase{"Nothing", false, false, false, {}}),
    CaseNameField{});

TEST(OscTraces, AFullScreenDropsItsFirstLivePointAndKeepsCapacityPlusOne) {
    // A capacity of 100 holds indexes 0 to 100. Once the screen is full, last() stays at the
    // capacity and each further live point pushes out the oldest; -1 means no points yet.
    OscTraces traces(100);
    EXPECT_EQ(traces.last(), -1);
    for (int i = 0; i < 101; ++i) {
        traces.appendLive(numberedSample(i));
    }
    // Points 0 .. 100: the screen is full, nothing dropped yet.
    ASSERT_EQ(traces.last(), 100);
    EXPECT_EQ(traces.points(1).front(), numberedSample(0));
    traces.appendLive(numberedSample(101));
    ASSERT_EQ(traces.last(), 100);
    EXPECT_EQ(traces.points(1).front(), numberedSample(1));
    EXPECT_EQ(traces.points(1).back(), numberedSample(101));
    // Live points go to slot 1 only.
    EXPECT_TRUE(traces.points(2).empty());
}

TEST(OscTraces, TheWidestScreenStaysWithinItsPoints) {
    OscTraces traces(1000);
    // Even after 2500 points, the largest capacity keeps 1001 of them, ending with the newest.
    for (int i = 0; i < 2500; ++i) {
        traces.appendLive(numberedSample(i));
    }
    EXPECT_EQ(traces.last(), 1000);
    EXPECT_EQ(traces.points(1).size(), 1001u);
    EXPECT_EQ(traces.points(1).back(), numberedSample(2499));
}

TEST(OscTraces, AReplayShowsWhatWasReadAndTheLiveViewReplacesIt) {
    OscReplayData data;
    for (int i = 0; i < 30; ++i) {
        // samples[1] holds the points of slot 2.
        data.samples[1].push_back(numberedSample(i));
    }
    OscTraces traces(100);
    traces.showReplay(data);
    // Only slot 2 loaded: its points are drawn, the last index is the last read.
    EXPECT_EQ(traces.last(), 29);
    EXPECT_FALSE(traces.live());
    EXPECT_EQ(traces.points(2).size(), 30u);
    EXPECT_TRUE(traces.points(1).empty());

    // The first live point leaves the replay, drops the replayed points and starts counting again
    // from index 0.
    traces.appendLive(numberedSample(500));
    EXPECT_TRUE(traces.live());
    EXPECT_EQ(traces.last(), 0);
    EXPECT_TRUE(traces.points(2).empty());

    // Nothing read: nothing drawn.
    traces.showReplay(OscReplayData{});
    EXPECT_EQ(traces.last(), -1);
}

}  // namespace
}  // namespace kx::test
