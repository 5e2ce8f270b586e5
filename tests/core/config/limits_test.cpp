/*
 * Exercises the limits layer between the configuration pages and a Configuration_Class record.
 * This covers fitting influence factors to what their support code lets the factor byte hold, the
 * allowed factor ranges, and the dead band around zero. It also covers the side effects and
 * outgoing codes of one page change, gas-type presets, blow-off minimums, display text, visibility
 * by firmware, and the colour marks for values that differ from factory. Most tests start from a
 * bare record or from shownRecord, call one function, then check both the record and the returned
 * change. A firmware of 0 stands for an unknown firmware, under which every control is shown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "config/limits.h"
#include "support/case_names.h"

namespace kx {
namespace {

// A record as start-up leaves it for a firmware, shown once on the pages.
Configuration_Class shownRecord(int fw) {
    // The second option is true only for a known firmware, and preparation runs on the freshly
    // created record. The marking tests compare against the record that results from these two
    // calls in this order.
    Configuration_Class c = createConfiguration({fw, fw > 0, "KALMIR 5", true});
    prepareRecordForPages(c, fw);
    return c;
}

// Returns the mark of the last entry for the control, and fails the test when the control has no
// entry at all. In that case it returns Untouched.
Mark markOf(const std::vector<ControlMark>& marks, const std::string& control) {
    // The last entry wins, as the colours are painted in table order.
    Mark found = Mark::Untouched;
    bool seen = false;
    for (const auto& m : marks) {
        if (m.control == control) {
            found = m.mark;
            seen = true;
        }
    }
    EXPECT_TRUE(seen) << control;
    return found;
}

// --- Fitting
// --------------------------------------------------------------------------------------

struct FitCase {
    // factor is the requested value, support the support code, scale the multiplier, and expected
    // the value fitFactor must return.
    int factor;
    int support;
    int scale;
    int expected;
};

class FitFactorTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitFactorTest, StepsTowardsZeroUntilTheByteFits) {
    const auto& p = GetParam();
    // For example, 70 with support 10 and scale 4096 gives 286.7, which is over a byte. 65 gives
    // 266.2, and 60 gives 245.8, which fits and is kept. Negative factors mirror this.
    EXPECT_EQ(fitFactor(p.factor, p.support, p.scale), p.expected);
}

// Each expected value is the first one, stepping by 5 towards zero, whose factor × scale /
// (support × 100) stays within a byte, as the 286.7 and 235.5 examples show. A support of 0 or
// below leaves the factor as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitFactorTest,
    testing::Values(
        // 70 × 4096 / 1000 = 286.7, 65 gives 266.2, 60 gives 245.8.
        FitCase{70, 10, 4096, 60}, FitCase{-70, 10, 4096, -60},
        // Not a multiple of 5: 33 → 28 → 23 (235.5 fits).
        FitCase{33, 4, 4096, 23}, FitCase{-33, 4, 4096, -23},
        // Nothing but 0 fits a support code of 1: the steps stop at 0 instead of crossing it.
        FitCase{67, 1, 32768, 0}, FitCase{-7, 1, 32768, 0}, FitCase{3, 1, 32768, 0},
        // Already fitting, or no support: untouched.
        FitCase{50, 269, 32768, 50}, FitCase{95, 0, 32768, 95}, FitCase{-95, -3, 4096, -95},
        FitCase{0, 1, 32768, 0}),
    test::caseNames([](const FitCase& c) {
        // gtest needs a unique name for each parameter set, so all three numbers go into the name.
        return test::caseName("factor", c.factor, "support", c.support, "scale", c.scale);
    }));

TEST(FitFactors, NegativePowerFactorFromAFileBecomesZero) {
    Configuration_Class c;
    c.Supp_Power = 4;  // support code 2: no positive factor fits either
    c.Infl_Power = -20;
    // The last argument is the firmware. At 0 the power input is active, unlike at 410 in the next
    // test, so the -20 is stepped up to 0.
    fitFactors(c, FactorFamily::Power, 0);
    EXPECT_EQ(c.Infl_Power, 0);
    c.Infl_Power = 70;
    c.Supp_Power = 40;  // code 20: 70 × 32768 / 2000 = 1146.9 → down to 15 (245.8)
    fitFactors(c, FactorFamily::Power, 0);
    EXPECT_EQ(c.Infl_Power, 15);
}

TEST(FitFactors, PowerFactorIsLeftAloneInLambdaMode) {
    Configuration_Class c;
    c.Supp_Power = 40;
    c.Infl_Power = 70;
    fitFactors(c, FactorFamily::Power, 410);  // 410 has no power input
    EXPECT_EQ(c.Infl_Power, 70);
}

TEST(FitFactors, CollectorFamilyAgainstItsSupportCode) {
    Configuration_Class c;
    c.Supp_CollPress = 2;
    c.Infl_CollPress_S0 = 40;
    c.Infl_CollPress_B3 = 40;
    // The support code is taken from factorSupportCode rather than written as a number, so the fit
    // is compared against fitFactor itself below.
    const int s = factorSupportCode(c, FactorFamily::CollectorPressure, 0);
    ASSERT_GT(s, 0);
    fitFactors(c, FactorFamily::CollectorPressure, 0);
    EXPECT_EQ(c.Infl_CollPress_S0, fitFactor(40, s, 32768));
    EXPECT_LT(c.Infl_CollPress_S0, 40);
    // B3 starts equal to S0, so both end equal. S1 is left at its default, which must fit to the
    // same value that 20 does.
    EXPECT_EQ(c.Infl_CollPress_B3, c.Infl_CollPress_S0);
    EXPECT_EQ(c.Infl_CollPress_S1, fitFactor(20, s, 32768));
}

struct DirectCase {
    int factor;
    int value;
    bool widened;
};

class DirectFitTest : public testing::TestWithParam<DirectCase> {};

TEST_P(DirectFitTest, BecomesWhatTheControllerReadsBack) {
    // fitDirectFactor clips to ±99 and sets widened only when it had to clip. Anything already
    // within ±99 comes back unchanged.
    const auto r = fitDirectFactor(GetParam().factor);
    EXPECT_EQ(r.value, GetParam().value);
    EXPECT_EQ(r.widened, GetParam().widened);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DirectFitTest,
    testing::Values(DirectCase{0, 0, false}, DirectCase{3, 3, false}, DirectCase{50, 50, false},
                    DirectCase{-50, -50, false}, DirectCase{99, 99, false},
                    DirectCase{100, 99, true}, DirectCase{-120, -99, true}),
    test::caseNames([](const DirectCase& c) { return test::caseName("factor", c.factor); }));

// --- Ranges
// ----------------------------------------------------------------------------------------

struct RangeCase {
    const char* key;
    int suppTempGas;
    int suppPower;
    int suppDiffPress;
    int firmware;
    int minimum;
    int maximum;
};

class FactorRangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(FactorRangeTest, FollowsTheSupport) {
    const auto& p = GetParam();
    Configuration_Class c;
    c.Supp_TempGas = p.suppTempGas;
    c.Supp_Power = p.suppPower;
    c.Supp_DiffPress = p.suppDiffPress;
    // Power and lambda ranges start at 0, while the others are symmetric around zero. Every
    // maximum in these cases is capped at 95.
    const auto r = factorRange(c, p.key, p.firmware);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->minimum, p.minimum);
    EXPECT_EQ(r->maximum, p.maximum);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FactorRangeTest,
    testing::Values(
        // 20 °C would allow ±124: limited to ±95; 10 °C allows ±62.
        RangeCase{"Infl_TempGas_S", 20, 1400, 100, 0, -95, 95},
        RangeCase{"Infl_TempGas_B", 10, 1400, 100, 0, -62, 62},
        RangeCase{"Infl_TempGas_B", 0, 1400, 100, 0, 0, 0},
        // Power: code 700 gives 544 → 95; code 20 gives 15; never below 0.
        RangeCase{"Infl_Power", 40, 1400, 100, 0, 0, 95},
        RangeCase{"Infl_Lambda", 40, 40, 100, 0, 0, 15},
        // 0.10 bar reads back from raw 26: 26 × 25500 / 32768 = 20.
        RangeCase{"Infl_DiffPress_S", 40, 1400, 10, 0, -20, 20},
        RangeCase{"Infl_DiffPress_B", 40, 1400, 100, 0, -95, 95},
        // Direct factor encoding (fw 470 has none, 570 has it) does not follow the support.
        RangeCase{"Infl_DiffPress_B", 40, 1400, 10, 570, -95, 95}),
    test::caseNames([](const RangeCase& c) {
        return test::caseName(c.key, "support", c.suppTempGas, c.suppPower, c.suppDiffPress,
                              "firmware", c.firmware);
    }));

// Only influence-factor keys have a range; a plain value and a support key both give none.
TEST(FactorRange, OtherKeysHaveNone) {
    EXPECT_FALSE(factorRange(Configuration_Class{}, "PG_Temper", 0).has_value());
    EXPECT_FALSE(factorRange(Configuration_Class{}, "Supp_CollPress", 0).has_value());
}

TEST(FactorRange, ManifoldFactorsFollowTheirSupportCode) {
    Configuration_Class c;
    c.Supp_CollPress = 100;
    const int s = factorSupportCode(c, FactorFamily::CollectorPressure, 450);
    const auto range = factorRange(c, "Infl_CollPress_B3", 450);
    ASSERT_TRUE(range.has_value());
    // The maximum is the support code scaled by 25500 / 32768 and capped at 95, and the minimum
    // mirrors it.
    EXPECT_EQ(range->maximum, std::min(s * 25500 / 32768, 95));
    EXPECT_EQ(range->minimum, -range->maximum);
    // Every position of the range fits the factor byte.
    EXPECT_EQ(fitFactor(range->maximum, s, 32768), range->maximum);
}

// --- Dead band
// -------------------------------------------------------------------------------------

struct SnapCase {
    int position;
    int old;
    int low;
    int high;
    int expected;
};

class SnapFactorTest : public testing::TestWithParam<SnapCase> {};

TEST_P(SnapFactorTest, JumpsAcrossTheBand) {
    const auto& p = GetParam();
    // The cases show the rule. A position strictly between low and high that is one step away from
    // an old value of 0 jumps to the band edge on its side, so 0 → 1 becomes 5. Every other
    // position inside the band becomes 0, including typed ones such as 3 from 50 or 2 from 0.
    // Positions on or beyond an edge stay as given.
    EXPECT_EQ(snapFactor(p.position, p.old, p.low, p.high), p.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapFactorTest,
    testing::Values(SnapCase{1, 0, -5, 5, 5}, SnapCase{-1, 0, -5, 5, -5}, SnapCase{4, 5, -5, 5, 0},
                    SnapCase{-4, -5, -5, 5, 0}, SnapCase{3, 50, -5, 5, 0},  // typed 3
                    SnapCase{5, 0, -5, 5, 5}, SnapCase{-5, 0, -5, 5, -5}, SnapCase{6, 5, -5, 5, 6},
                    SnapCase{1, 0, 0, 5, 5}, SnapCase{2, 0, 0, 5, 0}, SnapCase{4, 5, 0, 5, 0},
                    SnapCase{0, 5, 0, 5, 0}),
    test::caseNames([](const SnapCase& c) {
        return test::caseName("position", c.position, "from", c.old, "band", c.low, c.high);
    }));

// --- Page changes
// -----------------------------------------------------------------------------------

struct CoupleCase {
    const char* key;
    int pg;
    int gp;
    int position;
    int expectedPg;
    int expectedGp;
};

class CouplePressuresTest : public testing::TestWithParam<CoupleCase> {};

TEST_P(CouplePressuresTest, KeepsGasToPetrolBelowPetrolToGas) {
    const auto& p = GetParam();
    Configuration_Class c;
    c.PG_Pressure = p.pg;
    c.GP_Pressure = p.gp;
    // Raising GP_Pressure onto PG_Pressure lifts PG to one above it. Lowering PG onto GP drops GP
    // to one below it. A move that keeps GP below PG touches only the key.
    const auto change = applyPageChange(c, p.key, p.position, 0);
    EXPECT_EQ(c.PG_Pressure, p.expectedPg);
    EXPECT_EQ(c.GP_Pressure, p.expectedGp);
    EXPECT_LT(c.GP_Pressure, c.PG_Pressure);
    // Whichever of the two keys moves, the same single code is sent.
    EXPECT_EQ(change.codes, std::vector<int>{66});
    // changed reports a key only when its value actually moved, not merely when it was the key
    // being edited.
    EXPECT_EQ(change.changed("PG_Pressure"), p.pg != p.expectedPg);
    EXPECT_EQ(change.changed("GP_Pressure"), p.gp != p.expectedGp);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CouplePressuresTest,
    testing::Values(CoupleCase{"GP_Pressure", 6, 5, 6, 7, 6},  // raised to meet: drags up
                    CoupleCase{"GP_Pressure", 6, 3, 4, 6, 4},  // still below: alone
                    CoupleCase{"GP_Pressure", 15, 14, 15, 16, 15},
                    CoupleCase{"PG_Pressure", 6, 5, 5, 5, 4},  // lowered onto: drags down
                    CoupleCase{"PG_Pressure", 6, 5, 2, 2, 1},
                    CoupleCase{"PG_Pressure", 6, 5, 9, 9, 5}),  // raised: alone
    test::caseNames([](const CoupleCase& c) {
        return test::caseName(c.key, c.position, "from", c.pg, c.gp);
    }));

struct FactorChangeCase {
    const char* key;
    int old;
    int position;
    int expected;
    int code;
};

class FactorPageChangeTest : public testing::TestWithParam<FactorChangeCase> {};

TEST_P(FactorPageChangeTest, SnapsAndSendsItsCode) {
    const auto& p = GetParam();
    Configuration_Class c;
    const FieldDef* f = findField(p.key);
    ASSERT_NE(f, nullptr);
    // The old value is written through the field definition, so the test works for any factor key.
    setNumber(c, *f, p.old);
    const auto change = applyPageChange(c, p.key, p.position, 0);
    EXPECT_EQ(numberOf(c, *f), p.expected);
    // Each factor sends one code of its own, except Infl_Lambda and Infl_Power, which share one.
    EXPECT_EQ(change.codes, std::vector<int>{p.code});
}

// In these cases every factor snaps with a band of ±5. Power 0 → 2 falls inside the band without
// being a single step, so it becomes 0.
INSTANTIATE_TEST_SUITE_P(Cases, FactorPageChangeTest,
                         testing::Values(FactorChangeCase{"Infl_DiffPress_S", 0, 1, 5, 147},
                                         FactorChangeCase{"Infl_DiffPress_S", 5, 4, 0, 147},
                                         FactorChangeCase{"Infl_DiffPress_S", 50, 3, 0, 147},
                                         FactorChangeCase{"Infl_DiffPress_B", 0, -1, -5, 148},
                                         FactorChangeCase{"Infl_TempGas_S", 0, 1, 5, 150},
                                         FactorChangeCase{"Infl_TempGas_B", 5, 4, 0, 151},
                                         FactorChangeCase{"Infl_Turbo", -5, -4, 0, 174},
                                         FactorChangeCase{"Infl_Lambda", 0, 1, 5, 153},
                                         FactorChangeCase{"Infl_Power", 5, 4, 0, 153},
                                         FactorChangeCase{"Infl_Power", 0, 2, 0, 153}),
                         test::caseNames([](const FactorChangeCase& c) {
                             return test::caseName(c.key, c.position, "from", c.old);
                         }));

TEST(PageChange, SupportChangeFitsItsFactors) {
    Configuration_Class c;
    c.Infl_TempGas_S = 70;
    c.Infl_TempGas_B = -33;
    // Changing a support sends its own code and refits the factors it carries. Only the factors
    // that moved are reported as changed.
    const auto change = applyPageChange(c, "Supp_TempGas", 10, 0);
    EXPECT_EQ(c.Infl_TempGas_S, 60);
    EXPECT_EQ(c.Infl_TempGas_B, -33);  // −33 × 4096 / 1000 = 135.2 fits
    EXPECT_TRUE(change.changed("Infl_TempGas_S"));
    EXPECT_FALSE(change.changed("Infl_TempGas_B"));
    EXPECT_EQ(change.codes, std::vector<int>{149});

    c.Infl_DiffPress_S = 50;
    c.Infl_DiffPress_B = -50;
    applyPageChange(c, "Supp_DiffPress", 10, 0);  // support code 26: at most 20
    EXPECT_EQ(c.Infl_DiffPress_S, 20);
    EXPECT_EQ(c.Infl_DiffPress_B, -20);

    // A factor raised past what its support carries is fitted at once.
    applyPageChange(c, "Infl_DiffPress_S", 45, 0);
    EXPECT_EQ(c.Infl_DiffPress_S, 20);
}

struct PwmPeriodCase {
    int firmware;
    int duty;
    int oldPeriod;
    int newPeriod;
    int expectedDuty;
};

class PwmPeriodChangeTest : public testing::TestWithParam<PwmPeriodCase> {};

TEST_P(PwmPeriodChangeTest, KeepsTheDutyPercentAndSendsBothWithTheDutyCode) {
    const auto& p = GetParam();
    Configuration_Class c;
    c.Inject_Duty = p.duty;
    c.Inject_Period = p.oldPeriod;
    // This is the duty as a share of the period before the change, which the new duty must keep.
    const int percent = pwmDutyPercent(p.duty, p.oldPeriod, p.firmware);
    const auto change = applyPageChange(c, "Inject_Period", p.newPeriod, p.firmware);
    EXPECT_EQ(c.Inject_Period, p.newPeriod);
    EXPECT_EQ(c.Inject_Duty, p.expectedDuty);
    EXPECT_EQ(pwmDutyPercent(c.Inject_Duty, c.Inject_Period, p.firmware), percent);
    EXPECT_EQ(change.changed("Inject_Duty"), p.duty != p.expectedDuty);
    // Only one code goes out, even though both the period and possibly the duty change.
    EXPECT_EQ(change.codes, std::vector<int>{73});
}

INSTANTIATE_TEST_SUITE_P(Cases, PwmPeriodChangeTest,
                         testing::Values(
                             // Below 400 the duty counts quarter ticks: 280 / 4 of 140 is 50 %.
                             PwmPeriodCase{350, 280, 140, 100, 200},
                             // 75 of 140 is 53 %; 53 % of 200 is 106, in quarters 424.
                             PwmPeriodCase{350, 300, 140, 200, 424},
                             // From 400 whole ticks: 50 % and 25 %.
                             PwmPeriodCase{450, 560, 1120, 528, 264},
                             PwmPeriodCase{870, 280, 1120, 800, 200},
                             // The same period again leaves the duty as the fitter set it.
                             PwmPeriodCase{350, 281, 140, 140, 281}),
                         test::caseNames([](const PwmPeriodCase& c) {
                             return test::caseName("firmware", c.firmware, "duty", c.duty, "period",
                                                   c.oldPeriod, "to", c.newPeriod);
                         }));

TEST(PageChange, InjectorCountIsClampedByTheFirmware) {
    Configuration_Class c;
    // Firmware 350 caps the count at 4, while 450 allows 8.
    applyPageChange(c, "Inject_Num", 8, 350);
    EXPECT_EQ(c.Inject_Num, 4);
    applyPageChange(c, "Inject_Num", 8, 450);
    EXPECT_EQ(c.Inject_Num, 8);
    // The blow-off period follows the new count: 100 / 10 + 2 × 8 = 26.
    c.Blow_Off_Gas_Period = 20;
    // The count is already 8 here, yet the period is still raised, so the rule runs even when the
    // value does not move.
    const auto change = applyPageChange(c, "Inject_Num", 8, 450);
    EXPECT_EQ(c.Blow_Off_Gas_Period, 26);
    EXPECT_EQ(change.codes, std::vector<int>{70});
}

TEST(PageChange, InjectionModesExcludeEachOther) {
    Configuration_Class c;
    // Ticking either injection mode clears the other, whichever one was ticked before.
    applyPageChange(c, "MonoInject", 1, 0);
    applyPageChange(c, "NoSequentInject", 1, 0);
    EXPECT_TRUE(c.NoSequentInject);
    EXPECT_FALSE(c.MonoInject);
    applyPageChange(c, "MonoInject", 1, 0);
    EXPECT_FALSE(c.NoSequentInject);
    EXPECT_TRUE(c.MonoInject);
}

TEST(PageChange, YellowWireModeTwoKeepsThePetrolValveFlag) {
    Configuration_Class c;
    // Mode 2 sets the petrol valve flag, and mode 4 clears it.
    applyPageChange(c, "PG_Yellow_Wire", 2, 0);
    EXPECT_TRUE(c.PG_Petrol_Valve);
    applyPageChange(c, "PG_Yellow_Wire", 4, 0);
    EXPECT_FALSE(c.PG_Petrol_Valve);
}

TEST(PageChange, UnknownKeyChangesNothing) {
    Configuration_Class c;
    // An unknown key changes no field and sends no code.
    const auto change = applyPageChange(c, "No_Such_Key", 3, 0);
    EXPECT_TRUE(change.changedKeys.empty());
    EXPECT_TRUE(change.codes.empty());
}

// --- Gas type presets
// --------------------------------------------------------------------------------

struct PresetCase {
    bool lpg;
    int factor;
    int soundLow;
    int soundHigh;
};

class GasTypePresetTest : public testing::TestWithParam<PresetCase> {};

TEST_P(GasTypePresetTest, SetsFactorsThatCountAsFactory) {
    const auto& p = GetParam();
    // The test flips LPG_on and moves both factors away from any preset, so the preset has
    // something to change.
    Configuration_Class c = shownRecord(470);
    c.LPG_on = !p.lpg;
    c.Infl_TempGas_S = 35;
    c.Infl_TempGas_B = -35;
    // The preset returns the sound thresholds with its change: LPG gives factor 10 and 70/200, and
    // CNG gives 20 and 100/300.
    const auto preset = applyGasTypePreset(c, p.lpg, 470);
    EXPECT_EQ(c.LPG_on, p.lpg);
    EXPECT_EQ(c.Infl_TempGas_S, p.factor);
    EXPECT_EQ(c.Infl_TempGas_B, p.factor);
    EXPECT_EQ(preset.soundLow, p.soundLow);
    EXPECT_EQ(preset.soundHigh, p.soundHigh);
    // The codes come in order: the two factor codes, then one more.
    EXPECT_EQ(preset.change.codes, (std::vector<int>{150, 151, 92}));
    const auto marks = markChangedValues(c, 470, false);
    // After the preset, both factors count as factory for the new gas type, so they are not marked
    // as changed.
    EXPECT_EQ(markOf(marks, "Edit_CFG_Infl_TempGas_S"), Mark::Factory);
    EXPECT_EQ(markOf(marks, "Edit_CFG_Infl_TempGas_B"), Mark::Factory);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GasTypePresetTest,
    testing::Values(PresetCase{true, 10, 70, 200}, PresetCase{false, 20, 100, 300}),
    test::caseNames([](const PresetCase& c) { return c.lpg ? "Lpg" : "Cng"; }));

// --- Blow-off period
// ----------------------------------------------------------------------------------

struct BlowOffCase {
    int injectors;
    int pulse;
    int period;
    int minimum;
    int step;
    int expectedPeriod;
};

class BlowOffPulseTest : public testing::TestWithParam<BlowOffCase> {};

TEST_P(BlowOffPulseTest, MinimumInWholeInjectorCounts) {
    const auto& p = GetParam();
    Configuration_Class c;
    c.Inject_Num = p.injectors;
    c.Blow_Off_Gas_Period = p.period;
    const auto change = applyPageChange(c, "Blow_Off_Gas_Pulse", p.pulse, 470);
    // The minimum is pulse / 10 + 2 × injectors, rounded up to a multiple of the injector count,
    // and the step is that count. For example, pulse 150 with 4 injectors gives 15 + 8 = 23, which
    // rounds to 24. The period is raised only when it lies below the minimum, so 100 stays.
    const auto limits = blowOffPulseChanged(c);
    EXPECT_EQ(limits.minimum, p.minimum);
    EXPECT_EQ(limits.step, p.step);
    EXPECT_EQ(c.Blow_Off_Gas_Period, p.expectedPeriod);
    EXPECT_EQ(change.codes, std::vector<int>{170});
}

INSTANTIATE_TEST_SUITE_P(Cases, BlowOffPulseTest,
                         testing::Values(BlowOffCase{4, 150, 20, 24, 4, 24},  // 23 → 24
                                         BlowOffCase{4, 150, 100, 24, 4, 100},
                                         BlowOffCase{6, 100, 24, 24, 6, 24},  // 22 → 24
                                         BlowOffCase{8, 320, 0, 48, 8, 48}),
                         test::caseNames([](const BlowOffCase& c) {
                             return test::caseName("injectors", c.injectors, "pulse", c.pulse,
                                                   "period", c.period);
                         }));

TEST(BlowOffPeriod, ShownRecordIsRaisedToTheUnroundedMinimum) {
    Configuration_Class c;
    c.Inject_Num = 4;
    c.Blow_Off_Gas_Pulse = 150;
    c.Blow_Off_Gas_Period = 20;
    // When shown, the record takes the unrounded minimum, 23 here, rather than the rounded 24 that
    // a pulse change gives.
    const auto limits = showBlowOffPeriod(c);
    EXPECT_EQ(limits.minimum, 23);
    EXPECT_EQ(c.Blow_Off_Gas_Period, 23);
    c.Inject_Num = 0;  // only through a bypassed clamp: no division by it
    EXPECT_EQ(blowOffPulseChanged(c).step, 1);
}

// --- Display
// -------------------------------------------------------------------------------------------

TEST(PositionText, ScalesByTheDisplayDivisor) {
    Configuration_Class c;
    // The position is the stored integer, and the text keeps as many decimals as the divisor has
    // zeros: 6 at ÷10 is 0.6, 100 at ÷100 is 1.00, and 1315 at ÷1000 is 1.315.
    EXPECT_EQ(positionText(c, "PG_Pressure", 6, 0), "0.6");
    EXPECT_EQ(positionText(c, "PG_RPM", 600, 0), "600");
    EXPECT_EQ(positionText(c, "Supp_DiffPress", 100, 0), "1.00");
    EXPECT_EQ(positionText(c, "Pressure_1_Bar", 1315, 0), "1.315");
    EXPECT_EQ(positionText(c, "Infl_Turbo", -50, 0), "-0.50");
    EXPECT_EQ(positionText(c, "Inject_Period", 528, 450), "30.30");
    EXPECT_EQ(positionText(c, "Supp_Power", 1400, 0), "14.00");
    // Lambda mode: value / (divisor × 100), plus 0.4 V for the 0.8 V sensor.
    c.Lambda_Divisor = 5;
    // Lambda mode needs firmware 410 here. 250 / (5 × 100) gives 0.50.
    EXPECT_EQ(positionText(c, "Supp_Lambda", 250, 410), "0.50");
    setLambdaType(c, "0,8 - 1,6 V");
    EXPECT_EQ(positionText(c, "Supp_Lambda", 150, 410), "0.90");
}

// --- Control states
// -----------------------------------------------------------------------------------

struct StateCase {
    const char* control;
    int firmware;
    bool visible;
};

class ControlStateTest : public testing::TestWithParam<StateCase> {};

TEST_P(ControlStateTest, FollowsTheFirmwareFeatures) {
    const auto& p = GetParam();
    EXPECT_EQ(configControlState(p.control, Configuration_Class{}, p.firmware).visible, p.visible);
}

// Visibility thresholds, as the cases fix them: turbo needs 570 (it is hidden at 470), the
// blow-off switch needs 456, sensitivity needs 410, and PMC shows at 447 but not at 399. DIN1
// level shows at 470 but not at 370, while petrol enrichment shows at 370 and is hidden at 470.
INSTANTIATE_TEST_SUITE_P(Cases, ControlStateTest,
                         testing::Values(StateCase{"UpDown_CFG_Infl_Turbo", 0,
                                                   true},  // nothing known: all shown
                                         StateCase{"UpDown_CFG_Infl_Turbo", 470, false},
                                         StateCase{"UpDown_CFG_Infl_Turbo", 570, true},
                                         StateCase{"CheckBox_CFG_BO_On", 455, false},
                                         StateCase{"CheckBox_CFG_BO_On", 456, true},
                                         StateCase{"UpDown_CFG_RPM_Sensitiv", 409, false},
                                         StateCase{"UpDown_CFG_RPM_Sensitiv", 410, true},
                                         StateCase{"CheckBox_CFG_Inject_PMC", 399, false},
                                         StateCase{"CheckBox_CFG_Inject_PMC", 447, true},
                                         StateCase{"CheckBox_CFG_Level_DIN1", 370, false},
                                         StateCase{"CheckBox_CFG_Level_DIN1", 470, true},
                                         StateCase{"CheckBox_CFG_Enrichment_Petrol", 370, true},
                                         StateCase{"CheckBox_CFG_Enrichment_Petrol", 470, false},
                                         StateCase{"UpDown_CFG_PG_Temper", 470, true}),
                         test::caseNames([](const StateCase& c) {
                             return test::caseName(c.control, "firmware", c.firmware);
                         }));

TEST(ControlState, RecordDecidesWhatIsEditable) {
    Configuration_Class c;
    c.RPM_AutoFilter = true;
    // The manual filter is greyed while the automatic filter is on.
    EXPECT_FALSE(configControlState("UpDown_CFG_RPM_Filter", c, 470).enabled);
    c.RPM_AutoFilter = false;
    EXPECT_TRUE(configControlState("UpDown_CFG_RPM_Filter", c, 470).enabled);
    // With KEIHIN the start is not editable and automatic start is available; with any other type
    // shown here it is the reverse.
    c.Inject_Type = "KEIHIN";
    EXPECT_FALSE(configControlState("UpDown_CFG_Inject_Start", c, 470).enabled);
    EXPECT_TRUE(configControlState("CheckBox_CFG_Inject_Auto", c, 470).enabled);
    c.Inject_Type = "ANOTHER";
    EXPECT_TRUE(configControlState("UpDown_CFG_Inject_Start", c, 470).enabled);
    EXPECT_FALSE(configControlState("CheckBox_CFG_Inject_Auto", c, 470).enabled);
}

TEST(YellowWire, ModesOfferedByTheFirmware) {
    // Firmware 0 offers only mode 1, 447 adds mode 2, and 452 adds mode 4.
    EXPECT_EQ(yellowWireModes(0), std::vector<int>{1});
    EXPECT_EQ(yellowWireModes(447), (std::vector<int>{1, 2}));
    EXPECT_EQ(yellowWireModes(452), (std::vector<int>{1, 2, 4}));
}

// --- Factory marking
// ------------------------------------------------------------------------------------

class FactoryRecordMarkTest : public testing::TestWithParam<int> {};

TEST_P(FactoryRecordMarkTest, NothingIsMarkedOnAFactoryRecord) {
    const int fw = GetParam();
    const auto c = shownRecord(fw);
    // A freshly shown record must carry no Changed mark at any listed firmware; other marks are
    // allowed.
    for (const auto& m : markChangedValues(c, fw, false)) {
        EXPECT_NE(m.mark, Mark::Changed) << m.control << " at firmware " << fw;
    }
}

INSTANTIATE_TEST_SUITE_P(Firmwares, FactoryRecordMarkTest,
                         testing::Values(0, 170, 305, 350, 449, 470, 570, 670, 870),
                         test::caseNames([](int firmware) {
                             return test::caseName("firmware", firmware);
                         }));

struct MarkCase {
    const char* name;
    // This is a plain function pointer, so each case's captureless lambda converts to it.
    void (*mutate)(Configuration_Class&);
    int firmware;
    const char* control;
    Mark expected;
};

class ChangedValueMarkTest : public testing::TestWithParam<MarkCase> {};

TEST_P(ChangedValueMarkTest, MarksOnlyUnderItsCondition) {
    const auto& p = GetParam();
    auto c = shownRecord(p.firmware);
    p.mutate(c);
    const auto marks = markChangedValues(c, p.firmware, false);
    EXPECT_EQ(markOf(marks, p.control), p.expected);
    const auto changed = std::count_if(
        marks.begin(), marks.end(), [](const ControlMark& m) { return m.mark == Mark::Changed; });
    // A single edit may mark at most two controls as Changed, so a mutation cannot colour the page
    // widely.
    EXPECT_LE(changed, 2);
}

// Each case moves one field off factory. Changed appears only where the feature and its switch are
// on; otherwise the control gets Window, as turbo at 470 versus 570 and rpm with GP_RPM_Temp off
// or on show.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedValueMarkTest,
    testing::Values(
        MarkCase{"temper", [](Configuration_Class& c) { c.PG_Temper = 35; }, 470,
                 "Edit_CFG_PG_Temper", Mark::Changed},
        MarkCase{"buzzer", [](Configuration_Class& c) { c.GP_Buzzer = false; }, 470,
                 "CheckBox_CFG_GP_Buzzer", Mark::Changed},
        MarkCase{"turbo", [](Configuration_Class& c) { c.Infl_Turbo = -45; }, 570,
                 "Edit_CFG_Infl_Turbo", Mark::Changed},
        MarkCase{"turbo without the feature", [](Configuration_Class& c) { c.Infl_Turbo = -45; },
                 470, "Edit_CFG_Infl_Turbo", Mark::Window},
        MarkCase{"rpm switching off", [](Configuration_Class& c) { c.GP_RPM_Petrol = 4000; }, 470,
                 "Edit_CFG_GP_RPM_Petrol", Mark::Window},
        MarkCase{"rpm switching on",
                 [](Configuration_Class& c) {
                     c.GP_RPM_Petrol = 4000;
                     c.GP_RPM_Temp = true;
                 },
                 470, "Edit_CFG_GP_RPM_Petrol", Mark::Changed},
        MarkCase{"blow-off ticked", [](Configuration_Class& c) { c.Blow_Off_Mode_ON = true; }, 470,
                 "CheckBox_CFG_BO_On", Mark::Changed},
        MarkCase{"blow-off unticked", [](Configuration_Class& c) { c.Blow_Off_Press_High = 40; },
                 470, "Edit_CFG_BO_Press_High", Mark::Window},
        MarkCase{"cng factors", [](Configuration_Class& c) { c.LPG_on = false; }, 470,
                 "Edit_CFG_Infl_TempGas_S", Mark::Changed},
        MarkCase{"mazda without boxes", [](Configuration_Class& c) { c.MAZDA_Factor_Inject = 120; },
                 420, "Edit_CFG_MAZDA_Factor_Inject", Mark::Window},
        MarkCase{"virtual rpm beside enrichment",
                 [](Configuration_Class& c) { c.RPM_Virtual = true; }, 370,
                 "CheckBox_CFG_RPM_Virtual", Mark::ButtonFace},
        MarkCase{"own injector start",
                 [](Configuration_Class& c) {
                     c.Inject_Type = "ANOTHER";
                     c.Inject_Duty = 560;
                     c.Inject_Period = 1120;
                     c.Inject_Start = 4000;
                 },
                 470, "Edit_CFG_Inject_Start", Mark::Changed}),
    [](const testing::TestParamInfo<MarkCase>& info) {
        // gtest names allow only letters, digits and underscores, so spaces and hyphens become
        // underscores.
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
        return name;
    });

TEST(Marking, NothingWhileTheSkinIsOn) {
    auto c = shownRecord(470);
    c.PG_Temper = 35;
    // With the third argument true, no marks are produced even for a changed value.
    EXPECT_TRUE(markChangedValues(c, 470, true).empty());
    EXPECT_FALSE(markChangedValues(c, 470, false).empty());
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST(LevelReference, EveryPagePositionGivesAValueThatShowsItAgain) {
    for (int position = 0; position <= 1200; ++position) {
        const int value = levelEtalonValue(position);
        // levelEtalonPosition must undo levelEtalonValue for every page position, so showing a
        // stored value never shifts it.
        ASSERT_EQ(levelEtalonPosition(value), position) << position;
    }
    EXPECT_EQ(levelEtalonValue(240), 1287);  // the factory 1288 shows as 24.0 too
    // Negative positions give 0.
    EXPECT_EQ(levelEtalonValue(-3), 0);
}

}  // namespace
}  // namespace kx
