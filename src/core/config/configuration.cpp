/*
 * Builds one static table of configuration fields and answers questions about it. Each row ties a
 * text key to a member pointer of `Configuration_Class`, with unit, divisor, factory value,
 * optional limits, a factory rule, a comment key, whether the field is written to file, and a
 * code. Lookup and get/set go through the member pointer, so callers can handle any number or flag
 * field without naming it. Fixed lists and sensor catalogues are looked up by 1-based position,
 * and firmware gates are tested by inclusive number ranges. `createConfiguration` runs the factory
 * pass and then the creation pass, in that order.
 */
#include "config/configuration.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace kx {
namespace {

using C = Configuration_Class;

// Fluent construction of one table row.
struct Row {
    // The row under construction; every setter writes into it and returns `*this`, so calls chain
    // as in `num(...).limits(...).rule(...)`.
    FieldDef d;

    // Turns limits on and sets the range with its step, which defaults to 1; for example
    // `PG_Temper` gets 5..110 in steps of 5.
    Row& limits(std::int32_t min, std::int32_t max, std::int32_t step = 1) {
        d.hasLimits = true;
        d.minimum = min;
        d.maximum = max;
        d.step = step;
        return *this;
    }
    // `alternative` is the value `applyFactoryDefaults` writes instead of `factory` when the
    // rule's condition fails; rules without one leave it at 0.
    Row& rule(FactoryRule r, std::int32_t alternative = 0) {
        d.rule = r;
        d.alternative = alternative;
        return *this;
    }
    // Replaces the default "<key>_Rem" comment key; several rows pass an empty string here.
    Row& comment(std::string key) {
        d.commentKey = std::move(key);
        return *this;
    }
    // Clears the in-file flag of the row; rows such as `Car_Num`, `Lambda_Divisor` and the
    // passthroughs use it.
    Row& notInFile() {
        d.inFile = false;
        return *this;
    }
    // A second key that `findField` also accepts for this row, besides `key`.
    Row& lambdaKey(const char* key) {
        d.lambdaKey = key;
        return *this;
    }
};

// Starts a row with rule `Table`, no limits, step 1, comment key `key` + "_Rem", in file, and no
// second key; the setters above change these.
Row row(const char* key, FieldKind kind, FieldMember member, const char* unit, int divisor,
        std::int32_t factory, int code) {
    return Row{FieldDef{key, kind, member, unit, divisor, FactoryRule::Table, factory, 0, false, 0,
                        0, 1, std::string(key) + "_Rem", true, code, nullptr}};
}

// A number row bound to an `int32_t` member.
Row num(const char* key, std::int32_t C::*m, const char* unit, int divisor, std::int32_t factory,
        int code) {
    return row(key, FieldKind::Number, m, unit, divisor, factory, code);
}

// A flag row: the bool factory value is stored as 1 or 0, with no unit and divisor 1.
Row flag(const char* key, bool C::*m, bool factory, int code) {
    return row(key, FieldKind::Flag, m, "", 1, factory ? 1 : 0, code);
}

// Text rows get rule `None`, so the table loop of `applyFactoryDefaults` never writes them; their
// factory number stays 0.
Row text(const char* key, std::string C::*m, int code) {
    return row(key, FieldKind::Text, m, "", 1, 0, code).rule(FactoryRule::None);
}

// The order of `r` is the table's order. `applyFactoryDefaults` walks fields in this order, and
// `findField` returns the first row whose key matches.
std::vector<FieldDef> buildFields() {
    using R = FactoryRule;
    // Each row gives key, member, unit, divisor, factory value and code. `PG_Pressure` has factory
    // 6 with divisor 10 and unit "0.1 bar", so its value is counted in units of the divisor's
    // fraction.
    std::vector<Row> r{
        text("Program_Name", &C::Program_Name, 0),
        text("Program_Version", &C::Program_Version, 0),
        text("Program_Date", &C::Program_Date, 0),
        num("Work_Gas", &C::Work_Gas, "min", 60, 0, 0).rule(R::None),
        num("Work_Petrol", &C::Work_Petrol, "min", 60, 0, 0).rule(R::None),
        num("PG_Temper", &C::PG_Temper, "degC", 1, 30, 65).limits(5, 110, 5),
        num("PG_Pressure", &C::PG_Pressure, "0.1 bar", 10, 6, 66).limits(2, 16),
        num("PG_RPM", &C::PG_RPM, "rpm", 1, 600, 67).limits(600, 8000, 100),
        num("PG_Time", &C::PG_Time, "0.1 s", 10, 20, 82).limits(0, 50),
        num("PG_Delay", &C::PG_Delay, "0.1 s", 10, 5, 92).limits(5, 60),
        flag("PG_Preheating", &C::PG_Preheating, true, 82),
        num("PG_Preheating_ms", &C::PG_Preheating_ms, "ms", 1, 10, 155).limits(3, 32),
        num("PG_Preheating_Temp", &C::PG_Preheating_Temp, "degC", 1, 5, 173).limits(0, 110),
        flag("PG_Petrol_Valve", &C::PG_Petrol_Valve, false, 159),
        flag("PG_GAS_Accident", &C::PG_GAS_Accident, true, 159),
        num("GAS_Accident_Count", &C::GAS_Accident_Count, "count", 1, 0, 164).limits(0, 255),
        flag("PG_GAS_Hot_Engine", &C::PG_GAS_Hot_Engine, false, 159),
        // The yellow wire's mode 2 travels in 159 too; that list carries 134 and 135.
        num("PG_Yellow_Wire", &C::PG_Yellow_Wire, "mode", 1, 1, 159).limits(1, 4),
        num("PG_YW_Delay", &C::PG_YW_Delay, "0.1 s", 10, 100, 135).limits(1, 250),
        num("PG_YW_Impulse", &C::PG_YW_Impulse, "0.1 s", 10, 100, 135).limits(1, 250),
        flag("GP_Buzzer", &C::GP_Buzzer, true, 84),
        num("GP_TempVap", &C::GP_TempVap, "degC", 1, 20, 156).limits(0, 110, 5),
        // The two switching pressures are coupled and always go out together with 66.
        num("GP_Pressure", &C::GP_Pressure, "0.1 bar", 10, 5, 66).limits(1, 15),
        num("GP_Pressure_High", &C::GP_Pressure_High, "0.1 bar", 10, 30, 165).limits(15, 44),
        flag("GP_Link", &C::GP_Link, false, 159),
        num("GP_Time", &C::GP_Time, "0.1 s", 10, 10, 69).limits(5, 50),
        flag("GP_RPM_Temp", &C::GP_RPM_Temp, false, 92),
        num("GP_RPM_Petrol", &C::GP_RPM_Petrol, "rpm", 1, 5000, 130).limits(3000, 7000, 100),
        num("GP_RPM_Gas", &C::GP_RPM_Gas, "rpm", 1, 4500, 130).limits(2000, 6000, 100),
        flag("GP_RPM_Petrol_Idle_ON", &C::GP_RPM_Petrol_Idle_ON, false, 159),
        num("GP_RPM_Petrol_Idle", &C::GP_RPM_Petrol_Idle, "rpm", 1, 1100, 166)
            .limits(500, 1500, 100),
        flag("GP_Cut_Off_Mode_Time_ON", &C::GP_Cut_Off_Mode_Time_ON, false, 159),
        num("GP_Cut_Off_Mode_Time", &C::GP_Cut_Off_Mode_Time, "count", 1, 20, 167).limits(1, 255),
        num("Inf_Diff_Press", &C::Inf_Diff_Press, "1/100", 100, 30, 0),
        num("Sup_Diff_Press", &C::Sup_Diff_Press, "0.1 bar", 10, 10, 0),
        num("Inf_Coll_Press_Big", &C::Inf_Coll_Press_Big, "1/100", 100, 20, 0),
        num("Inf_Coll_Press", &C::Inf_Coll_Press, "1/100", 100, 20, 0)
            .comment("Inf_Coll_Press_Small_Rem"),
        num("Sup_Coll_Press", &C::Sup_Coll_Press, "0.1 bar", 10, 4, 0),
        num("Inf_Temp_Gas", &C::Inf_Temp_Gas, "1/100", 100, 10, 0),
        num("Sup_Temp_Gas", &C::Sup_Temp_Gas, "degC", 1, 40, 0),
        num("Inf_Lambda", &C::Inf_Lambda, "1/100", 100, 0, 0),
        num("Sup_Lambda", &C::Sup_Lambda, "0.02 V", 50, 250, 0),
        text("RPM_Source", &C::RPM_Source, 69),
        num("RPM_Sensitiv", &C::RPM_Sensitiv, "0.01 V", 100, 250, 128).limits(5, 2000, 10),
        num("RPM_Filter", &C::RPM_Filter, "0.1 ms", 10, 10, 129).limits(1, 100),
        flag("RPM_AutoFilter", &C::RPM_AutoFilter, true, 92),
        flag("RPM_Virtual", &C::RPM_Virtual, false, 159),
        flag("Check_Sensors", &C::Check_Sensors, true, 82),
        flag("Sensor_OFF", &C::Sensor_OFF, false, 82),
        flag("Save_Map", &C::Save_Map, true, 82),
        flag("Auto_Corr_MAP", &C::Auto_Corr_MAP, false, 92),
        // Only the low byte of the period travels.
        num("Period_Save_Map", &C::Period_Save_Map, "ms", 1, 242, 79)
            .limits(0, 255)
            .rule(R::MapSaveExt, 100),
        num("SaveMap_TempVap", &C::SaveMap_TempVap, "degC", 1, 50, 91).limits(20, 150),
        num("SaveMap_RPM_From", &C::SaveMap_RPM_From, "rpm", 1, 1500, 132).limits(1100, 3900, 100),
        num("SaveMap_RPM_To", &C::SaveMap_RPM_To, "rpm", 1, 3500, 132).limits(1100, 4000, 100),
        flag("Polarity_Pulse", &C::Polarity_Pulse, false, 82),
        flag("NoSequentInject", &C::NoSequentInject, false, 82).comment("NoSequentInjection_Rem"),
        flag("MonoInject", &C::MonoInject, false, 82).comment("MonoInjection_Rem"),
        num("Petrol_Filter", &C::Petrol_Filter, "us", 1000, 1200, 89).limits(100, 2500, 100),
        flag("Petrol_Filter_ON", &C::Petrol_Filter_ON, true, 92),
        num("Petrol_Filter_Factor", &C::Petrol_Filter_Factor, "1/100", 100, 50, 167).limits(0, 199),
        flag("Petrol_Pass_ON", &C::Petrol_Pass_ON, false, 92),
        flag("MAZDA_ON_Inject", &C::MAZDA_ON_Inject, false, 159),
        num("MAZDA_Factor_Inject", &C::MAZDA_Factor_Inject, "1/100", 100, 100, 164).limits(1, 199),
        flag("Enrichment_Petrol_ON", &C::Enrichment_Petrol_ON, false, 159)
            .comment("Enrichment_Petrol_ON"),
        num("Enrichment_Petrol_RPM", &C::Enrichment_Petrol_RPM, "rpm", 1, 3000, 168)
            .limits(2500, 8000, 100)
            .comment("Enrichment_Petrol_RPM"),
        num("Enrichment_Petrol_mls", &C::Enrichment_Petrol_mls, "0.1 ms", 10, 150, 169)
            .limits(80, 300)
            .comment("Enrichment_Petrol_mls"),
        text("Inject_Type", &C::Inject_Type, 70),
        num("Inject_Num", &C::Inject_Num, "count", 1, 6, 70).limits(4, 8).rule(R::Creation),
        num("Inject_Range", &C::Inject_Range, "ms", 1, 32, 71).limits(20, 32),
        num("Inject_Start", &C::Inject_Start, "us", 1, 5000, 72).limits(0, 32767, 100),
        num("Inject_Start_Aux", &C::Inject_Start_Aux, "us", 1, 5000, 157).notInFile(),
        num("Inject_Duty", &C::Inject_Duty, "ticks", 1, 560, 73).rule(R::From400, 280),
        num("Inject_Period", &C::Inject_Period, "ticks", 1, 1120, 74)
            .limits(1, 32000)
            .rule(R::From400, 140),
        flag("Inject_PMC", &C::Inject_PMC, false, 159),
        flag("Inject_SC", &C::Inject_SC, false, 159),
        num("Inject_Accelerator", &C::Inject_Accelerator, "%", 1, 10, 75).limits(1, 100),
        flag("Inject_Auto", &C::Inject_Auto, true, 92),
        num("Inject_AutoTempGas", &C::Inject_AutoTempGas, "degC", 1, 20, 158).limits(0, 40),
        flag("Inject_Corr", &C::Inject_Corr, false, 159),
        num("Inject_Corr_Count", &C::Inject_Corr_Count, "cycles", 1000, 2000, 163)
            .limits(100, 32000, 100)
            .rule(R::Innovational, 5),
        num("Inject_Corr_Factor", &C::Inject_Corr_Factor, "1/100", 100, 100, 163)
            .rule(R::KeptWhenInnovational),
        num("Pressure_1_Bar", &C::Pressure_1_Bar, "mV/bar", 1000, 1315, 90)
            .limits(500, 3000, 5)
            .rule(R::MapSensor),
        text("Liambda_Type", &C::Liambda_Type, 79),
        flag("Liambda_Sensor", &C::Liambda_Sensor, true, 82),
        num("Lambda_Divisor", &C::Lambda_Divisor, "", 1, 5, 0).rule(R::None).notInFile(),
        num("Passthrough_1", &C::Passthrough_1, "raw", 1, 0, 160).rule(R::None).notInFile(),
        num("Passthrough_2", &C::Passthrough_2, "raw", 1, 0, 161).rule(R::None).notInFile(),
        num("Passthrough_3", &C::Passthrough_3, "raw", 1, 0, 162).rule(R::None).notInFile(),
        text("Level_Type", &C::Level_Type, 83),
        flag("Level_Invert", &C::Level_Invert, false, 84).rule(R::Creation),
        num("Level_Sensitiv", &C::Level_Sensitiv, "raw", 1, 64, 83).limits(0, 255),
        flag("Level_90", &C::Level_90, false, 84).rule(R::Creation),
        flag("Level_Low", &C::Level_Low, true, 84),
        num("Level1", &C::Level1, "raw", 1, 100, 84).limits(0, 1023).rule(R::Creation),
        num("Level2", &C::Level2, "raw", 1, 100, 85).limits(0, 1023).rule(R::Creation),
        num("Level3", &C::Level3, "raw", 1, 100, 86).limits(0, 1023).rule(R::Creation),
        num("Level4", &C::Level4, "raw", 1, 100, 87).limits(0, 1023).rule(R::Creation),
        num("Level5", &C::Level5, "raw", 1, 100, 88).limits(0, 1023).rule(R::Creation),
        flag("LPG_on", &C::LPG_on, true, 92),
        flag("CNG_Variator", &C::CNG_Variator, false, 92),
        flag("Level_DIN1", &C::Level_DIN1, false, 159),
        flag("GP_Pressure_High_ON", &C::GP_Pressure_High_ON, true, 159).comment(""),
        flag("Blow_Off_Valve_ON", &C::Blow_Off_Valve_ON, false, 170).comment(""),
        flag("Blow_Off_Mode_ON", &C::Blow_Off_Mode_ON, false, 170).comment(""),
        flag("Blow_Off_Full_Group_ON", &C::Blow_Off_Full_Group_ON, false, 170).comment(""),
        num("Blow_Off_Press_High", &C::Blow_Off_Press_High, "0.1 bar", 10, 35, 170)
            .limits(11, 44)
            .comment(""),
        num("Blow_Off_Press_Low", &C::Blow_Off_Press_Low, "0.1 bar", 10, 20, 171)
            .limits(10, 43)
            .comment(""),
        num("Blow_Off_Gas_Pulse", &C::Blow_Off_Gas_Pulse, "0.1 ms", 10, 100, 172)
            .limits(10, 320, 2)
            .comment(""),
        // The minimum follows the pulse and the injector count (limits of the page).
        num("Blow_Off_Gas_Period", &C::Blow_Off_Gas_Period, "count", 1, 120, 172)
            .limits(0, 255)
            .comment(""),
        flag("LANOS_ON_Inject", &C::LANOS_ON_Inject, false, 84),
        num("Infl_Turbo", &C::Infl_Turbo, "1/100", 100, -50, 174).limits(-95, 95).comment(""),
        flag("OBD_ON", &C::OBD_ON, false, 174).comment(""),
        flag("OBD_Corr_ON", &C::OBD_Corr_ON, false, 174).comment(""),
        flag("OBD_Short_Trim_ON", &C::OBD_Short_Trim_ON, false, 174).comment(""),
        flag("OBD_Long_Trim_ON", &C::OBD_Long_Trim_ON, false, 174).comment(""),
        num("OBD_Range", &C::OBD_Range, "%", 1, 0, 175).comment(""),
        num("OBD_Sensitiv", &C::OBD_Sensitiv, "raw", 1, 0, 175).comment(""),
        num("OBD_Idle_Run", &C::OBD_Idle_Run, "0.01", 100, 0, 176).comment(""),
        num("RPM_CollPress_1", &C::RPM_CollPress_1, "rpm", 1, 800, 134)
            .limits(500, 8000, 100),
        num("RPM_CollPress_2", &C::RPM_CollPress_2, "rpm", 1, 1200, 135)
            .limits(500, 8000, 100),
        num("RPM_CollPress_3", &C::RPM_CollPress_3, "rpm", 1, 3000, 136)
            .limits(500, 8000, 100),
        num("Supp_DiffPress", &C::Supp_DiffPress, "0.01 bar", 100, 100, 146).limits(1, 250),
        num("Infl_DiffPress_B", &C::Infl_DiffPress_B, "1/100", 100, 50, 148).limits(-95, 95),
        num("Infl_DiffPress_S", &C::Infl_DiffPress_S, "1/100", 100, 50, 147).limits(-95, 95),
        num("Supp_CollPress", &C::Supp_CollPress, "0.01 bar", 100, 40, 137).limits(1, 250),
        num("Infl_CollPress_B0", &C::Infl_CollPress_B0, "1/100", 100, 20, 142).limits(-95, 95),
        num("Infl_CollPress_S0", &C::Infl_CollPress_S0, "1/100", 100, 20, 138).limits(-95, 95),
        num("Infl_CollPress_B1", &C::Infl_CollPress_B1, "1/100", 100, 20, 143).limits(-95, 95),
        num("Infl_CollPress_S1", &C::Infl_CollPress_S1, "1/100", 100, 20, 139).limits(-95, 95),
        num("Infl_CollPress_B2", &C::Infl_CollPress_B2, "1/100", 100, 20, 144).limits(-95, 95),
        num("Infl_CollPress_S2", &C::Infl_CollPress_S2, "1/100", 100, 20, 140).limits(-95, 95),
        num("Infl_CollPress_B3", &C::Infl_CollPress_B3, "1/100", 100, 20, 145).limits(-95, 95),
        num("Infl_CollPress_S3", &C::Infl_CollPress_S3, "1/100", 100, 20, 141).limits(-95, 95),
        num("Supp_TempGas", &C::Supp_TempGas, "degC", 1, 40, 149).limits(1, 155),
        num("Infl_TempGas_B", &C::Infl_TempGas_B, "1/100", 100, 10, 151).limits(-95, 95),
        num("Infl_TempGas_S", &C::Infl_TempGas_S, "1/100", 100, 10, 150).limits(-95, 95),
        num("Supp_Power", &C::Supp_Power, "0.01 V", 100, 1400, 152)
            .limits(10, 2046, 5)
            .rule(R::PowerInput, 250)
            .lambdaKey("Supp_Lambda"),
        num("Infl_Power", &C::Infl_Power, "1/100", 100, 70, 153)
            .limits(0, 95)
            .rule(R::PowerInput, 0)
            .lambdaKey("Infl_Lambda"),
        num("Level_Etalon", &C::Level_Etalon, "raw", 1, 1288, 154)
            .limits(0, 1200)
            .rule(R::Creation)
            .notInFile(),
        num("Car_ID", &C::Car_ID, "", 1, 0xFFFF, 95).rule(R::None),
        text("Car_Num", &C::Car_Num, 0).notInFile(),
        text("Car_Model", &C::Car_Model, 0),
        text("Car_Engine", &C::Car_Engine, 0),
        text("Car_Jet", &C::Car_Jet, 0),
        text("Date_Save", &C::Date_Save, 0),
        text("Date_Mounting", &C::Date_Mounting, 0),
        text("User_Name", &C::User_Name, 0),
        text("User_Phone", &C::User_Phone, 0),
        text("User_Address", &C::User_Address, 0),
        text("User_eMail", &C::User_eMail, 0),
        text("Car_Comments", &C::Car_Comments, 0),
        num("Service_Time", &C::Service_Time, "h", 1, 0, 0).limits(0, 32000),
        num("Service_Time_Cnt", &C::Service_Time_Cnt, "min", 60, 0, 0),
        num("Service_Time_Speed", &C::Service_Time_Speed, "km/h", 1, 20, 0).limits(0, 200),
        flag("Service_Time_Block", &C::Service_Time_Block, false, 0),
    };
    // Reserving the full size first means `push_back` never reallocates during the copy-out.
    std::vector<FieldDef> fields;
    fields.reserve(r.size());
    // `r` is local and dropped on return, so each `FieldDef` is moved out of its `Row` instead of
    // copied.
    for (auto& x : r) {
        fields.push_back(std::move(x.d));
    }
    return fields;
}

// Sizes are compared first, so "ab" and "abc" differ at once. Each char is cast to `unsigned char`
// because passing a negative `char` to `std::tolower` is undefined.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

using Ranges = std::initializer_list<std::pair<int, int>>;

// Both bounds are inclusive; with {{257, 300}, {303, 399}}, 300 and 303 pass while 301 and 302 do
// not.
bool inRanges(int v, Ranges ranges) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [v](const auto& r) { return v >= r.first && v <= r.second; });
}

}  // namespace

