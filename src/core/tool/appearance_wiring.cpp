// The colour scheme and the sound events joined to the tool: their keys in the settings file,
// the events the link, the controller's status and the map raise, and the connection that lets
// sounds play.
#include "tool/tool.h"

namespace kx {

// Packs what the sound events need from the tool. Connection state, language, pressure limits, the
// LPG switch and the no-sound label are passed as lambdas, so each is read when called, not when
// the parts are built.
SoundEvents::Parts Tool::soundParts() {
    return {services_.timers,
            timer(TimerId::SoundAccess),
            [this] { return run.ControllerConnected; },
            paths.StartupFolder / "Sound",
            [this] { return settings.Language; },
            [this] {
                return SoundLimits{configuration.GP_Pressure, configuration.PG_Pressure,
                                   configuration.GP_TempVap};
            },
            [this] { return configuration.LPG_on; },
            [this] { return "(" + text("Label_NoSound") + ")"; }};
}

void Tool::wireAppearance() {
    // The colour scheme and the sounds each add a section to the settings file, so their keys are
    // loaded and saved with the other settings.
    settings.Sections.add(colourSchemeSection(colourScheme));
    settings.Sections.add(soundSection(sounds));
    sounds.setOutput(services_.sound);

    // --- sound events --------------------------------------------------------------------
    wiring_ += controllerStatus.soundRequested.connect([this](int event) { sounds.raise(event); });
    wiring_ += liveData.soundRequested.connect([this](int event) { sounds.raise(event); });
    wiring_ += liveData.shortPulseEnded.connect(
        [this] { sounds.clearLatch(SoundEvent::ShortPulse); });
    // On each alarm check, one set of readings is copied from the live data and the lambda
    // configuration, and checkAlarms is given that set.
    wiring_ += liveData.soundAlarmsDue.connect([this] {
        SoundReadings r;
        r.pressDiff = liveData.live.PressDiff;
        r.controllerState = liveData.live.ControllerState;
        r.tempVaporizer = liveData.live.TempVaporizer;
        r.tempGas = liveData.live.TempGas;
        r.lambda = liveData.live.Lambda;
        r.lambdaType = configuration.Liambda_Type;
        r.lambdaSensor = configuration.Liambda_Sensor;
        sounds.checkAlarms(r);
    });
    // Two flags pick one of four events. For example, gas=true and fresh=true raise GasPointNew,
    // while gas=false and fresh=false raise PetrolPointMoved.
    wiring_ += calibration.mapPointChanged.connect([this](bool gas, bool fresh) {
        sounds.raise(fresh ? (gas ? SoundEvent::GasPointNew : SoundEvent::PetrolPointNew)
                           : (gas ? SoundEvent::GasPointMoved : SoundEvent::PetrolPointMoved));
    });
    wiring_ += calibration.autoCorrectionMade.connect(
        [this] { sounds.raise(SoundEvent::AutoCorrection); });
    wiring_ += connection.disconnected.connect([this] { sounds.disconnected(); });
    // The welcome sound is not played during wiring; it waits for the AfterStartSound lifecycle
    // step.
    addHook(LifecycleStep::AfterStartSound, [this] { sounds.playWelcome(); });
}

}  // namespace kx
