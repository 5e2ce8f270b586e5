#pragma once

#include <string>

#include "calibration/calibration_map.h"

namespace kx {

// The firmware collects pairs of map points (a petrol-side and a gas-side value per band).
bool mapPairFirmware(int firmware);

// A band's pair asks for a correction of the map: its gas-side petrol time lies above point 2
// of the map and the two sides differ by more than 1 ms. Values in 10 µs units.
bool pairDemandsCorrection(const CalibrationMap& map, int gasValue, int petrolValue);
// The pairs of bands 2..N that ask for a correction.
int pairsDemandingCorrection(const CalibrationMap& map, const MapPointTables& points);

// What "To count" finds in the map points.
struct MapControlResult {
    // The text key of the warning that ends the control, empty when a correction is proposed.
    std::string warningKey;
    // The corrected gas points on offer.
    MapPoints proposal{};
    bool proposed() const { return warningKey.empty(); }
};

// Turns the differences between the petrol-side and gas-side map points of each band into a
// corrected map: each band whose two petrol times differ by more than 1 ms moves the two map
// points around it by the difference (averaged per point), the points above the last corrected
// one follow a common slope. With the idling box checked the idling point and those below it
// are kept. No proposed point reaches `injectRange` ms or the top of the gas axis (the last
// point may sit on it), nor falls below point 0.
MapControlResult proposeMapCorrection(const CalibrationMap& map, const MapPointTables& points,
                                      int injectRangeMs);

}  // namespace kx
