/*
 * Keeps the nine-point petrol-to-gas map consistent across four paths: the defaults from the
 * configuration, the controller's calibration block (encoded one 16-bit record at a time, decoded
 * from a whole reply), the configuration file's keys, and the editing arithmetic (segment slopes,
 * gas factors, rescaling about an anchor). Every path that replaces the points also resets the
 * backups and recomputes the factors, so a later drag or validation starts from the points in
 * place. The manifold-pressure band tables are handled separately, as plain per-band integers in
 * 10 µs units.
 */
#include "calibration/calibration_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "config/catalogues.h"

namespace kx {

MapPoints defaultGasPoints(const Configuration_Class& config) {
    // The offset comes in tenths of a millisecond: for example 10 becomes 1000 µs, added to every
    // gas point.
    const int offset = injectorMapOffsetTenthsMs(config.Inject_Type) * 100;
    MapPoints gas{};
    for (int k = 0; k <= 5; ++k) {
        // Gas is 23/25 of petrol plus the offset: petrol 2000 gives 1840 + offset.
        gas[k] = 23 * DefaultPetrolPoints[k] / 25 + offset;
    }
    // On CNG the map flattens above 12 ms, from point 5's gas time in whole milliseconds.
    const int g5 = gas[5] / 1000 * 1000;
    for (int k = 6; k < MapPointCount; ++k) {
        gas[k] = config.LPG_on ? 23 * DefaultPetrolPoints[k] / 25 + offset
                               : 9 * (DefaultPetrolPoints[k] - 12000) / 25 + g5;
    }
    if (config.Inject_PMC) {
        // Point 0 is lowered as well, so with a zero offset it starts at -1000.
        for (int& g : gas) {
            g -= 1000;
        }
    }
    return gas;
}

void applyDefaultMap(CalibrationMap& map, const Configuration_Class& config) {
    map.Petrol_Point = DefaultPetrolPoints;
    map.Gas_Point = defaultGasPoints(config);
    // The backups must match the new points, or the next failed validation or drag would restore a
    // stale map.
    map.Gas_Point_Backup = map.Gas_Point;
    map.Petrol_Point_Backup = map.Petrol_Point;
    map.LastPointOnRightBorder = true;
    map.SelectedPoint = -1;
    computeSegmentFactors(map);
    computeGasFactors(map);
}

bool idleMarkerFirmware(int firmware) {
    struct Range {
        int low;
        int high;
    };
    // Inclusive bounds: 407 is in a range, 410 and 400 are not.
    static constexpr Range ranges[] = {{155, 199}, {253, 399}, {407, 409}, {430, 499}, {507, 509},
                                       {530, 599}, {607, 609}, {630, 799}, {830, 899}};
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [firmware](Range r) { return firmware >= r.low && firmware <= r.high; });
}

bool validateMap(CalibrationMap& map, int gasRange) {
    bool valid = true;
    for (int k = 0; k < MapPointCount; ++k) {
        // Only the last point may sit exactly on `gasRange`.
        if (map.Gas_Point[k] < 0 || (k < LastMapPoint && map.Gas_Point[k] >= gasRange)) {
            valid = false;
        }
    }
    if (valid) {
        map.Gas_Point_Backup = map.Gas_Point;
    } else {
        map.Gas_Point = map.Gas_Point_Backup;
    }
    return valid;
}

std::string mapShapeFault(const MapPoints& petrol, const MapPoints& gas) {
    if (petrol[0] != 0) {
        return "petrol point 0 is not 0";
    }
    for (int k = 1; k < MapPointCount; ++k) {
        // Strictly rising, so a repeated petrol time fails here; this also keeps every segment
        // width above zero.
        if (petrol[k] <= petrol[k - 1]) {
            return "petrol point " + std::to_string(k) + " does not rise";
        }
    }
    if (petrol[LastMapPoint] > PetrolRange) {
        return "petrol point 8 is beyond " + std::to_string(PetrolRange);
    }
    for (int k = 0; k < MapPointCount; ++k) {
        if (gas[k] < 0) {
            return "gas point " + std::to_string(k) + " is below 0";
        }
        if (k < LastMapPoint ? gas[k] >= GasTimeRange : gas[k] > GasTimeRange) {
            return "gas point " + std::to_string(k) + " is beyond the top of the map";
        }
    }
    return {};
}

