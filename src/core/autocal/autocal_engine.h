#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autocal/autocal_arithmetic.h"
#include "autocal/autocal_scripts.h"
#include "calibration/calibration_map.h"
#include "config/configuration.h"
#include "link/live_data.h"
#include "shell/run_flags.h"
#include "shell/settings.h"
#include "shell/signal.h"

namespace kx {

// The prompt of a number (control instruction 7 of the programs): 1 asks to wait while the run
// goes on, 43..48 are the two-line messages of the Innovational monitor, 60 the adjustment run,
// the others one text each. Empty for a number without a text.
std::string autocalPromptText(int number, const std::function<std::string(std::string_view)>& text);

// The autocalibration: with the engine idling, the map is fitted to the car by comparing the
// petrol time the car's petrol computer asks for with all cylinders on petrol and with a group
// of cylinders on gas. A small program of instructions (built from the script) drives it, one
// instruction run each time its wait of main-cycle passes runs out or a transmission ends.
//
// Whatever way a run ends early (the user, the engine stopping, no petrol pulses, the link
// lost), the map the user had when the run started and the correction values it cleared are
// put back, and only what this run changed is written to the controller.
class Autocalibration {
  public:
    struct Parts {
        CalibrationMap& map;
        Configuration_Class& configuration;
        // `Reply_Delay` and `Delay_Compensation` (the pass length), `ACB_Lambda`,
        // `ACB_Default_CLB`, `ShowExchange`.
        const Settings_Class& settings;
        const LiveData& live;
        // `AutocalibrationActive` follows the run.
        RunFlags& run;
        // Texts by key in the user's language.
        std::function<std::string(std::string_view key)> text;
        // The firmware of the connected controller.
        std::function<int()> firmware;
        // The calibration's default map for the configuration as it stands.
        std::function<void()> applyDefaultMap;
        // An operation of the sequencer is running (the gauge then does not move).
        std::function<bool()> operationRunning;
        // The main window's OBD controls are enabled.
        std::function<bool()> obdControlsEnabled;
    };
    explicit Autocalibration(Parts parts);

    // How the prompt is painted.
    enum class PromptColours : std::uint8_t { Neutral, Success, Failure };
    // How a run ended.
    enum class Outcome : std::uint8_t {
        None,       // no run has ended yet
        Completed,  // the map was fitted (a jet advice may come with it)
        Failed,     // the adjustments failed: the best map of the run stays
        Stopped,    // stopped early: the map and corrections of the start are back
    };

    // Another kind of run on this engine (the adjustment test) brings its own instructions and
    // conditions for the codes the engine does not know, and hears of every sample taken.
    class Extension {
      public:
        virtual ~Extension() = default;
        // Runs instruction `code`; empty when it is not one of this run's, else whether the
        // interpreter yields.
        virtual std::optional<bool> action(int code) = 0;
        // Evaluates condition `code` (its plain, even form); empty when unknown.
        virtual std::optional<bool> condition(int code) = 0;
        // A live-data sample went into the sums.
        virtual void sampled() {}
        // The run ended, however.
        virtual void ended() {}
    };
    // What such a run is made of.
    struct Run {
        std::vector<std::int32_t> program;      // from position 1 (position 0 unused)
        std::vector<std::int32_t> stopProgram;  // what a stop replaces it with
        std::string stoppedKey;                 // text of a stop
        std::string failedKey;                  // text in front of a failure's reason
        int gaugeMaximum = 0;
        Extension* extension = nullptr;
    };

    // --- The run ------------------------------------------------------------------------------
    // Starts a run of `script` (the user confirmed). False, with nothing changed, while a run
    // is under way, with no cylinder to switch, or for a script this engine does not run.
    bool start(const AutocalScript& script);
    // Starts a run of another kind; false while a run is under way. The map is not touched.
    bool startRun(Run run);
    // The extension whose run is under way (none for an autocalibration).
    const Extension* extension() const { return running_ ? run_.extension : nullptr; }
    // The extension of the latest run, under way or ended (none: an autocalibration or no run
    // yet): whose prompt and gauge the engine holds.
    const Extension* owner() const { return run_.extension; }
    // The user releases Start: the run ends through its stop program. `reason` (a text key)
    // replaces the stop message when given.
    void stop(std::string_view reasonKey = {});
    // The engine stopped (status bit 7 fell).
    void engineStopped();
    // The link is gone: nothing can be written any more, so the record gets back the map and
    // corrections of the start and the run ends at once.
    void linkLost();

    // One pass of the main cycle while the run is active.
    void tick();
    // The petrol mean of a decoded live-data reply.
    void sample(int petrolMean);
    // A calibration or configuration transmission ended.
    void transmissionEnded();

    // --- What the panel shows -------------------------------------------------------------------
    bool running() const { return running_; }
    bool stopping() const { return stopping_; }
    // The Start/Stop button is down.
    bool buttonDown() const { return buttonDown_; }
    const std::string& prompt() const { return prompt_; }
    PromptColours promptColours() const { return colours_; }
    int gaugePosition() const { return gaugePosition_; }
    int gaugeMaximum() const { return gaugeMaximum_; }
    // Seconds until the current wait ends (0 while a transmission runs).
    int secondsLeft() const;
    int stepIndex() const { return stepIndex_; }
    int stepCount() const { return static_cast<int>(steps_.size()); }
    const std::string& resultMessage() const { return resultMessage_; }
    Outcome outcome() const { return outcome_; }
    // The two averages of the latest compare, µs.
    int petrolAverage() const { return pp_; }
    int gasAverage() const { return pg_; }
    // The cylinders the current gas phase runs on gas.
    const std::array<bool, 8>& gasButtons() const { return gasButtons_; }
    // The idling box of the calibration page is checked by the run.
    bool idlingChecked() const { return idlingChecked_; }
    // The main window's controls (mode button, script controls) are locked.
    bool controlsLocked() const { return running_; }

