#include "calibration/calibration.h"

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

bool Calibration::combinedTransfer() const {
    return p_.settings.Save_Load_Data && !p_.run.AutocalibrationActive &&
           !p_.run.AdjustmentTestActive;
}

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
    lastRead = decodeCalibrationBlock(reply.reader(), p_.connection.FirmwareVersion, map);
    if (!lastRead.complete()) {
        shortBlock.notify(lastRead.pointsTaken);
    }
    changed.notify();
}

void Calibration::decodeMapPoints(const Reply& reply) {
    const bool gas = reply.code == 39 || reply.code == 41;
    decodeMapPointsReply(reply.reader(), gas ? mapPoints.gas : mapPoints.petrol);
    changed.notify();
}

void Calibration::mapPointsDrawn() {}

bool Calibration::mapPairFirmware() const { return false; }

int Calibration::bandPressure(int) const { return 0; }

int Calibration::pairsDemandingCorrection() const { return 0; }

void Calibration::clearPetrolMapPoints() {}

void Calibration::clearGasMapPoints() {}

bool Calibration::proposalOpen() const {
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