// A function-local static is built once, on first call, and the language makes that first
// initialization thread-safe. The returned reference, and pointers into it such as those from
// `findField`, stay valid for the rest of the program.
const std::vector<FieldDef>& configurationFields() {
    static const std::vector<FieldDef> fields = buildFields();
    return fields;
}

// Linear, case-insensitive scan over both `key` and `lambdaKey`; for example "supp_lambda" finds
// the `Supp_Power` row. Returns nullptr when no row matches.
const FieldDef* findField(std::string_view key) {
    for (const auto& f : configurationFields()) {
        if (sameIgnoringCase(f.key, key) ||
            (f.lambdaKey != nullptr && sameIgnoringCase(f.lambdaKey, key))) {
            return &f;
        }
    }
    return nullptr;
}

// Reads the field through whichever member pointer the variant holds. Flags come back as 1 or 0,
// and text fields give 0.
std::int32_t numberOf(const Configuration_Class& c, const FieldDef& f) {
    if (const auto* m = std::get_if<std::int32_t C::*>(&f.member)) {
        return c.**m;
    }
    if (const auto* b = std::get_if<bool C::*>(&f.member)) {
        return c.**b ? 1 : 0;
    }
    return 0;
}

// Text fields are left untouched; for flags, any nonzero value becomes true.
void setNumber(Configuration_Class& c, const FieldDef& f, std::int32_t value) {
    if (const auto* m = std::get_if<std::int32_t C::*>(&f.member)) {
        c.** m = value;
    } else if (const auto* b = std::get_if<bool C::*>(&f.member)) {
        c.** b = value != 0;
    }
}

