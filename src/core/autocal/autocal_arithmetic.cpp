#include "autocal/autocal_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kx {

namespace {

// The projected point 8 of a scale must lie above this for the scale to be taken.
constexpr int LowestProjectedLastGas = 12000;
// Point 8's petrol time below which the map is not scaled.
constexpr int LowestLastPetrol = 10000;

// The petrol points 1..8 scaled by `factor`, truncated.
void scalePetrolPoints(MapPoints& petrol, double factor) {
    for (int k = 1; k < MapPointCount; ++k) {
        petrol[k] = static_cast<int>(std::trunc(petrol[k] * factor));
    }
}

void addToGas(MapPoints& gas, int d) {
    for (int& g : gas) {
        g += d;
    }
}

bool sound(const CalibrationMap& map) {
    return mapShapeFault(map.Petrol_Point, map.Gas_Point).empty();
}

// One 500 µs offset shift up (`direction` 1) or down (-1), after the gas points were brought
// back to the best point 8 of the step.
bool shiftOffset(CalibrationMap& map, StepAdjustment& step, int direction) {
    auto& g = map.Gas_Point;
    if (g[LastMapPoint] == 0) {
        return false;
    }
    step.offsetShifts += direction;
    step.bestScale = static_cast<double>(step.bestLastGas) / g[LastMapPoint];
    scaleGasAboutOffset(g, step.bestScale);
    addToGas(g, direction * OffsetShiftStep);
    step.workingGas = g;
    return true;
}

// Point 8 of a map on the top border goes to the corner: onto the right border at the top.
bool lastPointToCorner(CalibrationMap& map, int gasRange) {
    if (!rescalePetrol(map, 0, PetrolRange) ||
        !rescaleGas(map, 0, LastMapPoint, gasRange, 1, LastMapPoint, gasRange)) {
        return false;
    }
    map.LastPointOnRightBorder = true;
    return true;
}

// Point 8 of a map on the right border goes up to the top border.
bool lastPointToTop(CalibrationMap& map, int gasRange) {
    if (!rescaleGas(map, 0, LastMapPoint, gasRange, 1, LastMapPoint, gasRange)) {
        return false;
    }
    map.LastPointOnRightBorder = false;
    return true;
}

}  // namespace

int sampleAverage(int sum, int count) { return count == 0 ? 0 : sum / count; }

bool phasesAgree(int pp, int pg, int compareRange) { return std::abs(pp - pg) <= compareRange; }

void scaleGasAboutOffset(MapPoints& gas, double factor) {
    const int g0 = gas[0];
    for (int k = 1; k < MapPointCount; ++k) {
        const int g = g0 + static_cast<int>(std::trunc(factor * (gas[k] - g0) + 0.5));
        gas[k] = g > g0 ? g : g0;
    }
}

bool tiltStartMap(MapPoints& gas, bool lambda) {
    if (gas[LastMapPoint] == 0) {
        return false;
    }
    const double target = lambda ? 20000.0 : 12000.0;
    scaleGasAboutOffset(gas, target / gas[LastMapPoint]);
    return true;
}

void startStep(StepAdjustment& step, const MapPoints& gas, int gasRange) {
    step.bestDiff = gasRange;
    step.bestPg = 0;
    step.bestLastGas = 0;
    step.bestScale = 1.0;
    step.workingGas = gas;
    step.offsetShifts = 0;
    step.adjustFailed = false;
}

bool adjustMap(CalibrationMap& map, StepAdjustment& step, int pp, int pg, bool progressive,
               int gasRange) {
    step.adjustFailed = true;
    if (pp <= 0 || pg <= 0) {
        return false;
    }
    CalibrationMap next = map;
    StepAdjustment s = step;
    auto& g = next.Gas_Point;
    auto& p = next.Petrol_Point;
    const int d = std::abs(pp - pg);
    if (d < s.bestDiff) {
        s.bestDiff = d;
        s.bestPg = pg;
        s.bestLastGas = g[LastMapPoint];
    }
    s.workingGas = g;
    const double e = static_cast<double>(pg) / pp;
    const double m = (static_cast<double>(pp) / pg + 2.0) / 3.0;
    const int g0 = g[0];
    // Where point 8 would land after a scale by e.
    const double projected = (s.workingGas[LastMapPoint] - g0) * e + 0.5 + g0;
    bool moved = false;
    if (projected < gasRange && projected > LowestProjectedLastGas && projected > g0 + 10 &&
        p[LastMapPoint] >= LowestLastPetrol) {
        if (!progressive || next.LastPointOnRightBorder) {
            scaleGasAboutOffset(g, e);
            moved = true;
        } else if (PetrolRange > p[LastMapPoint] * m) {
            scalePetrolPoints(p, m);
            moved = true;
        } else {
            moved = lastPointToCorner(next, gasRange);
        }
    } else if (projected >= gasRange && progressive) {
        if (next.LastPointOnRightBorder) {
            moved = lastPointToTop(next, gasRange);
        } else if (p[LastMapPoint] * m >= LowestLastPetrol) {
            scalePetrolPoints(p, m);
            moved = true;
        }
    } else if (projected >= gasRange) {
        moved = s.offsetShifts < MaxOffsetShifts && shiftOffset(next, s, 1);
    } else {
        moved = s.offsetShifts > -MaxOffsetShifts && g0 - OffsetShiftStep >= 0 &&
                shiftOffset(next, s, -1);
    }
    // The best of the step is remembered whatever the outcome; a move only counts when it
    // leaves a map the controller can take.
    step.bestDiff = s.bestDiff;
    step.bestPg = s.bestPg;
    step.bestLastGas = s.bestLastGas;
    if (!moved || !sound(next)) {
        step.workingGas = map.Gas_Point;
        return false;
    }
    step = s;
    map = next;
    return true;
}

