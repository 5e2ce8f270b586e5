/*
 * Holds the car's calibration map and its map-point tables. It asks the sequencer for transfers
 * and clears through `operationRequested`, and decodes the replies back into `map` and
 * `mapPoints`. `shownMapPoints` records what the diagram last drew, so each change in a table is
 * announced once by `mapPointsDrawn`. Each change to the map or to the tables ends in `changed`,
 * which the diagram redraws from. The two file-section hooks tie `map` and `mapPoints` to their
 * keys in the configuration file.
 */
#include "calibration/calibration.h"

#include <algorithm>

#include "calibration/map_control.h"
#include "link/live_data.h"
#include "link/sequencer.h"

namespace kx {

Calibration::Calibration(Parts parts) : p_(std::move(parts)) {
    applyDefaults();
    clearMapPoints(mapPoints, p_.lengths.MapBlockLength);
}

void Calibration::applyDefaults() {
    applyDefaultMap(map, p_.configuration);
    changed.notify();
}

// The configuration moves with the map only when the setting is on and neither automatic run is
// under way.
bool Calibration::combinedTransfer() const {
    return p_.settings.Save_Load_Data && !p_.run.AutocalibrationActive &&
           !p_.run.AdjustmentTestActive;
}

// Without a controller, nothing is asked and false is returned, so callers can tell nothing
// happened.
bool Calibration::transmit() {
    if (!p_.run.ControllerConnected) {
        return false;
    }
    operationRequested.notify(combinedTransfer() ? Op::TransmitEverything
                                                 : Op::TransmitCalibration);
    return true;
}

bool Calibration::receive() {
    if (!p_.run.ControllerConnected) {
        return false;
    }
    operationRequested.notify(combinedTransfer() ? Op::ReadEverything : Op::ReadCalibration);
    return true;
}

void Calibration::setIdlingChecked(bool checked) {
    map.IdlingChecked = checked;
    // An index of 0 means no idling point is chosen. A choice that is already set is kept.
    if (checked && map.IdlePointIndex == 0) {
        map.IdlePointIndex = map.IdleMarkerFirmware ? 2 : 1;
    }
    changed.notify();
}

std::vector<std::uint8_t> Calibration::recordCodes() {
    computeSegmentFactors(map);
    return calibrationRecordCodes();
}

std::optional<std::uint16_t> Calibration::recordValue(int code) const {
    return calibrationRecordValue(map, code);
}

void Calibration::decodeReply(const Reply& reply) {
    // The decode is kept in `lastRead`. A short block still fills the points it took, and
    // `shortBlock` reports how many.
    lastRead = decodeCalibrationBlock(reply.reader(), p_.connection.FirmwareVersion, map);
    if (!lastRead.complete()) {
        shortBlock.notify(lastRead.pointsTaken);
    }
    changed.notify();
}

void Calibration::decodeMapPoints(const Reply& reply) {
    // Codes 39 and 41 fill the gas table; every other code fills the petrol table.
    const bool gas = reply.code == 39 || reply.code == 41;
    decodeMapPointsReply(reply.reader(), gas ? mapPoints.gas : mapPoints.petrol);
    // The controller emptied its gas table while the diagram still shows gas points, so the
    // emptying is announced as its own correction.
    if (gas && p_.configuration.Auto_Corr_MAP) {
        auto holds = [](const std::vector<int>& t) {
            return std::any_of(t.begin(), t.end(), [](int v) { return v != 0; });
        };
        if (!holds(mapPoints.gas) && holds(shownMapPoints.gas)) {
            autoCorrectionMade.notify();
        }
    }
    changed.notify();
}

void Calibration::mapPointsDrawn() {
    bool announced[2][2] = {};  // [gas][fresh]
    // A zero band clears its shown value silently. A nonzero value that differs from its shown one
    // is announced, as fresh when the shown value was 0. For example, shown {0, 300} and now {250,
    // 300} gives one gas "fresh" announcement.
    auto follow = [&](const std::vector<int>& now, std::vector<int>& shown, bool gas) {
        // Bands added by the resize start at 0, so their first value counts as fresh.
        shown.resize(now.size(), 0);
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (now[i] == 0) {
                shown[i] = 0;
                continue;
            }
            if (now[i] != shown[i]) {
                announced[gas ? 1 : 0][shown[i] == 0 ? 1 : 0] = true;
                shown[i] = now[i];
            }
        }
    };
    follow(mapPoints.gas, shownMapPoints.gas, true);
    follow(mapPoints.petrol, shownMapPoints.petrol, false);
    // One announcement per kind and draw, however many bands changed.
    for (const bool gas : {true, false}) {
        for (const bool fresh : {true, false}) {
            if (announced[gas ? 1 : 0][fresh ? 1 : 0]) {
                mapPointChanged.notify(gas, fresh);
            }
        }
    }
}

