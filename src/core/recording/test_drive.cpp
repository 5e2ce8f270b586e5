/*
 * Times how long the engine takes to go from one threshold to another, fed only by the engine
 * speeds passed to update, while a 100 ms timer adds one tenth per tick. The change functions
 * clamp each threshold, and each change runs a rule that keeps the thresholds apart, so one edit
 * can cascade through several values. In road-speed mode the engine-speed thresholds are derived
 * from road speeds through the ratio fixed by takeRatio. Each method that alters something shown
 * ends by notifying changed.
 */
#include "recording/test_drive.h"

#include <algorithm>
#include <cstdio>

namespace kx {

namespace {

int held(int value, int low, int high) { return std::clamp(value, low, high); }

std::string tenthsText(int tenths) {
    char text[24];
    std::snprintf(text, sizeof text, "%.1f", tenths / 10.0);
    return text;
}

}  // namespace

TestDrive::Rgb TestDrive::panelColour(Panel p) {
    switch (p) {
        case Panel::Running:
            return {159, 254, 1};
        case Panel::Finished:
            return {255, 140, 140};
        case Panel::Ready:
            break;
    }
    return {255, 255, 128};
}

TestDrive::Rgb TestDrive::digitColour(Digits d) {
    switch (d) {
        case Digits::Red:
            return {255, 0, 0};
        case Digits::Aqua:
            return {0, 255, 255};
        case Digits::Green:
            break;
    }
    return {0, 128, 0};
}

TestDrive::TestDrive(TimerHost& timers) : timer_(timers.createTimer("Timer_KZ_Drive", TickMs)) {
    timer_->setHandler([this] { tick(); });
}

TestDrive::~TestDrive() {
    timer_->stop();
    timer_->setHandler(nullptr);
}

void TestDrive::activate() {
    // Setting runStarted_ arms the run: a new run can start only after update has seen the engine
    // fall below rpmFrom_ minus Hysteresis.
    runStarted_ = true;
    windowActive_ = true;
    changed.notify();
}

void TestDrive::close() {
    windowActive_ = false;
    timer_->stop();
    changed.notify();
}

void TestDrive::tick() {
    ++tenths_;
    changed.notify();
}

void TestDrive::finish() {
    timer_->stop();
    panel_ = Panel::Finished;
    digits_ = Digits::Aqua;
}

// With rpmFrom_ 2000 and rpmTo_ 4000, 1790 rearms (1790 + 200 < 2000), 2010 starts the timer and
// 4010 finishes the run; runStarted_ stays true, so no new run starts until the engine falls below
// 1800 again.
void TestDrive::update(int rpm) {
    shownRpm_ = rpm;
    if (!enabled().timePanel) {
        changed.notify();
        return;
    }
    if (rpm + Hysteresis < rpmFrom_) {
        // Ready again; a run that had not reached the stop threshold counts for nothing, a
        // finished run's time stays shown.
        if (timer_->isActive()) {
            tenths_ = 0;
        }
        // A finished run's kept time shows red, a cleared one green.
        digits_ = tenths_ == 0 ? Digits::Green : Digits::Red;
        runStarted_ = false;
        timer_->stop();
        panel_ = Panel::Ready;
    }
    if (rpm > rpmFrom_ && !runStarted_) {
        tenths_ = 0;
        runStarted_ = true;
        timer_->start();
        panel_ = Panel::Running;
        digits_ = Digits::Red;
    }
    if (rpm > rpmTo_) {
        finish();
    }
    timeText_ = tenthsText(tenths_);
    changed.notify();
}

TestDrive::Enabled TestDrive::enabled() const {
    Enabled e;
    e.speedFrom = roadSpeed_;
    e.set = roadSpeed_;
    e.speedTo = roadSpeed_ && ratioTaken_;
    e.rpmFrom = !roadSpeed_;
    e.rpmTo = !roadSpeed_;
    e.timePanel = !roadSpeed_ || ratioTaken_;
    return e;
}

void TestDrive::setRoadSpeedMode(bool on) {
    roadSpeed_ = on;
    if (on) {
        speedFromRule();
        speedToRule();
    } else {
        // Leaving road-speed mode rounds the derived thresholds to the nearest 100, e.g. 2049
        // becomes 2000 and 2050 becomes 2100, and their rules then run.
        changeRpmFrom((rpmFrom_ + 50) / 100 * 100);
        changeRpmTo((rpmTo_ + 50) / 100 * 100);
    }
    changed.notify();
}

void TestDrive::setRpmFrom(int value) {
    changeRpmFrom(value);
    changed.notify();
}
void TestDrive::setRpmTo(int value) {
    changeRpmTo(value);
    changed.notify();
}
void TestDrive::setSpeedFrom(int value) {
    changeSpeedFrom(value);
    changed.notify();
}
void TestDrive::setSpeedTo(int value) {
    changeSpeedTo(value);
    changed.notify();
}

// Setting runStarted_ and calling finish stops any run, so the engine has to fall below the start
// threshold before the next one.
void TestDrive::takeRatio() {
    if (!roadSpeed_) {
        return;
    }
    tenths_ = 0;
    runStarted_ = true;
    finish();
    ratioTaken_ = true;
    changeRpmFrom(shownRpm_);
    ratioRpm_ = rpmFrom_;
    ratioSpeed_ = speedFrom_;
    speedToRule();
    changed.notify();
}

// A value that changes runs its rule, as a spin edit's change event does; the rules change
// other values in turn. Each round moves the values apart, so the chain ends.
void TestDrive::changeRpmFrom(int value) {
    // An equal value ends the chain: a rule that lands on the present value runs nothing more.
    value = held(value, RpmMin, RpmMax);
    if (value != rpmFrom_) {
        rpmFrom_ = value;
        rpmFromRule();
    }
}
void TestDrive::changeRpmTo(int value) {
    value = held(value, RpmMin, RpmMax);
    if (value != rpmTo_) {
        rpmTo_ = value;
        rpmToRule();
    }
}
void TestDrive::changeSpeedFrom(int value) {
    value = held(value, SpeedMin, SpeedMax);
    if (value != speedFrom_) {
        speedFrom_ = value;
        speedFromRule();
    }
}
void TestDrive::changeSpeedTo(int value) {
    value = held(value, SpeedMin, SpeedMax);
    if (value != speedTo_) {
        speedTo_ = value;
        speedToRule();
    }
}

// With a ratio of 3000 rpm at 60, speed 100 gives 100 * 3000 / 60 = 5000, truncated by integer
// division; before a ratio ratioSpeed_ is 0 and rpmFrom_ comes back.
int TestDrive::rpmOfSpeed(int speed) const {
    return ratioSpeed_ > 0 ? speed * ratioRpm_ / ratioSpeed_ : rpmFrom_;
}

void TestDrive::rpmFromRule() {
    if (roadSpeed_) {
        return;
    }
    // 200 rpm between the thresholds.
    if (rpmTo_ - 200 < rpmFrom_) {
        if (rpmTo_ + RpmStep <= RpmMax) {
            changeRpmTo(rpmTo_ + RpmStep);
        } else {
            changeRpmFrom(rpmFrom_ - RpmStep);
        }
    }
}

void TestDrive::rpmToRule() {
    if (roadSpeed_) {
        return;
    }
    // At least 10 rpm of gap, pulling rpmFrom_ down first; e.g. rpmTo_ set to 2000 with rpmFrom_
    // 2000 moves rpmFrom_ to 1900, whose rule then lifts rpmTo_ to 2100.
    if (rpmTo_ - 10 < rpmFrom_) {
        if (rpmFrom_ - RpmStep >= RpmMin) {
            changeRpmFrom(rpmFrom_ - RpmStep);
        } else {
            changeRpmTo(rpmTo_ + RpmStep);
        }
    }
}

void TestDrive::speedFromRule() {
    if (!ratioTaken_) {
        return;
    }
    changeRpmFrom(rpmOfSpeed(speedFrom_));
    // Keeps speedTo_ at least 10 above speedFrom_, one unit per round; e.g. speedFrom_ set to 95
    // with speedTo_ 100 makes the two rules alternate until the values settle at 93 and 103.
    if (speedTo_ - 10 < speedFrom_) {
        if (speedTo_ + SpeedStep <= SpeedMax) {
            changeSpeedTo(speedTo_ + SpeedStep);
        } else {
            changeSpeedFrom(speedFrom_ - SpeedStep);
        }
    }
}

void TestDrive::speedToRule() {
    if (!ratioTaken_) {
        return;
    }
    changeRpmTo(rpmOfSpeed(speedTo_));
    if (speedTo_ - 10 < speedFrom_) {
        if (speedFrom_ - SpeedStep >= SpeedMin) {
            changeSpeedFrom(speedFrom_ - SpeedStep);
        } else {
            changeSpeedTo(speedTo_ + SpeedStep);
        }
    }
}

}  // namespace kx
