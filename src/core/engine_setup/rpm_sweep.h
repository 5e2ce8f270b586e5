#pragma once

#include <optional>
#include <string>

#include "config/configuration.h"
#include "engine_setup/rpm_steps.h"
#include "shell/run_flags.h"
#include "shell/settings.h"
#include "shell/signal.h"

namespace kx {

// The RPM signal set-up: with the engine running on petrol, the controller's RPM threshold is
// stepped from its lowest to its highest value while the engine speed it reports is recorded
// per step; afterwards the threshold and the automatic filter the configuration had are written
// back. It advances once per pass of the main cycle while a controller is connected.
//
// Phases: 1 start, 2 automatic filter on, 3 petrol, 4 sweeping, 5 threshold restored,
// 6 filter restored, 7 done.
class RpmSweep {
  public:
    struct Parts {
        Configuration_Class& configuration;
        // Reply_Delay and Delay_Compensation (the pass length) and RPM_Change_Time.
        Settings_Class& settings;
        // RpmSetupActive follows the run.
        RunFlags& run;
    };
    explicit RpmSweep(Parts parts);

    // Engine speed per step; 0 = not measured.
    RpmSweepTable table{};

    // --- The run ----------------------------------------------------------------------------
    // Start: the table is cleared and the threshold goes to its minimum. False when a run is
    // under way.
    bool start();
    // Stop while sweeping: nothing more is recorded, and at the next expiry the saved threshold
    // and filter are written back.
    void stop();
    // Ends a run at once (the program is being ended): the configuration gets back the saved
    // threshold and filter, which the caller writes to the controller. False when no run was
    // under way.
    bool abort();
    // One pass of the main cycle.
    void tick(bool connected);
    // The engine speed of a decoded live-data reply. It goes into the table only while the
    // sweep runs, was not stopped, and the controller has acknowledged the threshold of the
    // current step.
    void record(int rpm);
    // A threshold write of the sweep went out / was acknowledged by the controller.
    void writeStarted();
    void writeAcknowledged();
    // The threshold now being written is a measurement step (the controller is told so).
    bool measurementWrite() const;

    bool running() const { return running_; }
    bool stopped() const { return stopped_; }
    int phase() const { return phase_; }
    int counter() const { return counter_; }
    const RpmSweepTiming& timing() const { return timing_; }
    int gaugePosition() const { return gaugePosition_; }
    int gaugeMaximum() const { return gaugeMaximum_; }
    int remainingTicks() const { return gaugeMaximum_ - gaugePosition_; }
    // The window's and the main window's edit controls are locked while the threshold moves.
    bool controlsLocked() const { return locked_; }
    // The Start/Stop toggle: down while the run can still be stopped; enabled unless the run is
    // restoring.
    bool toggleDown() const { return running_ && !stopped_ && phase_ <= 4; }
    bool toggleEnabled() const { return !running_ || phase_ <= 4; }
    // The step of the current threshold and the last speed reported (the "Current" row).
    int currentStep() const;
    int currentSpeed() const { return currentSpeed_; }
    // Values the configuration had when the run started.
    int savedThreshold() const { return savedThreshold_; }
    bool savedAutoFilter() const { return savedAutoFilter_; }

    // --- The window -------------------------------------------------------------------------
    // With the window closed the steps last 4 s, with it open its "Change time".
    void setWindowOpen(bool open);
    bool windowOpen() const { return windowOpen_; }
    int changeTimeMs() const { return changeTimeMs_; }
    // Limited to 300 .. 10000 ms and kept in the settings.
    void setChangeTime(int ms);

    // --- Selection on the graph -------------------------------------------------------------
    // A click: the step under the pointer becomes the cursor.
    void selectStep(int step);
    int cursorStep() const { return cursorStep_; }
    // A band dragged over the graph: the flattest run in it (limited to the measured range)
    // becomes the selection and the prompt tells its bounds. False when the band holds no
    // measured step.
    bool selectBand(int fromStep, int toStep);
    const std::optional<RpmFlatRun>& selectedRun() const { return selectedRun_; }
    const std::string& promptText() const { return promptText_; }
    // The threshold the measurement suggests: the middle of the longest run of steady speeds
    // over the whole measured range. Nothing before anything was measured.
    std::optional<int> proposedThreshold() const;

    // A parameter write (92, 128) or an operation (7 petrol, 20 the threshold) is asked for.
    Signal<int> operationRequested;
    // Threshold or automatic filter of the configuration changed.
    Signal<> configurationEdited;
    // Table, phase, gauge or selection moved: the window redraws.
    Signal<> changed;
    // The run ended (phase 7).
    Signal<> finished;

  private:
    void writeThreshold();
    void refreshStepTicks();

    Parts p_;
    bool running_ = false;
    bool stopped_ = false;
    bool locked_ = false;
    bool acknowledged_ = false;
    int phase_ = 7;
    int counter_ = 0;
    RpmSweepTiming timing_;
    int gaugePosition_ = 0;
    int gaugeMaximum_ = 0;
    int savedThreshold_ = 0;
    bool savedAutoFilter_ = false;
    int currentSpeed_ = 0;
    bool windowOpen_ = false;
    int changeTimeMs_ = 1000;
    int cursorStep_ = 0;
    std::optional<RpmFlatRun> selectedRun_;
    std::string promptText_;
};

}  // namespace kx
