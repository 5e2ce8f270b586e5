#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "calibration/calibration_map.h"
#include "config/catalogues.h"

namespace kx {

// The arithmetic of an autocalibration run: how the measured petrol times of the petrol and the
// gas phase move the map. Pure functions on the map; the run itself (timing, transmissions,
// prompts) sits above them. "Pp" is the mean petrol time of the petrol phase, "Pg" that of the
// gas phase, both in µs. Every division is guarded: a zero divisor leaves the map unchanged and
// counts as a failed adjustment.

// --- Measurements ------------------------------------------------------------------------------

// Sum div count, 0 without samples.
int sampleAverage(int sum, int count);
// The phases agree when |Pp - Pg| is within the step's compare range (inclusive).
bool phasesAgree(int pp, int pg, int compareRange);

// --- Scaling and shifting ----------------------------------------------------------------------

// Gas points 1..8 scaled about point 0 by `factor`, each rounded half up; a point that would not
// lie above point 0 takes point 0's time.
void scaleGasAboutOffset(MapPoints& gas, double factor);

// The start map tilted so that its slope matches the run's target: scaled about point 0 by
// T / `Gas_Point`[8], T = 20000 µs with the lambda setting on, 12000 µs with it off. False, with
// the map unchanged, when point 8 has no gas time.
bool tiltStartMap(MapPoints& gas, bool lambda);

// What a run remembers between the adjustments of one script step.
struct StepAdjustment {
    // Smallest |Pp - Pg| of the step, the gas phase's mean and point 8's gas time at it.
    int bestDiff = GasTimeRange;
    int bestPg = 0;
    int bestLastGas = 0;
    double bestScale = 1.0;
    // The gas points before the latest adjustment (scale method) or at the best one (offset
    // method).
    MapPoints workingGas{};
    // Net number of 500 µs offset shifts in the step, -5..+5.
    int offsetShifts = 0;
    // An adjustment was attempted in the step.
    bool adjustFailed = false;
};

inline constexpr int OffsetShiftStep = 500;
inline constexpr int MaxOffsetShifts = 5;

// A new script step: nothing best yet, no shifts, and the working copy is the map as it stands,
// so that taking the best of a step without any improvement keeps the map.
void startStep(StepAdjustment& step, const MapPoints& gas, int gasRange = GasTimeRange);

// After a compare miss: moves the map towards agreement (scale about point 0 by Pg / Pp; with
// the "Progressive" script the petrol axis instead, or the border of point 8; when the projected
// point 8 leaves the axis, a 500 µs offset shift). True when the map was adjusted. False leaves
// the map as it was: no move possible, shifts used up, a zero mean, or a result that would not
// be a map the controller can take.
bool adjustMap(CalibrationMap& map, StepAdjustment& step, int pp, int pg, bool progressive,
               int gasRange = GasTimeRange);

// "Only offset" method after a compare miss: every gas point moves by Pg - Pp. False, with the
// map unchanged, when point 8 would leave 12000..`gasRange` or point 0 would leave 0..`gasRange`.
bool adjustOffset(CalibrationMap& map, StepAdjustment& step, int pp, int pg,
                  int gasRange = GasTimeRange);

// The offset taken from the petrol sample: point 0 moves to min(Pp - 1000, 2000) and the other
// points with it, unless point 0 would not stay above 0 or point 8 would leave the axis. True
// when the offset was taken.
bool offsetFromPetrolSample(MapPoints& gas, int pp, int gasRange = GasTimeRange);

// End of a step of the scale method: the working gas points and the start petrol points come
// back, scaled about point 0 so that point 8 keeps the ratio best / current point 8. With point
// 8 at 0 µs the map stays as it is. The step's best is reset either way.
void applyBest(CalibrationMap& map, StepAdjustment& step, const MapPoints& startPetrol,
               int gasRange = GasTimeRange);

// End of a step of the offset method: the best gas points come back.
void applyBestOffset(CalibrationMap& map, StepAdjustment& step, int gasRange = GasTimeRange);

// --- Idling point ------------------------------------------------------------------------------

struct IdlePoint {
    int index = 0;   // the map point that marks idling
    int petrol = 0;  // µs
    int gas = 0;     // µs
    bool operator==(const IdlePoint&) const = default;
};

// The idling point for the petrol time measured at idle on gas. With the idling marker it is
// point 2, at the idle time, with its gas time from the line through points 1 and 2. Otherwise it
// is the highest of points 0..4 below the idle time (point 1 at least), moved onto the map's line
// at that time, or 50 µs below the next point when the time reaches it, its gas time kept
// between its neighbours'. Empty, with nothing to set, when there is no idle time or points 1
// and 2 of a marker map share their petrol time.
std::optional<IdlePoint> idlingPoint(const CalibrationMap& map, int idlePetrol);

// Without the marker the point takes the computed times; the map's idling point becomes it.
void setIdlingPoint(CalibrationMap& map, const IdlePoint& point);

// --- Jets ----------------------------------------------------------------------------------------

enum class JetAdvice : std::uint8_t {
    None,
    Larger,   // the gas time at idle is too long: increase the jet diameter
    Smaller,  // too short: decrease it
};

// For the live gas time at idle against the window of the injector type (`injectorWindow`);
// the window's ends still suit.
JetAdvice jetAdvice(int idleGasTime, InjectionWindow window);
// For a run whose last adjustment failed: while the gas phase still asks for more petrol than
// the petrol phase (Pp < Pg) the gas injectors deliver too little.
JetAdvice failedRunAdvice(int pp, int pg);
// The text key of the advice ("ACB_Prompt_Recommend_Max" or "_Min"); empty for none.
std::string_view jetAdviceKey(JetAdvice advice);

// --- Idle region ---------------------------------------------------------------------------------

// Firmware whose idle region is reshaped with evenly spread middle points.
bool idleReshapeFirmware(int firmware);

// Reshapes the idle region of a marker map about the idle petrol time `idlePetrol` (Pg of the
// last measurement): points 1 and 2 at -30 % and +30 % of it, the points above pushed up to
// keep at least 2000 µs apart (closer when the map is short), point 3 30 % above point 2; with
// `evenSpread` points 3..7 then spread evenly on the line from point 0 to point 8, otherwise
// point 2's gas time grows by 10 % and point 1's shrinks by 10 %. False, with the map unchanged,
// when the result would not have strictly rising petrol times within the map (or not be a map the
// controller can take), or a re-interpolation has no width.
bool reshapeIdleRegion(CalibrationMap& map, int idlePetrol, bool evenSpread);

// --- Supports ------------------------------------------------------------------------------------

// Sums of the support sample: one live value of each per sample.
struct SupportSums {
    int diffPress = 0;
    int collPress = 0;
    int tempGas = 0;  // 0.1 °C
    int supply = 0;
    int samples = 0;
};
inline constexpr int SupportSampleCount = 31;
// The averages become the configuration's supports: `Supp_DiffPress`, `Supp_CollPress`,
// `Supp_TempGas` in whole degrees rounded half up, and with the power input `Supp_Power` (a
// controller without it keeps its lambda support: the supply voltage is no lambda value). False,
// with nothing written, without samples.
bool applySupportResults(Configuration_Class& config, const SupportSums& sums, bool powerInput);

}  // namespace kx
