#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/catalogues.h"
#include "config/configuration.h"

namespace kx {

// --- Influence factors --------------------------------------------------------------------------

// Influence factors that travel as a byte against their support value.
enum class FactorFamily : std::uint8_t { CollectorPressure, DiffPressure, GasTemperature, Power };

// The support value as the controller receives it (the "support code") and the scale of the
// family's factor byte.
int factorSupportCode(const Configuration_Class& c, FactorFamily family, int firmware);
int factorScale(FactorFamily family);

// The largest value, in steps of 5 towards 0, whose factor byte fits in 8 bits; a support code
// of 0 or less leaves the factor as it is. Never steps across 0.
int fitFactor(int factor, int supportCode, int scale);

// Under direct factor encoding the differential-pressure factor becomes the value the controller
// reads back; `widened` when it reached the top of the byte (then 99, range ±99).
struct DirectFit {
    int value;
    bool widened;
};
DirectFit fitDirectFactor(int factor);

// Fits one factor of the family in the record: against its support, under direct factor
// encoding the differential-pressure factor to what the controller reads back and the
// gas-temperature factor not at all, the power factor only with the power input.
void fitFamilyFactor(Configuration_Class& c, std::int32_t Configuration_Class::*factor,
                     FactorFamily family, int firmware);
// Fits every factor of the family in the record.
void fitFactors(Configuration_Class& c, FactorFamily family, int firmware);

struct FactorRange {
    int minimum;
    int maximum;
};
// Page range of an influence factor (`Infl_DiffPress_*`, `Infl_TempGas_*`, `Infl_Power`);
// nothing for any other key.
std::optional<FactorRange> factorRange(const Configuration_Class& c, std::string_view key,
                                       int firmware);

// The raw software-level reference of a page position (see `levelEtalonPosition`): the nearest
// value that shows that position again.
int levelEtalonValue(int position);

// The dead band of factor arrows: a position strictly inside low..high becomes 0, or ±5 when it
// left 0 by one step.
int snapFactor(int position, int oldValue, int low, int high);

// --- Couplings and presets ----------------------------------------------------------------------

// Keeps `GP_Pressure` below `PG_Pressure` after a change of `changedKey`; true when the other
// pressure moved.
bool couplePressures(Configuration_Class& c, std::string_view changedKey);

struct BlowOffPeriodLimits {
    int minimum;
    int step;
};
// The record shown: the period is raised to pulse / 10 + 2 × injectors.
BlowOffPeriodLimits showBlowOffPeriod(Configuration_Class& c);
// The pulse changed: the minimum is rounded up to whole injector counts and the period steps by
// the count.
BlowOffPeriodLimits blowOffPulseChanged(Configuration_Class& c);

// --- Page changes -------------------------------------------------------------------------------

// What a page change did to the record: the fields that moved (the edited one included, in
// table order) and the parameter codes to hand to the immediate transmission, in order.
struct PageChange {
    std::vector<std::string> changedKeys;
    std::vector<int> codes;
    bool repeatAutocalibration = false;
    bool changed(std::string_view key) const;
};

// The parameter code a page change of the field hands to the transmission (0: none); the
// controls of that code stay enabled while it waits to be sent.
int pageChangeCode(std::string_view key);

// The stored value of a control position: the factor arrows jump their dead band, the full
// gas-cylinder reference is shown as a position of its raw value, the duty as a percentage of
// the period.
int pagePositionValue(const Configuration_Class& c, std::string_view key, int position,
                      int firmware);

// A stored value of a number or flag, with the rule of its field (limits, couplings, fields
// that follow it); one table entry per field that has a rule.
PageChange applyStoredChange(Configuration_Class& c, std::string_view key, int value, int firmware);

// A number or flag set on the page: its control position made a stored value, then applied.
PageChange applyPageChange(Configuration_Class& c, std::string_view key, int position,
                           int firmware);
// A choice from a list: `RPM_Source`, `Liambda_Type`, `Inject_Type`, `Level_Type`, or the MAP
// sensor (key "Map_Type").
PageChange applyPageChoice(Configuration_Class& c, std::string_view key, const std::string& text,
                           int firmware);

// Gas-pressure thresholds of the sound events for a gas type.
struct GasThresholds {
    int low;
    int high;
    bool operator==(const GasThresholds&) const = default;
};
GasThresholds gasSoundThresholds(bool lpg);

struct GasTypePreset {
    PageChange change;
    // Gas-pressure thresholds of the sound events for the chosen gas.
    int soundLow;
    int soundHigh;
};
GasTypePreset applyGasTypePreset(Configuration_Class& c, bool lpg, int firmware);

// The rules that run when the record is shown on the pages; they may correct the record.
InjectorTimingView prepareRecordForPages(Configuration_Class& c, int firmware);

// The shown text of a control position of a field: scaled by the display divisor, the PWM period
// as kHz, the lambda-mode support in volts.
std::string positionText(const Configuration_Class& c, std::string_view key, int position,
                         int firmware);

// --- Page controls ------------------------------------------------------------------------------

// Visible: the firmware has the control's function (all are shown before identification).
// Enabled: visible, and the record allows editing it now.
struct ControlState {
    bool visible = true;
    bool enabled = true;
};
ControlState configControlState(std::string_view control, const Configuration_Class& c,
                                int firmware);

// Yellow-wire modes the firmware offers, in list order.
std::vector<int> yellowWireModes(int firmware);

// --- Factory-value marking ----------------------------------------------------------------------

enum class Mark : std::uint8_t {
    Factory,     // the control's normal colour
    Changed,     // colour 55
    Window,      // window colour
    ButtonFace,  // button-face colour
    Untouched,   // left as it is
};

struct ControlMark {
    std::string control;
    Mark mark;
};

// The marking of every control of the factory-value table, in table order; empty while the skin
// is on.
std::vector<ControlMark> markChangedValues(const Configuration_Class& c, int firmware, bool skinOn);

}  // namespace kx
