#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/request_driver.h"
#include "link/script_codes.h"
#include "shell/run_flags.h"
#include "shell/settings.h"
#include "shell/signal.h"
#include "shell/timer.h"

namespace kx {

// Control codes of a script program.
enum ScriptControl : std::int32_t {
    CtlStop = 0,
    CtlJump = 1,
    CtlRelativeJump = 2,
    CtlCountedLoop = 3,
    CtlWait = 4,
    CtlCallSubScript = 5,
    CtlParameterOperation = 6,
    CtlPrompt = 7,
    CtlCountUp = 8,
    CtlCountDown = 9,
    CtlListHead = 10,
};

// Operation codes a user action can ask for.
namespace Op {
inline constexpr int ModeSwitch = 1;
inline constexpr int TransmitConfiguration = 2;
inline constexpr int ReadConfiguration = 3;
inline constexpr int TransmitCalibration = 4;
inline constexpr int ReadCalibration = 5;
inline constexpr int GasSelected = 6;
inline constexpr int Petrol = 7;
inline constexpr int Transitional = 8;
inline constexpr int LoadFile = 9;
inline constexpr int SaveFile = 10;
inline constexpr int ReadMapPoints = 11;
inline constexpr int ClearGasMapPoints = 12;
inline constexpr int ClearPetrolMapPoints = 13;
inline constexpr int ClearErrors = 14;
inline constexpr int TransmitAdjustment = 15;
inline constexpr int ReadAdjustment = 16;
inline constexpr int StoreName = 17;
inline constexpr int ReadNameThenAll = 18;
inline constexpr int WriteRpmSensitivity = 20;
inline constexpr int PrepareLoader = 22;
inline constexpr int ClearGasMapAndTransmitCalibration = 23;
inline constexpr int InjectionDetection = 24;
inline constexpr int TransmitRpmTable = 25;
inline constexpr int ReadRpmTable = 26;
inline constexpr int WritePassword = 27;
inline constexpr int WritePasswordAndAll = 28;
inline constexpr int WriteControlWord = 29;
inline constexpr int WriteServiceInterval = 30;
inline constexpr int ReadServiceInterval = 31;
inline constexpr int DirectInjection = 32;
inline constexpr int InnovationalA = 33;
inline constexpr int InnovationalB = 34;
inline constexpr int ObdSetup = 35;
inline constexpr int ObdSetupAndParameter = 36;
inline constexpr int TransmitEverything = 37;
inline constexpr int ReadEverything = 38;
inline constexpr int FirstParameter = 65;
inline constexpr int LastParameter = 176;
}  // namespace Op

// The small interpreter that drives all traffic: a program of integers, run from the current
// position after every good reply until a step has built the next request.
class Sequencer : public RequestDriver {
public:
    using Program = std::vector<std::int32_t>;
    using StepFn = std::function<void()>;
    using ConditionFn = std::function<bool()>;

    struct Parts {
        Timer& wait;      // Timer_Wait
        Timer& counter;   // Timer_Countner
        // A good reply stops the sending timer and restarts the watchdog.
        Timer& sending;   // Timer_Sending
        Timer& watchdog;  // Timer_Connect
        // Connected, autocalibration under way, configuration being read.
        const RunFlags& run;
        // Save_Load_Data, Transmit_Now.
        const Settings_Class& settings;
    };

    explicit Sequencer(Parts parts);

    // The exchange's side: every good reply runs the program on.
    void waitForReply() override { ScriptYield = true; }
    int pendingOperation() const override { return PendingOperation; }
    void replyArrived() override { RunSequencer(); }
    void replyLost(int stepsBack) override {
        ScriptPc -= stepsBack;
        RunSequencer(true);
    }
    bool restartTransfer() override;

    // A transfer whose requests carry no position (the controller appends or hands out the next
    // bytes) cannot repeat one request after a lost reply: the step that opens it marks its
    // position, and until the mark is cleared (or the program replaced) any repeat runs the
    // program again from there. `end` is the condition that closes the transfer: after
    // `MaxTransferRestarts` restarts the transfer is given up (`transferAbandoned`) and the
    // program goes on at that condition, so that a line that keeps failing does not hold the
    // program in the transfer for ever.
    void markRestartPoint(Cond end);
    void clearRestartPoint();
    static constexpr int MaxTransferRestarts = 3;
    std::int32_t RestartPc = 0;
    int TransferRestarts = 0;
    Signal<> transferAbandoned;

