/*
 * Keeps the pressed state of up to MaxInjectors gas buttons plus an "all" flag. Fitter presses
 * become petrol or gas requests through the Parts callbacks. show() and releaseAll() move the
 * buttons to match the controller without asking for anything. Each actual change raises
 * `changed`.
 */
#include "link/injector_buttons.h"

#include <algorithm>

#include "link/sequencer.h"

namespace kx {
namespace {

bool anyDown(const std::array<bool, MaxInjectors>& buttons) {
    return std::any_of(buttons.begin(), buttons.end(), [](bool b) { return b; });
}

}  // namespace

InjectorButtons::InjectorButtons(Parts parts) : p_(std::move(parts)) {}

int InjectorButtons::count() const {
    // A missing callback counts as no injectors. The clamp keeps every index checked against
    // count() inside down_.
    return std::clamp(p_.injectors ? p_.injectors() : 0, 0, MaxInjectors);
}

bool InjectorButtons::enabled() const { return p_.enabled && p_.enabled(); }

bool InjectorButtons::toggle(int index) {
    if (!enabled() || index < 0 || index >= count()) {
        return false;
    }
    auto& button = down_[static_cast<std::size_t>(index)];
    button = !button;
    afterChange();
    return true;
}

bool InjectorButtons::toggleAll() {
    if (!enabled()) {
        return false;
    }
    all_ = !all_;
    // While disconnected only the "all" flag flips and nothing is requested. The injector buttons
    // keep their earlier state.
    if (p_.connected && p_.connected()) {
        for (int i = 0; i < MaxInjectors; ++i) {
            down_[static_cast<std::size_t>(i)] = all_ && i < count();
        }
        p_.request(all_ ? Op::GasSelected : Op::Petrol);
    }
    changed.notify();
    return true;
}

void InjectorButtons::afterChange() {
    // Buttons beyond the configured ones never go down.
    all_ = anyDown(down_);
    // Petrol is asked for even while disconnected; gas is asked for only while connected.
    if (!all_) {
        p_.request(Op::Petrol);
    } else if (p_.connected && p_.connected()) {
        p_.request(Op::GasSelected);
    }
    changed.notify();
}

void InjectorButtons::show(const std::array<bool, MaxInjectors>& onGas, int controllerState,
                           bool setupMode) {
    // State 4 is the gas state. Outside it, and outside set-up mode, replies leave the buttons as
    // the fitter set them.
    if (controllerState != 4 && !setupMode) {
        return;
    }
    const int n = count();
    auto shown = down_;
    for (int i = 0; i < MaxInjectors; ++i) {
        shown[static_cast<std::size_t>(i)] = i < n && onGas[static_cast<std::size_t>(i)];
    }
    const bool all = anyDown(shown);
    // Notifies only on a visible change, so a run of identical replies raises no signal.
    if (shown != down_ || all != all_) {
        down_ = shown;
        all_ = all;
        changed.notify();
    }
}

void InjectorButtons::releaseAll() {
    if (all_ || anyDown(down_)) {
        down_.fill(false);
        all_ = false;
        changed.notify();
    }
}

}  // namespace kx
