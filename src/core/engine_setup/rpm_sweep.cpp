/*
 * Runs the RPM threshold sweep as a phase counter advanced by tick(). Each time counter_ runs out,
 * tick() performs the next phase's write and sets how many passes to wait before the following
 * one. start() saves the threshold and automatic filter, stop() diverts a sweep into the restoring
 * phases, and abort() restores at once. record() fills the table only after the controller has
 * acknowledged the current threshold write, tracked through writeThreshold, writeStarted and
 * writeAcknowledged. The window settings only change the step duration, and the graph selection
 * reads the table through the rpm_steps helpers.
 */
#include "engine_setup/rpm_sweep.h"

#include <algorithm>

#include "link/sequencer.h"
#include "shell/cycle_ticks.h"

namespace kx {

RpmSweep::RpmSweep(Parts parts) : p_(parts) {
    // Timing starts with the closed-window step time; start() recomputes it for the actual window
    // state.
    changeTimeMs_ = std::clamp(p_.settings.RPM_Change_Time, RpmChangeTimeMin, RpmChangeTimeMax);
    timing_ = rpmSweepTiming(
        cycleTickMs(p_.settings.Reply_Delay, p_.settings.Delay_Compensation), RpmClosedStepMs);
}

bool RpmSweep::start() {
    if (running_) {
        return false;
    }
    Configuration_Class& c = p_.configuration;
    table.fill(0);
    selectedRun_.reset();
    cursorStep_ = 0;
    promptText_.clear();
    // Saved before the threshold drops to its minimum, so phases 5 and 6 and abort() can put them
    // back.
    savedThreshold_ = c.RPM_Sensitiv;
    savedAutoFilter_ = c.RPM_AutoFilter;
    c.RPM_Sensitiv = RpmThresholdMin;
    running_ = true;
    stopped_ = false;
    locked_ = false;
    acknowledged_ = false;
    p_.run.RpmSetupActive = true;
    phase_ = 1;
    // A counter of 1 makes the first connected tick expire at once into phase 1's work.
    counter_ = 1;
    timing_ = rpmSweepTiming(cycleTickMs(p_.settings.Reply_Delay, p_.settings.Delay_Compensation),
                             windowOpen_ ? changeTimeMs_ : RpmClosedStepMs);
    // With settle 5, long 10 and step 3, the maximum is 15 + 20 + 216 = 251 passes.
    gaugeMaximum_ = timing_.gaugeMaximum();
    gaugePosition_ = 0;
    configurationEdited.notify();
    changed.notify();
    return true;
}

void RpmSweep::stop() {
    // Called in phases 1 to 3, this skips the remaining start phases; the next expiry goes to
    // phase 4, sees stopped_ and restores.
    if (!running_ || stopped_ || phase_ > 4) {
        return;
    }
    stopped_ = true;
    // The next expiry restores what the configuration had.
    phase_ = 4;
    changed.notify();
}

bool RpmSweep::abort() {
    if (!running_) {
        return false;
    }
    // Only the configuration is restored here; no write is asked for.
    p_.configuration.RPM_Sensitiv = savedThreshold_;
    p_.configuration.RPM_AutoFilter = savedAutoFilter_;
    running_ = false;
    stopped_ = true;
    locked_ = false;
    phase_ = 7;
    p_.run.RpmSetupActive = false;
    configurationEdited.notify();
    changed.notify();
    return true;
}

void RpmSweep::tick(bool connected) {
    if (!running_ || !connected) {
        return;
    }
    gaugePosition_ = std::min(gaugePosition_ + 1, gaugeMaximum_);
    // Between expiries a tick only moves the gauge.
    if (--counter_ > 0) {
        changed.notify();
        return;
    }
    Configuration_Class& c = p_.configuration;
    switch (phase_) {
        case 1:
            phase_ = 2;
            counter_ = timing_.settleTicks;
            c.RPM_AutoFilter = true;
            configurationEdited.notify();
            // The first expiry turns the automatic filter on and asks for parameter write 92.
            operationRequested.notify(92);
            break;
        case 2:
            phase_ = 3;
            counter_ = timing_.settleTicks;
            operationRequested.notify(Op::Petrol);
            break;
        case 3:
            phase_ = 4;
            locked_ = true;
            counter_ = timing_.longTicks;
            // The first measurement write sends the minimum threshold set by start().
            writeThreshold();
            break;
        case 4:
            // The sweep ends on stop, or once the write of 2000 has had its full step time and
            // readings; the saved threshold is then written (128) and longTicks passes are waited.
            if (stopped_ || c.RPM_Sensitiv >= RpmThresholdMax) {
                phase_ = 5;
                c.RPM_Sensitiv = savedThreshold_;
                if (stopped_) {
                    // What is left: the two restoring phases.
                    gaugeMaximum_ = timing_.settleTicks + timing_.longTicks;
                    gaugePosition_ = 0;
                }
                counter_ = timing_.longTicks;
                configurationEdited.notify();
                operationRequested.notify(128);
            } else {
                // Every other expiry moves one step, so the 73 steps take 72 advances, matching
                // the 72·stepTicks in gaugeMaximum.
                counter_ = timing_.stepTicks;
                c.RPM_Sensitiv = rpmNextThreshold(c.RPM_Sensitiv);
                configurationEdited.notify();
                writeThreshold();
            }
            break;
        case 5:
            phase_ = 6;
            c.RPM_AutoFilter = savedAutoFilter_;
            counter_ = timing_.settleTicks;
            configurationEdited.notify();
            operationRequested.notify(92);
            break;
        default:
            // Phase 6's expiry ends the run: the gauge is filled, the controls are unlocked and
            // RpmSetupActive is cleared before finished.
            phase_ = 7;
            gaugePosition_ = gaugeMaximum_;
            locked_ = false;
            running_ = false;
            p_.run.RpmSetupActive = false;
            changed.notify();
            finished.notify();
            return;
    }
    changed.notify();
}

void RpmSweep::writeThreshold() {
    // Until the controller has taken the new threshold, its speeds belong to the old one.
    acknowledged_ = false;
    operationRequested.notify(Op::WriteRpmSensitivity);
}

// Together with writeAcknowledged, this brackets each threshold write so readings taken during it
// are not recorded.
void RpmSweep::writeStarted() { acknowledged_ = false; }

void RpmSweep::writeAcknowledged() { acknowledged_ = true; }

bool RpmSweep::measurementWrite() const { return running_ && phase_ == 4 && !stopped_; }

int RpmSweep::currentStep() const { return rpmStepOf(p_.configuration.RPM_Sensitiv); }

void RpmSweep::record(int rpm) {
    currentSpeed_ = rpm;
    if (running_ && phase_ == 4 && !stopped_ && acknowledged_) {
        // Each acknowledged reading overwrites the entry for the current step, so the last one in
        // the step stays; values are clamped to fit 16 bits.
        table[static_cast<std::size_t>(currentStep() - 1)] =
            static_cast<std::uint16_t>(std::clamp(rpm, 0, 65535));
    }
    changed.notify();
}

void RpmSweep::setWindowOpen(bool open) {
    windowOpen_ = open;
    // Only stepTicks changes; a wait already counting keeps its value, and the new length applies
    // from the next step in phase 4.
    refreshStepTicks();
}

void RpmSweep::setChangeTime(int ms) {
    changeTimeMs_ = std::clamp(ms, RpmChangeTimeMin, RpmChangeTimeMax);
    p_.settings.RPM_Change_Time = changeTimeMs_;
    refreshStepTicks();
}

void RpmSweep::refreshStepTicks() {
    const int tickMs = cycleTickMs(p_.settings.Reply_Delay, p_.settings.Delay_Compensation);
    timing_.stepTicks = cycleTicks(windowOpen_ ? changeTimeMs_ : RpmClosedStepMs, tickMs, 3);
    changed.notify();
}

void RpmSweep::selectStep(int step) {
    cursorStep_ = std::clamp(step, 1, RpmStepCount);
    changed.notify();
}

bool RpmSweep::selectBand(int fromStep, int toStep) {
    const auto range = rpmMeasuredRange(table);
    if (!range) {
        return false;
    }
    if (fromStep > toStep) {
        std::swap(fromStep, toStep);
    }
    // Example: with measured range 5..60, a band 70..2 becomes 2..70 and then 5..60; a band wholly
    // outside the range leaves from > to and returns false.
    fromStep = std::max(fromStep, range->first);
    toStep = std::min(toStep, range->last);
    const auto run = fromStep <= toStep ? rpmFlattestRun(table, fromStep, toStep) : std::nullopt;
    if (!run) {
        return false;
    }
    selectedRun_ = run;
    promptText_ = rpmFlatRunText(*run);
    changed.notify();
    return true;
}

std::optional<int> RpmSweep::proposedThreshold() const {
    const auto run = rpmFlattestRun(table, 1, RpmStepCount);
    if (!run) {
        return std::nullopt;
    }
    // The lower middle of the longest run is used: run 11..40 has middle 25, whose threshold is
    // (25−9)·10 = 160 (1.60 V).
    return rpmStepThreshold(run->middle());
}

}  // namespace kx