namespace {

double segmentFactor(const CalibrationMap& map, int k) {
    const int width = map.Petrol_Point[k] - map.Petrol_Point[k - 1];
    if (width == 0) {
        // A zero-width segment gets slope 1.0 instead of a division by zero.
        return 1.0;
    }
    // The slope is taken as a magnitude: gas 1840 to 3680 over petrol 2000 to 4000 gives 0.92.
    return std::abs(static_cast<double>(map.Gas_Point[k]) - map.Gas_Point[k - 1]) / width;
}

int gasFactorOf(int gas, int petrol) {
    // The product is formed in 64 bits and truncated: gas 1840 at petrol 2000 gives 9200; petrol 0
    // gives 0.
    return petrol == 0 ? 0 : static_cast<int>(static_cast<std::int64_t>(gas) * 10000 / petrol);
}

}  // namespace

void computeSegmentFactors(CalibrationMap& map) {
    map.SegmentFactor[0] = 1.0;
    for (int k = 1; k < MapPointCount; ++k) {
        map.SegmentFactor[k] = segmentFactor(map, k);
    }
}

void computeGasFactors(CalibrationMap& map) {
    for (int k = 1; k < MapPointCount; ++k) {
        map.GasFactor[k] = gasFactorOf(map.Gas_Point[k], map.Petrol_Point[k]);
    }
    // Point 0's petrol time is normally 0, so it borrows point 1's factor.
    map.GasFactor[0] = map.GasFactor[1];
}

void gasPointsFromFactors(CalibrationMap& map) {
    // Point 0 has no petrol time to carry a factor: its gas time, the map's offset, stays.
    for (int k = 1; k < MapPointCount; ++k) {
        // Truncating: factor 9200 at petrol 2000 gives 1840 again.
        const std::int64_t gas =
            static_cast<std::int64_t>(map.GasFactor[k]) * map.Petrol_Point[k] / 10000;
        // Example: factor 20000 at petrol 25000 would give 50000, so the point becomes 32000 and
        // its factor 12800.
        if (gas > GasTimeRange) {
            map.Gas_Point[k] = GasTimeRange;
            map.GasFactor[k] = gasFactorOf(GasTimeRange, map.Petrol_Point[k]);
        } else {
            map.Gas_Point[k] = static_cast<int>(gas);
        }
    }
    map.GasFactor[0] = map.GasFactor[1];
}

MapPoints gasFactorsInForce(const CalibrationMap& map) {
    CalibrationMap probe = map;
    gasPointsFromFactors(probe);
    // If the stored factors reproduce the gas points exactly, they are kept with their own
    // rounding; otherwise they are recomputed from the gas points.
    if (probe.Gas_Point == map.Gas_Point) {
        return map.GasFactor;
    }
    probe = map;
    computeGasFactors(probe);
    return probe.GasFactor;
}

int mapGasTime(const CalibrationMap& map, int t) {
    if (t <= map.Petrol_Point[0]) {
        return map.Gas_Point[0];
    }
    int k = 1;
    // The loop stops at point 8, so times beyond it extend the last segment.
    while (k < LastMapPoint && t > map.Petrol_Point[k]) {
        ++k;
    }
    // With the defaults, t = 3000 stops at k = 2 and gives 1840 + 1000 x 0.92 = 2760.
    return map.Gas_Point[k - 1] +
           static_cast<int>((t - map.Petrol_Point[k - 1]) * segmentFactor(map, k));
}

bool rescaleGas(CalibrationMap& map, int anchor, int reference, int value, int first, int last,
                int gasRange) {
    auto& g = map.Gas_Point;
    // A zero span would make the ratio a division by zero, so nothing is changed.
    const double span = static_cast<double>(g[anchor]) - g[reference];
    if (span == 0.0) {
        return false;
    }
    // Each point's distance from the anchor is scaled by one ratio. Anchor 5000, reference 1000,
    // value 2000: ratio 0.75, a point at 3000 moves to 3500 and the reference lands on 2000.
    const double ratio = (static_cast<double>(g[anchor]) - value) / span;
    // The anchor's time is read once, so the loop works from the same anchor even if the anchor
    // lies inside `first`..`last`.
    const int a = g[anchor];
    for (int m = first; m <= last; ++m) {
        const auto d = std::lround((static_cast<double>(a) - g[m]) * ratio);
        g[m] = static_cast<int>(std::clamp<long>(a - d, 0, gasRange));
    }
    return true;
}

