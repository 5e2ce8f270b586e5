#pragma once

#include <array>
#include <functional>

#include "link/live_data.h"
#include "shell/signal.h"

namespace kx {

// The gas buttons of the indicator column: one per configured injector and "all". A fitter
// presses them to run chosen injectors on gas; the controller's report of the injectors on gas
// is shown on them.
class InjectorButtons {
public:
    struct Parts {
        // Asks the sequencer for an operation (gas on the selected injectors, or petrol).
        std::function<void(int op)> request;
        std::function<bool()> connected;
        // The configured injectors (`Inject_Num`).
        std::function<int()> injectors;
        // Whether the fitter may press them now.
        std::function<bool()> enabled;
    };
    explicit InjectorButtons(Parts parts);

    const std::array<bool, MaxInjectors>& down() const { return down_; }
    bool allDown() const { return all_; }
    bool enabled() const;
    // The configured injectors, 0..MaxInjectors.
    int count() const;

    // The fitter toggles injector `index` (0-based): "all" follows, then petrol when none is
    // down, else (connected) gas on the ones down. False when refused (disabled, not
    // configured).
    bool toggle(int index);
    // The fitter toggles "all": while connected every injector button follows it and gas on all
    // or petrol is asked for. False when refused.
    bool toggleAll();

    // A decoded reply: in the gas state, or in the injector set-up mode in any state, the
    // buttons show which injectors the controller runs on gas. Nothing is asked for.
    void show(const std::array<bool, MaxInjectors>& onGas, int controllerState, bool setupMode);
    // Every button up, nothing asked for (the set-up mode ends, the controller is lost).
    void releaseAll();

    // The buttons moved or their enabled state may have changed.
    Signal<> changed;

private:
    void afterChange();

    Parts p_;
    std::array<bool, MaxInjectors> down_{};
    bool all_ = false;
};

}  // namespace kx
