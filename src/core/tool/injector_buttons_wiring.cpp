#include "tool/tool.h"

namespace kx {

bool Tool::injectorButtonsUsable() const {
    if (!run.ControllerConnected || autocal.running() || innovational.running() ||
        run.RpmSetupActive || run.InjectionDetectionActive) {
        return false;
    }
    if (run.InjectorSetupMode) {
        return true;
    }
    // The status the controller last reported: engine running, pressure normal (firmware
    // without the pressure report counts as normal).
    const std::uint8_t status = statusLine.RememberedStatus;
    const bool engine = (status & 0x80) != 0;
    const bool pressure = (status & 0x40) != 0 ||
                          ControllerStatus::compactSensorFirmware(connection.FirmwareVersion);
    return engine && pressure && !configuration.MonoInject;
}

void Tool::setInjectorSetupMode(bool on) {
    run.InjectorSetupMode = on;
    if (!on) {
        injectorButtons.releaseAll();
    }
    injectorButtons.changed.notify();
}

void Tool::wireInjectorButtons() {
    // The controller's report of the injectors on gas shows on the buttons.
    wiring_ += liveData.decoded.connect([this] {
        if (run.ControllerConnected) {
            injectorButtons.show(liveData.live.InjectorOnGas, run.ControllerState,
                                 run.InjectorSetupMode);
        }
    });
    // The controller reports the injector set-up mode on its own (a mode left on from before).
    wiring_ += liveData.strokeModeDetected.connect([this] { setInjectorSetupMode(true); });
    wiring_ += connection.disconnected.connect([this] { injectorButtons.releaseAll(); });
    // A run presses them for its gas phases and ends on petrol: they are up after it.
    wiring_ += autocal.finished.connect([this] { injectorButtons.releaseAll(); });
    wiring_ += innovational.finished.connect([this] { injectorButtons.releaseAll(); });
    // The engine stopping or the pressure falling disables them.
    wiring_ += controllerStatus.gasButtonsEnabled.connect(
        [this](bool) { injectorButtons.changed.notify(); });
}

}  // namespace kx
