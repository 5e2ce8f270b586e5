#include "tool/tool.h"

#include <algorithm>

#include "link/features.h"

namespace kx {

AccessPassword::Parts Tool::passwordParts() {
    return {[this](const std::string& key) { return text(key); },
            [this](const std::string& key) { return textService.GetTextMenu(key); },
            settings,
            run,
            clock(),
            paths.StartupFolder / "Passwords.txt",
            services_.passwordHasher};
}

ServiceIntervalControl::Parts Tool::serviceIntervalParts() {
    return {configuration, connection, run, statusLine,
            [this](const std::string& key) { return text(key); }};
}

void Tool::connectPassword(AccessPassword& pw) {
    wiring_ += pw.operationRequested.connect([this](int op) { sequencer.RequestOperation(op); });
    wiring_ += pw.factoryResetRequested.connect([this] { applyConfigurationDefaults(); });
    requests.passwordArea = [&pw] { return pw.passwordArea(); };
    wiring_ += pw.writeLost.connect([this] { showMessageOf(7, "Error_Data_Transmitt"); });
    wiring_ += pw.fileFailed.connect([this](const std::string& text) { showMessageOf(4, text); });
    sequencer.setStep(Step::RecordPasswordWritten, [&pw] { pw.PasswordWritten(); });
    sequencer.setStep(Step::DecodePassword, [this, &pw] { pw.DecodePassword(exchange.lastReply()); });
    // Every identification opens the controller until its password has been read.
    wiring_ += connection.identified.connect([&pw](int) { pw.AccessGranted = true; });
    wiring_ += connection.connected.connect([&pw] { pw.connectionChanged(); });
    wiring_ += connection.disconnected.connect([&pw] { pw.connectionChanged(); });
}

void Tool::connectServiceInterval(ServiceIntervalControl& s) {
    wiring_ += s.operationRequested.connect([this](int op) { sequencer.RequestOperation(op); });
    requests.serviceIntervalData = [this] {
        return encodeServiceWrite(configuration, connection.FirmwareVersion);
    };
    wiring_ += connection.connected.connect([&s] { s.connectionChanged(); });
    wiring_ += connection.disconnected.connect([&s] { s.connectionChanged(); });
    sequencer.setStep(Step::DecodeService, [this, &s] { s.DecodeService(exchange.lastReply()); });
}

void Tool::wireCalibration() {
    calibrationEncoder = [this](int code) { return calibration.recordValue(code); };
    requests.calibrationCodes = [this] { return calibration.recordCodes(); };
    sequencer.setStep(Step::DecodeCalibration,
                      [this] { calibration.decodeReply(exchange.lastReply()); });
    wiring_ += calibration.operationRequested.connect(
        [this](int op) { sequencer.RequestOperation(op); });
    wiring_ += calibration.message.connect(
        [this](int kind, const std::string& text) { showMessageOf(kind, text); });
    wiring_ += connection.identified.connect([this](int fw) { calibration.identified(fw); });
    wiring_ += connection.disconnected.connect([this] { calibration.disconnected(); });
    for (const Step step :
         {Step::DecodeGasMapPoints, Step::DecodePetrolMapPoints, Step::DecodeMapPointsOfState}) {
        sequencer.setStep(step, [this] { calibration.decodeMapPoints(exchange.lastReply()); });
    }
    sequencer.setStep(Step::CopyGasMapPoints, [this] { calibration.mapPointsShown(true); });
    sequencer.setStep(Step::CopyPetrolMapPoints, [this] { calibration.mapPointsShown(false); });
    wiring_ += calibrationEditor.changed.connect([this] { calibration.changed.notify(); });
    configurationFiles.sections.add(calibration.fileSection());
    configurationFiles.sections.add(calibration.mapPointsFileSection());
}

void Tool::wireRpmTable() {
    RpmTable& table = rpmTable;
    requests.rpmTableSize = [&table] { return table.sizeToWrite(); };
    requests.rpmTableRemaining = [&table] { return table.remaining(); };
    requests.rpmTableChunk = [&table](int count) { return table.nextChunk(count); };
    sequencer.setCondition(Cond::HasRpmTable, [this] { return connection.has(Feature::RpmTable); });
    sequencer.setCondition(Cond::RpmTableChanged, [&table] { return table.prepareTransmission(); });
    sequencer.setCondition(Cond::RpmTableMoved, [this, &table] {
        if (requests.rpmTableRemaining && requests.rpmTableRemaining() > 0) {
            return false;
        }
        table.transferComplete();
        sequencer.clearRestartPoint();
        return true;
    });
    // Neither direction carries a position: the controller appends each chunk where the last
    // one ended and hands out the bytes after the last ones it sent. Any repeat during a write
    // therefore starts again from the size (46, which resets its write pointer), any repeat
    // during a read from the size read (47), so that no chunk is stored twice or skipped. A
    // transfer the line keeps breaking is given up after a few restarts.
    sequencer.setStep(Step::RequestRpmTableSize, [this, &table] {
        sequencer.markRestartPoint(Cond::RpmTableMoved);
        table.beginWrite();
        requests.request(46);
    });
    sequencer.setStep(Step::RequestRpmTableSizeRead, [this, &table] {
        // Without a table in the controller the read asks nothing (the steps after it find
        // nothing to do).
        if (table.beginRead()) {
            sequencer.markRestartPoint(Cond::RpmTableMoved);
            requests.request(47);
        }
    });
    sequencer.setStep(Step::RequestRpmTableRead, [this, &table] {
        if (table.remaining() > 0) {
            requests.request(55);
        }
    });
    wiring_ += sequencer.transferAbandoned.connect([&table] { table.abandonTransfer(); });
    sequencer.setStep(Step::TakeRpmTableSize, [this, &table] { table.takeSize(exchange.lastReply()); });
    sequencer.setStep(Step::StoreRpmTableChunk,
                      [this, &table] { table.storeChunk(exchange.lastReply()); });
    sequencer.setStep(Step::ShowRpmTable, [&table] { table.showReceived(); });
    wiring_ += table.operationRequested.connect([this](int op) { sequencer.RequestOperation(op); });
    wiring_ += table.message.connect(
        [this](int kind, const std::string& text) { showMessageOf(kind, text); });
    wiring_ += connection.identified.connect([&table](int fw) { table.identified(fw); });
    wiring_ += connection.disconnected.connect([&table] { table.disconnected(); });
    mainCycle.registerStep(
        MainCycleStep::RpmTablePage, [&table] { return table.pageVisible(); },
        [this, &table] {
            table.followEngine(liveData.live.Rpm, liveData.live.PetrolMean,
                               run.ControllerState == 4);
        });
    configurationFiles.sections.add(table.fileSection());
}

std::optional<std::vector<ErrorLine>> Tool::configurationErrors() const {
    // Without a controller the file's own error entries stay as they are.
    if (!run.ControllerConnected) {
        return std::nullopt;
    }
    const int fw = connection.FirmwareVersion;
    return ControllerStatus::errorLines(controllerStatus.lastErrorA, controllerStatus.lastErrorB,
                                        fw, HasFeature(Feature::GasInjectorLink, fw), true);
}

void Tool::connectConfigurationFiles() {
    auto& files = configurationFiles;
    // Files are not controller writes: no car number is stored before them.
    wiring_ += files.operationQueued.connect([this](int op) {
        if (run.ControllerConnected) {
            sequencer.PendingOperation = static_cast<std::uint8_t>(op);
        }
    });
    wiring_ += files.operationRequested.connect(
        [this](int op) { sequencer.RequestOperation(op); });
    wiring_ += files.message.connect(
        [this](int kind, const std::string& text) { showMessageOf(kind, text); });
    wiring_ += files.recordLoaded.connect([this] { configurationChanged.notify(); });
    wiring_ += files.saved.connect([this](const ConfigSaveResult& result) {
        if (result.ok()) {
            configurationFileName = result.file.filename().string();
        }
    });

    wiring_ += sequencer.fileLoadDue.connect([&files] { files.runLoadOperation(); });
    wiring_ += sequencer.fileSaveDue.connect([&files] { files.runSaveOperation(); });
    // During an autocalibration the file would take the run's passing states (corrections
    // cleared, a start map): it is saved once when the run has ended.
    wiring_ += transferEnded.connect([this, &files] {
        if (!run.AutocalibrationActive) {
            files.saveAfterTransfer();
        }
    });
}

}  // namespace kx
