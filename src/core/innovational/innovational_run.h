#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autocal/autocal_arithmetic.h"
#include "calibration/calibration_map.h"
#include "config/configuration.h"
#include "innovational/innovational_math.h"
#include "link/live_data.h"
#include "link/sequencer.h"
#include "shell/run_flags.h"
#include "shell/settings.h"
#include "shell/signal.h"

namespace kx {

// The Innovational run: with every cylinder on gas the controller is driven directly (request
// 60) at a load level with a gas offset, and the offset is searched, level by level, at which the
// car asks for the same petrol time as it did on petrol before. From the petrol times at the
// reference level and at the top it builds a straight map with an idle region and writes it.
//
// It is a program of the sequencer (operation 33, the stop program operation 34): this class
// writes those programs and carries out their steps and conditions; the tool wires the codes to
// it. Whatever way it ends, it ends through its finish step (or at once when the link is lost),
// and a map is written only when it passed the map's checks.
class InnovationalRun {
  public:
    struct Parts {
        CalibrationMap& map;
        Configuration_Class& configuration;
        // `ACB_Vacuum_Ctrl` and `ACB_Vacuum_Diff`.
        const Settings_Class& settings;
        const LiveData& live;
        // `AutocalibrationActive` follows the run.
        RunFlags& run;
        // Its counter runs the 60 s wait for the vacuum.
        Sequencer& sequencer;
        std::function<std::string(std::string_view key)> text;
        std::function<int()> firmware;
        // The OBD module takes part: it is switched off for the run and on again after.
        std::function<bool()> obdInUse;
    };
    explicit InnovationalRun(Parts parts);

    // How the prompt and the monitor are painted.
    enum class Colours : std::uint8_t { Neutral, Success, Failure };
    enum class Outcome : std::uint8_t {
        None,
        Completed,  // the map was written (a jet advice may come with it)
        Failed,     // no petrol pulses, or no map that could be sent: nothing was written
        Stopped,    // stopped by the user (or the link was lost)
    };

    // --- The run ------------------------------------------------------------------------------
    // Asks for operation 33. False, with nothing changed, while a run is under way or on a
    // controller without the Innovational firmware.
    bool start();
    // The user's Stop: the stop program (operation 34) puts the controller back on petrol.
    void stop();
    // The link is gone: the run ends at once.
    void linkLost();
    // One pass of the main cycle while the run is on: the trace takes the latest decision.
    void tick();

    // The programs of sub-scripts 26 (the run) and 27 (the stop program).
    Sequencer::Program program(int subScript) const;

    // --- Steps and conditions of the programs -----------------------------------------------------
    void restoreAfterVacuumWait();  // 92
    void allOnGas();                // 93
    void begin();                   // 94
    void takePetrolSupport();       // 95
    void takePetrolSupportEnd();    // 96
    void takeSample();              // 97
    void firstLevel();              // 98
    void decideOffset();            // 99
    // 100: false when no map may be sent (the failure text is set; the caller runs the stop
    // program).
    bool buildMap();
    void supportBegin();            // 101
    void supportAdd();              // 102
    void supportEnd();              // 103
    void finish();                  // 104
    bool settled();                 // 214
    bool lastLevelDone();           // 215
    bool noPetrolPulses();          // 216
    bool vacuumOutOfRange();        // 217
    // A prompt of the programs (control code 7).
    void prompt(int number);

    // The payload of request 60.
    std::array<std::uint8_t, 8> directControl() const;