    // Program, positions from 1 (element 0 is unused).
    Program ScriptProgram{0};
    std::int32_t ScriptPc = 0;
    bool ScriptYield = false;
    bool ScriptErrorShown = false;
    std::uint8_t PendingOperation = 0;
    std::uint8_t RememberedOperation = 0;
    std::uint8_t FrameLengthRegister = 5;
    std::vector<std::uint8_t> ParameterList;

    // Progress counter driven by the counter timer.
    std::int32_t progressCounter = 0;
    bool countingDown = false;
    std::int32_t gaugeMaximum = 0;
    std::int32_t gaugePosition = 0;
    // A count-down of `ms` on the counter (control code 9), and stopping the counter (step 198):
    // also for a step that waits on the counter itself.
    void startCountDown(std::int32_t ms);
    void stopCounter();

    // Every step and condition code gets its action here; codes without one do nothing (steps)
    // or do not hold (conditions).
    void setStep(Step step, StepFn fn);
    void setCondition(Cond condition, ConditionFn fn);

    // Runs after a good reply (and from the reply timeout after the program counter stepped
    // back). `fromTimeout`: a waiting operation is not served on that path, and the watchdog is
    // left alone, so that only a good reply restarts it.
    void RunSequencer(bool fromTimeout = false);

    // A user operation. Ignored unless `connected()` says a controller is there.
    void RequestOperation(int op);
    void RequestRead(int op);

    // Writing programs.
    void beginProgram();
    void append(std::int32_t element);
    void append(std::initializer_list<std::int32_t> elements);
    // Appends the end of every polling-bound program: "then poll".
    void appendPoll();
    // Execution begins at position 1.
    void endProgram();

    // Replaces the program with a sub-script (0 to 27); false for an unknown number.
    bool buildSubScript(int number);
    // Replaces the program with an operation's script; false when the operation has none.
    bool buildOperation(int op);
    void buildConnectionScript();
    void buildPollingScript();

    // Polling script variants.
    enum class ObdPolling { Off, Reduced, Full };

    // Supplied by their owners when those are built: the configuration record lives above the
    // link, and the OBD module and the innovational programs are not here yet. An empty one
    // answers as if its owner had nothing (no OBD polling, no program, the code alone, no name
    // to store).
    std::function<ObdPolling()> obdPolling;
    // Innovational autocalibration programs (sub-scripts 26 and 27).
    std::function<Program(int subScript)> innovationalProgram;
    // The parameter list of a single-parameter operation: the code and its companions.
    std::function<std::vector<std::uint8_t>(int code)> parameterWithCompanions;
    // When the configuration name the tool knows differs from the controller's: prepares the new
    // name from the configuration file name, shows it and answers true.
    std::function<bool()> prepareNameChange;

    // Operations 9 and 10 are due: load the chosen file, save the file.
    Signal<> fileLoadDue;
    Signal<> fileSaveDue;
    // A fault of the script: message kind 4 with this text.
    Signal<const std::string&> scriptFault;
    // Control code 7: show this prompt.
    Signal<int> promptRequested;
    // The progress counter or its gauge moved.
    Signal<> counterChanged;
    // A program was replaced by a user operation.
    Signal<> programReplaced;
    // The program went back to polling (an operation or the connection script ended).
    Signal<> pollingStarted;

    // Script-error text for an element at a position.
    static std::string scriptErrorText(std::int32_t pc, std::int32_t element);

    // How many elements may run in one pass before the program is judged stuck.
    static constexpr int MaxElementsPerPass = 100000;

private:
    void scriptError();
    bool executeElement();
    void onCounterTick();
    bool inProgram(std::int32_t pos) const {
        return pos >= 1 && pos < static_cast<std::int32_t>(ScriptProgram.size());
    }
    std::int32_t at(std::int32_t pos) const { return inProgram(pos) ? ScriptProgram[pos] : -1; }
    void serveSingleParameter(int code);
    // Writes a program of the script table, expanding its "then poll" endings.
    void writeScript(const std::vector<std::int32_t>& script);
    void resumeRemembered();

    Parts p_;
    Cond restartEnd_ = Cond::Always;
    Timer& waitTimer_;
    Timer& counterTimer_;
    std::array<StepFn, 256> steps_{};
    std::array<ConditionFn, 256> conditions_{};
    bool transferProgram_ = false;
};

}  // namespace kx