// Positions run from 1, so "1:5" is position 5; `applyFactoryDefaults` falls back to that entry.
const std::vector<std::string>& rpmSourceList() {
    static const std::vector<std::string> list{"1:1", "1:2", "1:3", "1:4", "1:5", "1:6", "1:7"};
    return list;
}

// Kept in the same order as the `divisors` array in `lambdaDivisorOf`, entry for entry; both hold
// 4 items.
const std::vector<std::string>& lambdaTypeList() {
    static const std::vector<std::string> list{"0 - 1 V", "0 - 5 V +", "0,8 - 1,6 V", "KX-Z8"};
    return list;
}

// The first entry, "VALTEK 3 Om", is the one written both when a type reads "ERROR" and at
// creation.
const std::vector<std::string>& injectorTypeList() {
    static const std::vector<std::string> list{"VALTEK 3 Om",
                                               "MATRIX",
                                               "REG",
                                               "MEMBRANE",
                                               "ZAVOLI",
                                               "VALTEK 1 Om",
                                               "PLANIjet",
                                               "RAIL IG1 3 Om",
                                               "KEIHIN",
                                               "RAIL IG3 2.8 Om",
                                               "Tartarini EVO 07",
                                               "VALTEK 34",
                                               "CGS",
                                               "A.E.B.",
                                               "RAIL IG5 3 Om",
                                               "DYMCO",
                                               "OMVL 3 Om",
                                               "HANA 3 Om",
                                               "HANA 1.9 Om",
                                               "RAIL IG7",
                                               "LOVATO J",
                                               "LOVATO K",
                                               "BARRACUDA",
                                               "ANOTHER"};
    return list;
}

