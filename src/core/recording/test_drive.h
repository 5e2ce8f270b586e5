#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "shell/signal.h"
#include "shell/timer.h"

namespace kx {

// The test drive: how long the engine takes to accelerate from one engine speed to another. The
// thresholds are engine speeds, or road speeds turned into engine speeds through a ratio taken
// once while driving steadily in the chosen gear ("Set"). Nothing but the engine speed of each
// live-data reply goes in; the run time counts tenths of a second on its own 100 ms timer.
//
// The thresholds keep apart by their change rules, which also run when another rule changed a
// value (as a spin edit's change event would). The window shows the values without running them.
class TestDrive {
public:
    static constexpr int RpmMin = 800;
    static constexpr int RpmMax = 8000;
    static constexpr int RpmStep = 100;
    static constexpr int SpeedMin = 20;
    static constexpr int SpeedMax = 200;
    static constexpr int SpeedStep = 1;
    static constexpr int TickMs = 100;
    // A run is armed again only once the engine speed fell this far below the start threshold.
    static constexpr int Hysteresis = 200;

    enum class Panel : std::uint8_t { Ready, Running, Finished };
    enum class Digits : std::uint8_t { Green, Red, Aqua };
    struct Rgb {
        int r, g, b;
        bool operator==(const Rgb&) const = default;
    };
    static Rgb panelColour(Panel p);
    static Rgb digitColour(Digits d);

    // Which controls take input in the present mode.
    struct Enabled {
        bool speedFrom = false;
        bool speedTo = false;
        bool set = false;  // and the arrow labels
        bool rpmFrom = true;
        bool rpmTo = true;
        bool timePanel = true;
        bool operator==(const Enabled&) const = default;
    };

    explicit TestDrive(TimerHost& timers);
    ~TestDrive();
    TestDrive(const TestDrive&) = delete;
    TestDrive& operator=(const TestDrive&) = delete;

    // The window opened (armed: the engine first has to fall below the start threshold) or
    // closed (the run's timer stops).
    void activate();
    void close();
    bool windowActive() const { return windowActive_; }

    // The engine speed of a decoded live-data reply (only while the window is active).
    void update(int rpm);

    // The radio buttons: thresholds as road speeds or as engine speeds.
    void setRoadSpeedMode(bool on);
    bool roadSpeedMode() const { return roadSpeed_; }

    // A spin edit changed (by the user); each value is held to its range, and a change runs its
    // rule.
    void setRpmFrom(int value);
    void setRpmTo(int value);
    void setSpeedFrom(int value);
    void setSpeedTo(int value);
    int rpmFrom() const { return rpmFrom_; }
    int rpmTo() const { return rpmTo_; }
    int speedFrom() const { return speedFrom_; }
    int speedTo() const { return speedTo_; }

    // "Set": the ratio of engine speed to road speed at the present engine speed (road-speed
    // mode only). It stays in force until the program ends.
    void takeRatio();
    bool ratioTaken() const { return ratioTaken_; }

    Enabled enabled() const;
    // What the window shows.
    int shownRpm() const { return shownRpm_; }
    int tenths() const { return tenths_; }
    const std::string& timeText() const { return timeText_; }
    Panel panel() const { return panel_; }
    Digits digits() const { return digits_; }
    bool running() const { return timer_->isActive(); }

    // Something shown changed: the window redraws.
    Signal<> changed;

private:
    void tick();
    void finish();
    void changeRpmFrom(int value);
    void changeRpmTo(int value);
    void changeSpeedFrom(int value);
    void changeSpeedTo(int value);
    void rpmFromRule();
    void rpmToRule();
    void speedFromRule();
    void speedToRule();
    int rpmOfSpeed(int speed) const;

    std::unique_ptr<Timer> timer_;
    bool windowActive_ = false;
    bool roadSpeed_ = false;
    bool ratioTaken_ = false;
    int ratioRpm_ = 0;
    int ratioSpeed_ = 0;
    bool runStarted_ = false;
    int tenths_ = 0;
    int rpmFrom_ = 2000;
    int rpmTo_ = 4000;
    int speedFrom_ = 60;
    int speedTo_ = 100;
    int shownRpm_ = 0;
    std::string timeText_ = "0";
    Panel panel_ = Panel::Ready;
    Digits digits_ = Digits::Green;
};

}  // namespace kx
