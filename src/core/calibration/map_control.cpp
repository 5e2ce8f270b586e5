/*
 * Tells which firmware collects map-point pairs, counts the bands whose pair asks for a
 * correction, and builds a proposed gas map from those pairs. `proposeMapCorrection` works in
 * three passes. It sums per-point corrections and counts from the band pairs, then averages them
 * onto a copy of `Gas_Point` with clamping. Last, it rebuilds the points above the last corrected
 * one along a shared slope. The result carries either a warning key or the proposal.
 */
#include "calibration/map_control.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace kx {

bool mapPairFirmware(int firmware) {
    struct Range {
        int low;
        int high;
    };
    static constexpr Range ranges[] = {{155, 199}, {248, 399}, {407, 409}, {428, 499}, {507, 509},
                                       {528, 599}, {607, 609}, {628, 799}, {828, 899}};
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [firmware](Range r) { return firmware >= r.low && firmware <= r.high; });
}

bool pairDemandsCorrection(const CalibrationMap& map, int gasValue, int petrolValue) {
    // Pair values are in 10 µs units: gas 300 is 3000 µs against `Petrol_Point[2]`, and a
    // difference above 100 is over 1 ms.
    return gasValue != 0 && petrolValue != 0 && 10 * gasValue > map.Petrol_Point[2] &&
           std::abs(gasValue - petrolValue) > 100;
}

int pairsDemandingCorrection(const CalibrationMap& map, const MapPointTables& points) {
    const std::size_t bands = std::min(points.gas.size(), points.petrol.size());
    int count = 0;
    // Band 0 is never counted.
    for (std::size_t i = 1; i < bands; ++i) {
        count += pairDemandsCorrection(map, points.gas[i], points.petrol[i]) ? 1 : 0;
    }
    return count;
}

namespace {

double slope(const MapPoints& gas, const MapPoints& petrol, int k) {
    const int run = petrol[k] - petrol[k - 1];
    // Gas rise per petrol µs across segment k-1..k; a zero-width petrol segment counts as slope 1
    // instead of dividing by zero.
    return run == 0 ? 1.0 : std::abs(gas[k] - gas[k - 1]) / static_cast<double>(run);
}

}  // namespace

MapControlResult proposeMapCorrection(const CalibrationMap& map, const MapPointTables& points,
                                      int injectRangeMs) {
    MapControlResult result;
    const MapPoints& petrol = map.Petrol_Point;
    std::array<int, MapPointCount> correction{};
    std::array<int, MapPointCount> count{};

    const std::size_t bands = std::min(points.gas.size(), points.petrol.size());
    bool anyPair = false;
    bool differenceFound = false;
    bool anyCorrection = false;
    for (std::size_t i = 0; i < bands; ++i) {
        if (points.gas[i] == 0 || points.petrol[i] == 0) {
            continue;
        }
        anyPair = true;
        int tG = 10 * points.gas[i];
        const int tP = 10 * points.petrol[i];
        if (std::abs(tP - tG) <= 1000) {
            continue;
        }
        differenceFound = true;
        int q = 0;
        // q becomes the first point whose petrol time reaches tP, capped at the last point, so tP
        // lies in segment q-1..q.
        while (petrol[q] < tP && q < LastMapPoint) {
            ++q;
        }
        // A petrol-side time at or below point 0 lies in no segment.
        if (q == 0) {
            continue;
        }
        // A gas-side time outside the segment is pulled to its nearer end. With points 4000 and
        // 6000, tP 5000 and tG 8000, tG becomes 6000, and a difference of exactly 1000 asks for
        // nothing.
        bool needed = petrol[q - 1] < tG && tG < petrol[q];
        if (!needed) {
            tG = tG > petrol[q - 1] ? petrol[q] : petrol[q - 1];
            needed = std::abs(tP - tG) > 1000;
        }
        if (needed) {
            anyCorrection = true;
            // Both ends of the segment get the same shift; the counts let each point average over
            // all bands that touched it.
            correction[q - 1] += tG - tP;
            correction[q] += tG - tP;
            ++count[q - 1];
            ++count[q];
        }
    }
    if (!anyPair) {
        result.warningKey = "Error_MAP_Ctrl_No_Pair";
        return result;
    }
    if (!anyCorrection) {
        // Differences that all fell outside every segment or under the clamp share the no-pair
        // warning.
        result.warningKey = differenceFound ? "Error_MAP_Ctrl_No_Pair" : "Error_MAP_Ctrl_No_Calc";
        return result;
    }

    // The ceiling of a proposed point: the injectors' range, and below the top of the gas axis
    // for every point but the last, so that the map stays one the controller can take.
    const int rangeCeiling = injectRangeMs * 1000;
    auto ceilingOf = [&](int k) {
        return std::min(rangeCeiling, k == LastMapPoint ? GasTimeRange : GasTimeRange - 1);
    };

    MapPoints& proposal = result.proposal;
    proposal = map.Gas_Point;
    // Point 0 is never changed, so `proposal[0]` below still equals `Gas_Point[0]`.
    const int first = map.IdlingChecked ? map.IdlePointIndex + 1 : 1;
    for (int k = first; k < MapPointCount; ++k) {
        if (count[k] == 0) {
            continue;
        }
        // Two bands adding 3000 and 1000 at a point move it by 2000.
        const int v = proposal[k] + correction[k] / count[k];
        if (v >= ceilingOf(k)) {
            proposal[k] = ceilingOf(k);
        } else if (v < map.Gas_Point[0]) {
            proposal[k] = proposal[0];
        } else {
            proposal[k] = v;
        }
    }

    // The points above the last corrected one (at least those from 12 ms up) follow one slope.
    int f = first - 1;
    // f becomes the highest corrected point, or first - 1 when none is.
    for (int k = LastMapPoint; k >= first; --k) {
        if (count[k] > 0) {
            f = k;
            break;
        }
    }
    int g = 0;
    // g becomes the first point at or above 12000 µs petrol, so the slope always covers the points
    // from there up.
    while (g < LastMapPoint && petrol[g] < 12000) {
        ++g;
    }
    f = std::max(f, g);
    if (f < first || f >= LastMapPoint) {
        return result;
    }
    double s = 0.0;
    // Averages the slopes of the segments first..f+1; the divisor equals the number of segments
    // summed.
    if (f > first) {
        for (int k = first; k <= f + 1; ++k) {
            s += slope(proposal, petrol, k);
        }
        s /= f - first + 2;
    } else {
        s = slope(proposal, petrol, f);
    }
    const int run = petrol[LastMapPoint] - petrol[f];
    if (run <= 0) {
        return result;
    }
    // e is where the last point would land. Past the range ceiling the slope is lowered to land on
    // it, and below 12000 µs it is raised to reach 12000.
    const auto e = proposal[f] + static_cast<std::int64_t>(s * run);
    if (e > rangeCeiling) {
        s = std::abs(rangeCeiling - proposal[f]) / static_cast<double>(run);
    }
    if (e < 12000) {
        s = std::abs(12000 - proposal[f]) / static_cast<double>(run);
    }
    // Each point is built from the one below it and capped by its own ceiling.
    for (int k = f + 1; k < MapPointCount; ++k) {
        const auto next =
            proposal[k - 1] + static_cast<std::int64_t>(s * (petrol[k] - petrol[k - 1]));
        proposal[k] = static_cast<int>(std::min<std::int64_t>(next, ceilingOf(k)));
    }
    return result;
}

}  // namespace kx
