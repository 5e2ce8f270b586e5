/*
 * Checks the rules that a single parameter edit goes through, and the conforming of a whole
 * configuration. applyParameterEdit takes a record, a key, a number or typed text and a firmware
 * number, and changes the record in place. It returns a ParameterEdit with the refusal, the stored
 * value, the changed keys, the codes to send, the one code to send by and the messages, plus sound
 * thresholds, blow-off period limits or an autocalibration request for some keys.
 * pagePositionValue converts a page control position into the value such an edit stores.
 * conformConfiguration moves each out-of-rule value of a loaded record and lists the moves.
 */
#include "config/parameter_edit.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kx {

// Defined in kx next to ValueMove, so GoogleTest finds it by argument-dependent lookup and prints
// moves through moveText in failure messages.
void PrintTo(const ValueMove& m, std::ostream* os) {
    *os << moveText(m);
}

namespace {

using C = Configuration_Class;

// Suffix of every message for a value the rules moved; becomes() below builds the full text.
const char* const Adjusted = " to stay within the configuration's rules";

// One edit of the table: a record (the default one, changed by `prepare`), a key and a value,
// the number as stored or, when `text` is set, the text as typed.
struct EditCase {
    const char* name;
    const char* key;
    std::int32_t value;
    // When non-null, the edit goes through the text overload and value is ignored.
    const char* text;
    int firmware;
    // Optional; null keeps the default record.
    void (*prepare)(C&);
    // Expected.
    bool refused;
    std::int32_t stored;
    std::vector<std::pair<const char*, std::int32_t>> fields;  // other fields afterwards
    // Keys the edit reports as changed, compared in order.
    std::vector<std::string> changed;
    // Codes the edit lists as affected, compared in order.
    std::vector<int> codes;
    // The one code this key is sent by on its own; 0 where there is none, as for a text field.
    int sendCode;
    std::vector<std::string> messages;  // plain texts
};

// Prints only the case name, keeping the failure output short.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class ParameterEditTest : public testing::TestWithParam<EditCase> {};

// Runs one EditCase: prepares a default record, applies the edit to it and checks the returned
// ParameterEdit against the record.
TEST_P(ParameterEditTest, AppliesTheRulesOfTheKey) {
    const auto& p = GetParam();
    C c;
    if (p.prepare != nullptr) {
        p.prepare(c);
    }
    // Copy taken before the edit, so a refusal can be shown to have moved nothing.
    const C before = c;
    // Text cases go through the text overload, whose refusals quote the string as typed, such as
    // 9x or +90.
    const ParameterEdit edit = p.text != nullptr
                                   ? applyParameterEdit(c, p.key, p.text, p.firmware)
                                   : applyParameterEdit(c, p.key, p.value, p.firmware);
    EXPECT_EQ(edit.refused, p.refused);
    std::vector<std::string> messages;
    for (const auto& m : edit.messages) {
        messages.push_back(m.text);
    }
    // Messages are compared as plain texts in order; most cases expect none.
    EXPECT_EQ(messages, p.messages);
    if (p.refused) {
        // Nothing moves.
        for (const auto& f : configurationFields()) {
            EXPECT_EQ(numberOf(c, f), numberOf(before, f)) << f.key;
        }
        EXPECT_TRUE(edit.changedKeys.empty());
        EXPECT_TRUE(edit.codes.empty());
        return;
    }
    EXPECT_EQ(edit.stored, p.stored);
    // Only a key that findField knows and that is not a text field is read back from the record;
    // other keys skip this check.
    if (const FieldDef* f = findField(p.key); f != nullptr && f->kind != FieldKind::Text) {
        EXPECT_EQ(numberOf(c, *f), p.stored);
    }
    for (const auto& [key, value] : p.fields) {
        // Each key in fields must name a field, because the pointer from findField is dereferenced
        // without a check.
        EXPECT_EQ(numberOf(c, *findField(key)), value) << key;
    }
    // changedKeys lists only values that differ: InjectorCountClampedByTheFirmware expects none,
    // because 8 is cut back to the 4 already held, yet it still expects code 70.
    EXPECT_EQ(edit.changedKeys, p.changed);
    EXPECT_EQ(edit.codes, p.codes);
    EXPECT_EQ(edit.sendCode, p.sendCode);
}

// Expected text for a value moved by the rules; for example, becomes("Inject_Num", 4) gives
// "Inject_Num becomes 4 to stay within the configuration's rules".
std::string becomes(const char* key, int value) {
    return std::string(key) + " becomes " + std::to_string(value) + Adjusted;
}

// One case per entry, its expectations on the lines that follow.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterEditTest,
    testing::Values(
        EditCase{"PressureAlone", "PG_Pressure", 9, nullptr, 0, nullptr, false, 9,
                 {{"GP_Pressure", 5}}, {"PG_Pressure"}, {66}, 66, {}},
        EditCase{"GasToPetrolDragsPetrolToGasUp", "GP_Pressure", 6, nullptr, 0, nullptr, false, 6,
                 {{"PG_Pressure", 7}}, {"PG_Pressure", "GP_Pressure"}, {66}, 66, {}},
        EditCase{"GasToPetrolPushesPetrolToGasToTheTop", "GP_Pressure", 15, nullptr, 0,
                 [](C& c) { c.PG_Pressure = 15; }, false, 15, {{"PG_Pressure", 16}},
                 {"PG_Pressure", "GP_Pressure"}, {66}, 66, {}},
        EditCase{"BeyondTheLimitsIsRefused", "PG_Temper", 500, nullptr, 0, nullptr, true, 0, {}, {},
                 {}, 0, {"500 is not a valid value for PG_Temper (5 to 110)"}},
        EditCase{"BelowTheLimitsIsRefused", "PG_Pressure", 1, nullptr, 0, nullptr, true, 0, {}, {},
                 {}, 0, {"1 is not a valid value for PG_Pressure (2 to 16)"}},
        // A value already outside (from a file) may be stepped back towards the limits.
        EditCase{"FromOutsideTowardsTheLimits", "PG_Temper", 130, nullptr, 0,
                 [](C& c) { c.PG_Temper = 140; }, false, 130, {}, {"PG_Temper"}, {65}, 65, {}},
        // The page's arrows hold a position, the stored value is raw: the factory 1288 lies
        // beyond the position limit 1200 and is taken.
        EditCase{"LevelReferenceIsRaw", "Level_Etalon", 1288, nullptr, 450,
                 [](C& c) { c.Level_Etalon = 0; }, false, 1288, {}, {"Level_Etalon"}, {}, 154, {}},
        EditCase{"LevelReferenceCleared", "Level_Etalon", 0, nullptr, 450,
                 [](C& c) { c.Level_Etalon = 1288; }, false, 0, {},
                 {"Level_Etalon"}, {}, 154, {}},
        EditCase{"LevelReferenceBeyondThePageIsRefused", "Level_Etalon", 6438, nullptr, 450,
                 nullptr, true, 0, {}, {}, {}, 0,
                 {"6438 is not a valid value for Level_Etalon (0 to 6437)"}},
        // Stored values take no dead band: that belongs to the page's arrows.
        EditCase{"FactorInsideTheDeadBandIsKept", "Infl_DiffPress_S", 3, nullptr, 0, nullptr, false,
                 3, {}, {"Infl_DiffPress_S"}, {147}, 147, {}},
        EditCase{"FactorFittedToItsSupport", "Infl_DiffPress_S", 45, nullptr, 0,
                 [](C& c) { c.Supp_DiffPress = 10; }, false, 20, {}, {"Infl_DiffPress_S"}, {147},
                 147, {becomes("Infl_DiffPress_S", 20)}},
        EditCase{"GasFactorFittedToItsSupport", "Infl_TempGas_S", 95, nullptr, 0,
                 [](C& c) { c.Supp_TempGas = 10; }, false, 60, {}, {"Infl_TempGas_S"}, {150}, 150,
                 {becomes("Infl_TempGas_S", 60)}},
        EditCase{"LambdaKeyIsThePowerFactor", "Infl_Lambda", 40, nullptr, 0, nullptr, false, 40, {},
                 {"Infl_Power"}, {153}, 153, {}},
        EditCase{"SupportFitsItsFactors", "Supp_TempGas", 10, nullptr, 0,
                 [](C& c) { c.Infl_TempGas_S = 70; }, false, 10, {{"Infl_TempGas_S", 60}},
                 {"Supp_TempGas", "Infl_TempGas_S"}, {149}, 149, {}},
        EditCase{"PeriodKeepsTheDutyPercent", "Inject_Period", 100, nullptr, 350,
                 [](C& c) {
                     // The duty 280 is twice the period 140; at period 100 the same ratio gives
                     // 200, the Inject_Duty expected.
                     c.Inject_Duty = 280;
                     c.Inject_Period = 140;
                 },
                 false, 100, {{"Inject_Duty", 200}}, {"Inject_Duty", "Inject_Period"}, {73}, 73,
                 {}},
        EditCase{"InjectorCountClampedByTheFirmware", "Inject_Num", 8, nullptr, 350,
                 [](C& c) { c.Inject_Num = 4; }, false, 4, {}, {}, {70}, 70,
                 {becomes("Inject_Num", 4)}},
        // The innovational firmware drives two injectors; the others at least four.
        EditCase{"TwoInjectorsWhereTheFirmwareDrivesThem", "Inject_Num", 2, nullptr, 363, nullptr,
                 false, 2, {}, {"Inject_Num"}, {70}, 70, {}},
        EditCase{"TwoInjectorsRefusedElsewhere", "Inject_Num", 2, nullptr, 450, nullptr, true, 0,
                 {}, {}, {}, 0, {"2 is not a valid value for Inject_Num (4 to 8)"}},
        // The enrichment count is a byte of cycles but on the innovational firmware.
        EditCase{"EnrichmentCyclesAsAByte", "Inject_Corr_Count", 5, nullptr, 450, nullptr, false, 5,
                 {}, {"Inject_Corr_Count"}, {163}, 163, {}},
        EditCase{"EnrichmentCyclesBeyondAByteRefused", "Inject_Corr_Count", 300, nullptr, 450,
                 [](C& c) { c.Inject_Corr_Count = 5; }, true, 0, {}, {}, {}, 0,
                 {"300 is not a valid value for Inject_Corr_Count (0 to 255)"}},
        EditCase{"EnrichmentTimeOnTheInnovationalFirmware", "Inject_Corr_Count", 5, nullptr, 363,
                 nullptr, true, 0, {}, {}, {}, 0,
                 {"5 is not a valid value for Inject_Corr_Count (100 to 32000)"}},
        EditCase{"InjectorCountRaisesTheBlowOffPeriod", "Inject_Num", 8, nullptr, 450,
                 [](C& c) { c.Blow_Off_Gas_Period = 20; }, false, 8,
                 {{"Blow_Off_Gas_Period", 26}}, {"Inject_Num", "Blow_Off_Gas_Period"}, {70}, 70,
                 {}},
        EditCase{"PulseRoundsThePeriodToInjectorCounts", "Blow_Off_Gas_Pulse", 150, nullptr, 470,
                 [](C& c) {
                     // With 4 injectors and a pulse of 150 the period must reach 24, the minimum
                     // the blow-off limits test below reports, so 20 is raised.
                     c.Inject_Num = 4;
                     c.Blow_Off_Gas_Period = 20;
                 },
                 false, 150, {{"Blow_Off_Gas_Period", 24}},
                 {"Blow_Off_Gas_Pulse", "Blow_Off_Gas_Period"}, {170}, 170, {}},
        // The page's arrows never go below pulse / 10 + 2 × injectors; a stored value neither.
        EditCase{"PeriodNotBelowWhatThePulseNeeds", "Blow_Off_Gas_Period", 5, nullptr, 470, nullptr,
                 false, 22, {}, {"Blow_Off_Gas_Period"}, {172}, 172,
                 {becomes("Blow_Off_Gas_Period", 22)}},
        EditCase{"NoSequentInjectionEndsMono", "NoSequentInject", 1, nullptr, 0,
                 [](C& c) { c.MonoInject = true; }, false, 1, {{"MonoInject", 0}},
                 {"NoSequentInject", "MonoInject"}, {82}, 82, {}},
        EditCase{"MonoInjectionEndsNoSequent", "MonoInject", 1, nullptr, 0,
                 [](C& c) { c.NoSequentInject = true; }, false, 1, {{"NoSequentInject", 0}},
                 {"NoSequentInject", "MonoInject"}, {82}, 82, {}},
        EditCase{"SequentInjectionEndsBoth", "SequentInject", 1, nullptr, 0,
                 [](C& c) { c.MonoInject = true; }, false, 1,
                 {{"NoSequentInject", 0}, {"MonoInject", 0}}, {"MonoInject"}, {82}, 82, {}},
        EditCase{"NotSequentialIsTheNoSequentMode", "SequentInject", 0, nullptr, 0, nullptr, false,
                 0, {{"NoSequentInject", 1}, {"MonoInject", 0}}, {"NoSequentInject"}, {82}, 82, {}},
        EditCase{"FlagTakesOneForAnyOtherNumber", "Sensor_OFF", 5, nullptr, 0, nullptr, false, 1,
                 {}, {"Sensor_OFF"}, {82}, 82, {becomes("Sensor_OFF", 1)}},
        EditCase{"YellowWireModeTwoSetsThePetrolValve", "PG_Yellow_Wire", 2, nullptr, 0, nullptr,
                 false, 2, {{"PG_Petrol_Valve", 1}}, {"PG_Petrol_Valve", "PG_Yellow_Wire"}, {159},
                 159, {}},
        EditCase{"GasTypeBringsItsFactors", "LPG_on", 0, nullptr, 470, nullptr, false, 0,
                 {{"Infl_TempGas_S", 20}, {"Infl_TempGas_B", 20}},
                 {"LPG_on", "Infl_TempGas_B", "Infl_TempGas_S"}, {150, 151, 92}, 92, {}},
        EditCase{"ManifoldFactorsAllAtOnce", "Infl_CollPress", 0, nullptr, 470, nullptr, false, 0,
                 {{"Infl_CollPress_S3", 0}, {"Infl_CollPress_B1", 0}},
                 {"Infl_CollPress_B0", "Infl_CollPress_B1", "Infl_CollPress_B2",
                  "Infl_CollPress_B3", "Infl_CollPress_S0", "Infl_CollPress_S1",
                  "Infl_CollPress_S2", "Infl_CollPress_S3"},
                 {137}, 137, {}},
        EditCase{"UnknownKeyIsRefused", "No_Such_Key", 3, nullptr, 0, nullptr, true, 0, {}, {}, {},
                 0, {"3 is not a valid value for No_Such_Key"}},
        // Written out, as the command line takes it.
        EditCase{"NumberAsText", "PG_Pressure", 0, "9", 0, nullptr, false, 9, {}, {"PG_Pressure"},
                 {66}, 66, {}},
        EditCase{"NoNumberIsRefused", "PG_Pressure", 0, "9x", 0, nullptr, true, 0, {}, {}, {}, 0,
                 {"9x is not a valid value for PG_Pressure (2 to 16)"}},
        EditCase{"NumberBeyondTheLimitsAsTyped", "PG_Pressure", 0, "+90", 0, nullptr, true, 0, {},
                 {}, {}, 0, {"+90 is not a valid value for PG_Pressure (2 to 16)"}},
        EditCase{"TextField", "Car_Model", 0, "Lada", 0, nullptr, false, 0, {}, {"Car_Model"}, {},
                 0, {}},
        EditCase{"MapSensorSetsTheScale", "Map_Type", 0, "MAP 4 Bar + Tgas", 450, nullptr, false,
                 1316, {{"Pressure_1_Bar", 1316}}, {"Pressure_1_Bar"}, {90}, 90, {}}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(ParameterEdit, GasTypeChoosesTheSoundThresholds) {
    // LPG gives thresholds {70, 200} and the other gas {100, 300}; the record starts on the
    // opposite gas, so each edit changes LPG_on.
    for (const auto& [lpg, expected] :
         {std::pair{true, GasThresholds{70, 200}}, std::pair{false, GasThresholds{100, 300}}}) {
        C c;
        c.LPG_on = !lpg;
        const auto edit = applyParameterEdit(c, "LPG_on", lpg ? 1 : 0, 470);
        ASSERT_TRUE(edit.soundThresholds.has_value());
        EXPECT_EQ(*edit.soundThresholds, expected);
    }
    C c;
    // A key unrelated to the gas type reports no thresholds.
    EXPECT_FALSE(applyParameterEdit(c, "PG_Pressure", 9, 470).soundThresholds.has_value());
}

// blowOffPeriod carries the period's lower limit and step after an edit of the pulse or the
// injector count.
TEST(ParameterEdit, BlowOffPeriodLimitsFollowPulseAndInjectorCount) {
    C c;
    c.Inject_Num = 4;
    auto edit = applyParameterEdit(c, "Blow_Off_Gas_Pulse", 150, 470);
    ASSERT_TRUE(edit.blowOffPeriod.has_value());
    // 150 / 10 + 2 × 4 = 23, and the reported minimum is 24, a multiple of the step 4.
    EXPECT_EQ(edit.blowOffPeriod->minimum, 24);
    EXPECT_EQ(edit.blowOffPeriod->step, 4);
    // c still holds the pulse 150 from the edit above, so six injectors give 15 + 2 × 6 = 27, with
    // step 1.
    edit = applyParameterEdit(c, "Inject_Num", 6, 470);
    ASSERT_TRUE(edit.blowOffPeriod.has_value());
    EXPECT_EQ(edit.blowOffPeriod->minimum, 15 + 12);
    EXPECT_EQ(edit.blowOffPeriod->step, 1);
    EXPECT_FALSE(applyParameterEdit(c, "PG_Pressure", 9, 470).blowOffPeriod.has_value());
}

// Changing the injector type on firmware 450 stores the text, asks for autocalibration again, and
// adds one message whose text comes from the language key Error_MSG_Run_ACB.
TEST(ParameterEdit, AnotherInjectorTypeAsksForAutocalibrationInTheLanguage) {
    C c;
    c.Inject_Type = "KEIHIN";
    const auto edit = applyParameterEdit(c, "Inject_Type", "CGS", 450);
    EXPECT_EQ(edit.storedText, "CGS");
    EXPECT_TRUE(edit.repeatAutocalibration);
    ASSERT_EQ(edit.messages.size(), 1U);
    EXPECT_EQ(edit.messages[0].textKey, "Error_MSG_Run_ACB");
    EXPECT_FALSE(edit.messages[0].text.empty());
    EXPECT_EQ(edit.codes, std::vector<int>{70});
}

// parameterSendCode gives 0 for text fields, for Inject_Type and for unknown keys.
TEST(ParameterEdit, OnlyNumberFieldsWithACodeAreSentOnTheirOwn) {
    EXPECT_EQ(parameterSendCode("PG_Temper"), 65);
    EXPECT_EQ(parameterSendCode("Level_Etalon"), 154);
    EXPECT_EQ(parameterSendCode("Car_Model"), 0);
    EXPECT_EQ(parameterSendCode("Inject_Type"), 0);
    EXPECT_EQ(parameterSendCode("No_Such_Key"), 0);
    // Groups of the page go out with the code of the field that carries them.
    EXPECT_EQ(parameterSendCode("Infl_CollPress"), 137);
    EXPECT_EQ(parameterSendCode("SequentInject"), 82);
}

// The page converts a control position, then takes the same road: what it stores is what
// `applyPageChange` stored for that position.
struct PositionCase {
    const char* name;
    const char* key;
    // The value held before the move, because the result depends on it: from 0 position 1 gives 5,
    // while from 5 position 4 gives 0.
    int old;
    int position;
    int firmware;
    // Expected both from pagePositionValue and in the record after the edit.
    int stored;
};

void PrintTo(const PositionCase& c, std::ostream* os) {
    *os << c.name;
}

class PagePositionTest : public testing::TestWithParam<PositionCase> {};

// The position is converted once and compared, then converted again from the unchanged c and
// applied to a copy; the edit must store the same value.
TEST_P(PagePositionTest, BecomesTheStoredValue) {
    const auto& p = GetParam();
    C c;
    // setNumber uses findField's result unchecked, so each key must name a field.
    setNumber(c, *findField(p.key), p.old);
    // The period the duty case converts with: 25 percent of 1120 is 280.
    c.Inject_Period = 1120;
    EXPECT_EQ(pagePositionValue(c, p.key, p.position, p.firmware), p.stored);
    C page = c;
    const auto edit = applyParameterEdit(
        page, p.key, pagePositionValue(c, p.key, p.position, p.firmware), p.firmware);
    EXPECT_FALSE(edit.refused);
    EXPECT_EQ(numberOf(page, *findField(p.key)), p.stored);
}

// A level position of 240 from a raw 1288 gives 1287, while PG_RPM has no conversion, so position
// 1200 is stored as 1200.
INSTANTIATE_TEST_SUITE_P(
    Cases, PagePositionTest,
    testing::Values(PositionCase{"FactorLeavesZeroByAStep", "Infl_DiffPress_S", 0, 1, 0, 5},
                    PositionCase{"FactorFallsToZero", "Infl_TempGas_B", 5, 4, 0, 0},
                    PositionCase{"PowerFactorHasNoSign", "Infl_Power", 0, 2, 0, 0},
                    PositionCase{"TurboFactor", "Infl_Turbo", -5, -4, 0, 0},
                    PositionCase{"LevelPositionToRaw", "Level_Etalon", 1288, 240, 450, 1287},
                    PositionCase{"DutyPercentToTicks", "Inject_Duty", 560, 25, 450, 280},
                    PositionCase{"OtherKeysAsTheyAre", "PG_RPM", 600, 1200, 0, 1200}),
    [](const testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

// --- A configuration that came in whole ----------------------------------------------------------

struct ConformCase {
    const char* name;
    int firmware;
    void (*prepare)(C&);
    // The moves expected in order, each as key, old value and new value.
    std::vector<ValueMove> moves;
};

// Each case starts from a factory configuration for its firmware, breaks a rule and expects
// conformConfiguration to list exactly the moves it made, then none on a second pass.
TEST(ConformConfiguration, BringsAFileWithinTheRulesOfAnEditAndNamesWhatMoved) {
    const ConformCase cases[] = {
        {"above the limits", 449, [](C& c) { c.PG_Delay = 300; }, {{"PG_Delay", 300, 60}}},
        {"below the limits", 449, [](C& c) { c.PG_RPM = 100; }, {{"PG_RPM", 100, 600}}},
        {"negative", 449, [](C& c) { c.GP_TempVap = -40; }, {{"GP_TempVap", -40, 0}}},
        // Supports out of range keep their factors: the factors fit the supports brought in.
        {"supports out of range", 449,
         [](C& c) {
             // 5000 and 9000 go to 250 and 999 to 155; the moves come differential, manifold, gas
             // temperature, not in the order the fields were set.
             c.Supp_CollPress = 5000;
             c.Supp_DiffPress = 9000;
             c.Supp_TempGas = 999;
         },
         {{"Supp_DiffPress", 9000, 250}, {"Supp_CollPress", 5000, 250}, {"Supp_TempGas", 999, 155}}},
        // A factor the support cannot carry goes down to what the byte holds, as after an edit.
        {"factor the support cannot carry", 449,
         [](C& c) {
             // A support of 1 carries no factor at all, so all eight manifold factors drop to 0,
             // the factory 20s included.
             c.Supp_CollPress = 1;
             c.Infl_CollPress_B0 = 95;
         },
         {{"Infl_CollPress_B0", 95, 0}, {"Infl_CollPress_S0", 20, 0}, {"Infl_CollPress_B1", 20, 0},
          {"Infl_CollPress_S1", 20, 0}, {"Infl_CollPress_B2", 20, 0}, {"Infl_CollPress_S2", 20, 0},
          {"Infl_CollPress_B3", 20, 0}, {"Infl_CollPress_S3", 20, 0}}},
        // The petrol -> gas pressure comes first in the table and keeps its value.
        {"coupled pressures", 449,
         [](C& c) {
             // With petrol-to-gas 6 and gas-to-petrol 8, GP_Pressure falls to 5 rather than
             // PG_Pressure rising.
             c.PG_Pressure = 6;
             c.GP_Pressure = 8;
         },
         {{"GP_Pressure", 8, 5}}},
        {"more injectors than the firmware drives", 305, [](C& c) { c.Inject_Num = 8; },
         {{"Inject_Num", 8, 4}}},
        {"two injectors where the firmware allows them", 363, [](C& c) { c.Inject_Num = 2; }, {}},
        {"blow-off period below what pulse and injectors need", 470,
         [](C& c) {
             // 150 / 10 + 2 × 4 is 23, and the period lands on 24, as in the edit tests.
             c.Inject_Num = 4;
             c.Blow_Off_Gas_Pulse = 150;
             c.Blow_Off_Gas_Period = 3;
         },
         {{"Blow_Off_Gas_Period", 3, 24}}},
        {"within everything", 449, [](C& c) { c.PG_Delay = 60; }, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from createConfiguration's record for its firmware before the case's
        // own change.
        C c = createConfiguration({k.firmware, true, "KALMIR", true});
        k.prepare(c);
        EXPECT_EQ(conformConfiguration(c, k.firmware), k.moves);
        // Done once, nothing is left to move.
        EXPECT_EQ(conformConfiguration(c, k.firmware), std::vector<ValueMove>{});
    }
    // moveText writes the key, the old value, an arrow and the new value.
    EXPECT_EQ(moveText({"PG_Delay", 300, 60}), "PG_Delay 300 \u2192 60");
}

// Whatever a file holds, nothing is left that an edit would refuse, and the factory values move
// nowhere.
TEST(ConformConfiguration, LeavesNoValueAnEditWouldRefuse) {
    // Firmware 0 and a spread of others; the second option of createConfiguration is true for
    // every firmware but 0.
    for (const int fw : {0, 305, 363, 449, 470, 610, 880}) {
        SCOPED_TRACE(fw);
        C factory = createConfiguration({fw, fw > 0, "KALMIR", true});
        // The factory record itself needs no move.
        EXPECT_EQ(conformConfiguration(factory, fw), std::vector<ValueMove>{});
        // Each wild value goes into every number field kept in the file at once, so fields that
        // constrain each other are wild together.
        for (const std::int32_t wild : {-100000, -1, 0, 99999}) {
            C c = createConfiguration({fw, fw > 0, "KALMIR", true});
            for (const auto& f : configurationFields()) {
                if (f.inFile && f.kind == FieldKind::Number) {
                    setNumber(c, f, wild);
                }
            }
            // The first pass may move values; only the next one must find nothing.
            conformConfiguration(c, fw);
            EXPECT_EQ(conformConfiguration(c, fw), std::vector<ValueMove>{}) << wild;
            for (const auto& f : configurationFields()) {
                if (!f.inFile || f.kind != FieldKind::Number) {
                    continue;
                }
                // Typed on a page showing the factory values.
                C edited = factory;
                // Each conformed value, typed alone onto the factory record, must be accepted; a
                // refusal names the key, the value and the wild value it came from.
                const auto edit = applyParameterEdit(edited, f.key, numberOf(c, f), fw);
                EXPECT_FALSE(edit.refused) << f.key << " " << numberOf(c, f) << " from " << wild;
            }
        }
    }
}

}  // namespace
}  // namespace kx
