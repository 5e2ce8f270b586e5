#include "tool/tool.h"

namespace kx {

bool Tool::injectorButtonsUsable() const {
    if (!run.ControllerConnected || autocal.running() || innovational.running() ||
        run.RpmSetupActive || run.InjectionDetectionActive) {
        return false;
    }
    return run.InjectorSetupMode || controllerStatus.gasButtonsAllowed();
}

void Tool::setInjectorSetupMode(bool on) {
    if (run.InjectorSetupMode == on) {
        return;
    }
    run.InjectorSetupMode = on;
    if (!on) {
        injectorButtons.releaseAll();
    }
    injectorButtons.changed.notify();
    injectorSetupModeChanged.notify();
}

void Tool::wireInjectorButtons() {
    // Which injectors the gas-mode command puts on gas: every one in the Innovational run's gas
    // phase, the autocalibration's cylinders in its gas phases, otherwise the fitter's buttons.
    requests.injectorButtons = [this] {
        if (innovational.everyCylinderOnGas()) {
            std::array<bool, MaxInjectors> all{};
            all.fill(true);
            return all;
        }
        return autocal.running() ? autocal.gasButtons() : injectorButtons.down();
    };
    requests.strokeTicked = [this] { return run.InjectorSetupMode; };
    requests.injectorCount = [this] { return configuration.Inject_Num; };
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
