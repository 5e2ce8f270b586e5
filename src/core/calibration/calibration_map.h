#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "link/byte_reader.h"
#include "shell/key_value_table.h"

namespace kx {

// The nine-point characteristic that turns the petrol injection time measured on the car into
// the opening time of the gas injectors. All times are in µs.
inline constexpr int MapPointCount = 9;
inline constexpr int LastMapPoint = MapPointCount - 1;
// The right border of the map.
inline constexpr int PetrolRange = 25000;
// The top of the gas axis while the diagram shows gas times.
inline constexpr int GasTimeRange = 32000;

using MapPoints = std::array<int, MapPointCount>;

struct CalibrationMap {
    MapPoints Petrol_Point{};
    MapPoints Gas_Point{};
    // The last gas points that passed validation; also the state at the start of a drag.
    MapPoints Gas_Point_Backup{};
    // The petrol points at the start of a drag: every drag step starts again from them, so the
    // same pointer position always gives the same map.
    MapPoints Petrol_Point_Backup{};
    // [0] is 1.0; [k] is the slope of the segment from point k-1 to point k.
    std::array<double, MapPointCount> SegmentFactor{1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    // Gas time x 10000 / petrol time, for the factor view.
    MapPoints GasFactor{};
    // 0 = no idling point chosen.
    int IdlePointIndex = 0;
    // The firmware takes the idling marker and keeps the idling point at index 2.
    bool IdleMarkerFirmware = false;
    // Point 8 sits on the right border (petrol time `PetrolRange`); otherwise on the top border.
    bool LastPointOnRightBorder = true;
    // The "Idling" box: while it is checked the idling point (and with the marker the point below
    // it) cannot be selected, and it anchors drags of points 0 and 8.
    bool IdlingChecked = false;
    int SelectedPoint = -1;
    // 0 for none, else a middle point (1..7) about which drags of points 0 and 8 rescale.
    int KneePoint = 0;

    bool operator==(const CalibrationMap&) const = default;
};

inline constexpr MapPoints DefaultPetrolPoints{0,     2000,  4000,  6000, 9000,
                                               12000, 16000, 20000, 25000};

// The default gas points for the configured injector type, `LPG_on` and `Inject_PMC`, computed in
// whole µs.
MapPoints defaultGasPoints(const Configuration_Class& config);
// Puts the default map in place (points, backups, border, factors); the selection is cleared.
void applyDefaultMap(CalibrationMap& map, const Configuration_Class& config);

// Firmware that takes the idling marker in the map.
bool idleMarkerFirmware(int firmware);

// Valid: every gas point at least 0 and every point but the last below `gasRange`. A valid map
// becomes the backup; an invalid one is replaced by the backup. True when it was valid.
bool validateMap(CalibrationMap& map, int gasRange = GasTimeRange);

// The shape a map must have to be sent: petrol times from 0 strictly rising up to `PetrolRange`,
// gas times within 0..`GasTimeRange` with every point but the last below it. Empty when sound,
// otherwise the first fault in words.
std::string mapShapeFault(const MapPoints& petrol, const MapPoints& gas);

void computeSegmentFactors(CalibrationMap& map);
void computeGasFactors(CalibrationMap& map);
// Gas points back from `GasFactor`; a result above 32000 is set to 32000 and its factor
// recomputed.
void gasPointsFromFactors(CalibrationMap& map);
// The factors to show for `map`: its own while they still give its gas points (so their rounding
// is kept), otherwise the ones its gas points give (the map was read, loaded or rewritten since
// they were taken).
MapPoints gasFactorsInForce(const CalibrationMap& map);

// The gas time the map gives for petrol time `t` (segment rule; 0 and below give point 0's gas).
int mapGasTime(const CalibrationMap& map, int t);

// Rescales the gas points `first`..`last` about anchor point `anchor` so that point `reference`
// gets `value`; results are limited to 0..`gasRange`. False, with nothing changed, when the
// anchor and the reference have the same gas time.
bool rescaleGas(CalibrationMap& map, int anchor, int reference, int value, int first, int last,
                int gasRange = GasTimeRange);
// Moves the petrol points after `anchor` so that point 8 lands on `value`. False, with nothing
// changed, when the anchor and point 8 have the same petrol time.
bool rescalePetrol(CalibrationMap& map, int anchor, int value);

// --- Transfer --------------------------------------------------------------------------------

// The record codes of the calibration block in the order they are sent: 97..114, 118..126 and
// the car identifier, 95.
const std::vector<std::uint8_t>& calibrationRecordCodes();
// The record code of point k's segment factor; its gas and petrol times follow it.
constexpr int calibrationFactorCode(int k) { return k < 6 ? 97 + 3 * k : 118 + 3 * (k - 6); }
// The block's length as announced: 3 bytes per record plus 3.
int calibrationBlockLength();
// The 16-bit value a calibration record carries (not the car identifier: that is the
// configuration's), from the segment factors as last computed: factor words saturate at 0xFFFF,
// and the petrol record of the idling point carries bit 15 when the firmware takes the marker.
// Empty for a code that is no calibration record.
std::optional<std::uint16_t> calibrationRecordValue(const CalibrationMap& map, int code);

// The points a controller did not keep after a write: one line per time that differs, as
// "Gas_Point_4 10500 sent, 9780 held" (the file's keys).
std::vector<std::string> calibrationWriteShortfalls(const CalibrationMap& sent,
                                                    const CalibrationMap& held);

struct CalibrationDecode {
    // Points fully inside the reply's data, taken from point 0 up.
    int pointsTaken = 0;
    // Index of a point that carried the idling marker, 0 for none.
    int idlePoint = 0;
    bool complete() const { return pointsTaken == MapPointCount; }
};
// The reply to the calibration read: six bytes per point from byte 2 (segment factor word, gas
// time, petrol time; high byte first below firmware 400, low byte first from 400). Points the
// data do not fully hold keep their values. After the points: selection cleared, the border
// follows point 8, the idling point from the marker.
CalibrationDecode decodeCalibrationBlock(ByteReader reply, int firmware, CalibrationMap& map);

// --- Configuration file ----------------------------------------------------------------------

// Removes and re-adds "Gas_Point_n" and "Petrol_Point_n" for n = 0..8 in the order G0, P0, G1...
// `commentText` gives the text of a comment key.
void writeCalibrationKeys(KeyValueTable& table, const CalibrationMap& map,
                          const std::function<std::string(const std::string&)>& commentText);

// "Gas_Point_n" or "Petrol_Point_n" (n = 0..8), in any letter case.
bool isCalibrationFileKey(std::string_view key);

enum class CalibrationFileLoad : std::uint8_t {
    Loaded,        // the file's map is in place
    NotInFile,     // fewer than nine petrol keys: the defaults are in place
    Implausible,   // the file's map has the wrong shape: the defaults are in place
};
struct CalibrationFileResult {
    CalibrationFileLoad status = CalibrationFileLoad::NotInFile;
    std::string fault;  // for Implausible
};
CalibrationFileResult readCalibrationKeys(const KeyValueTable& table, CalibrationMap& map,
                                          const Configuration_Class& config);

// --- Map points ----------------------------------------------------------------------------------

// The petrol times the controller recorded per manifold-pressure band while running on gas and
// on petrol, in 10 µs units (0 = none); index 0 is band 1.
struct MapPointTables {
    std::vector<int> gas;
    std::vector<int> petrol;
    bool operator==(const MapPointTables&) const = default;
};
// The largest value a controller can report (255 x 128 div 10).
inline constexpr int MaxMapPointValue = 3264;

// Tables of `bands` bands, all empty.
void clearMapPoints(MapPointTables& tables, int bands);
// A map-point reply (39 to 42): one byte per band from byte 2, in 128 µs steps; bits 6 and 7 of
// the first byte are flags. Replaces `table` with as many bands as the reply carries.
void decodeMapPointsReply(ByteReader reply, std::vector<int>& table);

// Removes "MAP_Gas_i" and "MAP_Petrol_i" (i = 1..bands) and writes those not 0, band by band,
// gas before petrol.
void writeMapPointKeys(KeyValueTable& table, const MapPointTables& points, int bands,
                       const std::function<std::string(const std::string&)>& commentText);
// "MAP_Gas_i" or "MAP_Petrol_i" (i a band number), in any letter case.
bool isMapPointFileKey(std::string_view key);
// Every band takes its key's value when present and within 0..`MaxMapPointValue`, else 0.
void readMapPointKeys(const KeyValueTable& table, MapPointTables& points, int bands);

}  // namespace kx
