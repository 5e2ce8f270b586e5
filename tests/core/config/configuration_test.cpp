/*
 * Tests the configuration record layer. This covers the field table behind file keys, the factory
 * defaults that depend on the fw number and flags, the setters that clamp or derive record values,
 * the renewal of the car identity, the page helpers and the fw gates. Each test works on a plain
 * Configuration_Class or on the free functions, with no files involved.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/configuration.h"

namespace kx {
namespace {

// The table has more than 150 rows with unique keys. Writing the marker 123457 through one Number
// row must be read back by that row alone, which proves no two rows share a member.
TEST(ConfigFields, OneRowPerFieldInDeclarationOrderWithUniqueKeysAndMembers) {
    const auto& fields = configurationFields();
    ASSERT_GT(fields.size(), 150u);
    EXPECT_STREQ(fields.front().key, "Program_Name");
    EXPECT_STREQ(fields.back().key, "Service_Time_Block");
    std::set<std::string> keys;
    std::set<std::size_t> members;
    Configuration_Class c;
    for (const auto& f : fields) {
        EXPECT_TRUE(keys.insert(f.key).second) << f.key;
        // Each row must address a member of its own: write a marker and find it only there.
        if (f.kind == FieldKind::Number) {
            // A fresh probe for each row keeps earlier markers from adding hits.
            Configuration_Class probe;
            setNumber(probe, f, 123457);
            int hits = 0;
            for (const auto& g : fields) {
                hits += g.kind == FieldKind::Number && numberOf(probe, g) == 123457 ? 1 : 0;
            }
            EXPECT_EQ(hits, 1) << f.key;
        }
    }
    // Supp_Lambda is an alias of Supp_Power, and lookup ignores case, as infl_lambda shows.
    EXPECT_EQ(findField("Supp_Lambda"), findField("Supp_Power"));
    EXPECT_EQ(findField("infl_lambda"), findField("Infl_Power"));
    EXPECT_EQ(findField("No_Such_Key"), nullptr);
}

TEST(ConfigFields, FileMembershipAndCommentKeys) {
    std::set<std::string> notInFile;
    for (const auto& f : configurationFields()) {
        if (!f.inFile) {
            notInFile.insert(f.key);
        }
    }
    // Exactly these seven keys are kept out of the file.
    EXPECT_EQ(notInFile,
              (std::set<std::string>{"Inject_Start_Aux", "Lambda_Divisor", "Passthrough_1",
                                     "Passthrough_2", "Passthrough_3", "Level_Etalon", "Car_Num"}));
    // A comment key may differ from key plus "_Rem", equal the key itself, or be empty.
    const std::pair<const char*, const char*> comments[] = {
        {"PG_Temper", "PG_Temper_Rem"},
        {"Inf_Coll_Press", "Inf_Coll_Press_Small_Rem"},
        {"MonoInject", "MonoInjection_Rem"},
        {"NoSequentInject", "NoSequentInjection_Rem"},
        {"Enrichment_Petrol_RPM", "Enrichment_Petrol_RPM"},
        {"Blow_Off_Gas_Period", ""},
        {"OBD_Idle_Run", ""},
    };
    for (const auto& [key, comment] : comments) {
        ASSERT_NE(findField(key), nullptr) << key;
        EXPECT_EQ(findField(key)->commentKey, comment) << key;
    }
}

TEST(ConfigDefaults, FeatureDependentFactoryValues) {
    struct Row {
        int fw;
        int periodSaveMap, suppPower, inflPower, corrCount, duty, period;
    };
    const Row rows[] = {
        {0, 100, 1400, 70, 5, 280, 140},  // not identified: power input assumed
        {155, 242, 1400, 70, 5, 280, 140},
        {163, 242, 1400, 70, 2000, 280, 140},  // innovational
        {230, 100, 250, 0, 5, 280, 140},       // no power input
        {410, 100, 250, 0, 5, 560, 1120},
        {450, 242, 1400, 70, 5, 560, 1120},
        {864, 242, 1400, 70, 2000, 560, 1120},
    };
    for (const auto& r : rows) {
        Configuration_Class c;
        // Both values are set away from their defaults, so the checks below show which ones the
        // defaults overwrite. The factor stays at 37 only in rows with Inject_Corr_Count 2000.
        c.Inject_Corr_Factor = 37;
        c.PG_Temper = 99;
        applyFactoryDefaults(c, {r.fw, true, "", true});
        EXPECT_EQ(c.Period_Save_Map, r.periodSaveMap) << r.fw;
        EXPECT_EQ(c.Supp_Power, r.suppPower) << r.fw;
        EXPECT_EQ(c.Infl_Power, r.inflPower) << r.fw;
        EXPECT_EQ(c.Inject_Corr_Count, r.corrCount) << r.fw;
        // The factor is left alone with the innovational feature.
        EXPECT_EQ(c.Inject_Corr_Factor, r.corrCount == 2000 ? 37 : 100) << r.fw;
        EXPECT_EQ(c.Inject_Duty, r.duty) << r.fw;
        EXPECT_EQ(c.Inject_Period, r.period) << r.fw;
        EXPECT_EQ(c.PG_Temper, 30);
    }
    Configuration_Class c;
    // With the last flag false, Pressure_1_Bar gets 1316.
    applyFactoryDefaults(c, {0, true, "", false});
    EXPECT_EQ(c.Pressure_1_Bar, 1316);
}

TEST(ConfigDefaults, RepairsErrorTextsAndKeepsCarDataAndHeaderWhenConnected) {
    Configuration_Class c;
    c.Inject_Type = "error";
    c.Level_Type = "Error";
    c.Liambda_Type = "Error";
    c.Liambda_Sensor = false;
    c.Car_Model = "Lada";
    c.Car_ID = 4321;
    c.Program_Name = "KX PM";
    // Error texts are replaced and the lambda sensor is turned on, while car data and Program_Name
    // survive. With the second flag false, Program_Name takes the passed name.
    applyFactoryDefaults(c, {450, true, "Duvel PM", true});
    EXPECT_EQ(c.Inject_Type, "VALTEK 3 Om");
    EXPECT_EQ(c.Level_Type, "RESERVE");
    EXPECT_EQ(c.Liambda_Type, "0 - 1 V");
    EXPECT_TRUE(c.Liambda_Sensor);
    EXPECT_EQ(c.Car_Model, "Lada");
    EXPECT_EQ(c.Car_ID, 4321);
    EXPECT_EQ(c.Program_Name, "KX PM");
    applyFactoryDefaults(c, {0, false, "Duvel PM", true});
    EXPECT_EQ(c.Program_Name, "Duvel PM");
}

TEST(ConfigDefaults, CreationKeepsSixInjectorsBeforeIdentification) {
    const Configuration_Class c = createConfiguration({});
    EXPECT_EQ(c.Inject_Num, 6);
    EXPECT_EQ(c.Level_Etalon, 1288);
    EXPECT_EQ(c.Lambda_Divisor, 5);
    EXPECT_EQ(c.Level1, 100);
    EXPECT_EQ(c.Car_ID, 0xFFFF);
}

TEST(ConfigRecord, InjectorCountClamp) {
    struct Row {
        int fw, n, expected;
    };
    // For example, fw 0 raises 1 to 2 and cuts 12 to 8, fw 350 forces 4, fw 650 cuts 8 to 6, and
    // fw 820 raises 3 to 4.
    const Row rows[] = {
        {0, 8, 8},   {0, 6, 6},   {0, 1, 2},   {0, 12, 8},  {350, 8, 4},
        {350, 2, 4}, {363, 2, 2}, {450, 8, 8}, {450, 2, 4}, {550, 6, 4},
        {560, 2, 2}, {650, 8, 6}, {864, 8, 8}, {864, 2, 2}, {820, 3, 4},
    };
    for (const auto& r : rows) {
        Configuration_Class c;
        setInjectorCount(c, r.n, r.fw);
        EXPECT_EQ(c.Inject_Num, r.expected) << r.fw << " " << r.n;
    }
}

TEST(ConfigRecord, LambdaDivisorAndLevelSelection) {
    Configuration_Class c;
    // Each known lambda type sets its divisor, while an unknown one keeps the divisor it had, 3
    // here.
    const std::pair<const char*, int> divisors[] = {
        {"0 - 1 V", 5}, {"0 - 5 V +", 1}, {"0,8 - 1,6 V", 3}, {"KX-Z8", 1}};
    for (const auto& [type, d] : divisors) {
        setLambdaType(c, type);
        EXPECT_EQ(c.Lambda_Divisor, d) << type;
    }
    // An unknown type (from the controller) keeps the divisor it had.
    setLambdaType(c, "0,8 - 1,6 V");
    setLambdaType(c, "Error");
    EXPECT_EQ(c.Lambda_Divisor, 3);

    // HANA sets invert, 90, Level5 42 and etalon 1288, and SOFTWARE sets etalon 0. Lower case is
    // rejected and leaves Level_Type at SOFTWARE.
    EXPECT_TRUE(selectLevelType(c, "HANA"));
    EXPECT_TRUE(c.Level_Invert);
    EXPECT_TRUE(c.Level_90);
    EXPECT_EQ(c.Level5, 42);
    EXPECT_EQ(c.Level_Etalon, 1288);
    EXPECT_TRUE(selectLevelType(c, "SOFTWARE"));
    EXPECT_EQ(c.Level_Etalon, 0);
    EXPECT_FALSE(selectLevelType(c, "hana"));
    EXPECT_EQ(c.Level_Type, "SOFTWARE");
}

TEST(ConfigRecord, CarIdentityIsNeverZeroOrAllOnes) {
    struct Row {
        std::uint32_t draw;
        int minute, second;
    };
    // 4096 × 16 and r × 0 are 0 in 16 bits; 65535 × 1 wraps to 0xFFFF in the draw's own range.
    const Row rows[] = {{4096, 16, 0}, {100, 0, 0}, {0, 0, 0}, {65534, 1, 9}, {3, 21845, 0}};
    for (const auto& r : rows) {
        Configuration_Class c;
        int calls = 0;
        std::uint32_t value = r.draw;
        // The first draw gives an unusable id, so later draws return 777 plus the call count. The
        // last case shows the id as draw times minute: 1000 × 7 = 7000.
        renewCarIdentity(c, DateTime{2026, 3, 4, 10, r.minute, r.second}, [&] {
            ++calls;
            return calls == 1 ? value : 777u + static_cast<std::uint32_t>(calls);
        });
        EXPECT_TRUE(usableCarId(c.Car_ID)) << r.draw << " " << r.minute;
        EXPECT_EQ(c.Date_Save, "04.03.2026");
    }
    Configuration_Class c;
    renewCarIdentity(c, DateTime{2026, 3, 4, 10, 7, 0}, [] { return 1000u; });
    EXPECT_EQ(c.Car_ID, 7000);
}

TEST(ConfigRecord, PageHelpers) {
    // The step is 2 up to 10, 10 from 12 to 300, and 50 from 310.
    EXPECT_EQ(rpmSensitivityStep(2), 2);
    EXPECT_EQ(rpmSensitivityStep(10), 2);
    EXPECT_EQ(rpmSensitivityStep(12), 10);
    EXPECT_EQ(rpmSensitivityStep(300), 10);
    EXPECT_EQ(rpmSensitivityStep(310), 50);
    // An etalon of 1288 sits at position 240, and 0 at 0.
    EXPECT_EQ(levelEtalonPosition(1288), 240);
    EXPECT_EQ(levelEtalonPosition(0), 0);
}

TEST(ConfigGates, RangesAtTheirEdges) {
    struct Row {
        ConfigGate gate;
        int fw;
        bool has;
    };
    // Rows sit just inside or outside each gate's fw range, for example PowerInput holding at 409
    // and not at 410, or Turbo starting at 864.
    const Row rows[] = {
        {ConfigGate::PowerInput, 0, true},     {ConfigGate::PowerInput, 239, false},
        {ConfigGate::PowerInput, 409, true},   {ConfigGate::PowerInput, 410, false},
        {ConfigGate::GasAccident, 0, false},   {ConfigGate::GasAccident, 301, false},
        {ConfigGate::GasAccident, 303, true},  {ConfigGate::Innovational, 499, false},
        {ConfigGate::Innovational, 560, true}, {ConfigGate::Turbo, 864, true},
        {ConfigGate::Turbo, 863, false},       {ConfigGate::Obd, 870, true},
        {ConfigGate::BlowOff, 199, false},     {ConfigGate::EarlyFamily, 199, true},
        {ConfigGate::YellowWire, 852, true},   {ConfigGate::MapSaveExt, 827, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(hasGate(r.gate, r.fw), r.has) << static_cast<int>(r.gate) << " " << r.fw;
    }
}

}  // namespace
}  // namespace kx