bool rescalePetrol(CalibrationMap& map, int anchor, int value) {
    auto& p = map.Petrol_Point;
    const std::int64_t span = static_cast<std::int64_t>(p[anchor]) - p[LastMapPoint];
    if (span == 0) {
        return false;
    }
    const std::int64_t a = p[anchor];
    for (int m = anchor + 1; m < MapPointCount; ++m) {
        // Multiplication before division in 64 bits. Anchor 9000, point 8 at 25000, value 21000:
        // point 6 at 16000 becomes 9000 + 7000 x (-12000) / (-16000) = 14250, and point 8 becomes
        // 21000.
        p[m] = static_cast<int>(a + (p[m] - a) * (a - value) / span);
    }
    return true;
}

// --- Transfer ------------------------------------------------------------------------------------

const std::vector<std::uint8_t>& calibrationRecordCodes() {
    // Built once on first call: 18 + 9 + 1 = 28 codes.
    static const std::vector<std::uint8_t> codes = [] {
        std::vector<std::uint8_t> c;
        for (int code = 97; code <= 114; ++code) {
            c.push_back(static_cast<std::uint8_t>(code));
        }
        for (int code = 118; code <= 126; ++code) {
            c.push_back(static_cast<std::uint8_t>(code));
        }
        c.push_back(95);
        return c;
    }();
    return codes;
}

int calibrationBlockLength() {
    // With 28 codes this is 87.
    return 3 * static_cast<int>(calibrationRecordCodes().size()) + 3;
}

std::optional<std::uint16_t> calibrationRecordValue(const CalibrationMap& map, int code) {
    int record = -1;
    if (code >= 97 && code <= 114) {
        // Records count three per point, so code 97 is record 0 (point 0's factor) and code 118 is
        // record 18 (point 6's factor). Code 95, the car identifier, falls through to empty.
        record = code - 97;
    } else if (code >= 118 && code <= 126) {
        record = code - 118 + 18;
    } else {
        return std::nullopt;
    }
    const int k = record / 3;
    switch (record % 3) {
    case 0: {
        // The factor is sent in 1/128 units and truncated: 0.92 becomes 117; negative words are
        // raised to 0.
        const double word = std::trunc(map.SegmentFactor[k] * 128);
        return static_cast<std::uint16_t>(std::clamp(word, 0.0, 65535.0));
    }
    case 1:
        // Only the low 16 bits of the gas time are sent.
        return static_cast<std::uint16_t>(map.Gas_Point[k] & 0xFFFF);
    default: {
        unsigned petrol = static_cast<unsigned>(map.Petrol_Point[k]) & 0xFFFFu;
        // Point 0 never carries the marker, even when it is the idling point.
        if (k >= 1 && map.IdleMarkerFirmware && map.IdlePointIndex == k) {
            petrol |= 0x8000u;
        }
        return static_cast<std::uint16_t>(petrol);
    }
    }
}

std::vector<std::string> calibrationWriteShortfalls(const CalibrationMap& sent,
                                                    const CalibrationMap& held) {
    std::vector<std::string> lines;
    for (int k = 0; k < MapPointCount; ++k) {
        // For each point the gas line comes before the petrol line.
        for (auto [name, a, b] : {std::tuple{"Gas_Point_", sent.Gas_Point[k], held.Gas_Point[k]},
                                  std::tuple{"Petrol_Point_", sent.Petrol_Point[k],
                                             held.Petrol_Point[k]}}) {
            if (a != b) {
                lines.push_back(name + std::to_string(k) + " " + std::to_string(a) + " sent, " +
                                std::to_string(b) + " held");
            }
        }
    }
    return lines;
}