    // --- What the windows show -------------------------------------------------------------------
    bool running() const { return running_; }
    bool stopping() const { return stopping_; }
    bool buttonDown() const { return running_ && !stopping_; }
    // Every cylinder on gas (the main window's "*").
    bool everyCylinderOnGas() const { return allOnGas_; }
    const std::string& promptText() const { return prompt_; }
    Colours colours() const { return colours_; }
    const std::string& monitorMessage() const { return message_; }
    const std::string& resultMessage() const { return resultMessage_; }
    Outcome outcome() const { return outcome_; }
    int gaugePosition() const;
    int gaugeMaximum() const;
    // The level table in use (index into `levelTables()`); chosen in the monitor.
    int levelTable() const { return tableIndex_; }
    void setLevelTable(int index);
    int level() const { return level_; }
    int levelIndex() const { return levelIndex_; }
    int offset() const { return offset_; }
    int offsetStep() const { return step_; }
    int petrolSupport() const { return petrolSupport_; }
    int petrolSupportEnd() const { return petrolSupportEnd_; }
    int vacuumSupport() const { return vacuumSupport_; }
    int petrolAtReference() const { return petrolAtReference_; }
    int petrolAtTop() const { return petrolAtTop_; }
    bool vacuumWaiting() const { return vacuumWait_; }
    // The firmware measures the manifold pressure the vacuum control needs.
    bool vacuumSupported() const;
    // The vacuum band's half width: support x deviation %.
    int vacuumDeviation() const;
    // Reversals of the current level (the lights S1..S3).
    int reversals() const { return reversals_; }
    const DecisionHistory& decisions() const { return decisions_; }
    // One flag per main-cycle pass while the run is on, oldest first: the latest decision.
    const std::deque<int>& trace() const { return trace_; }
    static constexpr std::size_t TraceLength = 400;
    const std::string& stepLabel() const { return stepLabel_; }
    const std::string& offsetLabel() const { return offsetLabel_; }
    const std::string& factorLabel() const { return factorLabel_; }
    // The result of the map step, once it ran.
    const std::optional<InnovationalMap>& mapResult() const { return mapResult_; }

    // The monitor is open: it shows the greeting until a run says more.
    void monitorShown();

    // --- Signals --------------------------------------------------------------------------------
    // The sequencer is asked for an operation (33 the run, 34 the stop program).
    Signal<int> operationRequested;
    // The control word to write before the run on controllers with OBD.
    Signal<int> controlWordRequested;
    Signal<> mapEdited;
    Signal<> configurationEdited;
    // Anything shown changed.
    Signal<> changed;
    // The run ended; `outcome()` says how.
    Signal<> finished;

  private:
    // The run failed: the failure text with its reason in the prompt and the monitor; the stop
    // program follows.
    void fail(const std::string& reason);
    std::string t(std::string_view key) const { return p_.text ? p_.text(key) : std::string(key); }
    std::string messageText(int number) const;
    void showMessage(int number);
    void end();
    const LevelTable& table() const { return levelTables().at(static_cast<std::size_t>(tableIndex_)); }

    Parts p_;
    bool running_ = false;
    bool stopping_ = false;
    bool allOnGas_ = false;
    std::uint8_t flags_ = 0;
    int tableIndex_ = DefaultLevelTable;
    int levelIndex_ = 0;
    int level_ = 0;
    int step_ = 0;
    int offset_ = 0;
    // The direct-control window's gas value: this run leaves it as it is.
    int gasValue_ = 0;
    int petrolSupport_ = 0;
    int petrolSupportEnd_ = 0;
    int vacuumSupport_ = 0;
    long long vacuumSum_ = 0;
    int vacuumCount_ = 0;
    int petrolSample_ = 0;
    int petrolAtReference_ = 0;
    int petrolAtTop_ = 0;
    DecisionHistory decisions_;
    int reversals_ = 0;
    std::deque<int> trace_;
    bool vacuumWait_ = false;
    std::string savedMessage_;
    int savedGauge_ = 0;
    int savedGaugeMaximum_ = 0;
    int gauge_ = 0;
    int gaugeMaximum_ = 100;
    int previousAnchor_ = 0;
    SupportSums supportSums_;
    std::string stepLabel_;
    std::string offsetLabel_;
    std::string factorLabel_;
    std::string message_;
    std::string prompt_;
    std::string resultMessage_;
    Colours colours_ = Colours::Neutral;
    Outcome outcome_ = Outcome::None;
    std::optional<InnovationalMap> mapResult_;
};

}  // namespace kx
