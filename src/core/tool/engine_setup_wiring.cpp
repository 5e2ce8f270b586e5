// The RPM signal set-up, the control word, the injection-type detection and the idle pictures,
// joined to the sequencer, the live data and the main cycle.
#include "tool/tool.h"

namespace kx {

bool Tool::startRpmSweep() {
    if (!run.ControllerConnected || run.ConfigurationReading) {
        return false;
    }
    return rpmSweep.start();
}

void Tool::wireEngineSetup() {
    // --- Control word ---------------------------------------------------------------------
    requests.controlWord = [this] {
        // What the controller saves from now on answers this word: an earlier report of saved
        // data must not end a wait that follows it.
        savedDataReported = false;
        return controlWord.toSend();
    };
    // The commands of the word are done once the controller acknowledged the write that
    // carried them (a repeat after a lost reply carries them again).
    wiring_ += exchange.goodReply.connect([this] {
        if (exchange.lastReply().code == 53) {
            controlWord.acknowledged();
        }
    });
    // Commands are for the controller they were given for.
    wiring_ += connection.disconnected.connect([this] {
        if (injectionDetection.pending()) {
            injectionDetection.abandoned();
        }
        controlWord.reset();
    });

    // --- Injection-type detection ---------------------------------------------------------
    wiring_ += injectionDetection.operationRequested.connect(
        [this](int op) { sequencer.RequestOperation(op); });
    wiring_ += injectionDetection.forgetSavedData.connect([this] { savedDataReported = false; });
    wiring_ += sequencer.programReplaced.connect([this] {
        // The operation whose program now runs is still the pending one here; storing a new
        // configuration name first carries on with the operation it remembered.
        const int op = sequencer.PendingOperation == Op::StoreName ? sequencer.RememberedOperation
                                                                    : sequencer.PendingOperation;
        if (op == Op::InjectionDetection) {
            injectionDetection.operationStarted();
        } else if (injectionDetection.pending()) {
            injectionDetection.abandoned();
        }
    });
    sequencer.setStep(Step::ClearDetectionBit, [this] { injectionDetection.bitCleared(); });
    sequencer.setStep(Step::ShowInjectionType, [this] { injectionDetection.showResult(); });
    mainCycle.registerStep(
        MainCycleStep::InjectionTypeDetection, [this] { return injectionDetection.running(); },
        [this] { injectionDetection.animate(); });

    // --- RPM signal set-up ----------------------------------------------------------------
    wiring_ += rpmSweep.operationRequested.connect(
        [this](int op) { sequencer.RequestOperation(op); });
    sequencer.setStep(Step::ClearRpmSetupWrite, [this] { rpmSweep.writeStarted(); });
    sequencer.setStep(Step::SetRpmSetupWrite, [this] { rpmSweep.writeAcknowledged(); });
    // Only a threshold write of a sweep step carries the measurement flag; the write that
    // restores the saved threshold, and every whole-configuration write, do not.
    sequencer.setStep(Step::RequestRpmSensitivity, [this] {
        run.RpmSweepWrite = rpmSweep.measurementWrite();
        requests.request(128);
        run.RpmSweepWrite = false;
    });
    // Every speed shows in the window's "Current" row; the sweep keeps only its own.
    wiring_ += liveData.rpmSampled.connect([this](int rpm) { rpmSweep.record(rpm); });
    mainCycle.registerStep(
        MainCycleStep::RpmSetup, [this] { return run.RpmSetupActive; },
        [this] { rpmSweep.tick(run.ControllerConnected); });
    // The pages show the threshold as the run changes it, and the restored values at its end.
    wiring_ += rpmSweep.configurationEdited.connect([this] { configurationChanged.notify(); });

    // --- RPM scaler -----------------------------------------------------------------------
    wiring_ += rpmScaler.operationRequested.connect(
        [this](int op) { sequencer.RequestOperation(op); });
    wiring_ += rpmScaler.configurationEdited.connect([this] { configurationChanged.notify(); });
    wiring_ += rpmScaler.changed.connect([this] { run.RpmScalerActive = rpmScaler.running(); });
    wiring_ += liveData.rpmSampled.connect([this](int rpm) { rpmScaler.record(rpm); });
    mainCycle.registerStep(
        MainCycleStep::RpmScaler, [this] { return rpmScaler.running(); },
        [this] { rpmScaler.tick(run.ControllerConnected); });

    // --- Idle pictures, once per pass -----------------------------------------------------
    mainCycle.registerStep(MainCycleStep::LambdaPictures, nullptr, [this] {
        const LiveData& live = liveData.live;
        idlePictures.update(live.Rpm, live.GasMean, live.Lambda, configuration.Liambda_Sensor,
                            configuration.Lambda_Divisor, configuration.Inject_Type);
        idlePicturesChanged.notify();
    });
}

}  // namespace kx