// The first entry, "RESERVE", is the fallback and creation level type. Entries are addressed by
// 1-based position, and "SOFTWARE" is the only one `selectLevelType` treats specially.
const std::vector<Level_Sensor_Box_Class>& levelSensorCatalogue() {
    static const std::vector<Level_Sensor_Box_Class> list{
        {"RESERVE", 0, 0, {100, 100, 100, 100, 100}},
        {"AEB 1050", 1, 0, {806, 512, 306, 213, 47}},
        {"HANA", 1, 1, {295, 238, 183, 148, 42}},
        {"90 - 0 Om", 0, 1, {248, 184, 147, 104, 55}},
        {"SOFTWARE", 1, 0, {850, 680, 510, 340, 170}},
        {"AEB 806", 1, 0, {930, 773, 634, 429, 235}},
        {"0 - 90 Om", 0, 1, {55, 104, 147, 184, 248}},
        {"AEB 806 PS SL", 1, 0, {1000, 986, 976, 920, 900}},
    };
    return list;
}

// The values 1315 and 1316 are the same ones the `MapSensor` factory rule writes into
// `Pressure_1_Bar`.
const std::vector<MAP_Sensor_Box_Class>& mapSensorCatalogue() {
    static const std::vector<MAP_Sensor_Box_Class> list{
        {"MAP 4 Bar", 1315}, {"MAP 4 Bar + Tgas", 1316}, {"ANOTHER", 2000}};
    return list;
}

