/*
 * Tests the catalogues behind the configuration pages for injectors, level sensors and MAP
 * sensors. applyPageChoice takes a record, a field key, a chosen name and a firmware number. It
 * copies the catalogued settings of that name into the Configuration_Class record and returns a
 * change holding a list of codes and a repeatAutocalibration flag. A name the catalogue lacks
 * leaves the record as it was. The firmware number changes the PWM tick scale and which level
 * sensors are offered, and most cases are parameterised suites named through the caseName helpers.
 */
#include "config/catalogues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "config/limits.h"
#include "support/case_names.h"

namespace kx {
namespace {

// --- Injectors
// ------------------------------------------------------------------------------------

struct TimingCase {
    const char* type;
    int firmware;
    // The four timing fields are what the record must hold after the choice; frequency and
    // dutyPercent are what the pwm helpers derive from them.
    int start;
    int startAux;
    int duty;
    int period;
    const char* frequency;
    int dutyPercent;
};

class InjectorTimingTest : public testing::TestWithParam<TimingCase> {};

TEST_P(InjectorTimingTest, ChoosingATypePutsItsTimingIntoTheRecord) {
    const auto& p = GetParam();
    Configuration_Class c;
    // Set away from 10 so the test sees a type choice reset the accelerator.
    c.Inject_Accelerator = 55;
    const auto change = applyPageChoice(c, "Inject_Type", p.type, p.firmware);
    EXPECT_EQ(c.Inject_Type, p.type);
    EXPECT_EQ(c.Inject_Start, p.start);
    EXPECT_EQ(c.Inject_Start_Aux, p.startAux);
    EXPECT_EQ(c.Inject_Duty, p.duty);
    EXPECT_EQ(c.Inject_Period, p.period);
    EXPECT_EQ(c.Inject_Accelerator, 10);
    EXPECT_EQ(pwmFrequencyText(c.Inject_Period, p.firmware), p.frequency);
    EXPECT_EQ(pwmDutyPercent(c.Inject_Duty, c.Inject_Period, p.firmware), p.dutyPercent);
    // Every injector choice in these rows reports the single code 70.
    EXPECT_EQ(change.codes, std::vector<int>{70});
    EXPECT_FALSE(injectorTimingView(c, p.firmware).timingEditable);
}

// The rows fit a period tick of 1/16 MHz from firmware 400 and of 1/2 MHz below, since 16 000 000
// / 528 and 2 000 000 / 66 both give 30.30 kHz. Below 400 a duty tick is a quarter of a period
// tick, so 160 / 528 and 80 / (66 × 4) both round to 30 %.
INSTANTIATE_TEST_SUITE_P(
    Cases, InjectorTimingTest,
    testing::Values(
        // From firmware 400 duty × 2 and period × 8 keep 30.30 kHz and 30 %.
        TimingCase{"KEIHIN", 450, 2500, 3500, 160, 528, "30.30", 30},
        TimingCase{"KEIHIN", 350, 2500, 3500, 80, 66, "30.30", 30},
        TimingCase{"VALTEK 1 Om", 450, 2000, 4000, 240, 800, "20.00", 30},
        TimingCase{"BARRACUDA", 170, 2500, 3000, 120, 100, "20.00", 30},
        // Types without timing leave all four at 0; the controller uses its own.
        TimingCase{"ZAVOLI", 450, 0, 0, 0, 0, "0", 0},
        TimingCase{"VALTEK 3 Om", 350, 0, 0, 0, 0, "0", 0}),
    test::caseNames([](const TimingCase& c) {
        return test::caseName(c.type, "firmware", c.firmware);
    }));

// ANOTHER gives editable defaults of 50 % at the same frequency on both scales, 560 / 1120 and 280
// / (140 × 4), and choosing it turns Inject_Auto off.
TEST(InjectorType, AnotherIsEditableWithItsDefaultsAndNoWinterSummer) {
    for (const int fw : {350, 450}) {
        Configuration_Class c;
        c.Inject_Type = "KEIHIN";
        c.Inject_Auto = true;
        applyPageChoice(c, "Inject_Type", "ANOTHER", fw);
        EXPECT_EQ(c.Inject_Start, 5000);
        EXPECT_EQ(c.Inject_Start_Aux, 5000);
        EXPECT_EQ(c.Inject_Duty, fw >= 400 ? 560 : 280);
        EXPECT_EQ(c.Inject_Period, fw >= 400 ? 1120 : 140);
        EXPECT_FALSE(c.Inject_Auto);
        const auto view = injectorTimingView(c, fw);
        EXPECT_TRUE(view.timingEditable);
        EXPECT_FALSE(view.winterSummerAllowed);
        EXPECT_EQ(view.frequencyStep, fw >= 400 ? 10 : 1);
        // Shown again, the user's own values stay.
        c.Inject_Start = 4200;
        // prepareRecordForPages does not put catalogue timing back over an editable type's values.
        prepareRecordForPages(c, fw);
        EXPECT_EQ(c.Inject_Start, 4200);
    }
}

struct ChoiceCase {
    const char* current;
    const char* chosen;
    const char* stored;
    bool repeat;
};

class InjectorChoiceTest : public testing::TestWithParam<ChoiceCase> {};

// Autocalibration is asked again only when a different catalogued type replaces a set one. A
// choice made from an empty type, the same type, a name differing only in case, or Error (what
// injectorName gives out of range) does not ask, and the last two are not taken.
TEST_P(InjectorChoiceTest, OnlyCataloguedNamesAreTaken) {
    const auto& p = GetParam();
    Configuration_Class c;
    c.Inject_Type = p.current;
    const auto change = applyPageChoice(c, "Inject_Type", p.chosen, 450);
    EXPECT_EQ(c.Inject_Type, p.stored);
    EXPECT_EQ(change.repeatAutocalibration, p.repeat);
}

INSTANTIATE_TEST_SUITE_P(Cases, InjectorChoiceTest,
                         testing::Values(ChoiceCase{"KEIHIN", "CGS", "CGS", true},
                                         ChoiceCase{"KEIHIN", "KEIHIN", "KEIHIN", false},
                                         ChoiceCase{"", "CGS", "CGS", false},
                                         ChoiceCase{"KEIHIN", "keihin", "KEIHIN", false},
                                         ChoiceCase{"KEIHIN", "Error", "KEIHIN", false}),
                         test::caseNames([](const ChoiceCase& c) {
                             return test::caseName(c.current, "to", c.chosen);
                         }));

TEST(InjectorCatalogue, PositionsAndNames) {
    // Positions run 1 to 24 in the order of injectorTypeList. injectorPosition matches
    // case-sensitively and gives 0 for any name it lacks, and injectorName gives Error outside 1
    // to 24.
    EXPECT_EQ(injectorCatalogue().size(), 24u);
    // The catalogue and the transmitted list agree position by position.
    for (int pos = 1; pos <= 24; ++pos) {
        EXPECT_EQ(injectorName(pos), injectorTypeList()[static_cast<std::size_t>(pos - 1)]);
        EXPECT_EQ(injectorPosition(injectorName(pos)), pos);
    }
    EXPECT_EQ(injectorPosition("KEIHIN"), 9);
    EXPECT_EQ(injectorPosition("keihin"), 0);
    EXPECT_EQ(injectorPosition("Old type"), 0);
    EXPECT_EQ(injectorName(0), "Error");
    EXPECT_EQ(injectorName(25), "Error");
}

struct WindowCase {
    const char* name;
    int low;
    int high;
    int offset;
};

class InjectorWindowTest : public testing::TestWithParam<WindowCase> {};

// An uncatalogued name gets the same window, 4000 to 5500, and map offset, 20 tenths of a
// millisecond, as ANOTHER.
TEST_P(InjectorWindowTest, RecommendedTimesAndMapOffset) {
    const auto& p = GetParam();
    EXPECT_EQ(injectorWindow(p.name).low, p.low);
    EXPECT_EQ(injectorWindow(p.name).high, p.high);
    EXPECT_EQ(injectorMapOffsetTenthsMs(p.name), p.offset);
}

INSTANTIATE_TEST_SUITE_P(Cases, InjectorWindowTest,
                         testing::Values(WindowCase{"VALTEK 3 Om", 4500, 5500, 20},
                                         WindowCase{"KEIHIN", 3000, 4500, 10},
                                         WindowCase{"RAIL IG3 2.8 Om", 4000, 5000, 15},
                                         WindowCase{"LOVATO K", 4000, 6000, 10},
                                         WindowCase{"ANOTHER", 4000, 5500, 20},
                                         WindowCase{"Not catalogued", 4000, 5500, 20}),
                         test::CaseNameField{});

struct DutyCase {
    int percent;
    int period;
    int firmware;
    int ticks;
};

class PwmDutyTest : public testing::TestWithParam<DutyCase> {};

// Ticks are the percent of the period, times four below firmware 400: 50 % of 140 is 70, × 4 =
// 280. From 400, 25 % of 528 is 132 with no factor, and pwmDutyPercent must invert each row
// exactly.
TEST_P(PwmDutyTest, TicksAndBack) {
    const auto& p = GetParam();
    EXPECT_EQ(pwmDutyTicks(p.percent, p.period, p.firmware), p.ticks);
    EXPECT_EQ(pwmDutyPercent(p.ticks, p.period, p.firmware), p.percent);
}

INSTANTIATE_TEST_SUITE_P(Cases, PwmDutyTest,
                         testing::Values(DutyCase{50, 140, 350, 280},  // × 4 after the division
                                         DutyCase{20, 100, 350, 80}, DutyCase{50, 1120, 450, 560},
                                         DutyCase{25, 528, 450, 132}, DutyCase{100, 140, 350, 560}),
                         test::caseNames([](const DutyCase& c) {
                             return test::caseName(c.percent, "percent_of", c.period, "firmware",
                                                   c.firmware);
                         }));

// --- Level sensors -------------------------------------------------------------------------------

struct LevelCase {
    const char* name;
    bool invert;
    bool lowResistance;
    std::array<int, 5> levels;
};

class LevelSensorTest : public testing::TestWithParam<LevelCase> {};

// Level_90 holds the low-resistance flag, Level1 to Level5 take the five thresholds, and each
// choice reports code 83.
TEST_P(LevelSensorTest, ChoiceCopiesFlagsAndThresholds) {
    const auto& p = GetParam();
    Configuration_Class c;
    const auto change = applyPageChoice(c, "Level_Type", p.name, 450);
    EXPECT_EQ(c.Level_Type, p.name);
    EXPECT_EQ(c.Level_Invert, p.invert);
    EXPECT_EQ(c.Level_90, p.lowResistance);
    EXPECT_EQ((std::array<int, 5>{c.Level1, c.Level2, c.Level3, c.Level4, c.Level5}), p.levels);
    EXPECT_EQ(change.codes, std::vector<int>{83});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelSensorTest,
    testing::Values(LevelCase{"AEB 1050", true, false, {806, 512, 306, 213, 47}},
                    LevelCase{"HANA", true, true, {295, 238, 183, 148, 42}},
                    LevelCase{"0 - 90 Om", false, true, {55, 104, 147, 184, 248}},
                    LevelCase{"AEB 806 PS SL", true, false, {1000, 986, 976, 920, 900}},
                    LevelCase{"RESERVE", false, false, {100, 100, 100, 100, 100}}),
    test::CaseNameField{});

// SOFTWARE zeroes Level_Etalon and brings its own thresholds, with Level1 at 850.
TEST(LevelSensor, SoftwareSensorClearsTheReference) {
    Configuration_Class c;
    applyPageChoice(c, "Level_Type", "SOFTWARE", 450);
    EXPECT_EQ(c.Level_Etalon, 0);
    // An unknown name keeps the current type and its thresholds.
    applyPageChoice(c, "Level_Type", "Other", 450);
    EXPECT_EQ(c.Level_Type, "SOFTWARE");
    EXPECT_EQ(c.Level1, 850);
}

struct OfferCase {
    int firmware;
    bool software;
};

class LevelOfferTest : public testing::TestWithParam<OfferCase> {};

// The offer list has seven entries, plus SOFTWARE where the firmware supports it; the rows sit on
// both sides of 239/240, 406/407 and 809/810.
TEST_P(LevelOfferTest, SoftwareSensorOnlyWhereTheFirmwareKnowsIt) {
    const auto names = offeredLevelSensors(GetParam().firmware);
    const bool offered = std::find(names.begin(), names.end(), "SOFTWARE") != names.end();
    EXPECT_EQ(offered, GetParam().software);
    EXPECT_EQ(names.size(), GetParam().software ? 8u : 7u);
    // Positions do not depend on what is offered.
    EXPECT_EQ(levelSensorPosition("AEB 806"), 6);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LevelOfferTest,
    testing::Values(OfferCase{0, false}, OfferCase{155, true}, OfferCase{239, false},
                    OfferCase{240, true}, OfferCase{406, false}, OfferCase{407, true},
                    OfferCase{600, false}, OfferCase{809, false}, OfferCase{810, true},
                    OfferCase{900, false}),
    test::caseNames([](const OfferCase& c) { return test::caseName("firmware", c.firmware); }));

// --- MAP sensors ---------------------------------------------------------------------------------

struct MapCase {
    int scale;
    const char* shown;
    const char* variant;
};

class MapSensorShownTest : public testing::TestWithParam<MapCase> {};

// Only scale 1316 names the Map10 design variant. 1346 is also shown with Tgas, the other scales
// from 1285 to 1345 in these rows show MAP 4 Bar, and 1284, 1347 and above show ANOTHER.
TEST_P(MapSensorShownTest, ListFollowsTheScale) {
    EXPECT_EQ(mapSensorShown(GetParam().scale), GetParam().shown);
    EXPECT_EQ(mapDesignVariant(GetParam().scale), GetParam().variant);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MapSensorShownTest,
    testing::Values(MapCase{1316, "MAP 4 Bar + Tgas", "Map10"}, MapCase{1315, "MAP 4 Bar", ""},
                    MapCase{1320, "MAP 4 Bar", ""}, MapCase{1285, "MAP 4 Bar", ""},
                    MapCase{1345, "MAP 4 Bar", ""}, MapCase{1346, "MAP 4 Bar + Tgas", ""},
                    MapCase{1284, "ANOTHER", ""}, MapCase{1347, "ANOTHER", ""},
                    MapCase{1400, "ANOTHER", ""}, MapCase{2000, "ANOTHER", ""}),
    test::caseNames([](const MapCase& c) { return test::caseName("scale", c.scale); }));

// Choosing ANOTHER sets the scale to 2000, and an unknown name keeps the scale and reports no
// code.
TEST(MapSensor, ChoiceSetsTheScale) {
    Configuration_Class c;
    auto change = applyPageChoice(c, "Map_Type", "MAP 4 Bar + Tgas", 450);
    EXPECT_EQ(c.Pressure_1_Bar, 1316);
    EXPECT_EQ(change.codes, std::vector<int>{90});
    change = applyPageChoice(c, "Map_Type", "ANOTHER", 450);
    EXPECT_EQ(c.Pressure_1_Bar, 2000);
    change = applyPageChoice(c, "Map_Type", "Unknown", 450);
    EXPECT_EQ(c.Pressure_1_Bar, 2000);
    EXPECT_TRUE(change.codes.empty());
}

}  // namespace
}  // namespace kx
