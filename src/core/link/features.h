#pragma once

#include <cstdint>

namespace kx {

// What a firmware version can do. Each feature is available when the version lies in one of its
// ranges.
enum class Feature : std::uint8_t {
    Basic,                   // PG_Delay, preheating box, no-sequential injection, polarity, ...
    RpmFilter,               // RPM_Filter, RPM_AutoFilter
    RpmSensitivity,          // RPM_Sensitiv and its set button
    PetrolFilter,            // Petrol_Filter_ON, Petrol_Pass_ON, CNG, injection-diagram button
    PreheatingTime,          // PG_Preheating_ms
    VaporizerTemperature,    // GP_TempVap
    StrokeMenu,              // tools-menu entry "Stroke"
    InjectAutoBox,           // Inject_Auto check box
    InjectAutoValue,         // value of the winter/summer switching
    ExtendedAutocalibration, // flag 0x40 of request 34
    AutoCorrMap,             // Auto_Corr_MAP
    CalibrationPointMarker,  // marker bit of the selected calibration point
    InjectionTypeDetection,  // auto detection button
    GasInjectorLink,         // GP_Link, RPM_Virtual, RPM scaler
    RpmTable,                // RPM table in the controller
    InjectorShortCircuit,    // Inject_SC
    AccelerationEnrichment,  // Inject_Corr
    AlternativePressureScale,// K = 0.8479, Inject_PMC (above 400), PG_GAS_Accident
    MazdaMode,               // MAZDA_ON_Inject, GAS_Accident_Count
    HighPressureLimit,       // GP_Pressure_High, GP_RPM_Petrol_Idle, GP_Cut_Off_Mode_Time, ...
    HotEngineStart,          // PG_GAS_Hot_Engine
    LevelDin1Maintenance,    // Level_DIN1 and the "Maintenance" entry
    BlowOff,                 // Blow_Off_Valve_ON and the other blow-off items
    LanosMode,               // LANOS_ON_Inject
    PreheatingTemperature,   // PG_Preheating_Temp
    Innovational,            // innovational autocalibration, minimum of 2 injectors
    TurboCorrection,         // Infl_Turbo
    Obd,                     // OBD module
    Count,
};

// Whether firmware `version` has the feature. Version 0 (not identified) has only the basics.
bool HasFeature(Feature feature, int version);

// Firmware of the first generation: 155 to 199.
bool isFirstGeneration(int version);

// Highest number of injectors the firmware drives.
int injectorLimit(int version);

}  // namespace kx