// Exact, case-sensitive match returning a 1-based position, or 0 when absent. For example "1:5"
// gives 5 and "1:8" gives 0.
int listPosition(const std::vector<std::string>& list, std::string_view name) {
    const auto it = std::find(list.begin(), list.end(), name);
    return it == list.end() ? 0 : static_cast<int>(it - list.begin()) + 1;
}

// Same 1-based convention over the catalogue's names: "HANA" gives 3, and an unknown name gives 0.
int levelSensorPosition(std::string_view name) {
    const auto& list = levelSensorCatalogue();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].name == name) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// Compares the 1-based catalogue position of `Level_Type` with `ConsumptionLevelSensorPosition`;
// an unknown type gives 0 and so does not match a positive position.
bool consumptionLevelSensor(const Configuration_Class& c) {
    return levelSensorPosition(c.Level_Type) == ConsumptionLevelSensorPosition;
}

// Each gate is a set of inclusive firmware ranges. For example `Innovational` has no 4xx range, so
// 460 fails while 560 passes. `Count` is not a gate and yields false.
bool hasGate(ConfigGate gate, int fw) {
    switch (gate) {
        case ConfigGate::EarlyFamily:
            return inRanges(fw, {{155, 199}});
        // Firmware 0 passes this gate alone, so power-input defaults apply before any controller
        // is known.
        case ConfigGate::PowerInput:
            // Taken as present until a controller says otherwise.
            return fw == 0 || inRanges(fw, {{155, 199},
                                            {240, 399},
                                            {407, 409},
                                            {420, 499},
                                            {507, 509},
                                            {520, 599},
                                            {607, 609},
                                            {620, 799},
                                            {820, 899}});
        case ConfigGate::MapSaveExt:
            return inRanges(fw, {{155, 199},
                                 {248, 399},
                                 {407, 409},
                                 {428, 499},
                                 {507, 509},
                                 {528, 599},
                                 {607, 609},
                                 {628, 799},
                                 {828, 899}});
        case ConfigGate::GasAccident:
            return inRanges(fw, {{155, 199},
                                 {257, 300},
                                 {303, 399},
                                 {447, 499},
                                 {547, 599},
                                 {647, 799},
                                 {847, 899}});
        case ConfigGate::YellowWire:
            return inRanges(
                fw, {{155, 199}, {352, 399}, {452, 499}, {552, 599}, {652, 799}, {852, 899}});
        case ConfigGate::ServiceSpeed:
            return inRanges(
                fw, {{155, 199}, {353, 399}, {453, 499}, {553, 599}, {653, 799}, {853, 899}});
        case ConfigGate::BlowOff:
            return inRanges(fw, {{356, 399}, {456, 499}, {556, 599}, {656, 799}, {856, 899}});
        case ConfigGate::Lanos:
            return inRanges(
                fw, {{157, 199}, {357, 399}, {457, 499}, {557, 599}, {657, 799}, {857, 899}});
        case ConfigGate::PreheatTemp:
            return inRanges(
                fw, {{159, 199}, {359, 399}, {459, 499}, {559, 599}, {659, 799}, {859, 899}});
        case ConfigGate::Innovational:
            return inRanges(fw, {{163, 199}, {363, 399}, {560, 599}, {660, 799}, {860, 899}});
        case ConfigGate::Turbo:
            return inRanges(fw, {{164, 199}, {364, 399}, {564, 599}, {664, 799}, {864, 899}});
        case ConfigGate::Obd:
            return inRanges(fw, {{170, 199}, {370, 399}, {570, 599}, {670, 799}, {870, 899}});
        case ConfigGate::Count:
            break;
    }
    return false;
}