bool adjustOffset(CalibrationMap& map, StepAdjustment& step, int pp, int pg, int gasRange) {
    step.adjustFailed = true;
    if (pp <= 0 || pg <= 0) {
        return false;
    }
    const int a = pg - pp;
    const auto& g = map.Gas_Point;
    const int last = g[LastMapPoint] + a;
    const int first = g[0] + a;
    if (last > gasRange || last < LowestProjectedLastGas || first > gasRange || first < 0) {
        return false;
    }
    CalibrationMap next = map;
    addToGas(next.Gas_Point, a);
    if (!sound(next)) {
        return false;
    }
    map = next;
    if (std::abs(a) < step.bestDiff) {
        step.bestDiff = std::abs(a);
        step.workingGas = map.Gas_Point;
    }
    return true;
}

bool offsetFromPetrolSample(MapPoints& gas, int pp, int gasRange) {
    const int wanted = pp - 1000 > 2000 ? 2000 : pp - 1000;
    const int d = wanted - gas[0];
    if (gas[0] + d <= 0 || gas[LastMapPoint] + d > gasRange) {
        return false;
    }
    addToGas(gas, d);
    return true;
}

void applyBest(CalibrationMap& map, StepAdjustment& step, const MapPoints& startPetrol,
               int gasRange) {
    if (map.Gas_Point[LastMapPoint] != 0) {
        // Without a best of its own (no measured miss) the step keeps the working points as
        // they are rather than collapsing them onto point 0.
        step.bestScale = step.bestLastGas > 0
                             ? static_cast<double>(step.bestLastGas) / map.Gas_Point[LastMapPoint]
                             : 1.0;
        map.Gas_Point = step.workingGas;
        map.Petrol_Point = startPetrol;
        map.LastPointOnRightBorder = startPetrol[LastMapPoint] >= PetrolRange;
        scaleGasAboutOffset(map.Gas_Point, step.bestScale);
        step.workingGas = map.Gas_Point;
    }
    step.bestDiff = gasRange;
    step.bestScale = 1.0;
}

void applyBestOffset(CalibrationMap& map, StepAdjustment& step, int gasRange) {
    map.Gas_Point = step.workingGas;
    step.bestDiff = gasRange;
    step.bestScale = 1.0;
}

std::optional<IdlePoint> idlingPoint(const CalibrationMap& map, int idlePetrol) {
    const auto& p = map.Petrol_Point;
    const auto& g = map.Gas_Point;
    if (idlePetrol <= 0) {
        return std::nullopt;
    }
    if (map.IdleMarkerFirmware) {
        if (p[2] == p[1]) {
            return std::nullopt;
        }
        const double slope = static_cast<double>(g[2] - g[1]) / (p[2] - p[1]);
        return IdlePoint{2, idlePetrol,
                         g[2] + static_cast<int>(std::trunc((idlePetrol - p[2]) * slope + 0.5))};
    }
    int k = -1;
    for (int i = 0; i <= 4; ++i) {
        if (p[i] < idlePetrol) {
            k = i;
        }
    }
    if (k < 0) {
        return std::nullopt;
    }
    const double slope =
        p[k + 1] == p[k] ? 1.0 : static_cast<double>(g[k + 1] - g[k]) / (p[k + 1] - p[k]);
    const int at = idlePetrol >= p[k + 1] ? p[k + 1] - 50 : idlePetrol;
    IdlePoint point{k == 0 ? 1 : k, at,
                    g[k] + static_cast<int>(std::trunc(slope * (at - p[k]) + 0.5))};
    // Between the neighbours' gas times, whichever way round they lie.
    const int below = g[point.index - 1];
    const int above = g[point.index + 1];
    point.gas = std::clamp(point.gas, std::min(below, above), std::max(below, above));
    return point;
}

