#pragma once

#include <string>
#include <vector>

#include "config/configuration.h"
#include "engine_setup/rpm_sweep.h"
#include "shell/signal.h"

namespace kx {

// The automatic set-up of the RPM input: with the engine idling, the prescaler is chosen so
// that the controller's speed matches the idle speed the car's rev counter shows, then the
// threshold sweep runs and its proposal is written, and a last check compares the speed again.
// Interrupted, the factory prescaler and threshold are written back.
class RpmScaler {
  public:
    struct Parts {
        Configuration_Class& configuration;
        RpmSweep& sweep;
    };
    explicit RpmScaler(Parts parts);

    enum class Stage { Idle, WaitEngine, Prescaler, Sensitivity, Check, Good, Bad, Restoring, Stopped };

    // The idle speed the rev counter shows (rpm), entered by the fitter.
    int targetRpm = 800;
    static constexpr int SettlePasses = 5;
    static constexpr int SteadyReadings = 5;

    // False while a run is under way.
    bool start();
    // Stop: the sweep ends and the factory prescaler and threshold go back.
    void stop();
    // A decoded live-data speed; one pass of the main cycle.
    void record(int rpm);
    void tick(bool connected);

    Stage stage() const { return stage_; }
    bool running() const {
        return stage_ != Stage::Idle && stage_ != Stage::Good && stage_ != Stage::Bad &&
               stage_ != Stage::Stopped;
    }
    // The text key of the comment line for the stage.
    const char* commentKey() const;
    // What the run chose (0 before).
    int chosenPrescaler() const { return prescaler_; }
    int chosenThreshold() const { return threshold_; }

    // The prescaler (1 .. 7) that brings a speed `measured` at prescaler `current` nearest to
    // `target`.
    static int bestPrescaler(int measured, int current, int target);

    // A parameter write (69 prescaler, 128 threshold) is asked for.
    Signal<int> operationRequested;
    Signal<> configurationEdited;
    Signal<> changed;

  private:
    bool steady() const;
    int mean() const;
    void setStage(Stage stage);

    Parts p_;
    Stage stage_ = Stage::Idle;
    std::vector<int> readings_;
    int counter_ = 0;
    int prescaler_ = 0;
    int threshold_ = 0;
    int restoreStep_ = 0;
};

}  // namespace kx