// Repairs unknown list texts first, then resets program identity when not connected, then walks
// the table. At firmware 350, `MapSaveExt` holds (248..399), so `Period_Save_Map` gets 242; at 240
// it gets the alternative 100. `From400` gives `Inject_Duty` 280 at firmware 350 and 560 at 450.
void applyFactoryDefaults(Configuration_Class& c, const FactoryContext& ctx) {
    const int fw = ctx.firmware;
    // Texts a failed lookup left as "Error" are repaired first.
    if (sameIgnoringCase(c.Inject_Type, "ERROR")) {
        c.Inject_Type = "VALTEK 3 Om";
    }
    // Only the name is replaced here; the levels and flags of the old type are not reloaded,
    // because `selectLevelType` is not called.
    if (levelSensorPosition(c.Level_Type) == 0) {
        c.Level_Type = levelSensorCatalogue().front().name;
    }
    // Goes through `setLambdaType` so that `Lambda_Divisor` follows the new type.
    if (listPosition(lambdaTypeList(), c.Liambda_Type) == 0) {
        setLambdaType(c, lambdaTypeList().front());
        c.Liambda_Sensor = true;
    }
    if (listPosition(rpmSourceList(), c.RPM_Source) == 0) {
        c.RPM_Source = "1:5";
    }
    // With a controller connected, the program identity and work counters read from it are kept.
    if (!ctx.connected) {
        c.Program_Name = ctx.programName;
        c.Program_Version.clear();
        c.Program_Date.clear();
        c.Work_Gas = 0;
        c.Work_Petrol = 0;
    }
    for (const auto& f : configurationFields()) {
        std::int32_t value = f.factory;
        switch (f.rule) {
            case FactoryRule::Table:
                break;
            case FactoryRule::MapSaveExt:
                value = hasGate(ConfigGate::MapSaveExt, fw) ? f.factory : f.alternative;
                break;
            case FactoryRule::PowerInput:
                value = hasGate(ConfigGate::PowerInput, fw) ? f.factory : f.alternative;
                break;
            case FactoryRule::Innovational:
                value = hasGate(ConfigGate::Innovational, fw) ? f.factory : f.alternative;
                break;
            case FactoryRule::KeptWhenInnovational:
                if (hasGate(ConfigGate::Innovational, fw)) {
                    // With the gate present, the current value is kept; without it, the factory
                    // value is written.
                    continue;
                }
                break;
            case FactoryRule::From400:
                value = fw >= 400 ? f.factory : f.alternative;
                break;
            case FactoryRule::MapSensor:
                value = ctx.mapSensorIs4Bar ? 1315 : 1316;
                break;
            // These fields are set by `applyCreationDefaults` or never by defaults, so the factory
            // pass leaves them alone.
            case FactoryRule::Creation:
            case FactoryRule::None:
                continue;
        }
        // Text rows hold no number to write, so they are skipped even if their rule would allow
        // it.
        if (f.kind != FieldKind::Text) {
            setNumber(c, f, value);
        }
    }
    // Written after the loop, so it ends at 10 regardless of the row's rule.
    c.Inject_Accelerator = 10;
}

