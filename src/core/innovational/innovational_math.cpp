/*
 * Pure arithmetic for the Innovational run. It decides which firmware runs it, finds a level table
 * by its combo-box text, and keeps a bounded history of offset decisions whose reversals mark a
 * level as settled. It also moves the gauge within a level, builds and checks the straight-line
 * map from the measured petrol times, and packs the direct-control request. Apart from the static
 * tables and the DecisionHistory object the caller owns, every function works only on its
 * arguments.
 */
#include "innovational/innovational_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kx {

bool innovationalFirmware(int firmware) {
    // Both ranges are inclusive: 163 and 399 qualify, while 162, 200 and 362 do not.
    return (firmware >= 163 && firmware <= 199) || (firmware >= 363 && firmware <= 399);
}

const std::vector<LevelTable>& levelTables() {
    // Built once on the first call and then shared; positions in this vector are the combo-box
    // order that levelTableIndexOf returns.
    static const std::vector<LevelTable> tables{
        {"6 - 20 35 50 65 80 99", {20, 35, 50, 75, 80, 99}, {100, 100, 50, 100, 100, 50}, 3, 6},
        {"3 - 30 50 99", {30, 50, 99}, {100, 50, 50}, 2, 3},
        {"2 - 50 99", {50, 99}, {50, 50}, 1, 2},
    };
    return tables;
}

