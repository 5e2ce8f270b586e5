// The arithmetic of the Innovational run: its level tables, the settling of the offset search,
// the map built from the two settled levels and the frame of the direct-injection control.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "innovational/innovational_math.h"

namespace kx {
namespace {

constexpr InjectionWindow PlainWindow{4000, 5500};

CalibrationMap defaultPetrolMap() {
    CalibrationMap m;
    m.Petrol_Point = DefaultPetrolPoints;
    m.Gas_Point = {1500, 3340, 5180, 7020, 9780, 12540, 16220, 19900, 24500};
    return m;
}

TEST(InnovationalLevels, TablesAreFoundByTheirTextAndSearchTheirOwnLevels) {
    const auto& tables = levelTables();
    ASSERT_EQ(tables.size(), 3u);
    EXPECT_EQ(levelTableIndexOf("3 - 30 50 99"), std::optional<int>(DefaultLevelTable));
    EXPECT_EQ(levelTableIndexOf("  2 - 50 99 "), std::optional<int>(2));
    EXPECT_EQ(levelTableIndexOf("6 - 20 35 50 65 80 99"), std::optional<int>(0));
    EXPECT_EQ(levelTableIndexOf("4 - 20 50 80 99"), std::nullopt);
    EXPECT_EQ(levelTableIndexOf(""), std::nullopt);

    // The six-level table's fourth level is 75 whatever its text says.
    EXPECT_EQ(tables[0].levelAt(4), 75);
    for (const LevelTable& t : tables) {
        SCOPED_TRACE(std::string(t.text));
        ASSERT_EQ(t.levels.size(), t.steps.size());
        EXPECT_EQ(t.referenceLevel(), 50);
        EXPECT_EQ(t.lastLevel(), 99);
        EXPECT_EQ(t.lastIndex, static_cast<int>(t.levels.size()));
    }
    const LevelTable& three = tables[DefaultLevelTable];
    EXPECT_EQ(three.levels, (std::vector<int>{30, 50, 99}));
    EXPECT_EQ(three.steps, (std::vector<int>{100, 50, 50}));
}

TEST(InnovationalDecisions, ReversalsAreCountedFromTheOldestAndCappedAtThree) {
    struct Case {
        const char* name;
        std::vector<int> decisions;
        int reversals;
    };
    const Case cases[] = {
        {"none yet", {}, 0},
        {"one direction", {1, 1, 1}, 0},
        {"one turn", {1, 1, -1}, 1},
        {"settled", {1, 1, -1, 1, -1}, 3},
        {"more turns count three", {-1, 1, -1, 1, -1, 1, -1}, 3},
        // Nine decisions: the first drops out, leaving eight of one direction.
        {"the oldest drops out", {1, -1, -1, -1, -1, -1, -1, -1, -1}, 0},
        {"two turns after a long run", {1, 1, 1, 1, 1, -1, -1, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecisionHistory h;
        for (int d : c.decisions) {
            h.add(d);
        }
        EXPECT_LE(h.size(), DecisionHistory::Capacity);
        EXPECT_EQ(h.reversals(), c.reversals);
        EXPECT_EQ(h.last(), c.decisions.empty() ? 0 : c.decisions.back());
    }
}

TEST(InnovationalDecisions, MoreGasWhileTheCarAsksForMorePetrolThanOnPetrol) {
    EXPECT_EQ(decide(2700, 2701), 1);
    EXPECT_EQ(decide(2700, 2700), -1);
    EXPECT_EQ(decide(2700, 2500), -1);
}

TEST(InnovationalDecisions, TheGaugeCoversALevelInThirds) {
    EXPECT_EQ(levelGauge(0, 30, 0), 0);
    EXPECT_EQ(levelGauge(0, 30, 1), 10);
    EXPECT_EQ(levelGauge(30, 50, 2), 43);
    EXPECT_EQ(levelGauge(50, 99, 3), 99);
    EXPECT_EQ(levelGauge(50, 99, 7), 99);
}

TEST(InnovationalMap, BuildsTheLineOrRefusesAMapThatCannotBeSent) {
    struct Case {
        const char* name;
        InnovationalMeasurements m;
        // Empty: no map may be built; `fault` then holds this part of the reason.
        std::optional<MapPoints> petrol;
        std::optional<MapPoints> gas;
        const char* fault;
        int n;
        bool rightBorder;
    };
    const Case cases[] = {
        // Reference 3000, top 3600, Ps 2500: N = 2400, F = 0.48, gas at Ps 3600.
        {"the worked example", {2400, 2600, 3000, 3600},
         MapPoints{0, 1750, 3250, 6875, 10500, 14125, 17750, 21375, 25000},
         MapPoints{2400, 3240, 3960, 5700, 7440, 9180, 10920, 12660, 14400}, "", 2400, true},
        // The line leaves the top of the gas axis: point 8 moves in along it.
        {"point 8 on the top border", {2500, 2500, 3000, 5000},
         MapPoints{0, 1750, 3250, 5937, 8624, 11311, 13998, 16685, 19375},
         MapPoints{1000, 3800, 6200, 10499, 14798, 19097, 23396, 27696, 32000}, "", 1000, false},
        // A negative point 0 becomes 0; the rest of the line stays.
        {"point 0 below 0 is raised to 0", {10000, 10000, 1000, 2200},
         MapPoints{0, 7000, 13000, 15000, 17000, 19000, 21000, 23000, 25000},
         MapPoints{0, 1480, 2920, 3400, 3880, 4360, 4840, 5320, 5800}, "", -200, true},
        {"flat petrol support", {2700, 2700, 2700, 2700}, std::nullopt, std::nullopt, "flat", 2700,
         true},
        {"Ps 0", {0, 0, 3000, 3600}, std::nullopt, std::nullopt, "not above 0", 2400, true},
        {"Ps below 0", {-300, -100, 3000, 3600}, std::nullopt, std::nullopt, "not above 0", 2400,
         true},
        {"decreasing", {2500, 2500, 3000, 2900}, std::nullopt, std::nullopt, "falls", 3100, true},
        {"negative gas", {2500, 2500, -2000, 1000}, std::nullopt, std::nullopt, "below 0", -5000,
         true},
        {"over the top without a rise", {2500, 2500, 33000, 33000}, std::nullopt, std::nullopt,
         "does not rise", 33000, true},
        {"idle region beyond point 8", {20000, 20000, 3000, 3600}, std::nullopt, std::nullopt,
         "does not rise", 2400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CalibrationMap current = defaultPetrolMap();
        const InnovationalMap r = buildInnovationalMap(c.m, current, PlainWindow);
        EXPECT_EQ(r.n, c.n);
        if (!c.petrol) {
            EXPECT_FALSE(r.map.has_value());
            EXPECT_NE(r.fault.find(c.fault), std::string::npos) << r.fault;
            continue;
        }
        ASSERT_TRUE(r.map.has_value()) << r.fault;
        EXPECT_EQ(r.map->Petrol_Point, *c.petrol);
        EXPECT_EQ(r.map->Gas_Point, *c.gas);
        EXPECT_EQ(r.map->LastPointOnRightBorder, c.rightBorder);
        EXPECT_EQ(r.map->IdlePointIndex, 2);
        EXPECT_TRUE(mapShapeFault(r.map->Petrol_Point, r.map->Gas_Point).empty());
    }
}

TEST(InnovationalMap, TheWorkedExampleGivesItsFactorAndJetAdvice) {
    const InnovationalMap r =
        buildInnovationalMap({2400, 2600, 3000, 3600}, defaultPetrolMap(), PlainWindow);
    EXPECT_EQ(r.ps, 2500);
    EXPECT_DOUBLE_EQ(r.f, 0.48);
    EXPECT_EQ(r.idleGas, 3600);
    // 3600 µs at idle is below the injector's 4000..5500: a smaller jet.
    EXPECT_EQ(r.advice, JetAdvice::Smaller);
    EXPECT_EQ(buildInnovationalMap({2400, 2600, 3000, 7000}, defaultPetrolMap(), PlainWindow).advice,
              JetAdvice::Larger);
    EXPECT_EQ(buildInnovationalMap({2400, 2600, 3000, 4200}, defaultPetrolMap(), PlainWindow).advice,
              JetAdvice::None);
    // Without a positive Ps the slope is the placeholder the labels show.
    EXPECT_DOUBLE_EQ(buildInnovationalMap({0, 0, 3000, 3600}, defaultPetrolMap(), PlainWindow).f,
                     0.001);
}

TEST(InnovationalFrame, DirectControlPayloadCarriesWordsHighByteFirst) {
    EXPECT_EQ(directControlPayload(DirectControlActive | DirectControlInnovational, 50, 0x1234,
                                   2700, 2000),
              (std::array<std::uint8_t, 8>{3, 50, 0x12, 0x34, 0x0A, 0x8C, 0x07, 0xD0}));
    // Out-of-range values are held at the ends of the field, not wrapped.
    EXPECT_EQ(directControlPayload(0, 99, -5, 70000, -100),
              (std::array<std::uint8_t, 8>{0, 99, 0, 0, 0xFF, 0xFF, 0, 0}));
}

}  // namespace
}  // namespace kx
