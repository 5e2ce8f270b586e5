// How the measured petrol times of a run move the map: scaling about point 0, the border of
// point 8, 500 µs offset shifts, the offset method, the best of a step, and guarded divisions.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "autocal/autocal_arithmetic.h"

namespace kx {
namespace {

constexpr MapPoints RightPetrol{0, 2000, 4000, 6000, 9000, 12000, 16000, 20000, 25000};
constexpr MapPoints RightGas{2000, 4000, 6000, 8000, 11000, 14000, 18000, 22000, 27000};
// Point 8 on the top border.
constexpr MapPoints TopPetrol{0, 2000, 4000, 6000, 8000, 10000, 13000, 16000, 20000};
constexpr MapPoints TopGas{2000, 4000, 6000, 8000, 10000, 12000, 18000, 24000, 32000};

CalibrationMap mapOf(const MapPoints& petrol, const MapPoints& gas) {
    CalibrationMap m;
    m.Petrol_Point = petrol;
    m.Gas_Point = gas;
    m.LastPointOnRightBorder = petrol[LastMapPoint] >= PetrolRange;
    return m;
}

MapPoints plus(MapPoints points, int d) {
    for (int& p : points) {
        p += d;
    }
    return points;
}

TEST(AutocalArithmetic, AveragesAndTheCompareRange) {
    EXPECT_EQ(sampleAverage(9001, 3), 3000);
    EXPECT_EQ(sampleAverage(5000, 0), 0);
    EXPECT_TRUE(phasesAgree(3000, 3300, 300));
    EXPECT_FALSE(phasesAgree(3000, 3301, 300));
    EXPECT_TRUE(phasesAgree(3300, 3000, 300));
}

TEST(AutocalArithmetic, ScaleAboutPointZeroRoundsHalfUpAndNeverGoesBelowPointZero) {
    struct Case {
        const char* name;
        MapPoints gas;
        double factor;
        MapPoints expected;
    };
    const Case cases[] = {
        {"ten percent up", RightGas, 1.1,
         {2000, 4200, 6400, 8600, 11900, 15200, 19600, 24000, 29500}},
        {"halves round up", {1000, 1001, 1003, 1005, 2000, 3000, 4000, 5000, 6000}, 0.5,
         {1000, 1001, 1002, 1003, 1500, 2000, 2500, 3000, 3500}},
        {"a fall below point 0 stops at it", RightGas, -1.0,
         {2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000}},
    };
    for (const Case& c : cases) {
        MapPoints gas = c.gas;
        scaleGasAboutOffset(gas, c.factor);
        EXPECT_EQ(gas, c.expected) << c.name;
    }
}

TEST(AutocalArithmetic, StartMapIsTiltedTowardsTheTargetOfTheLambdaSetting) {
    constexpr MapPoints gas{0, 2000, 4000, 6000, 8000, 10000, 12000, 16000, 20000};
    MapPoints lambdaOn = gas;
    ASSERT_TRUE(tiltStartMap(lambdaOn, true));
    EXPECT_EQ(lambdaOn, gas);
    MapPoints lambdaOff = gas;
    ASSERT_TRUE(tiltStartMap(lambdaOff, false));
    EXPECT_EQ(lambdaOff, (MapPoints{0, 1200, 2400, 3600, 4800, 6000, 7200, 9600, 12000}));
    MapPoints flat{};
    EXPECT_FALSE(tiltStartMap(flat, true));  // point 8 at 0: no ratio
    EXPECT_EQ(flat, MapPoints{});
}

struct AdjustCase {
    std::string name;
    CalibrationMap map;
    int pp;
    int pg;
    bool progressive;
    int shiftsBefore;
    bool ok;
    MapPoints petrol;  // expected
    MapPoints gas;     // expected
    bool rightBorder;  // expected
    int shiftsAfter;
};

TEST(AutocalArithmetic, MapAdjustmentAfterACompareMiss) {
    const CalibrationMap right = mapOf(RightPetrol, RightGas);
    const CalibrationMap top = mapOf(TopPetrol, TopGas);
    const CalibrationMap nearCorner = mapOf(
        {0, 2000, 4000, 6000, 8000, 10000, 14000, 19000, 24500}, TopGas);
    const CalibrationMap shortTop =
        mapOf({0, 1000, 2000, 3000, 4000, 5000, 7000, 9000, 10500}, TopGas);
    // Point 8 lands exactly on the top of the axis: 19999 x 1.5 + 0.5 + 2001 = 32000.
    const CalibrationMap exactTop =
        mapOf(RightPetrol, {2001, 4000, 6000, 8000, 11000, 14000, 18000, 20000, 22000});
    const CalibrationMap lowOffset =
        mapOf(RightPetrol, {400, 4000, 6000, 8000, 11000, 14000, 18000, 22000, 27000});
    const AdjustCase cases[] = {
        // Gas too lean (Pg/Pp = 1.1): scaled up by 10 % about point 0.
        {"lean, scaled", right, 3000, 3300, false, 0, true, RightPetrol,
         {2000, 4200, 6400, 8600, 11900, 15200, 19600, 24000, 29500}, true, 0},
        {"rich, scaled down", right, 3000, 2700, false, 0, true, RightPetrol,
         {2000, 3800, 5600, 7400, 10100, 12800, 16400, 20000, 24500}, true, 0},
        {"progressive on the right border scales the gas", right, 3000, 3300, true, 0, true,
         RightPetrol, {2000, 4200, 6400, 8600, 11900, 15200, 19600, 24000, 29500}, true, 0},
        // Projected point 8 past the axis: offset up by 500 µs.
        {"point 8 would leave the top: offset up", right, 3000, 3600, false, 2, true,
         RightPetrol, plus(RightGas, 500), true, 3},
        {"five shifts up already", right, 3000, 3600, false, 5, false, RightPetrol, RightGas,
         true, 5},
        {"exactly the top counts as too high", exactTop, 2000, 3000, false, 0, true, RightPetrol,
         plus(exactTop.Gas_Point, 500), true, 1},
        // Projected point 8 at 12000 µs or below: offset down by 500 µs.
        {"point 8 would fall too low: offset down", right, 3000, 1000, false, -4, true,
         RightPetrol, plus(RightGas, -500), true, -5},
        {"five shifts down already", right, 3000, 1000, false, -5, false, RightPetrol, RightGas,
         true, -5},
        {"offset would go below 0", lowOffset, 3000, 1000, false, 0, false, RightPetrol,
         lowOffset.Gas_Point, true, 0},
        // "Progressive" with point 8 on the top border moves the petrol axis by
        // m = (Pp / Pg + 2) / 3.
        {"progressive on top: petrol axis", top, 3000, 2700, true, 0, true,
         {0, 2074, 4148, 6222, 8296, 10370, 13481, 16592, 20740}, TopGas, false, 0},
        {"progressive on top past the right border: to the corner", nearCorner, 3000, 2700, true,
         0, true, {0, 2040, 4081, 6122, 8163, 10204, 14285, 19387, 25000}, TopGas, true, 0},
        {"progressive, point 8 past the top, right border: onto the top", right, 3000, 3600,
         true, 0, true, RightPetrol,
         {2000, 4400, 6800, 9200, 12800, 16400, 21200, 26000, 32000}, false, 0},
        {"progressive, point 8 past the top, top border: petrol axis", top, 3000, 3600, true, 0,
         true, {0, 1888, 3777, 5666, 7555, 9444, 12277, 15111, 18888}, TopGas, false, 0},
        {"progressive, petrol axis would end below 10000", shortTop, 3000, 3600, true, 0, false,
         shortTop.Petrol_Point, TopGas, false, 0},
        // Guarded divisions: no mean of a phase.
        {"no petrol mean", right, 0, 3300, false, 0, false, RightPetrol, RightGas, true, 0},
        {"no gas mean", right, 3000, 0, true, 0, false, RightPetrol, RightGas, true, 0},
        // A scale that would push a middle point off the axis is refused.
        {"middle point would leave the axis",
         mapOf(RightPetrol, {2000, 4000, 6000, 8000, 11000, 14000, 18000, 30000, 27000}), 3000,
         3300, false, 0, false, RightPetrol,
         {2000, 4000, 6000, 8000, 11000, 14000, 18000, 30000, 27000}, true, 0},
    };
    for (const AdjustCase& c : cases) {
        CalibrationMap map = c.map;
        StepAdjustment step;
        startStep(step, map.Gas_Point);
        step.offsetShifts = c.shiftsBefore;
        EXPECT_EQ(adjustMap(map, step, c.pp, c.pg, c.progressive), c.ok) << c.name;
        EXPECT_EQ(map.Petrol_Point, c.petrol) << c.name;
        EXPECT_EQ(map.Gas_Point, c.gas) << c.name;
        EXPECT_EQ(map.LastPointOnRightBorder, c.rightBorder) << c.name;
        EXPECT_EQ(step.offsetShifts, c.shiftsAfter) << c.name;
        EXPECT_TRUE(step.adjustFailed) << c.name;  // an adjustment was attempted
    }
}

TEST(AutocalArithmetic, AdjustmentKeepsTheBestOfTheStepAndShiftsFromIt) {
    CalibrationMap map = mapOf(RightPetrol, RightGas);
    StepAdjustment step;
    startStep(step, map.Gas_Point);
    // First miss: 300 µs, the best so far.
    ASSERT_TRUE(adjustMap(map, step, 3000, 3300, false));
    EXPECT_EQ(step.bestDiff, 300);
    EXPECT_EQ(step.bestPg, 3300);
    EXPECT_EQ(step.bestLastGas, 27000);
    EXPECT_EQ(step.workingGas, RightGas);  // the points before this adjustment
    // Second miss is worse and needs a shift: the map first goes back to the best point 8
    // (ratio 27000 / 29500, each point rounded), then up by 500 µs.
    ASSERT_TRUE(adjustMap(map, step, 3000, 3700, false));
    EXPECT_EQ(step.bestDiff, 300);
    EXPECT_EQ(map.Gas_Point, (MapPoints{2500, 4514, 6527, 8541, 11561, 14581, 18608, 22636,
                                        27669}));
    EXPECT_EQ(step.workingGas, map.Gas_Point);
    EXPECT_EQ(step.offsetShifts, 1);
}

TEST(AutocalArithmetic, OffsetMethodMovesEveryPointByTheDifference) {
    struct Case {
        const char* name;
        int pp;
        int pg;
        bool ok;
        int moved;  // expected shift of every gas point
    };
    const Case cases[] = {
        {"lean", 3000, 3300, true, 300},
        {"rich", 3000, 2800, true, -200},
        {"point 0 down to 0", 4000, 2000, true, -2000},
        {"point 0 below 0", 4001, 2000, false, 0},
        {"point 8 at the top", 3000, 8000, true, 5000},
        {"point 8 past the top", 3000, 8001, false, 0},
        {"no gas mean", 3000, 0, false, 0},
        {"no petrol mean", 0, 3000, false, 0},
    };
    for (const Case& c : cases) {
        CalibrationMap map = mapOf(RightPetrol, RightGas);
        StepAdjustment step;
        startStep(step, map.Gas_Point);
        EXPECT_EQ(adjustOffset(map, step, c.pp, c.pg), c.ok) << c.name;
        EXPECT_EQ(map.Gas_Point, plus(RightGas, c.moved)) << c.name;
        EXPECT_EQ(step.workingGas, map.Gas_Point) << c.name;  // best so far (or untouched)
    }
    // Point 8 may not fall to 11999 µs.
    CalibrationMap low =
        mapOf(RightPetrol, {2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 13000});
    StepAdjustment step;
    startStep(step, low.Gas_Point);
    EXPECT_FALSE(adjustOffset(low, step, 3001, 2000));
    EXPECT_TRUE(adjustOffset(low, step, 3000, 2000));
    EXPECT_EQ(low.Gas_Point[LastMapPoint], 12000);
}

TEST(AutocalArithmetic, OffsetMethodKeepsOnlyAnImprovementAsItsBest) {
    CalibrationMap map = mapOf(RightPetrol, RightGas);
    StepAdjustment step;
    startStep(step, map.Gas_Point);
    ASSERT_TRUE(adjustOffset(map, step, 3000, 3200));  // 200: best
    const MapPoints best = map.Gas_Point;
    ASSERT_TRUE(adjustOffset(map, step, 3000, 2500));  // 500: worse
    EXPECT_EQ(step.bestDiff, 200);
    EXPECT_EQ(step.workingGas, best);
    applyBestOffset(map, step);
    EXPECT_EQ(map.Gas_Point, best);
    EXPECT_EQ(step.bestDiff, GasTimeRange);
}

TEST(AutocalArithmetic, OffsetFromThePetrolSample) {
    struct Case {
        const char* name;
        MapPoints gas;
        int pp;
        bool ok;
        MapPoints expected;
    };
    constexpr MapPoints high{1000, 4000, 6000, 8000, 11000, 14000, 18000, 22000, 31800};
    const Case cases[] = {
        {"capped at 2000", RightGas, 4000, true, RightGas},
        {"Pp - 1000", RightGas, 2500, true, plus(RightGas, -500)},
        {"exactly 2000", RightGas, 3000, true, RightGas},
        {"point 0 would reach 0", RightGas, 1000, false, RightGas},
        {"point 8 would leave the axis", high, 4000, false, high},
        {"a small petrol time lowers the offset", high, 1200, true, plus(high, -800)},
    };
    for (const Case& c : cases) {
        MapPoints gas = c.gas;
        EXPECT_EQ(offsetFromPetrolSample(gas, c.pp), c.ok) << c.name;
        EXPECT_EQ(gas, c.expected) << c.name;
    }
}

TEST(AutocalArithmetic, ApplyBestBringsBackTheWorkingPointsScaledToTheBestPointEight) {
    struct Case {
        const char* name;
        MapPoints current;
        int bestLastGas;
        MapPoints expected;
    };
    const Case cases[] = {
        {"ratio 24000 / 30000", plus(RightGas, 3000), 24000,
         {2000, 3600, 5200, 6800, 9200, 11600, 14800, 18000, 22000}},
        // No miss measured in the step: the working points as they are, not collapsed.
        {"no best", plus(RightGas, 3000), 0, RightGas},
        // Point 8 at 0 µs: no ratio, the map stays.
        {"point 8 at 0", {0, 0, 0, 0, 0, 0, 0, 0, 0}, 24000, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CalibrationMap map = mapOf(TopPetrol, c.current);
        StepAdjustment step;
        startStep(step, RightGas);
        step.bestLastGas = c.bestLastGas;
        step.bestDiff = 100;
        step.bestScale = 0.5;
        applyBest(map, step, RightPetrol);
        EXPECT_EQ(map.Gas_Point, c.expected) << c.name;
        if (c.current[LastMapPoint] != 0) {
            EXPECT_EQ(map.Petrol_Point, RightPetrol) << c.name;
            EXPECT_TRUE(map.LastPointOnRightBorder) << c.name;
            EXPECT_EQ(step.workingGas, c.expected) << c.name;
        } else {
            EXPECT_EQ(map.Petrol_Point, TopPetrol) << c.name;
        }
        EXPECT_EQ(step.bestDiff, GasTimeRange) << c.name;
        EXPECT_EQ(step.bestScale, 1.0) << c.name;
    }
}

TEST(AutocalArithmetic, IdlingPointForBothKindsOfFirmware) {
    struct Case {
        const char* name;
        bool marker;
        MapPoints petrol;
        MapPoints gas;
        int idlePetrol;
        std::optional<IdlePoint> expected;
    };
    const Case cases[] = {
        // Marker: point 2 at the idle time on the line through points 1 and 2 (trunc(-999.5)).
        {"marker", true, RightPetrol, RightGas, 3000, IdlePoint{2, 3000, 5001}},
        {"marker, points 1 and 2 at one petrol time", true,
         {0, 2000, 2000, 6000, 9000, 12000, 16000, 20000, 25000}, RightGas, 3000, std::nullopt},
        {"marker, no idle time", true, RightPetrol, RightGas, 0, std::nullopt},
        {"between points 1 and 2", false, RightPetrol, RightGas, 3000, IdlePoint{1, 3000, 5000}},
        {"below point 1 becomes point 1", false, RightPetrol, RightGas, 1500,
         IdlePoint{1, 1500, 3500}},
        // At or past point 5 the point stops 50 µs below it.
        {"past point 5", false, RightPetrol, RightGas, 12000, IdlePoint{4, 11950, 13950}},
        {"equal petrol times take slope 1", false,
         {0, 2000, 4000, 6000, 9000, 9000, 16000, 20000, 25000}, RightGas, 10000,
         IdlePoint{4, 8950, 10951}},
        // The line falls below point 0's gas time: the neighbours' range holds it.
        {"kept between the neighbours", false, RightPetrol,
         {2000, 1000, 6000, 8000, 11000, 14000, 18000, 22000, 27000}, 1500,
         IdlePoint{1, 1500, 2000}},
        {"no idle time", false, RightPetrol, RightGas, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationMap map = mapOf(c.petrol, c.gas);
        map.IdleMarkerFirmware = c.marker;
        const std::optional<IdlePoint> point = idlingPoint(map, c.idlePetrol);
        EXPECT_EQ(point, c.expected);
        if (!point) {
            continue;
        }
        setIdlingPoint(map, *point);
        EXPECT_EQ(map.IdlePointIndex, point->index);
        // A marker map keeps its points; otherwise the point takes the computed times.
        const auto k = static_cast<std::size_t>(point->index);
        EXPECT_EQ(map.Petrol_Point[k], c.marker ? c.petrol[k] : point->petrol);
        EXPECT_EQ(map.Gas_Point[k], c.marker ? c.gas[k] : point->gas);
    }
}

TEST(AutocalArithmetic, JetAdviceByTheInjectorsIdleWindow) {
    struct Case {
        const char* injector;
        int idleGas;
        const char* key;
    };
    const Case cases[] = {
        {"VALTEK 3 Om", 5600, "ACB_Prompt_Recommend_Max"},
        {"VALTEK 3 Om", 5500, ""},
        {"VALTEK 3 Om", 4500, ""},
        {"VALTEK 3 Om", 4499, "ACB_Prompt_Recommend_Min"},
        {"KEIHIN", 4600, "ACB_Prompt_Recommend_Max"},
        {"LOVATO J", 4900, "ACB_Prompt_Recommend_Min"},
        // "ANOTHER" and a type the catalogue lacks take 4000..5500 µs.
        {"ANOTHER", 3999, "ACB_Prompt_Recommend_Min"},
        {"NO SUCH INJECTOR", 5501, "ACB_Prompt_Recommend_Max"},
        {"NO SUCH INJECTOR", 4000, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jetAdviceKey(jetAdvice(c.idleGas, injectorWindow(c.injector))), c.key)
            << c.injector << " at " << c.idleGas << " us";
    }
    // A failed run: the gas phase still asking for more petrol means too little gas.
    EXPECT_EQ(failedRunAdvice(3000, 3400), JetAdvice::Larger);
    EXPECT_EQ(failedRunAdvice(3400, 3000), JetAdvice::Smaller);
}

TEST(AutocalArithmetic, IdleRegionReshapeAboutTheIdlePetrolTime) {
    // Idle at 3000 µs: points 1 and 2 at 2100 and 3900 (±30 %), point 3 900 µs above point 2,
    // point 4 half-way to point 5, each re-interpolated between its neighbours.
    struct Case {
        const char* name;
        bool evenSpread;
        MapPoints petrol;
        MapPoints gas;
    };
    const Case cases[] = {
        // Point 2 grows by 10 %, point 1 shrinks by 10 % before points 3 and 4 are placed.
        {"marker firmware", false,
         {0, 2100, 3900, 4800, 8400, 12000, 16000, 20000, 25000},
         {2000, 3690, 6490, 7285, 10642, 14000, 18000, 22000, 27000}},
        // Points 3..7 spread by (25000 - 3900) / 6 on the line from point 0 to point 8.
        {"even spread", true,
         {0, 2100, 3900, 7416, 10932, 14448, 17964, 21480, 25000},
         {2000, 4100, 5900, 9416, 12932, 16448, 19964, 23480, 27000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationMap map = mapOf(RightPetrol, RightGas);
        ASSERT_TRUE(reshapeIdleRegion(map, 3000, c.evenSpread));
        EXPECT_EQ(map.Petrol_Point, c.petrol);
        EXPECT_EQ(map.Gas_Point, c.gas);
    }
}

TEST(AutocalArithmetic, IdleRegionReshapePushesCrowdedPointsUp) {
    // Idle at 5000 µs: point 2 goes to 6500, so the points above are first pushed 2000 µs apart
    // (points 3, 4, 5 to 8500, 10500, 12500); point 3 then takes 6500 + 1500 and point 4 the
    // middle of points 3 and 5.
    CalibrationMap map = mapOf(RightPetrol, RightGas);
    ASSERT_TRUE(reshapeIdleRegion(map, 5000, false));
    EXPECT_EQ(map.Petrol_Point[1], 3500);
    EXPECT_EQ(map.Petrol_Point[2], 6500);
    EXPECT_EQ(map.Petrol_Point[3], 8000);
    EXPECT_EQ(map.Petrol_Point[4], 10250);
    EXPECT_EQ(map.Petrol_Point[5], 12500);
    EXPECT_TRUE(mapShapeFault(map.Petrol_Point, map.Gas_Point).empty());
}

TEST(AutocalArithmetic, IdleRegionReshapeThatWouldBreakTheRisingOrderLeavesTheMap) {
    // 1.3 x 18000 µs lies beyond point 7: without the even spread point 3 would fall below
    // point 2. From 1.3 x 20000 µs point 2 leaves the petrol axis either way; an idle time of 0
    // puts point 1 onto point 0.
    const std::pair<int, bool> cases[] = {
        {18000, false}, {20000, false}, {20000, true}, {25000, true}, {0, false}, {0, true},
        {-500, true},
    };
    for (const auto& [idle, even] : cases) {
        SCOPED_TRACE(testing::Message() << idle << (even ? " even" : ""));
        CalibrationMap map = mapOf(RightPetrol, RightGas);
        EXPECT_FALSE(reshapeIdleRegion(map, idle, even));
        EXPECT_EQ(map.Petrol_Point, RightPetrol);
        EXPECT_EQ(map.Gas_Point, RightGas);
    }
}

TEST(AutocalArithmetic, IdleReshapeFirmwareRanges) {
    const std::pair<int, bool> cases[] = {
        {162, false}, {163, true},  {199, true},  {200, false}, {363, true},  {399, true},
        {400, false}, {563, false}, {564, true},  {599, true},  {663, false}, {664, true},
        {799, true},  {800, false}, {863, false}, {864, true},  {899, true},  {900, false},
    };
    for (const auto& [version, expected] : cases) {
        EXPECT_EQ(idleReshapeFirmware(version), expected) << version;
    }
}

TEST(AutocalArithmetic, SupportResultsAreTheAveragesOfTheSample) {
    Configuration_Class config;
    config.Supp_Power = 1234;
    SupportSums sums{.diffPress = 31 * 104 + 30, .collPress = 31 * 35, .tempGas = 31 * 354,
                     .supply = 31 * 1380, .samples = SupportSampleCount};
    ASSERT_TRUE(applySupportResults(config, sums, false));
    EXPECT_EQ(config.Supp_DiffPress, 104);
    EXPECT_EQ(config.Supp_CollPress, 35);
    EXPECT_EQ(config.Supp_TempGas, 35);  // 35.4 °C
    EXPECT_EQ(config.Supp_Power, 1234);  // no power input: the lambda support stays
    sums.tempGas = 31 * 355;
    ASSERT_TRUE(applySupportResults(config, sums, true));
    EXPECT_EQ(config.Supp_TempGas, 36);  // 35.5 °C rounds up
    EXPECT_EQ(config.Supp_Power, 1380);

    Configuration_Class untouched;
    const Configuration_Class before = untouched;
    EXPECT_FALSE(applySupportResults(untouched, SupportSums{}, true));
    EXPECT_EQ(untouched.Supp_DiffPress, before.Supp_DiffPress);
    EXPECT_EQ(untouched.Supp_Power, before.Supp_Power);
}

}  // namespace
}  // namespace kx
