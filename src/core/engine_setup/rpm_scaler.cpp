/*
 * Runs the automatic RPM-input set-up as a stage machine: record() feeds live speeds and tick()
 * advances it once per main-cycle pass. WaitEngine waits for five steady readings, picks the
 * prescaler whose scaled speed is nearest targetRpm and asks for its write. After SettlePasses
 * passes, Sensitivity runs the shared RpmSweep and writes its proposed threshold, and Check then
 * judges the speed against the target again. stop() hands over to Restoring, which waits out the
 * sweep and writes the factory values one at a time. setStage empties the readings window on every
 * change, so each stage judges only its own speeds.
 */
#include "engine_setup/rpm_scaler.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

namespace kx {

RpmScaler::RpmScaler(Parts parts) : p_(parts) {}

// Example: measured 1000 at current 4 with target 800 gives speeds 4000/p, that is 4000, 2000,
// 1333, 1000, 800 for p = 1..5, so p = 5 with error 0 wins. A tie keeps the lower prescaler,
// because only a strictly smaller error replaces the best.
int RpmScaler::bestPrescaler(int measured, int current, int target) {
    // This starting value is always replaced on the first pass of the loop, since bestError starts
    // negative.
    int best = std::clamp(current, 1, 7);
    long long bestError = -1;
    for (int p = 1; p <= 7; ++p) {
        // The speed is counted from the pulses the prescaler lets through.
        const long long speed = static_cast<long long>(measured) * current / p;
        const long long error = std::llabs(speed - target);
        if (bestError < 0 || error < bestError) {
            best = p;
            bestError = error;
        }
    }
    return best;
}

const char* RpmScaler::commentKey() const {
    switch (stage_) {
        case Stage::WaitEngine:
            return "Label_RPM_Comment_Set_PreStart";
        case Stage::Prescaler:
            return "Label_RPM_Comment_Set_Scaler";
        case Stage::Sensitivity:
            return "Label_RPM_Comment_Set_Sensitiv";
        case Stage::Check:
            return "Label_RPM_Comment_Set_Check";
        case Stage::Good:
            return "Label_RPM_Comment_Set_Good";
        case Stage::Bad:
            return "Label_RPM_Comment_Set_Bad";
        case Stage::Restoring:
        case Stage::Stopped:
            return "Label_RPM_Comment_Set_Stopped";
        case Stage::Idle:
            break;
    }
    // Idle shares the pre-start comment.
    return "Label_RPM_Comment_Set_PreStart";
}

// Refuses while this run or a separately started sweep is busy; the choices of any earlier run go
// back to 0.
bool RpmScaler::start() {
    if (running() || p_.sweep.running()) {
        return false;
    }
    prescaler_ = 0;
    threshold_ = 0;
    setStage(Stage::WaitEngine);
    return true;
}

void RpmScaler::stop() {
    // A second stop during Restoring returns here, so the restore sequence is never restarted.
    if (!running() || stage_ == Stage::Restoring) {
        return;
    }
    p_.sweep.stop();
    restoreStep_ = 0;
    // With counter_ at 0 the first restore write comes on the first pass after the sweep ends,
    // because --counter_ gives -1.
    counter_ = 0;
    setStage(Stage::Restoring);
}

void RpmScaler::setStage(Stage stage) {
    stage_ = stage;
    readings_.clear();
    changed.notify();
}

void RpmScaler::record(int rpm) {
    // Only WaitEngine and Check judge speeds; the window keeps the last SteadyReadings (5) values
    // and drops the oldest first.
    if (stage_ == Stage::WaitEngine || stage_ == Stage::Check) {
        readings_.push_back(rpm);
        if (readings_.size() > static_cast<std::size_t>(SteadyReadings)) {
            readings_.erase(readings_.begin());
        }
    }
}

int RpmScaler::mean() const {
    if (readings_.empty()) {
        return 0;
    }
    // The sum is taken in long long and the division truncates: 800, 801, 802, 800 and 801 sum to
    // 4004 and give 800.
    return static_cast<int>(std::accumulate(readings_.begin(), readings_.end(), 0LL) /
                            static_cast<long long>(readings_.size()));
}

bool RpmScaler::steady() const {
    if (readings_.size() < static_cast<std::size_t>(SteadyReadings)) {
        return false;
    }
    const int m = mean();
    // Every reading must lie within 5 % of the mean: with mean 800, each |r−800|·100 must be at
    // most 4000, so readings from 760 to 840 pass. A mean of 0 never counts as steady.
    return m > 0 && std::all_of(readings_.begin(), readings_.end(),
                                [m](int r) { return std::abs(r - m) * 100 <= m * 5; });
}

void RpmScaler::tick(bool connected) {
    if (!connected || !running()) {
        return;
    }
    Configuration_Class& c = p_.configuration;
    switch (stage_) {
        case Stage::WaitEngine:
            if (steady()) {
                const int current = listPosition(rpmSourceList(), c.RPM_Source);
                // A list position of 0 is replaced by 5 as the current prescaler.
                prescaler_ = bestPrescaler(mean(), current == 0 ? 5 : current, targetRpm);
                // Positions start at 1, so prescaler p picks entry p−1.
                c.RPM_Source = rpmSourceList()[static_cast<std::size_t>(prescaler_ - 1)];
                configurationEdited.notify();
                operationRequested.notify(69);
                // Gives the controller SettlePasses passes to apply the new prescaler before the
                // sweep starts.
                counter_ = SettlePasses;
                setStage(Stage::Prescaler);
            }
            break;
        case Stage::Prescaler:
            if (--counter_ <= 0) {
                setStage(Stage::Sensitivity);
                p_.sweep.start();
            }
            break;
        case Stage::Sensitivity:
            if (!p_.sweep.running()) {
                const auto proposal = p_.sweep.proposedThreshold();
                // No proposal means no step of the sweep recorded a speed; the run ends Bad
                // without writing a threshold.
                if (!proposal) {
                    setStage(Stage::Bad);
                    break;
                }
                threshold_ = *proposal;
                c.RPM_Sensitiv = threshold_;
                configurationEdited.notify();
                operationRequested.notify(128);
                counter_ = SettlePasses;
                setStage(Stage::Check);
            }
            break;
        case Stage::Check:
            // Both the settle passes and a full readings window are needed before judging.
            if (--counter_ <= 0 && readings_.size() >= static_cast<std::size_t>(SteadyReadings)) {
                // The mean must be within 10 % of the target: with 800, means from 720 to 880
                // pass, and the readings must also be steady.
                const bool near = std::abs(mean() - targetRpm) * 100 <= targetRpm * 10;
                setStage(steady() && near ? Stage::Good : Stage::Bad);
            }
            break;
        case Stage::Restoring:
            // The sweep puts its own values back first; then the factory ones, one write a
            // few passes apart.
            if (p_.sweep.running() || --counter_ > 0) {
                break;
            }
            // restoreStep_ orders the two writes: the prescaler first, then, SettlePasses passes
            // later, the threshold, after which the stage is Stopped.
            if (restoreStep_ == 0) {
                // A default-constructed configuration supplies the factory value.
                c.RPM_Source = Configuration_Class{}.RPM_Source;
                configurationEdited.notify();
                operationRequested.notify(69);
                restoreStep_ = 1;
                counter_ = SettlePasses;
            } else {
                c.RPM_Sensitiv = Configuration_Class{}.RPM_Sensitiv;
                configurationEdited.notify();
                operationRequested.notify(128);
                setStage(Stage::Stopped);
            }
            break;
        default:
            break;
    }
}

}  // namespace kx