// Sets the `Creation`-rule fields that the factory pass skipped, plus the type texts. At firmware
// 350 the injector count 6 is clamped to 4.
void applyCreationDefaults(Configuration_Class& c, int firmware) {
    c.Inject_Type = "VALTEK 3 Om";
    setInjectorCount(c, 6, firmware);
    setLambdaType(c, lambdaTypeList().front());
    c.Liambda_Sensor = true;
    // Selecting "RESERVE" also sets `Level_Invert`, `Level_90` and `Level1`..`Level5` from its
    // catalogue entry.
    selectLevelType(c, levelSensorCatalogue().front().name);
    c.Level_Low = true;
    c.Level_Sensitiv = 64;
    // Written after `selectLevelType`, so this value is the one kept.
    c.Level_Etalon = 1288;
}

// The creation pass runs second, so its values override anything the factory pass wrote to the
// same fields.
Configuration_Class createConfiguration(const FactoryContext& context) {
    Configuration_Class c;
    applyFactoryDefaults(c, context);
    applyCreationDefaults(c, context.firmware);
    return c;
}

// Gives the inclusive (minimum, maximum) injector count for a firmware. Examples: 0 gives {2, 8},
// 350 gives {4, 4}, 370 gives {2, 4}, 450 gives {4, 8}, 560 gives {2, 4}, 660 gives {2, 6} and 850
// gives {4, 8}.
std::pair<int, int> injectorCountLimits(int fw) {
    if (fw <= 0) {
        // Nothing known yet: whatever a file or the user says is kept.
        return {2, 8};
    }
    const int minimum = hasGate(ConfigGate::Innovational, fw) ? 2 : 4;
    int maximum = 8;
    if (fw < 400 || (fw >= 500 && fw <= 599)) {
        maximum = 4;
    } else if (fw >= 600 && fw <= 799) {
        maximum = 6;
    }
    return {minimum, maximum};
}