void setIdlingPoint(CalibrationMap& map, const IdlePoint& point) {
    if (!map.IdleMarkerFirmware) {
        map.Petrol_Point[point.index] = point.petrol;
        map.Gas_Point[point.index] = point.gas;
    }
    map.IdlePointIndex = point.index;
}

JetAdvice jetAdvice(int idleGasTime, InjectionWindow window) {
    if (idleGasTime > window.high) {
        return JetAdvice::Larger;
    }
    if (idleGasTime < window.low) {
        return JetAdvice::Smaller;
    }
    return JetAdvice::None;
}

JetAdvice failedRunAdvice(int pp, int pg) {
    return pp < pg ? JetAdvice::Larger : JetAdvice::Smaller;
}

std::string_view jetAdviceKey(JetAdvice advice) {
    switch (advice) {
        case JetAdvice::Larger:
            return "ACB_Prompt_Recommend_Max";
        case JetAdvice::Smaller:
            return "ACB_Prompt_Recommend_Min";
        case JetAdvice::None:
            break;
    }
    return {};
}

bool idleReshapeFirmware(int firmware) {
    const auto in = [firmware](int low, int high) { return firmware >= low && firmware <= high; };
    return in(163, 199) || in(363, 399) || in(564, 599) || in(664, 799) || in(864, 899);
}

namespace {

// Point k's gas time back on the line between its neighbours. False when they share a petrol
// time.
bool reinterpolate(CalibrationMap& map, int k) {
    const auto& p = map.Petrol_Point;
    auto& g = map.Gas_Point;
    const std::int64_t width = static_cast<std::int64_t>(p[k + 1]) - p[k - 1];
    if (width == 0) {
        return false;
    }
    g[k] = g[k - 1] +
           static_cast<int>(static_cast<std::int64_t>(p[k] - p[k - 1]) * (g[k + 1] - g[k - 1]) /
                            width);
    return true;
}

// The spacing loop can only narrow its spacing this many times before it is pointless (the
// spacing would be below zero).
constexpr int MaxSpacingRounds = 2000;

}  // namespace

bool reshapeIdleRegion(CalibrationMap& map, int idlePetrol, bool evenSpread) {
    CalibrationMap m = map;
    auto& p = m.Petrol_Point;
    auto& g = m.Gas_Point;
    const int pct = idlePetrol * 30 / 100;
    // Push the points above the new point 2 up, from the top down, until each is at least
    // 2000 - extra above the one below; a map too short for that narrows the spacing.
    int extra = 0;
    for (int round = 0;; ++round) {
        if (round > MaxSpacingRounds) {
            return false;
        }
        int a = idlePetrol + pct;
        int i = 2;
        while (p[i + 1] + extra - 2000 < a && i + 1 < LastMapPoint) {
            a = a + 2000 - extra;
            ++i;
        }
        if (p[i + 1] + extra - 2000 < a && i >= LastMapPoint - 1) {
            extra += 100;
            continue;
        }
        if (i == 2) {
            break;
        }
        p[i] = a;
        if (!reinterpolate(m, i)) {
            return false;
        }
    }
    p[1] = idlePetrol - pct;
    if (!reinterpolate(m, 1)) {
        return false;
    }
    p[2] = idlePetrol + pct;
    if (!reinterpolate(m, 2)) {
        return false;
    }
    if (!evenSpread) {
        g[2] = g[2] * 110 / 100;
        g[1] = g[1] * 90 / 100;
    }
    p[3] = p[2] + pct;
    if (!reinterpolate(m, 3)) {
        return false;
    }
    p[4] = (p[3] + p[5]) / 2;
    if (!reinterpolate(m, 4)) {
        return false;
    }
    if (evenSpread) {
        const int spacing = (p[LastMapPoint] - p[2]) / 6;
        const std::int64_t width = static_cast<std::int64_t>(p[LastMapPoint]) - p[0];
        if (width == 0) {
            return false;
        }
        for (int k = 3; k < LastMapPoint; ++k) {
            p[k] = p[k - 1] + spacing;
            // On the line from point 0 to point 8, in whole µs toward point 0.
            g[k] = g[0] + static_cast<int>(static_cast<std::int64_t>(p[k] - p[0]) *
                                           (g[LastMapPoint] - g[0]) / width);
        }
        if (g[0] < 0) {
            g[0] = 0;
        }
    }
    if (!mapShapeFault(p, g).empty()) {
        return false;
    }
    map = m;
    return true;
}

bool applySupportResults(Configuration_Class& config, const SupportSums& sums, bool powerInput) {
    if (sums.samples <= 0) {
        return false;
    }
    config.Supp_DiffPress = sums.diffPress / sums.samples;
    config.Supp_CollPress = sums.collPress / sums.samples;
    config.Supp_TempGas = (sums.tempGas / sums.samples + 5) / 10;
    if (powerInput) {
        config.Supp_Power = sums.supply / sums.samples;
    }
    return true;
}

}  // namespace kx