CalibrationDecode decodeCalibrationBlock(ByteReader reply, int firmware, CalibrationMap& map) {
    CalibrationDecode result;
    // Type and code before the data, the checksum after them.
    const std::size_t data = reply.size() >= 3 ? reply.size() - 3 : 0;
    // The data after the type and code bytes and before the checksum hold six bytes per point: a
    // 57-byte reply gives 54 data bytes and nine points, a 20-byte reply only two.
    const int points = static_cast<int>(std::min<std::size_t>(data / 6, MapPointCount));
    const bool lowFirst = firmware >= 400;
    for (int k = 0; k < points; ++k) {
        const std::size_t at = 2 + static_cast<std::size_t>(k) * 6;
        const auto word = [&](std::size_t pos) {
            return lowFirst ? reply.u16le(pos) : reply.u16be(pos);
        };
        const auto factor = word(at);
        const auto gas = word(at + 2);
        const auto petrol = word(at + 4);
        // A word beyond the reply stops the decoding; that point and those after it keep their
        // values.
        if (!factor || !gas || !petrol) {
            break;
        }
        map.SegmentFactor[k] = *factor / 128.0;
        map.Gas_Point[k] = *gas;
        // Bit 15 is the idling marker, not part of the time.
        map.Petrol_Point[k] = *petrol & 0x7FFF;
        if ((*petrol & 0x8000) != 0) {
            result.idlePoint = k;
        }
        result.pointsTaken = k + 1;
    }
    // Without a marker the current idling point is kept; only an unset one falls back to 2 with
    // the marker firmware, else 1.
    if (result.idlePoint != 0) {
        map.IdlePointIndex = result.idlePoint;
    }
    map.IdlingChecked = true;
    if (map.IdlePointIndex == 0) {
        map.IdlePointIndex = map.IdleMarkerFirmware ? 2 : 1;
    }
    map.Gas_Point_Backup = map.Gas_Point;
    map.Petrol_Point_Backup = map.Petrol_Point;
    map.SelectedPoint = -1;
    map.LastPointOnRightBorder = map.Petrol_Point[LastMapPoint] >= PetrolRange;
    // The segment factors stay as the controller sent them; only the gas factors are derived here.
    computeGasFactors(map);
    return result;
}

// --- Configuration file --------------------------------------------------------------------------

namespace {

std::string pointKey(const char* prefix, int k) { return prefix + std::to_string(k); }

// `prefix` in any letter case followed by a number from `low` to `high`.
bool numberedKey(std::string_view key, std::string_view prefix, int low, int high) {
    // The suffix must hold one to three characters, so "Gas_Point_" alone is rejected before any
    // digit is read.
    if (key.size() <= prefix.size() || key.size() > prefix.size() + 3 ||
        !keysEqual(key.substr(0, prefix.size()), prefix)) {
        return false;
    }
    int n = 0;
    for (const char c : key.substr(prefix.size())) {
        if (c < '0' || c > '9') {
            return false;
        }
        n = n * 10 + (c - '0');
    }
    // "gas_point_3" passes; "Gas_Point_10" parses as 10 and fails the 0..8 bound.
    return n >= low && n <= high;
}

}  // namespace

void writeCalibrationKeys(KeyValueTable& table, const CalibrationMap& map,
                          const std::function<std::string(const std::string&)>& commentText) {
    // The comment texts are looked up once; each key's comment is its index followed by that text.
    const std::string gasText = commentText("Gas_Point_Rem");
    const std::string petrolText = commentText("Petrol_Point_Rem");
    for (int k = 0; k < MapPointCount; ++k) {
        const std::string gasKey = pointKey("Gas_Point_", k);
        const std::string petrolKey = pointKey("Petrol_Point_", k);
        table.DeleteKey(gasKey);
        table.SetKey(gasKey, std::to_string(map.Gas_Point[k]), std::to_string(k) + " " + gasText);
        table.DeleteKey(petrolKey);
        table.SetKey(petrolKey, std::to_string(map.Petrol_Point[k]),
                     std::to_string(k) + " " + petrolText);
    }
}

bool isCalibrationFileKey(std::string_view key) {
    return numberedKey(key, "Gas_Point_", 0, LastMapPoint) ||
           numberedKey(key, "Petrol_Point_", 0, LastMapPoint);
}