    // Durations in passes of the main cycle (at least 3).
    int ticksOf(int ms) const;

    // --- For the instructions of an extension -----------------------------------------------
    int petrolSum() const { return petrolSum_; }
    int petrolCount() const { return petrolCount_; }
    int gasSum() const { return gasSum_; }
    int gasCount() const { return gasCount_; }
    bool inPetrolPhase() const { return petrolPhase_; }
    std::uint8_t stepCylinders() const { return stepCylinders_; }
    void setStepCylinders(std::uint8_t mask) { stepCylinders_ = mask; }
    // Pause and sample of the phases that follow, in passes.
    void setStepTicks(int pauseTicks, int sampleTicks);
    // Sends operation `op` (a write that ends with the end of a transfer); the program goes on
    // `transmitWaitTicks` after it ended.
    void transmit(int op);
    void setPrompt(std::string text);
    void setPromptColours(PromptColours colours);
    void setResultMessage(std::string text) { resultMessage_ = std::move(text); }
    void setGauge(int position, int maximum);
    // The program's last instruction: the run ends as it went.
    void finish();
    // Ends the run at once as stopped, without a message: nothing more is sent but the switch
    // to petrol.
    void abandon();

    // --- Signals --------------------------------------------------------------------------------
    // The sequencer is asked for an operation: 2 configuration, 4 calibration, 6 gas on the
    // selected cylinders, 7 petrol, 29 control word.
    Signal<int> operationRequested;
    // The control word to send with operation 29.
    Signal<int> controlWordRequested;
    // The map changed: the calibration page redraws.
    Signal<> mapEdited;
    // Correction or support values changed: the configuration pages refresh.
    Signal<> configurationEdited;
    // The OBD controls are disabled for the run (false) or enabled again (true).
    Signal<bool> obdControlsChanged;
    // The fuel cut-off window: 5000 ms while a run is under way, 2000 ms after.
    Signal<int> cutOffIntervalChanged;
    // Prompt, gauge, button or countdown changed.
    Signal<> changed;
    // A message for the user: kind and text.
    Signal<int, const std::string&> message;
    // The run ended; `outcome()` says how.
    Signal<> finished;

  private:
    void interpret();
    // Executes the instruction at `pc_`; true when the interpreter yields.
    bool action(int code);
    bool condition(int code);
    bool readNextStep();
    // The "Error In Script" message, once per run.
    void scriptError(int code);
    bool begin(Run run);
    std::string promptTextOf(int number) const;
    std::string t(std::string_view key) const { return p_.text ? p_.text(key) : std::string(key); }
    void petrolPhase(bool switchController);
    void gasPhase(bool switchController);
    void transmitCalibration();
    void transmitConfiguration();
    void beginStop();
    void restoreInfluence();
    void saveInfluence();
    void end();
    void gaugeAfterAdjustment();
    int at(int pos) const;
    int firmware() const { return p_.firmware ? p_.firmware() : 0; }

    Parts p_;
    Run run_;
    AutocalScript script_;
    // The cylinders each step runs on gas (bit 0: cylinder 1).
    std::vector<std::uint8_t> steps_;
    std::vector<std::int32_t> program_{0};
    int pc_ = 0;
    int ticksLeft_ = 0;
    int pendingTicks_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    bool buttonDown_ = false;
    bool samplingOff_ = true;
    bool petrolPhase_ = true;
    int petrolSum_ = 0;
    int petrolCount_ = 0;
    int gasSum_ = 0;
    int gasCount_ = 0;
    int pp_ = 0;
    int pg_ = 0;
    StepAdjustment adjust_;
    MapPoints startGas_{};
    MapPoints startPetrol_{};
    // The map as the user had it when Start was pressed: what a stopped run puts back.
    CalibrationMap userMap_;
    int stepIndex_ = 0;
    std::uint8_t stepCylinders_ = 0;
    int stepPauseTicks_ = 0;
    int stepSampleTicks_ = 0;
    int waitCounter_ = 0;
    // Passes in a row without any petrol pulse.
    int noPulseTicks_ = 0;
    int idlePetrol_ = 0;
    // The corrections cleared for the run; put back only when this run saved them.
    std::array<int, 5> savedInfluence_{};
    bool influenceSaved_ = false;
    bool savedObdCorrection_ = false;
    // A calibration was sent during this run: restoring the map means sending it again.
    bool mapSent_ = false;
    SupportSums supportSums_;
    std::string resultMessage_;
    std::string promptText_;
    std::string prompt_;
    PromptColours colours_ = PromptColours::Neutral;
    Outcome outcome_ = Outcome::None;
    int gaugePosition_ = 0;
    int gaugeMaximum_ = 0;
    bool gaugeHeld_ = false;
    bool scriptErrorShown_ = false;
    bool idlingChecked_ = false;
    bool transmitting_ = false;
    std::array<bool, 8> gasButtons_{};
};

}  // namespace kx
