/*
 * Drives the injection-type detection window through its stages. open() starts detection at once
 * when the engine is at idle or the firmware needs no idle; otherwise it polls the engine speed
 * once a second until the speed enters the idle band. startDetection() sets the DetectInjection
 * bit and asks for the operation. showResult() reads the type back from the configuration and runs
 * a countdown that ends in closeRequested. The link's reports (operationStarted, bitCleared,
 * abandoned) keep awaitingSave_ and the control word in step, and the timer, its handler and
 * stage_ are shared by all of these.
 */
#include "engine_setup/injection_detection.h"

#include "link/sequencer.h"

namespace kx {

// Mono is checked first, so a configuration with both flags set reports Mono; with neither flag
// set the result is Sequential.
InjectionType injectionTypeOf(const Configuration_Class& c) {
    if (c.MonoInject) {
        return InjectionType::Mono;
    }
    return c.NoSequentInject ? InjectionType::NonSequential : InjectionType::Sequential;
}

// Sequential breaks out of the switch and shares the trailing return with any value outside the
// enum.
const char* injectionTypeKey(InjectionType type) {
    switch (type) {
        case InjectionType::NonSequential:
            return "Label_CFG_NoSequentInjection";
        case InjectionType::Mono:
            return "Label_CFG_MonoInjection";
        case InjectionType::Sequential:
            break;
    }
    return "Label_CFG_SequentInjection";
}

// The handler captures this, so the timer must not fire after destruction; the destructor stops it
// and removes the handler.
InjectionDetection::InjectionDetection(Parts parts) : p_(std::move(parts)) {
    p_.timer.stop();
    p_.timer.setHandler([this] { onTimer(); });
}

InjectionDetection::~InjectionDetection() {
    p_.timer.stop();
    p_.timer.setHandler(nullptr);
}

void InjectionDetection::open(bool fromButton) {
    fromButton_ = fromButton;
    running_ = false;
    // Each opening starts with no result, the animation back at panel 0 and no countdown.
    result_.reset();
    highlight_ = 0;
    countdown_ = 0;
    forgetSavedData.notify();
    // The Result countdown may have left the interval at 500 ms, so it is set back to 1 s here.
    p_.timer.setInterval(1000);
    p_.timer.stop();
    // Without a text lookup the key itself is used.
    auto t = [this](const char* key) { return p_.text ? p_.text(key) : std::string(key); };
    // Built once per opening; with no lookup it reads "Dim_RPM_Short\n\rError_Engine_Idling
    // Label_CFG_SaveMap_RPM_From 600 Label_CFG_SaveMap_RPM_To 950".
    idleText_ = t("Dim_RPM_Short") + "\n\r" + t("Error_Engine_Idling") + " " +
                t("Label_CFG_SaveMap_RPM_From") + " " + std::to_string(IdleFrom) + " " +
                t("Label_CFG_SaveMap_RPM_To") + " " + std::to_string(IdleTo);
    // With no speed source the speed is 0, which lies outside 600..950, so the window waits unless
    // startsAtOnce returns true.
    const int rpm = p_.engineSpeed ? p_.engineSpeed() : 0;
    if ((p_.startsAtOnce && p_.startsAtOnce()) || atIdle(rpm)) {
        startDetection();
        return;
    }
    stage_ = Stage::WaitingIdle;
    renewHint(rpm);
    p_.timer.start();
    changed.notify();
}

// A speed of 1200 gives "1200 " followed by idleText_.
void InjectionDetection::renewHint(int rpm) { hint_ = std::to_string(rpm) + " " + idleText_; }

void InjectionDetection::startDetection() {
    // Polling for idle ends here; only showResult starts the timer again.
    p_.timer.stop();
    hint_.clear();
    stage_ = Stage::Detecting;
    running_ = true;
    // Only the controller's report of this detection may end its wait.
    forgetSavedData.notify();
    p_.controlWord.set(ControlWord::DetectInjection);
    operationRequested.notify(Op::InjectionDetection);
    changed.notify();
}

void InjectionDetection::onTimer() {
    switch (stage_) {
        case Stage::WaitingIdle: {
            const int rpm = p_.engineSpeed ? p_.engineSpeed() : 0;
            if (atIdle(rpm)) {
                startDetection();
            } else {
                renewHint(rpm);
                changed.notify();
            }
            break;
        }
        // With CountdownStart 3 the firings take countdown_ from 3 to 2, 1 and 0 at 1 s each.
        // Reaching 0 switches the interval to 500 ms, and the next firing sees 0, stops the timer
        // and asks to close, about 3.5 s after the result.
        case Stage::Result:
            if (countdown_ < 1) {
                p_.timer.stop();
                closeRequested.notify();
                return;
            }
            if (--countdown_ < 1) {
                p_.timer.setInterval(500);
            }
            changed.notify();
            break;
        // Closed, Detecting and Interrupted have no timed work, so a firing in those stages just
        // stops the timer.
        default:
            p_.timer.stop();
            break;
    }
}

void InjectionDetection::close() {
    p_.timer.stop();
    running_ = false;
    // Only the two stages before a result clear the bit here.
    if (stage_ == Stage::WaitingIdle || stage_ == Stage::Detecting) {
        // Nothing may restart the controller's detection with a later write of the word.
        p_.controlWord.clear(ControlWord::DetectInjection);
    }
    stage_ = Stage::Closed;
    changed.notify();
}

void InjectionDetection::operationStarted() { awaitingSave_ = true; }

// Until this call, pending() stays true even after the stage has left Detecting.
void InjectionDetection::bitCleared() {
    awaitingSave_ = false;
    p_.controlWord.clear(ControlWord::DetectInjection);
}

// The bit is cleared in every stage, but only a Detecting window changes stage; from Interrupted,
// a later showResult can still reach Result.
void InjectionDetection::abandoned() {
    p_.controlWord.clear(ControlWord::DetectInjection);
    awaitingSave_ = false;
    if (stage_ == Stage::Detecting) {
        stage_ = Stage::Interrupted;
        running_ = false;
        changed.notify();
    }
}

// In other stages (for example WaitingIdle or Closed) the type is still stored and signalled, but
// no countdown starts.
void InjectionDetection::showResult() {
    forgetSavedData.notify();
    result_ = injectionTypeOf(p_.configuration);
    if (stage_ == Stage::Detecting || stage_ == Stage::Interrupted) {
        stage_ = Stage::Result;
        countdown_ = CountdownStart;
        p_.timer.setInterval(1000);
        p_.timer.start();
    }
    changed.notify();
    detected.notify(*result_);
}

// highlight_ only grows; highlightedPanel takes it modulo 3, so the values 0, 1, 2, 3 light panels
// 0, 1, 2, 0.
void InjectionDetection::animate() {
    ++highlight_;
    changed.notify();
}

}  // namespace kx