CalibrationFileResult readCalibrationKeys(const KeyValueTable& table, CalibrationMap& map,
                                          const Configuration_Class& config) {
    CalibrationFileResult result;
    int petrolKeys = 0;
    for (int k = 0; k < MapPointCount; ++k) {
        int value = 0;
        if (table.ReadInteger(pointKey("Petrol_Point_", k), value)) {
            ++petrolKeys;
        }
    }
    // All nine petrol keys must be present; otherwise the defaults go in and the status stays
    // `NotInFile`.
    if (petrolKeys < MapPointCount) {
        applyDefaultMap(map, config);
        return result;
    }
    MapPoints petrol = map.Petrol_Point;
    // Gas points start from the map's current values, and the map itself is only written after the
    // shape check passes.
    MapPoints gas = map.Gas_Point;
    for (int k = 0; k < MapPointCount; ++k) {
        table.ReadInteger(pointKey("Petrol_Point_", k), petrol[k]);
        table.ReadInteger(pointKey("Gas_Point_", k), gas[k]);
    }
    result.fault = mapShapeFault(petrol, gas);
    if (!result.fault.empty()) {
        // Sent as it stands, such a map would reach the controller corrupted.
        applyDefaultMap(map, config);
        result.status = CalibrationFileLoad::Implausible;
        return result;
    }
    // The idling point, selection and knee point are left as they were.
    map.Petrol_Point = petrol;
    map.Gas_Point = gas;
    map.Gas_Point_Backup = gas;
    map.Petrol_Point_Backup = petrol;
    map.LastPointOnRightBorder = petrol[LastMapPoint] >= PetrolRange;
    computeSegmentFactors(map);
    computeGasFactors(map);
    result.status = CalibrationFileLoad::Loaded;
    return result;
}

// --- Map points ----------------------------------------------------------------------------------

void clearMapPoints(MapPointTables& tables, int bands) {
    // A negative band count gives empty tables.
    const auto n = static_cast<std::size_t>(std::max(bands, 0));
    tables.gas.assign(n, 0);
    tables.petrol.assign(n, 0);
}

void decodeMapPointsReply(ByteReader reply, std::vector<int>& table) {
    const std::size_t data = reply.size() >= 3 ? reply.size() - 3 : 0;
    table.assign(data, 0);
    for (std::size_t i = 0; i < data; ++i) {
        int b = reply.u8(2 + i).value_or(0);
        if (i == 0) {
            // Bits 6 and 7 of the first byte are flags and are dropped before scaling.
            b &= 0x3F;
        }
        // Each byte step is 12.8 units: byte 100 gives 1280, byte 255 gives 3264.
        table[i] = b * 128 / 10;
    }
}

void writeMapPointKeys(KeyValueTable& table, const MapPointTables& points, int bands,
                       const std::function<std::string(const std::string&)>& commentText) {
    const std::string gasText = commentText("MAP_Gas_Rem");
    const std::string petrolText = commentText("MAP_Petrol_Rem");
    const auto valueOf = [](const std::vector<int>& t, int band) {
        const auto i = static_cast<std::size_t>(band - 1);
        // Bands past the end of a table count as 0 and are therefore not written.
        return i < t.size() ? t[i] : 0;
    };
    for (int band = 1; band <= bands; ++band) {
        const std::string gasKey = pointKey("MAP_Gas_", band);
        const std::string petrolKey = pointKey("MAP_Petrol_", band);
        table.DeleteKey(gasKey);
        table.DeleteKey(petrolKey);
        if (const int v = valueOf(points.gas, band); v != 0) {
            table.SetKey(gasKey, std::to_string(v), gasText);
        }
        if (const int v = valueOf(points.petrol, band); v != 0) {
            table.SetKey(petrolKey, std::to_string(v), petrolText);
        }
    }
}

bool isMapPointFileKey(std::string_view key) {
    return numberedKey(key, "MAP_Gas_", 1, 255) || numberedKey(key, "MAP_Petrol_", 1, 255);
}

void readMapPointKeys(const KeyValueTable& table, MapPointTables& points, int bands) {
    clearMapPoints(points, bands);
    for (int band = 1; band <= bands; ++band) {
        const auto i = static_cast<std::size_t>(band - 1);
        for (auto [prefix, t] : {std::pair{"MAP_Gas_", &points.gas},
                                 std::pair{"MAP_Petrol_", &points.petrol}}) {
            int v = 0;
            // A value outside 0..`MaxMapPointValue`, or a missing key, leaves the band at 0 from
            // the clearing above.
            if (table.ReadInteger(pointKey(prefix, band), v) && v >= 0 && v <= MaxMapPointValue) {
                (*t)[i] = v;
            }
        }
    }
}

}  // namespace kx