std::optional<int> levelTableIndexOf(std::string_view text) {
    // Only blanks are trimmed, not tabs; an empty or all-blank text finds no table.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    // Keeps the span from the first to the last non-blank, so " 2 - 50 99 " becomes "2 - 50 99"
    // and matches index 2.
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    const auto& tables = levelTables();
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (tables[i].text == text) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

void DecisionHistory::add(int decision) {
    // When full, the seven newest decisions slide one place left and the oldest drops out; the new
    // one lands in the last slot and the count stays at Capacity.
    if (count_ == Capacity) {
        std::move(decisions_.begin() + 1, decisions_.end(), decisions_.begin());
        --count_;
    }
    decisions_[count_++] = decision;
}

int DecisionHistory::reversals() const {
    int reversals = 0;
    // Counts changes between neighbours and stops at SettledReversals: +1 +1 -1 -1 +1 -1 gives 3,
    // and so does any longer alternation.
    for (std::size_t i = 1; i < count_ && reversals < SettledReversals; ++i) {
        if (decisions_[i] != decisions_[i - 1]) {
            ++reversals;
        }
    }
    return reversals;
}

// A sample equal to the support counts as enough gas and gives -1.
int decide(int petrolSupport, int sample) { return petrolSupport < sample ? 1 : -1; }

int levelGauge(int previousAnchor, int level, int reversals) {
    // Reversals are clamped to 0..3, so the gauge never passes the level: anchor 30, level 50 and
    // 2 reversals give 30 + 20*2/3 = 43 by integer division.
    const int thirds = std::clamp(reversals, 0, SettledReversals);
    return previousAnchor + (level - previousAnchor) * thirds / SettledReversals;
}

namespace {

// Truncates toward zero, so -12.7 becomes -12, not -13.
int truncated(double v) { return static_cast<int>(std::trunc(v)); }

// The gas points must rise from point 0 to point 8 without falling anywhere.
std::string risingFault(const MapPoints& gas) {
    for (int k = 1; k < MapPointCount; ++k) {
        if (gas[k] < gas[k - 1]) {
            return "gas point " + std::to_string(k) + " falls below the point before it";
        }
    }
    // Non-decreasing points alone are not enough: a last point equal to the first is rejected as
    // flat.
    if (gas[LastMapPoint] <= gas[0]) {
        return "the map is flat: the petrol time did not rise from the reference level to the top";
    }
    return {};
}

}  // namespace

InnovationalMap buildInnovationalMap(const InnovationalMeasurements& m, const CalibrationMap& current,
                                     InjectionWindow idleWindow) {
    InnovationalMap r;
    // Both halves are in µs well inside int; the sum cannot overflow.
    r.ps = (m.petrolSupport + m.petrolSupportEnd) / 2;
    // With reference 4000 µs and top 6000 µs, N is 2000 and rise is 4000, so the line gives 4000
    // at Ps/2 and 6000 at Ps.
    r.n = 2 * m.petrolAtReference - m.petrolAtTop;
    // Returns before any division by Ps; the result then carries no map, only ps and n for the
    // labels.
    if (r.ps <= 0) {
        r.f = 0.001;
        r.fault = "the petrol support is not above 0";
        return r;
    }
    // trunc(Ps x F) is the rise of the line over Ps, which is exactly top - N: taking it whole
    // keeps a quotient that is not exact in binary from losing a microsecond.
    const int rise = m.petrolAtTop - r.n;
    r.f = static_cast<double>(rise) / r.ps;
    // Equal to petrolAtTop, since rise is top - N.
    r.idleGas = r.n + rise;
    r.advice = jetAdvice(r.idleGas, idleWindow);

    MapPoints petrol = current.Petrol_Point;
    MapPoints gas{};
    for (int i = 0; i < MapPointCount; ++i) {
        gas[i] = truncated(static_cast<double>(petrol[i]) * rise / r.ps + r.n);
    }
    bool rightBorder = true;
    // The line ends above the gas axis. Point 8 is pinned to GasTimeRange and its petrol time
    // moved back to Ps*(GasTimeRange - N)/rise, where the line meets the top.
    if (gas[LastMapPoint] > GasTimeRange) {
        if (rise <= 0) {
            r.fault = "the line does not rise, so point 8 cannot be moved onto the top of the map";
            return r;
        }
        gas[LastMapPoint] = GasTimeRange;
        petrol[LastMapPoint] =
            truncated(static_cast<double>(r.ps) * (GasTimeRange - r.n) / rise);
        rightBorder = false;
    }

    // The idle region about Ps, the middle points spread evenly up to point 8.
    petrol[1] = r.ps - r.ps * 30 / 100;
    petrol[2] = r.ps + r.ps * 30 / 100;
    for (int k = 3; k < LastMapPoint; ++k) {
        // Each step is a sixth of the span from point 2 to point 8, rounded down; the remainder of
        // the division falls into the last gap, before point 8.
        petrol[k] = petrol[k - 1] + (petrol[LastMapPoint] - petrol[2]) / 6;
    }
    const int width = petrol[LastMapPoint] - petrol[0];
    if (width <= 0) {
        r.fault = "petrol point 8 does not lie above point 0";
        return r;
    }
    // Points 1..7 lie on the chord from point 0 to point 8; both ends lie on the line up to
    // truncation.
    for (int k = 1; k < LastMapPoint; ++k) {
        // The product first: a point that lies on a whole microsecond stays on it.
        gas[k] = truncated(static_cast<double>(petrol[k] - petrol[0]) *
                               (gas[LastMapPoint] - gas[0]) / width +
                           gas[0]);
    }
    // Applied only after the middle points are laid, so they use the line's own value at point 0
    // even when it is negative; point 0 alone is lifted to 0.
    gas[0] = std::max(gas[0], 0);

    // Both checks must pass before anything is copied into a map; the first fault found is the one
    // reported.
    if (std::string fault = mapShapeFault(petrol, gas); !fault.empty()) {
        r.fault = std::move(fault);
        return r;
    }
    if (std::string fault = risingFault(gas); !fault.empty()) {
        r.fault = std::move(fault);
        return r;
    }

    // Starts from the whole current map so everything besides the points is kept; the backups
    // mirror the new points and the factors are recomputed from them.
    CalibrationMap map = current;
    map.Petrol_Point = petrol;
    map.Gas_Point = gas;
    map.Petrol_Point_Backup = petrol;
    map.Gas_Point_Backup = gas;
    map.LastPointOnRightBorder = rightBorder;
    map.IdlePointIndex = 2;
    map.IdlingChecked = true;
    map.SelectedPoint = -1;
    computeSegmentFactors(map);
    computeGasFactors(map);
    r.map = map;
    return r;
}

std::array<std::uint8_t, 8> directControlPayload(std::uint8_t flags, int level, int gasValue,
                                                 int petrolSupport, int offset) {
    // Clamps before narrowing, so a negative or too large value becomes 0 or 65535 instead of
    // wrapping; an offset of 2000 (0x07D0) gives the bytes 0x07, 0xD0.
    const auto word = [](int v) { return static_cast<std::uint16_t>(std::clamp(v, 0, 0xFFFF)); };
    const std::uint16_t gas = word(gasValue);
    const std::uint16_t support = word(petrolSupport);
    const std::uint16_t a = word(offset);
    return {flags,
            static_cast<std::uint8_t>(std::clamp(level, 0, 255)),
            static_cast<std::uint8_t>(gas >> 8),
            static_cast<std::uint8_t>(gas & 0xFF),
            static_cast<std::uint8_t>(support >> 8),
            static_cast<std::uint8_t>(support & 0xFF),
            static_cast<std::uint8_t>(a >> 8),
            static_cast<std::uint8_t>(a & 0xFF)};
}

}  // namespace kx
