#include <gtest/gtest.h>

#include "calibration/map_control.h"

namespace kx {
namespace {

// The default map with the 2.0 ms offset and LPG on.
CalibrationMap defaultMap() {
    CalibrationMap map;
    map.Petrol_Point = DefaultPetrolPoints;
    map.Gas_Point = {2000, 3840, 5680, 7520, 10280, 13040, 16720, 20400, 25000};
    map.Gas_Point_Backup = map.Gas_Point;
    return map;
}

struct Pair {
    int band;  // index into the tables
    int gas;   // 10 µs units
    int petrol;
};

MapPointTables tablesWith(std::initializer_list<Pair> pairs) {
    MapPointTables t;
    t.gas.assign(32, 0);
    t.petrol.assign(32, 0);
    for (const Pair& p : pairs) {
        t.gas[static_cast<std::size_t>(p.band)] = p.gas;
        t.petrol[static_cast<std::size_t>(p.band)] = p.petrol;
    }
    return t;
}

TEST(MapControl, TheWarningsSayWhyNoCorrectionIsOffered) {
    struct Case {
        const char* name;
        MapPointTables points;
        const char* warning;
    };
    MapPointTables oneSided = tablesWith({});
    oneSided.gas[3] = 700;
    oneSided.petrol[4] = 800;
    const Case cases[] = {
        {"no points at all", tablesWith({}), "Error_MAP_Ctrl_No_Pair"},
        {"gas and petrol in different bands", oneSided, "Error_MAP_Ctrl_No_Pair"},
        {"a pair 1000 µs apart is no difference", tablesWith({{5, 1400, 1300}}),
         "Error_MAP_Ctrl_No_Calc"},
        // 5000 µs on petrol lies between 4000 and 6000; the gas side, 6500, is taken back to
        // 6000, and 1 ms then is no need.
        {"clamped to the segment's end before the test", tablesWith({{5, 650, 500}}),
         "Error_MAP_Ctrl_No_Pair"},
        {"a petrol side at point 0 lies in no segment", tablesWith({{5, 150, 0}}),
         "Error_MAP_Ctrl_No_Pair"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MapControlResult r = proposeMapCorrection(defaultMap(), c.points, 32);
        EXPECT_EQ(r.warningKey, c.warning);
        EXPECT_FALSE(r.proposed());
    }
}

TEST(MapControl, APairMovesTheTwoPointsAroundItAndTheRestFollowsOneSlope) {
    // 13 ms on petrol, 14.5 ms on gas: the segment 12..16 ms is 1.5 ms too lean.
    const MapControlResult r =
        proposeMapCorrection(defaultMap(), tablesWith({{8, 1450, 1300}}), 32);
    ASSERT_TRUE(r.proposed()) << r.warningKey;
    EXPECT_EQ(r.proposal,
              (MapPoints{2000, 3840, 5680, 7520, 10280, 14540, 18220, 21971, 26660}));

    // 1010 µs apart is a difference; two bands on one point are averaged.
    const MapControlResult averaged = proposeMapCorrection(
        defaultMap(), tablesWith({{8, 1401, 1300}, {9, 1601, 1500}}), 32);
    ASSERT_TRUE(averaged.proposed());
    // Point 5 gets the 1010 of the first band, point 6 the mean of both.
    EXPECT_EQ(averaged.proposal[5], 13040 + 1010);
    EXPECT_EQ(averaged.proposal[6], 16720 + 1010);
}

TEST(MapControl, TheIdlingPointAndThoseBelowItAreKept) {
    CalibrationMap map = defaultMap();
    map.IdlingChecked = true;
    map.IdlePointIndex = 2;
    // A pair in the segment 2..4 ms would move points 1 and 2.
    const MapControlResult r = proposeMapCorrection(map, tablesWith({{4, 390, 250}}), 32);
    ASSERT_TRUE(r.proposed()) << r.warningKey;
    for (int k = 0; k <= 2; ++k) {
        EXPECT_EQ(r.proposal[static_cast<std::size_t>(k)], map.Gas_Point[static_cast<std::size_t>(k)])
            << "point " << k;
    }
}

TEST(MapControl, NoProposedPointLeavesTheInjectorsRangeOrFallsBelowPointZero) {
    CalibrationMap steep = defaultMap();
    steep.Gas_Point[7] = 29000;
    steep.Gas_Point[8] = 30000;
    struct Case {
        const char* name;
        CalibrationMap map;
        int injectRange;
        MapPointTables points;
        int point;
        int expected;
    };
    const Case cases[] = {
        // Far too lean at 20..25 ms: points 7 and 8 would pass 20 ms.
        {"capped by the injectors' range", defaultMap(), 20, tablesWith({{20, 2400, 2100}}), 8,
         20000},
        // 32 ms of range: no point but the last may reach the top of the axis.
        {"capped below the top of the axis", steep, 32,
         tablesWith({{20, 2490, 2010}, {21, 3264, 2010}}), 7, GasTimeRange - 1},
        // Far too rich at 2..4 ms: point 1 would drop below point 0.
        {"floored at point 0", defaultMap(), 32, tablesWith({{3, 205, 395}}), 1, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CalibrationMap& map = c.map;
        const MapControlResult r = proposeMapCorrection(map, c.points, c.injectRange);
        ASSERT_TRUE(r.proposed()) << r.warningKey;
        EXPECT_EQ(r.proposal[static_cast<std::size_t>(c.point)], c.expected);
        for (int k = 0; k < MapPointCount; ++k) {
            const int g = r.proposal[static_cast<std::size_t>(k)];
            EXPECT_LE(g, c.injectRange * 1000) << "point " << k;
            EXPECT_GE(g, map.Gas_Point[0]) << "point " << k;
        }
        // The proposal is a map the controller can take.
        EXPECT_EQ(mapShapeFault(map.Petrol_Point, r.proposal), "");
    }
}

TEST(MapControl, PairsDemandingCorrectionLeaveOutBandOneAndSmallDifferences) {
    const CalibrationMap map = defaultMap();
    // Point 2 is at 4 ms: a gas side at or below it never counts.
    const MapPointTables points =
        tablesWith({{0, 900, 500}, {1, 900, 500}, {2, 900, 800}, {3, 900, 799}, {4, 400, 200}});
    EXPECT_EQ(pairsDemandingCorrection(map, points), 2);  // bands 2 and 4 of the table
    EXPECT_TRUE(pairDemandsCorrection(map, 900, 799));
    EXPECT_FALSE(pairDemandsCorrection(map, 900, 800));
    EXPECT_FALSE(pairDemandsCorrection(map, 400, 200));
}

TEST(MapControl, PairsAreCollectedByTheFirmwareThatSaysSo) {
    for (const int fw : {155, 199, 248, 399, 407, 428, 507, 528, 607, 628, 799, 828, 899}) {
        EXPECT_TRUE(mapPairFirmware(fw)) << fw;
    }
    for (const int fw : {0, 154, 200, 247, 400, 406, 410, 427, 500, 900}) {
        EXPECT_FALSE(mapPairFirmware(fw)) << fw;
    }
}

}  // namespace
}  // namespace kx
