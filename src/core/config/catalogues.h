#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"

namespace kx {

// --- Injectors ----------------------------------------------------------------------------------

// One row of the injector catalogue. Timing is in the tick units of firmware below 400; a row
// without timing leaves the four timing fields 0 (the controller uses its own values).
struct InjectorEntry {
    const char* name;
    bool timed;
    int start;
    int startAux;
    int duty;
    int period;
    int windowLow;  // recommended injection time, µs
    int windowHigh;
    int offsetTenthsMs;  // offset of the default calibration map, 0.1 ms
};

// Positions 1..24; "ANOTHER" (24) is the user's own injector.
const std::vector<InjectorEntry>& injectorCatalogue();
inline constexpr int AnotherInjectorPosition = 24;

// Exact, case-sensitive: 0 for a name that is not catalogued.
int injectorPosition(std::string_view name);
// "Error" for a position outside 1..24.
std::string injectorName(int position);

struct InjectionWindow {
    int low;
    int high;
};
// A name that is not catalogued gets 4000..5500 µs and 2.0 ms.
InjectionWindow injectorWindow(std::string_view name);
int injectorMapOffsetTenthsMs(std::string_view name);

// What the page does with the timing controls after the type is applied.
struct InjectorTimingView {
    bool timingEditable = false;       // start, duty, frequency (and the accelerator) controls
    bool winterSummerAllowed = false;  // automatic winter/summer box and value
    int frequencyStep = 1;
};

// Timing defaults of the factory reset: "ANOTHER" gets 5000 µs and the default PWM.
void applyInjectorTimingDefaults(Configuration_Class& c, int firmware);
// Puts the timing of the current `Inject_Type` into the record.
InjectorTimingView applyInjectorType(Configuration_Class& c, int firmware);
// The page view for the record as it stands, without changing it.
InjectorTimingView injectorTimingView(const Configuration_Class& c, int firmware);

struct InjectorTypeChange {
    bool accepted = false;
    // A different catalogued type replaced a non-empty one: autocalibration must be repeated.
    bool repeatAutocalibration = false;
};
// A choice from the page list: store a catalogued name (any other text keeps the current type),
// then the timing defaults and the type's timing.
InjectorTypeChange selectInjectorType(Configuration_Class& c, const std::string& name,
                                      int firmware);

// PWM in the units of the firmware: frequency in kHz with two decimals ("0" for period 0),
// duty in whole percent (0 for period 0) and the on-time ticks of a duty.
std::string pwmFrequencyText(int period, int firmware);
int pwmDutyPercent(int duty, int period, int firmware);
int pwmDutyTicks(int percent, int period, int firmware);

// --- Level sensors ------------------------------------------------------------------------------

// Firmware that knows the software level sensor (taken as absent before identification).
bool softLevelAvailable(int firmware);
// Names the page list offers, in catalogue order.
std::vector<std::string> offeredLevelSensors(int firmware);

// --- MAP sensors --------------------------------------------------------------------------------

// The list entry that matches a scale (`Pressure_1_Bar`).
std::string mapSensorShown(int pressure1Bar);
// Dashboard design variant of a scale: "Map10" for exactly 1316, else empty.
std::string mapDesignVariant(int pressure1Bar);
// Sets `Pressure_1_Bar` to the named sensor's scale; false (nothing changed) for another name.
bool selectMapSensor(Configuration_Class& c, std::string_view name);

}  // namespace kx