// The count is clamped, never refused: 6 at firmware 560 becomes 4, and 1 at firmware 0 becomes 2.
void setInjectorCount(Configuration_Class& c, int n, int firmware) {
    const auto [low, high] = injectorCountLimits(firmware);
    c.Inject_Num = std::clamp(n, low, high);
}

// A known type indexes `divisors` by its position minus one, so "0,8 - 1,6 V" at position 3 gives
// 3. An unknown type keeps `previous` when positive, otherwise 5.
int lambdaDivisorOf(std::string_view type, int previous) {
    static constexpr std::array<int, 4> divisors{5, 1, 3, 1};
    const int pos = listPosition(lambdaTypeList(), type);
    return pos == 0 ? (previous > 0 ? previous : 5) : divisors[static_cast<std::size_t>(pos - 1)];
}

// The type text is stored even when it is not in the list; the divisor then keeps its old positive
// value.
void setLambdaType(Configuration_Class& c, const std::string& type) {
    c.Liambda_Type = type;
    c.Lambda_Divisor = lambdaDivisorOf(type, c.Lambda_Divisor);
}

// Returns false and leaves the record unchanged for a name not in the catalogue; otherwise copies
// the entry's name, both flags and all five levels.
bool selectLevelType(Configuration_Class& c, const std::string& name) {
    const int pos = levelSensorPosition(name);
    if (pos == 0) {
        return false;
    }
    const auto& s = levelSensorCatalogue()[static_cast<std::size_t>(pos - 1)];
    c.Level_Type = s.name;
    c.Level_Invert = s.invert != 0;
    c.Level_90 = s.lowResistance != 0;
    c.Level1 = s.levels[0];
    c.Level2 = s.levels[1];
    c.Level3 = s.levels[2];
    c.Level4 = s.levels[3];
    c.Level5 = s.levels[4];
    // "SOFTWARE" is the only type that resets `Level_Etalon`; other types leave it as it was.
    if (s.name == "SOFTWARE") {
        c.Level_Etalon = 0;
    }
    return true;
}

// Step grows with the value: up to 10 it is 2, from 11 to 300 it is 10, and above 300 it is 50. So
// 300 steps by 10 and 301 by 50.
int rpmSensitivityStep(int value) {
    if (value <= 10) {
        return 2;
    }
    return value <= 300 ? 10 : 50;
}

// Scales and rounds half away from zero: 1288 gives 240.1, which rounds to 240, and 1200 gives
// 223.7, which rounds to 224.
int levelEtalonPosition(int value) {
    return static_cast<int>(std::lround(value * 0.1864135));
}

// Draws a new 16-bit `Car_ID`, retrying while `usableCarId` rejects it, and stamps `Date_Save`
// with `now`. With a draw of 1000 and minute 30, the id is 30000.
void renewCarIdentity(Configuration_Class& c, const DateTime& now,
                      const std::function<std::uint32_t()>& draw) {
    // r × minute can be 0 or 0xFFFF, both of which switch the identity check off: draw again.
    std::uint32_t id = 0;
    // The id starts at 0, and the loop is capped at 64 attempts so that a draw that keeps failing
    // cannot loop forever.
    for (int attempt = 0; attempt < 64 && !usableCarId(static_cast<std::int32_t>(id)); ++attempt) {
        // The modulo keeps `r` at 65534 or less. Without a `draw` function, `r` is 1, so the id
        // becomes the minute.
        const std::uint32_t r = draw ? draw() % 65535u : 1u;
        // Negative minutes or seconds are clamped to 0 before the unsigned cast, so the cast
        // cannot wrap to a huge number.
        const auto minute = static_cast<std::uint32_t>(std::max(now.minute, 0));
        const auto second = static_cast<std::uint32_t>(std::max(now.second, 0));
        // A zero draw falls back to minute × second. The mask keeps the low 16 bits of the
        // product.
        id = (r != 0 ? r * minute : minute * second) & 0xFFFFu;
        if (!usableCarId(static_cast<std::int32_t>(id))) {
            // Minute 0 makes every draw 0: take the draw itself.
            id = r & 0xFFFFu;
        }
    }
    // After 64 failed attempts, the id becomes 1.
    if (!usableCarId(static_cast<std::int32_t>(id))) {
        id = 1;
    }
    c.Car_ID = static_cast<std::int32_t>(id);
    // `Date_Save` is renewed together with the identity, so both change in one call.
    c.Date_Save = formatDate(now);
}

}  // namespace kx
