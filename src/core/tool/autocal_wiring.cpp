// The autocalibration joined to the sequencer, the live data, the main cycle and the pages.
#include "tool/tool.h"

namespace kx {

bool Tool::startAutocalibration(const AutocalScript& script) {
    if (!run.ControllerConnected || run.ConfigurationReading || autocal.running() ||
        innovational.running()) {
        return false;
    }
    // The engine must run: a controller that reports it stopped cannot be calibrated.
    if ((liveData.extras.statusB & 0x80) == 0) {
        return false;
    }
    // The Innovational script runs as the sequencer's own program, not on the engine.
    if (script.type == AutocalScriptType::Innovational) {
        return innovational.start();
    }
    return autocal.start(script);
}

AutocalScript Tool::autocalScript() const {
    return scriptToRun(settings.ACB_SCR_Type, autocalScripts, configuration.Inject_Num);
}

void Tool::wireAutocalibration() {
    wiring_ += autocal.operationRequested.connect(
        [this](int op) { sequencer.RequestOperation(op); });
    wiring_ += autocal.controlWordRequested.connect(
        [this](int bits) { controlWord.set(static_cast<std::uint16_t>(bits)); });
    wiring_ += autocal.mapEdited.connect([this] { calibration.changed.notify(); });
    wiring_ += autocal.configurationEdited.connect([this] { configurationChanged.notify(); });
    wiring_ += autocal.cutOffIntervalChanged.connect(
        [this](int ms) { timer(TimerId::CutOff).setInterval(ms); });
    // The OBD polling leaves the module alone while its corrections are off for a run.
    wiring_ += autocal.obdControlsChanged.connect([this](bool on) { obd.suspended = !on; });
    wiring_ += autocal.message.connect(
        [this](int kind, const std::string& message) { showMessageOf(kind, message); });
    // The file missed the run's transmissions on purpose: it takes the result now (not the
    // factors of a stopped adjustment test, which never reached the controller).
    wiring_ += autocal.finished.connect([this] {
        if (!adjustment.factorsUnsent()) {
            configurationFiles.saveAfterTransfer();
        }
    });

    wiring_ += liveData.petrolMeanSampled.connect([this](int mean) { autocal.sample(mean); });
    wiring_ += transferEnded.connect([this] { autocal.transmissionEnded(); });
    wiring_ += controllerStatus.engineStopped.connect([this] { autocal.engineStopped(); });
    wiring_ += connection.disconnected.connect([this] { autocal.linkLost(); });
    mainCycle.registerStep(
        MainCycleStep::Autocalibration,
        [this] { return autocal.running() && autocal.extension() == nullptr; },
        [this] { autocal.tick(); });
}

}  // namespace kx
