#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/wall_clock.h"

namespace kx {

// The one image of the controller's parameters, with the car and owner data that travel with
// them. Every field bears the name of its configuration-file key and holds an integer in the
// field's stored unit; the field table below describes each one.
struct Configuration_Class {
    std::string Program_Name;
    std::string Program_Version;
    std::string Program_Date;
    std::int32_t Work_Gas = 0;
    std::int32_t Work_Petrol = 0;
    std::int32_t PG_Temper = 30;
    std::int32_t PG_Pressure = 6;
    std::int32_t PG_RPM = 600;
    std::int32_t PG_Time = 20;
    std::int32_t PG_Delay = 5;
    bool PG_Preheating = true;
    std::int32_t PG_Preheating_ms = 10;
    std::int32_t PG_Preheating_Temp = 5;
    bool PG_Petrol_Valve = false;
    bool PG_GAS_Accident = true;
    std::int32_t GAS_Accident_Count = 0;
    bool PG_GAS_Hot_Engine = false;
    std::int32_t PG_Yellow_Wire = 1;
    std::int32_t PG_YW_Delay = 100;
    std::int32_t PG_YW_Impulse = 100;
    bool GP_Buzzer = true;
    std::int32_t GP_TempVap = 20;
    std::int32_t GP_Pressure = 5;
    std::int32_t GP_Pressure_High = 30;
    bool GP_Link = false;
    std::int32_t GP_Time = 10;
    bool GP_RPM_Temp = false;
    std::int32_t GP_RPM_Petrol = 5000;
    std::int32_t GP_RPM_Gas = 4500;
    bool GP_RPM_Petrol_Idle_ON = false;
    std::int32_t GP_RPM_Petrol_Idle = 1100;
    bool GP_Cut_Off_Mode_Time_ON = false;
    std::int32_t GP_Cut_Off_Mode_Time = 20;
    std::int32_t Inf_Diff_Press = 30;
    std::int32_t Sup_Diff_Press = 10;
    std::int32_t Inf_Coll_Press_Big = 20;
    std::int32_t Inf_Coll_Press = 20;
    std::int32_t Sup_Coll_Press = 4;
    std::int32_t Inf_Temp_Gas = 10;
    std::int32_t Sup_Temp_Gas = 40;
    std::int32_t Inf_Lambda = 0;
    std::int32_t Sup_Lambda = 250;
    std::string RPM_Source = "1:5";
    std::int32_t RPM_Sensitiv = 250;
    std::int32_t RPM_Filter = 10;
    bool RPM_AutoFilter = true;
    bool RPM_Virtual = false;
    bool Check_Sensors = true;
    bool Sensor_OFF = false;
    bool Save_Map = true;
    bool Auto_Corr_MAP = false;
    std::int32_t Period_Save_Map = 242;
    std::int32_t SaveMap_TempVap = 50;
    std::int32_t SaveMap_RPM_From = 1500;
    std::int32_t SaveMap_RPM_To = 3500;
    bool Polarity_Pulse = false;
    bool NoSequentInject = false;
    bool MonoInject = false;
    std::int32_t Petrol_Filter = 1200;
    bool Petrol_Filter_ON = true;
    std::int32_t Petrol_Filter_Factor = 50;
    bool Petrol_Pass_ON = false;
    bool MAZDA_ON_Inject = false;
    std::int32_t MAZDA_Factor_Inject = 100;
    bool Enrichment_Petrol_ON = false;
    std::int32_t Enrichment_Petrol_RPM = 3000;
    std::int32_t Enrichment_Petrol_mls = 150;
    std::string Inject_Type = "VALTEK 3 Om";
    std::int32_t Inject_Num = 6;
    std::int32_t Inject_Range = 32;
    std::int32_t Inject_Start = 5000;
    std::int32_t Inject_Start_Aux = 5000;
    std::int32_t Inject_Duty = 280;
    std::int32_t Inject_Period = 140;
    bool Inject_PMC = false;
    bool Inject_SC = false;
    std::int32_t Inject_Accelerator = 10;
    bool Inject_Auto = true;
    std::int32_t Inject_AutoTempGas = 20;
    bool Inject_Corr = false;
    std::int32_t Inject_Corr_Count = 2000;
    std::int32_t Inject_Corr_Factor = 100;
    std::int32_t Pressure_1_Bar = 1315;
    std::string Liambda_Type = "0 - 1 V";
    bool Liambda_Sensor = true;
    std::int32_t Lambda_Divisor = 5;
    std::int32_t Passthrough_1 = 0;
    std::int32_t Passthrough_2 = 0;
    std::int32_t Passthrough_3 = 0;
    std::string Level_Type = "RESERVE";
    bool Level_Invert = false;
    std::int32_t Level_Sensitiv = 64;
    bool Level_90 = false;
    bool Level_Low = true;
    std::int32_t Level1 = 100;
    std::int32_t Level2 = 100;
    std::int32_t Level3 = 100;
    std::int32_t Level4 = 100;
    std::int32_t Level5 = 100;
    bool LPG_on = true;
    bool CNG_Variator = false;
    bool Level_DIN1 = false;
    bool GP_Pressure_High_ON = true;
    bool Blow_Off_Valve_ON = false;
    bool Blow_Off_Mode_ON = false;
    bool Blow_Off_Full_Group_ON = false;
    std::int32_t Blow_Off_Press_High = 35;
    std::int32_t Blow_Off_Press_Low = 20;
    std::int32_t Blow_Off_Gas_Pulse = 100;
    std::int32_t Blow_Off_Gas_Period = 120;
    bool LANOS_ON_Inject = false;
    std::int32_t Infl_Turbo = -50;
    bool OBD_ON = false;
    bool OBD_Corr_ON = false;
    bool OBD_Short_Trim_ON = false;
    bool OBD_Long_Trim_ON = false;
    std::int32_t OBD_Range = 0;
    std::int32_t OBD_Sensitiv = 0;
    std::int32_t OBD_Idle_Run = 0;
    std::int32_t RPM_CollPress_1 = 800;
    std::int32_t RPM_CollPress_2 = 1200;
    std::int32_t RPM_CollPress_3 = 3000;
    std::int32_t Supp_DiffPress = 100;
    std::int32_t Infl_DiffPress_B = 50;
    std::int32_t Infl_DiffPress_S = 50;
    std::int32_t Supp_CollPress = 40;
    std::int32_t Infl_CollPress_B0 = 20;
    std::int32_t Infl_CollPress_S0 = 20;
    std::int32_t Infl_CollPress_B1 = 20;
    std::int32_t Infl_CollPress_S1 = 20;
    std::int32_t Infl_CollPress_B2 = 20;
    std::int32_t Infl_CollPress_S2 = 20;
    std::int32_t Infl_CollPress_B3 = 20;
    std::int32_t Infl_CollPress_S3 = 20;
    std::int32_t Supp_TempGas = 40;
    std::int32_t Infl_TempGas_B = 10;
    std::int32_t Infl_TempGas_S = 10;
    // One field under two key pairs: `Supp_Power`/`Infl_Power` with the power input,
    // `Supp_Lambda`/`Infl_Lambda` without it.
    std::int32_t Supp_Power = 1400;
    std::int32_t Infl_Power = 70;
    std::int32_t Level_Etalon = 1288;
    // 16-bit value; 0 and 0xFFFF mean "no identity" to the identity check.
    std::int32_t Car_ID = 0xFFFF;
    std::string Car_Num;
    std::string Car_Model;
    std::string Car_Engine;
    std::string Car_Jet;
    std::string Date_Save;
    std::string Date_Mounting;
    std::string User_Name;
    std::string User_Phone;
    std::string User_Address;
    std::string User_eMail;
    std::string Car_Comments;
    std::int32_t Service_Time = 0;
    std::int32_t Service_Time_Cnt = 0;
    std::int32_t Service_Time_Speed = 20;
    bool Service_Time_Block = false;
};

// --- Field table --------------------------------------------------------------------------------

enum class FieldKind : std::uint8_t { Text, Number, Flag };

// How the factory default of a field is chosen.
enum class FactoryRule : std::uint8_t {
    Table,                 // `factory`
    MapSaveExt,            // `factory` with the extended map saving, else `alternative`
    PowerInput,            // `factory` with the power input, else `alternative`
    Innovational,          // `factory` with the innovational feature, else `alternative`
    KeptWhenInnovational,  // unchanged with the innovational feature, else `factory`
    From400,               // `factory` from firmware 400, else `alternative`
    MapSensor,             // 1315 when the MAP sensor list shows "MAP 4 Bar", else 1316
    Creation,  // set only when the record is created (injector, lambda and level defaults)
    None,      // header, derived values, pass-through words, car and owner data
};

using FieldMember = std::variant<std::int32_t Configuration_Class::*, bool Configuration_Class::*,
                                 std::string Configuration_Class::*>;

struct FieldDef {
    const char* key;
    FieldKind kind;
    FieldMember member;
    // Stored unit and the divisor of the shown value (1 when shown as stored).
    const char* unit;
    int displayDivisor;
    FactoryRule rule;
    std::int32_t factory;
    std::int32_t alternative;
    // Page limits; `hasLimits` false when the page has no control of its own for the field.
    bool hasLimits;
    std::int32_t minimum;
    std::int32_t maximum;
    std::int32_t step;
    // Key of the file comment; empty for an empty comment.
    std::string commentKey;
    bool inFile;
    // Parameter code a page change of the field hands to the immediate transmission; 0 for none.
    int code;
    // Second key of the same field (`Supp_Lambda` for `Supp_Power`), else nullptr.
    const char* lambdaKey;
};

// Every field, in declaration order.
const std::vector<FieldDef>& configurationFields();
// The field of a key (either key of the power/lambda pair), nullptr when there is none.
const FieldDef* findField(std::string_view key);

// Typed access through the table.
std::int32_t numberOf(const Configuration_Class& c, const FieldDef& f);
void setNumber(Configuration_Class& c, const FieldDef& f, std::int32_t value);

// --- Choice lists and catalogues ----------------------------------------------------------------

// Positions are transmitted: index 0 of each list is position 1.
const std::vector<std::string>& rpmSourceList();
const std::vector<std::string>& lambdaTypeList();
const std::vector<std::string>& injectorTypeList();

struct Level_Sensor_Box_Class {
    std::string name;
    std::uint8_t invert;
    std::uint8_t lowResistance;
    std::array<std::int32_t, 5> levels;
};
const std::vector<Level_Sensor_Box_Class>& levelSensorCatalogue();

struct MAP_Sensor_Box_Class {
    std::string name;
    std::int32_t scale;
};
const std::vector<MAP_Sensor_Box_Class>& mapSensorCatalogue();

// Position 1..count of a name in a list; 0 when it is not there (exact comparison).
int listPosition(const std::vector<std::string>& list, std::string_view name);
int levelSensorPosition(std::string_view name);
// The level sensor whose level is the controller's gas-consumption counter: the fifth entry of
// the catalogue, the software sensor.
inline constexpr int ConsumptionLevelSensorPosition = 5;
bool consumptionLevelSensor(const Configuration_Class& c);

// The text a list index out of range decodes to.
inline constexpr const char* ErrorText = "Error";
inline constexpr const char* InjectorAnother = "ANOTHER";

// --- Firmware gates of the configuration --------------------------------------------------------

enum class ConfigGate : std::uint8_t {
    EarlyFamily,
    PowerInput,
    MapSaveExt,
    GasAccident,
    YellowWire,
    ServiceSpeed,
    BlowOff,
    Lanos,
    PreheatTemp,
    Innovational,
    Turbo,
    Obd,
    Count,
};

// Before identification (version 0) only the power input counts as present.
bool hasGate(ConfigGate gate, int firmware);

// --- Record operations --------------------------------------------------------------------------

struct FactoryContext {
    int firmware = 0;
    bool connected = false;
    // Program name of the settings, for `Program_Name` while no controller is connected.
    std::string programName;
    bool mapSensorIs4Bar = true;
};

// Factory defaults, steps 1 to 4 (the reset command and start-up).
void applyFactoryDefaults(Configuration_Class& c, const FactoryContext& context);
// The injector, lambda and level defaults that only creation applies.
void applyCreationDefaults(Configuration_Class& c, int firmware);
// Both, as at start-up.
Configuration_Class createConfiguration(const FactoryContext& context);

// Lowest and highest injector count the page offers for a firmware.
std::pair<int, int> injectorCountLimits(int firmware);
// Stores n clamped; before identification any count from 2 to 8 is kept.
void setInjectorCount(Configuration_Class& c, int n, int firmware);

// Lambda divisor of a type; `previous` for a type that is not in the list.
int lambdaDivisorOf(std::string_view type, int previous);
void setLambdaType(Configuration_Class& c, const std::string& type);

// Copies flags and thresholds of the named sensor; an unknown name keeps the current type.
bool selectLevelType(Configuration_Class& c, const std::string& name);

// Step of the RPM-sensitivity arrows at a position.
int rpmSensitivityStep(int value);
// Position of `Level_Etalon` on the page (nearest integer of value × 0.1864135).
int levelEtalonPosition(int value);

// A car identity is usable by the identity check when it is neither 0 nor 0xFFFF.
inline bool usableCarId(std::int32_t id) {
    return id != 0 && id != 0xFFFF;
}

// New `Car_ID` (never 0 or 0xFFFF) and `Date_Save` = today. `draw` gives 0..65534.
void renewCarIdentity(Configuration_Class& c, const DateTime& now,
                      const std::function<std::uint32_t()>& draw);

}  // namespace kx
