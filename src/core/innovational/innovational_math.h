#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autocal/autocal_arithmetic.h"
#include "calibration/calibration_map.h"
#include "config/catalogues.h"

namespace kx {

// The arithmetic of the Innovational run: the load-level tables it searches, the decisions of the
// search and when they have settled, and the map built from what the search found. Pure
// functions; the run itself (timing, requests, prompts) sits above them.

// Firmware that runs the Innovational mode: 163..199 and 363..399.
bool innovationalFirmware(int firmware);

// --- Level tables ------------------------------------------------------------------------------

// One table of load levels: the text the level combo box shows, the levels in percent with the
// offset step of each (µs), the index of the reference level (50 %) and of the last level (99 %),
// both counted from 1.
struct LevelTable {
    std::string_view text;
    std::vector<int> levels;
    std::vector<int> steps;
    int referenceIndex = 0;
    int lastIndex = 0;

    int levelAt(int index) const { return levels.at(static_cast<std::size_t>(index - 1)); }
    int stepAt(int index) const { return steps.at(static_cast<std::size_t>(index - 1)); }
    int referenceLevel() const { return levelAt(referenceIndex); }
    int lastLevel() const { return levelAt(lastIndex); }
};

// The three tables in the order of the combo box. The six-level table searches 75 % as its
// fourth level although its text names 65.
const std::vector<LevelTable>& levelTables();
// The table selected at start-up: the second entry ("3 - 30 50 99").
inline constexpr int DefaultLevelTable = 1;
// The table whose combo-box text is `text` (surrounding blanks ignored); empty for none.
std::optional<int> levelTableIndexOf(std::string_view text);

// --- Decisions -----------------------------------------------------------------------------------

// The last eight offset decisions, oldest first: +1 (more gas offset), -1 (less).
class DecisionHistory {
  public:
    static constexpr std::size_t Capacity = 8;
    // Appends a decision; when full the oldest drops out.
    void add(int decision);
    void clear() { count_ = 0; }
    std::size_t size() const { return count_; }
    int at(std::size_t i) const { return decisions_[i]; }
    // The latest decision, 0 with none.
    int last() const { return count_ == 0 ? 0 : decisions_[count_ - 1]; }
    // Reversals between runs of equal decisions, scanned from the oldest, at most 3.
    int reversals() const;

  private:
    std::array<int, Capacity> decisions_{};
    std::size_t count_ = 0;
};

// Three reversals: the search at this level has settled.
inline constexpr int SettledReversals = 3;

// Step 99: the petrol time asked for while on gas (`sample`) above the petrol support means too
// little gas: the offset grows by the level's step (+1); otherwise it shrinks (-1).
int decide(int petrolSupport, int sample);

// The gauge (0..100) after `reversals` of a level: the part of the span from the previous level's
// anchor to this level that the reversals have covered, in thirds.
int levelGauge(int previousAnchor, int level, int reversals);

// --- The map ---------------------------------------------------------------------------------------

// What the search found.
struct InnovationalMeasurements {
    int petrolSupport = 0;     // µs, end of the opening petrol period
    int petrolSupportEnd = 0;  // µs, end of the closing petrol period
    int petrolAtReference = 0; // µs, averaged, when the reference level settled
    int petrolAtTop = 0;       // µs, averaged, when the last level settled
};

// The map step's result: the map (when it can be sent) and what the labels show.
struct InnovationalMap {
    // Empty when no map may be sent; `fault` then says why.
    std::optional<CalibrationMap> map;
    std::string fault;
    int ps = 0;        // (support + support end) div 2
    int n = 0;         // gas time of the line at petrol 0
    double f = 0.0;    // slope of the line (0.001 when Ps is not positive)
    int idleGas = 0;   // N + trunc(Ps x F): the line's gas time at Ps
    JetAdvice advice = JetAdvice::None;
};

// Builds the map: a straight line through the two settled levels (gas = N + F x petrol, F the
// rise from the reference to the top per Ps), point 8 held at the top of the gas axis with its petrol time
// moved in when the line leaves the top of the gas axis, then the idle region: points 1 and 2 at 30 % below
// and above Ps, points 3..7 evenly up to point 8, all on the line from point 0 to point 8. The
// jet advice compares the line's gas time at Ps with the idle window of the injector type.
//
// No map when Ps is not positive, or when the result is not a map to send: petrol times not
// strictly rising from 0, gas times below 0, not rising, flat, or points 0..7 not below the top
// of the gas axis. `current` gives the petrol points the line is laid over and everything else of the
// map (the result has the idling point at index 2).
InnovationalMap buildInnovationalMap(const InnovationalMeasurements& m, const CalibrationMap& current,
                                     InjectionWindow idleWindow);

// --- Request 60 ----------------------------------------------------------------------------------

// Flags of the direct-injection control.
inline constexpr std::uint8_t DirectControlActive = 0x01;
inline constexpr std::uint8_t DirectControlInnovational = 0x02;

// The eight payload bytes of request 60: flags, level, the direct-control gas value, the petrol
// support and the offset, words high byte first (values outside 0..65535 are clamped).
std::array<std::uint8_t, 8> directControlPayload(std::uint8_t flags, int level, int gasValue,
                                                 int petrolSupport, int offset);

}  // namespace kx
