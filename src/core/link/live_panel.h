#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "link/live_data.h"
#include "shell/settings.h"

namespace kx {

// How a monitored value sits against its four thresholds.
enum class RangeClass : std::uint8_t { Normal, Acceptable, Unacceptable };

// The six monitored quantities, in the order of their settings keys (n = 1..6).
enum class Monitored : std::uint8_t {
    TempVaporizer,
    TempGas,
    PressVaporizer,
    PressManifold,
    PressDiff,
    Supply,
    Count,
};
inline constexpr std::size_t MonitoredCount = static_cast<std::size_t>(Monitored::Count);

struct DiagnosticRange {
    bool check = true;
    std::array<int, 4> lpg{};  // T1 < T2 < T3 < T4
    std::array<int, 4> cng{};
};

// Range settings "Diagnostics_Check_n", "Diagnostics_n_Range_LPG_k" / "_CNG_k".
struct DiagnosticRanges {
    std::array<DiagnosticRange, MonitoredCount> ranges = defaults();
    static std::array<DiagnosticRange, MonitoredCount> defaults();
};

// Normal when T2 <= v <= T3; unacceptable when v <= T1 or v > T4; acceptable otherwise.
RangeClass classifyRange(int value, const std::array<int, 4>& t);

// Colour pair of a class: 0 for normal (field transparent), 28 acceptable, 30 unacceptable
// (background; the text colour is the next index).
int rangeColourPair(RangeClass c);

// The settings section of the range keys, for `SettingsPosition::DiagnosticsRanges`.
SettingsSection diagnosticRangesSection(DiagnosticRanges& ranges);

// Display texts, decimal point ".": times in ms with 2 decimals (after integer division by 10),
// pressures in bar with 2, temperatures in degC with 1, voltages with 2.
std::string formatInjectionTime(int us);
std::string formatHundredths(long long value);
std::string formatTenths(long long value);

// The unit in which the live panel shows a monitored quantity. Readings and range thresholds
// are kept in steps of 10^-decimals of that unit (0.1 degC, 0.01 bar, 0.01 V); `unitKey` is the
// text key of the unit's name.
struct PanelUnit {
    int decimals = 0;
    const char* unitKey = "";
};
PanelUnit panelUnit(Monitored m);

// A kept figure (a reading or a threshold) as the panel shows it: 500 of TempVaporizer is "50.0".
std::string inPanelUnit(Monitored m, long long kept);
// The same figure as a number of the panel's unit: 500 -> 50.0.
double panelValue(Monitored m, long long kept);
// The kept figure of a number given in the panel's unit, to the nearest step: 1.1 bar -> 110.
long long keptValue(Monitored m, double inUnit);

// One field of the panel.
struct PanelField {
    std::string text;
    int colourPair = 0;  // 0: the field's own colours
};

// What the live-data panel shows. The GUI only copies these into its controls.
struct LivePanelView {
    PanelField rpm;           // Panel_GEN_RPM
    PanelField gas;           // Panel_GEN_Gas
    PanelField petrol;        // Panel_GEN_Petrol
    PanelField pressVap;      // Panel_GEN_PressVap
    PanelField pressColl;     // Panel_GEN_PressColl
    PanelField pressDiff;     // Panel_GEN_PressDiff
    PanelField tempVap;       // Panel_GEN_TempVap
    PanelField tempGas;       // Panel_GEN_TempGas
    PanelField tempInside;    // Panel_GEN_TempInside
    PanelField power;         // Panel_GEN_Power
    PanelField lambda;        // Panel_GEN_Lambda
    bool lambdaShown = true;  // only with `Liambda_Sensor`
    std::array<std::string, MaxInjectors> petrolTimes;  // per-injector view, averaged
    std::array<std::string, MaxInjectors> gasTimes;
    int gaugeColour = 24;  // 25 while injectors show gas pulses in state 2
    std::string clockFrequency;  // CPU frequency, MHz
    bool quartzErrorShown = false;
    std::string pressureVapCfg;  // Edit_CFG_PressureVap, bar
    std::string pressureColCfg;  // Edit_CFG_PressureCol
    std::string levelVoltage;    // Edit_CFG_Level0, V
    std::string levelCurrent;    // Edit_CFG_Level_Current, reserve sensor only
};

struct PanelInputs {
    bool connected = false;
    bool lpg = true;            // `LPG_on`: which threshold set applies
    bool lambdaSensor = true;   // `Liambda_Sensor`
    bool reserveLevelSensor = false;
    bool gasPulsesInTransition = false;
    int injectors = 4;
};

LivePanelView formatLivePanel(const LiveData& data, const LiveExtras& extras,
                              const DiagnosticRanges& ranges, const PanelInputs& in);

}  // namespace kx