bool Calibration::mapPairFirmware() const { return kx::mapPairFirmware(p_.connection.FirmwareVersion); }

int Calibration::bandPressure(int band) const {
    // The `max` keeps a zero band count from giving a zero step.
    const int bands = std::max(p_.lengths.MapBlockLength, 1);
    // Each band spans half the band count in raw units. With 16 bands, band 3 gives raw 24, which
    // is clamped to 16 bits before the conversion.
    const int raw = band * (bands / 2);
    return pressureFromRaw(static_cast<std::uint16_t>(std::clamp(raw, 0, 0xFFFF)),
                           p_.configuration.Pressure_1_Bar,
                           pressureFactor(p_.connection.FirmwareVersion));
}

int Calibration::pairsDemandingCorrection() const {
    return kx::pairsDemandingCorrection(map, mapPoints);
}

void Calibration::clearPetrolMapPoints() { clearSide(false); }

void Calibration::clearGasMapPoints() { clearSide(true); }

void Calibration::clearSide(bool gas) {
    std::vector<int>& shown = gas ? shownMapPoints.gas : shownMapPoints.petrol;
    // The shown values of the cleared side are zeroed at once, before any reply comes.
    std::fill(shown.begin(), shown.end(), 0);
    // The side just cleared is drawn on top of the other.
    petrolPointsOnTop = !gas;
    // With a controller, the clear is asked of it, and its reply is decoded through
    // `decodeMapPoints`.
    if (p_.run.ControllerConnected) {
        operationRequested.notify(gas ? Op::ClearGasMapPoints : Op::ClearPetrolMapPoints);
    } else {
        // Without a controller the points on show are the file's: clearing them empties the
        // table, so that the next save leaves them out.
        std::vector<int>& table = gas ? mapPoints.gas : mapPoints.petrol;
        std::fill(table.begin(), table.end(), 0);
    }
    changed.notify();
}

void Calibration::mapPointsShown(bool gas) {
    if (gas) {
        shownMapPoints.gas = mapPoints.gas;
    } else {
        shownMapPoints.petrol = mapPoints.petrol;
    }
}

bool Calibration::proposalOpen() const {
    // A proposal is open while any proposed gas point is nonzero.
    for (const int g : proposedGas) {
        if (g != 0) {
            return true;
        }
    }
    return false;
}

void Calibration::identified(int firmware) {
    map.IdleMarkerFirmware = idleMarkerFirmware(firmware);
}

void Calibration::disconnected() {
    // The idling choice does not outlive the connection, so checking the box again picks the
    // default point anew.
    map.IdlingChecked = false;
    map.IdlePointIndex = 0;
    changed.notify();
}

ConfigFileSectionHooks Calibration::fileSection() {
    return {ConfigFileSection::CalibrationPoints,
            [this](KeyValueTable& table, const ConfigFileWriteContext& context) {
                writeCalibrationKeys(table, map, [&context](const std::string& key) {
                    return context.textOf(key);
                });
            },
            [this](const KeyValueTable& table, const ConfigFileReadContext&) {
                // An implausible map gets a message of kind 4 with the fault, while the default
                // map stays in place. `changed` fires in either case.
                const CalibrationFileResult result =
                    readCalibrationKeys(table, map, p_.configuration);
                if (result.status == CalibrationFileLoad::Implausible) {
                    message.notify(4, "The calibration map of the file cannot be used (" +
                                          result.fault + "); the default map is in its place.");
                }
                changed.notify();
            },
            [](std::string_view key) { return isCalibrationFileKey(key); }};
}

ConfigFileSectionHooks Calibration::mapPointsFileSection() {
    return {ConfigFileSection::MapPoints,
            [this](KeyValueTable& table, const ConfigFileWriteContext& context) {
                writeMapPointKeys(table, mapPoints, p_.lengths.MapBlockLength,
                                  [&context](const std::string& key) { return context.textOf(key); });
            },
            [this](const KeyValueTable& table, const ConfigFileReadContext&) {
                // The file's map points stand in for the controller's only while none is there.
                readMapPointKeys(table, mapPoints, p_.lengths.MapBlockLength);
                changed.notify();
            },
            [](std::string_view key) { return isMapPointFileKey(key); }};
}

}  // namespace kx
