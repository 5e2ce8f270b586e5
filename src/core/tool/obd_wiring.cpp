// The OBD module joined to the link: the requests it fills, the replies it decodes, the
// conditions of the scripts, the polling variant, the scan file and the page's actions.
#include <algorithm>

#include "config/parameter_edit.h"
#include "tool/tool.h"

namespace kx {

void Tool::wireObd() {
    ObdScanner& scanner = obd.scanner;
    // --- settings ------------------------------------------------------------------------
    SettingsSection section = obdSettingsSection(obd.settings);
    // The section's own load is wrapped, so the scanner's rows are rebuilt from the freshly loaded
    // settings after every settings load.
    section.load = [this, load = section.load](const KeyValueTable& table) {
        load(table);
        obd.scanner.rebuildRows();
    };
    settings.Sections.add(std::move(section));

    // --- requests and replies ------------------------------------------------------------
    requests.obdSetupData = [&scanner] { return scanner.setupPayload(); };
    requests.obdIdentifiers = [&scanner] { return scanner.requestPayload(); };
    // Step names go by their requests: 110 decodes the answer of 64, 113 the block of 62.
    sequencer.setStep(Step::DecodeObdStatus,
                      [this, &scanner] { scanner.decodeTextReply(exchange.lastReply()); });
    sequencer.setStep(Step::DecodeObdData,
                      [this, &scanner] { scanner.decodeStatusBlock(exchange.lastReply()); });
    // These two steps only flip the suspension flag; obdPolling below reads that flag and returns
    // Off while it is set.
    sequencer.setStep(Step::ObdModeOff, [this] { obd.suspended = true; });
    sequencer.setStep(Step::ObdModeOn, [this] { obd.suspended = false; });
    // Evaluating this condition has a side effect: whenever it is true, it queues row 0x00 on the
    // scanner.
    sequencer.setCondition(Cond::ObdOffered, [this, &scanner] {
        const bool offered = scanner.mode() == ObdMode::Scanner && configuration.OBD_ON;
        if (offered) {
            // The support walk starts with the connection.
            scanner.queue(0x00);
        }
        return offered;
    });
    sequencer.setCondition(Cond::ObdListChanged, [&scanner] { return scanner.pending(); });
    sequencer.setCondition(Cond::ObdStatusFlagged, [&scanner] { return scanner.replyReady(); });
    // Returns Off whenever OBD is off in the configuration or suspended, whatever the mode.
    // Otherwise Scanner mode polls fully, Correction mode polls reduced, and Unavailable falls
    // through to Off.
    sequencer.obdPolling = [this, &scanner] {
        if (!configuration.OBD_ON || obd.suspended) {
            return Sequencer::ObdPolling::Off;
        }
        switch (scanner.mode()) {
            case ObdMode::Scanner: return Sequencer::ObdPolling::Full;
            case ObdMode::Correction: return Sequencer::ObdPolling::Reduced;
            case ObdMode::Unavailable: break;
        }
        return Sequencer::ObdPolling::Off;
    };

    // --- the controller ------------------------------------------------------------------
    wiring_ += connection.identified.connect(
        [this, &scanner](int fw) { scanner.identified(fw, connection.ModelIndex); });
    wiring_ += connection.disconnected.connect([&scanner] { scanner.disconnected(); });
    // A configuration edit and a configuration read both push OBD_ON to the scanner, so its on
    // state follows whichever came last.
    wiring_ += configurationChanged.connect([this, &scanner] { scanner.setOn(configuration.OBD_ON); });
    wiring_ += configurationRead.connect([this, &scanner] { scanner.setOn(configuration.OBD_ON); });
    wiring_ += scanner.operationRequested.connect(
        [this](int op) { sequencer.RequestOperation(op); });

    // --- scan file -----------------------------------------------------------------------
    wiring_ += scanner.blockDecoded.connect([this, &scanner] {
        // Nothing is recorded unless the write-file setting is on, and blocks decoded during a
        // replay are never appended to the recorder.
        if (!obd.settings.OBD_Write_File || scanner.replaying()) {
            return;
        }
        const auto result = obd.recorder.append(scanner.recordedPids(), scanner.recordedRaws());
        // At the size limit the user hears of it once; samples are dropped from then on.
        if (result == ObdScanRecorder::Append::TooBig && obd.recorder.warnTooBig()) {
            ask("Too big file", false, nullptr);
        }
    });
}

void Tool::setObdOn(bool on) {
    configuration.OBD_ON = on;
    obd.scanner.setOn(on);
    // With OBD off, or on but not in scanner mode, the correction switch takes the same value and
    // only parameter 174 is sent. For example, setObdOn(false) also clears OBD_Corr_ON.
    if (!on || obd.scanner.mode() != ObdMode::Scanner) {
        configuration.OBD_Corr_ON = on;
        transmitParameter(174);
        return;
    }
    // In scanner mode, switching on asks for the combined set-up and parameter operation and
    // queues row 0x00 to start the support walk again.
    sequencer.RequestOperation(Op::ObdSetupAndParameter);
    obd.scanner.queue(0x00);
}

void Tool::setObdCorrectionOn(bool on) {
    configuration.OBD_Corr_ON = on;
    transmitParameter(174);
}

// Refused without a controller. Otherwise the clear command is set in the control word, which the
// WriteControlWord operation then sends.
bool Tool::clearObdFactors() {
    if (!run.ControllerConnected) {
        return false;
    }
    controlWord.set(ControlWord::ClearObdFactors);
    sequencer.RequestOperation(Op::WriteControlWord);
    return true;
}

void Tool::setObdTrimChoice(ObdTrimChoice choice) {
    kx::setObdTrimChoice(configuration, choice);
    transmitParameter(174);
}

// Only the three known keys are accepted, each clamped to its range before the edit; any other key
// returns with nothing changed. For example, an OBD_Range above R::MaxRange is stored as
// R::MaxRange.
void Tool::setObdCorrectionValue(const std::string& key, int value) {
    using R = ObdCorrectionRanges;
    int v = value;
    if (key == "OBD_Range") {
        v = std::clamp(value, R::MinRange, R::MaxRange);
    } else if (key == "OBD_Sensitiv") {
        v = std::clamp(value, R::MinSensitivity, R::MaxSensitivity);
    } else if (key == "OBD_Idle_Run") {
        v = std::clamp(value, R::MinIdleRun, R::MaxIdleRun);
    } else {
        return;
    }
    const ParameterEdit edit = applyParameterEdit(configuration, key, v, connection.FirmwareVersion);
    // A refused edit sends nothing; otherwise the parameter number sent is the one mapped from the
    // key.
    if (!edit.refused) {
        transmitParameter(obdParameterOf(key));
    }
}

void Tool::readObdCodes() { obd.scanner.queue(ObdReadCodesRow); }

void Tool::askClearObdCodes() {
    ask("Are you sure?", true, [this](bool yes) {
        if (yes) {
            // The clear is queued before the read, so the read lists the codes left after
            // clearing.
            obd.scanner.queue(ObdClearCodesRow);
            obd.scanner.queue(ObdReadCodesRow);
        }
    });
}

bool Tool::openObdScanReplay(const std::filesystem::path& file) {
    std::optional<ObdScanFile> scan = openObdScanFile(file);
    // A file that cannot be opened leaves any replay already open as it was and only tells the
    // user.
    if (!scan) {
        ask("File is corrupt", false, nullptr);
        return false;
    }
    // The open file is kept so later position changes can read windows from it. The settings flag
    // and the scanner both enter replay mode, and the view starts at position 0.
    obdReplay_ = std::move(scan);
    obd.settings.replaying = true;
    obd.scanner.enterReplay(obdReplay_->pids);
    obd.scanner.info = text("OBD_File") + " : " + file.filename().string() + "\n\n" +
                       text("MSG_Run_Scanner");
    showObdScanPosition(0);
    return true;
}

void Tool::showObdScanPosition(int position) {
    if (!obdReplay_) {
        return;
    }
    // The position is clamped to 0..maxPosition, and a negative maxPosition counts as 0. For
    // example, position 50 with maxPosition 20 shows window 20.
    const int p = std::clamp(position, 0, std::max(obdReplay_->maxPosition(), 0));
    obd.scanner.showReplay(readObdScanWindow(*obdReplay_, p));
}

void Tool::closeObdScanReplay() {
    // Closing with no replay open does nothing. Otherwise the file is dropped, the flag is cleared
    // and the scanner leaves replay mode.
    if (!obdReplay_) {
        return;
    }
    obdReplay_.reset();
    obd.settings.replaying = false;
    obd.scanner.leaveReplay();
}

}  // namespace kx
