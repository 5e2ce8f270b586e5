/*
 * Interprets integer programs that drive every request to the controller. Programs are written
 * into ScriptProgram through beginProgram, append and endProgram, taken from the script table, the
 * polling and connection scripts or callbacks. RunSequencer advances ScriptPc, handling control
 * codes 0 to 10 itself and passing step codes (20 to 199) and condition codes (200 to 254) to the
 * actions registered with setStep and setCondition. waitForReply sets ScriptYield, which ends the
 * pass; the next good reply continues from there. User requests only set PendingOperation, which
 * the next reply-driven pass turns into a new program.
 */
#include "link/sequencer.h"

namespace kx {
namespace {

// Sub-scripts 1 to 25 and the operations without a sub-script number. "P" marks "then poll":
// the program ends by calling the polling script; "T" marks the end of a transfer (54) before it.
constexpr std::int32_t P = -1000;
// P and T are sentinels that no real code uses: writeScript expands P into 5, 0 (call the polling
// script) and T into 54, 5, 0. Both stand only at the end of a program, so the branch distances
// before them count the same positions as the expanded program.
constexpr std::int32_t T = -1001;

// A row with a sub-script number is always built through that number, so control code 5 and the
// row's operation give the same program.
struct ScriptDef {
    int subScript;  // -1: reachable only as an operation
    int operation;  // 0: no operation runs it
    std::vector<std::int32_t> program;
};

// Distances are relative to the condition's own position. In sub-script 9, 210 stands at 1 with 10
// after it, so failing goes on at 1 + 10 + 1 = 12, the 54 of the expanded T, and holding goes on
// at 3. In sub-script 24, 3, 2, 7, 0 is a counted loop that runs 25, 26 seven more times before
// 65.
const std::vector<ScriptDef>& scriptTable() {
    static const std::vector<ScriptDef> table{
        {1, Op::ReadNameThenAll, {77, 29, 30, 5, 6}},
        {2, Op::ReadConfiguration, {77, 31, 32, 78, P}},
        {3, Op::ReadRpmTable, {77, 70, 73, 72, 74, 209, -3, 75, 78, P}},
        {4, Op::ReadCalibration, {77, 33, 34, 78, P}},
        {5, Op::ReadAdjustment, {77, 39, 40, 78, P}},
        {6, Op::ReadEverything,
         {77, 29, 30, 31, 32, 70, 73, 72, 74, 209, -3, 75, 33, 34, 39, 40, 212, 3, 88, 89, 78, P}},
        {7, Op::StoreName, {43, 47, 48, 53}},
        {8, Op::TransmitConfiguration, {44, 47, 49, T}},
        {9, Op::TransmitRpmTable, {210, 10, 151, 47, 49, 69, 68, 47, 71, 209, -4, T}},
        {10, Op::TransmitCalibration, {45, 47, 50, T}},
        {11, Op::TransmitAdjustment, {46, 47, 51, T}},
        {12, Op::ObdSetup, {106, 107, 111, P}},
        {13, Op::TransmitEverything,
         {43, 47, 48, 44, 47, 49, 210, 7, 69, 68, 47, 71, 209, -4, 45, 47, 50, 46, 47, 51, T}},
        {14, Op::ModeSwitch, {55, P}},
        {15, Op::GasSelected, {56, P}},
        {16, Op::Petrol, {57, P}},
        {17, Op::Transitional, {58, P}},
        {18, Op::ReadMapPoints, {35, 36, 84, 37, 38, 85, P}},
        {19, Op::ClearGasMapPoints, {59, 36, 84, P}},
        {20, Op::ClearPetrolMapPoints, {60, 38, 85, P}},
        {21, Op::ClearErrors, {61, P}},
        {23, Op::WriteRpmSensitivity, {63, 62, 64, P}},
        {24, Op::PrepareLoader, {52, 57, 25, 26, 3, 2, 7, 0, 65}},
        {25, Op::ClearGasMapAndTransmitCalibration, {52, 59, 36, 45, 47, 50, T}},
        {-1, Op::InjectionDetection,
         {52, 57, 44, 47, 49, 54, 52, 66, 25, 26, 207, -3, 67, 66, 31, 32, 33, 34, 150, P}},
        {-1, Op::WritePassword, {57, 79, 47, 80, 82, T}},
        {-1, Op::WritePasswordAndAll,
         {57, 79, 47, 80, 82, 44, 47, 49, 208, 9, 210, 7, 69, 68, 47, 71, 209, -4, 45, 47, 50, 46, 47,
          51, T}},
        {-1, Op::WriteControlWord, {52, 66, P}},
        {-1, Op::WriteServiceInterval, {86, 47, 87, P}},
        {-1, Op::ReadServiceInterval, {88, 89, P}},
        {-1, Op::DirectInjection, {90, 47, 91, T}},
        {-1, Op::ObdSetupAndParameter, {106, 107, 111, 6, 174}},
    };
    return table;
}

const ScriptDef* findBySubScript(int n) {
    for (const auto& d : scriptTable()) {
        if (d.subScript == n) {
            return &d;
        }
    }
    return nullptr;
}

// Returns the first row run by that operation, or null. Ops 9, 10, 33, 34 and the parameter codes
// have no row.
const ScriptDef* findByOperation(int op) {
    for (const auto& d : scriptTable()) {
        if (d.operation == op) {
            return &d;
        }
    }
    return nullptr;
}

bool isParameterOperation(int op) { return op >= Op::FirstParameter && op <= Op::LastParameter; }

}  // namespace

// Registers only the actions that need the sequencer's own state: steps 53 and 198 and conditions
// 205, 211 and 213. Every other code does nothing, or does not hold, until its owner calls setStep
// or setCondition.
Sequencer::Sequencer(Parts parts) : p_(parts), waitTimer_(parts.wait), counterTimer_(parts.counter) {
    // Firing only stops the timer, so each wait is one-shot and condition 205 asks whether it has
    // run out.
    waitTimer_.setHandler([this] { waitTimer_.stop(); });
    counterTimer_.setInterval(100);
    counterTimer_.setHandler([this] { onCounterTick(); });
    setStep(Step::ResumeRememberedOperation, [this] { resumeRemembered(); });
    setStep(Step::StopProgressCounter, [this] { stopCounter(); });
    setCondition(Cond::WaitOver, [this] { return !waitTimer_.isActive(); });
    setCondition(Cond::Always, [] { return true; });
    setCondition(Cond::CounterStopped, [this] { return !counterTimer_.isActive(); });
}

// Indexed by the code itself; 256 slots cover every uint8_t value, and a later call for the same
// code replaces the action.
void Sequencer::setStep(Step step, StepFn fn) {
    steps_[static_cast<std::size_t>(step)] = std::move(fn);
}

void Sequencer::setCondition(Cond condition, ConditionFn fn) {
    conditions_[static_cast<std::size_t>(condition)] = std::move(fn);
}

// Position 0 holds a placeholder so that positions start at 1, and ScriptPc 0 makes append leave
// it on the last written position. The restart mark and the error flag belong to the old program,
// so both are reset.
void Sequencer::beginProgram() {
    ScriptProgram.assign(1, 0);
    ScriptPc = 0;
    clearRestartPoint();
    ScriptErrorShown = false;
}

void Sequencer::append(std::int32_t element) {
    ++ScriptPc;
    ScriptProgram.push_back(element);
}

void Sequencer::append(std::initializer_list<std::int32_t> elements) {
    for (auto e : elements) {
        append(e);
    }
}

void Sequencer::appendPoll() { append({CtlCallSubScript, 0}); }

// A call from inside a program (control code 5) then runs position 1 in the same iteration.
// RunSequencer sets 0 instead when it replaces the program for a user operation.
void Sequencer::endProgram() { ScriptPc = 1; }

void Sequencer::buildPollingScript() {
    beginProgram();
    const ObdPolling obd = obdPolling ? obdPolling() : ObdPolling::Off;
    switch (obd) {
        case ObdPolling::Off:
            // In Off, 206 at 4 runs 33, 34 when it holds and goes on at 4 + 3 + 1 = 8 when it
            // fails. 201 at 8 runs 41, 42 when it holds and goes back to 2 when it fails. The
            // closing 1, 1 jumps to 1, so 52 runs again there.
            append({52, 25, 26, 206, 3, 33, 34, 201, -7, 41, 42, 1, 1});
            break;
        case ObdPolling::Reduced:
            append({52, 25, 26, 112, 113, 52, 206, 3, 33, 34, 201, -11, 41, 42, 1, 1});
            break;
        case ObdPolling::Full:
            // In Reduced and Full, a failing 201 goes on at 0 + 1 = 1, so 52 runs on that path
            // too. In Full, failing 219 skips 105, 107, 108, and failing 220 skips 109, 110.
            append({52, 25, 26, 112, 113, 219, 4, 105, 107, 108, 220, 3, 109, 110, 52, 206, 3, 33,
                    34, 201, -20, 41, 42, 1, 1});
            break;
    }
    endProgram();
    pollingStarted.notify();
}

void Sequencer::buildConnectionScript() {
    beginProgram();
    // 200 at 5 repeats 21, 190, 22, 23 when it holds and goes on at 11 when it fails. A failing
    // 208 at 36 skips the RPM table read to 28 at 45. A failing 218 at 47 goes to 47 + 20 + 1 =
    // 68, the call of polling. After OBD setup, 52 to 113 repeat until 220 holds. Then 109, 110
    // and the relative jump 2, -14 return to 219 at 52, which ends in polling when it fails.
    append({21, 190, 22,  23,  200, 5,   21,  190, 22,  23,  211, 3,   81,  83,  77,  24,  25, 27,
            26, 212, 3,   88,  89,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40, 208,
            8,  70,  73,  72,  74,  209, -3,  75,  28,  78,  218, 20,  106, 107, 111, 219, 15, 105,
            107, 108, 52, 25,  26,  112, 113, 220, -6,  109, 110, 2,   -14, 5,   0});
    endProgram();
}

bool Sequencer::buildSubScript(int number) {
    if (number == 0) {
        buildPollingScript();
        return true;
    }
    if (number == 22) {
        // Sub-script 22 is the single-parameter operation; it needs its code.
        return false;
    }
    if (number == 26 || number == 27) {
        if (!innovationalProgram) {
            return false;
        }
        const Program program = innovationalProgram(number);
        beginProgram();
        for (auto e : program) {
            append(e);
        }
        endProgram();
        return true;
    }
    const ScriptDef* def = findBySubScript(number);
    if (def == nullptr) {
        return false;
    }
    writeScript(def->program);
    return true;
}

void Sequencer::writeScript(const std::vector<std::int32_t>& script) {
    beginProgram();
    for (auto e : script) {
        if (e == P) {
            appendPoll();
        } else if (e == T) {
            // The end of a transfer, then polling.
            append(54);
            appendPoll();
        } else {
            append(e);
        }
    }
    endProgram();
}

void Sequencer::serveSingleParameter(int code) {
    beginProgram();
    std::vector<std::uint8_t> list = parameterWithCompanions
                                         ? parameterWithCompanions(code)
                                         : std::vector<std::uint8_t>{static_cast<std::uint8_t>(code)};
    if (list.empty()) {
        // Nothing that can be encoded: no write at all rather than a made-up value.
        buildPollingScript();
        return;
    }
    ParameterList = list;
    // Three bytes per entry plus three: a code alone gives 6, and a code with two companions gives
    // 12. Past 84 entries the uint8_t cast wraps.
    FrameLengthRegister = static_cast<std::uint8_t>(3 * list.size() + 3);
    append({47, 49, 54});
    appendPoll();
    endProgram();
}

// Parameter codes always succeed. A row with a sub-script number is rebuilt by that number, so op
// 37 gives the same program as sub-script 13. Ops without a row, 9 and 10 among them, give false.
bool Sequencer::buildOperation(int op) {
    if (isParameterOperation(op)) {
        serveSingleParameter(op);
        return true;
    }
    if (op == Op::InnovationalA || op == Op::InnovationalB) {
        return buildSubScript(op == Op::InnovationalA ? 26 : 27);
    }
    const ScriptDef* def = findByOperation(op);
    if (def == nullptr) {
        return false;
    }
    if (def->subScript >= 0) {
        return buildSubScript(def->subScript);
    }
    writeScript(def->program);
    return true;
}

void Sequencer::markRestartPoint(Cond end) {
    // The step runs again at every restart: only a new transfer starts the count afresh.
    if (RestartPc != ScriptPc) {
        TransferRestarts = 0;
    }
    RestartPc = ScriptPc;
    restartEnd_ = end;
}

void Sequencer::clearRestartPoint() {
    RestartPc = 0;
    TransferRestarts = 0;
}

// Returns false when no mark is set, since RestartPc 0 lies outside every program.
bool Sequencer::restartTransfer() {
    if (!inProgram(RestartPc)) {
        return false;
    }
    std::int32_t resume = RestartPc;
    // With MaxTransferRestarts 3, the first three lost replies rerun the transfer and the fourth
    // gives it up. The resume point is then the first element after the mark that equals the
    // closing condition's code; without one, the call returns false.
    if (TransferRestarts >= MaxTransferRestarts) {
        std::int32_t end = RestartPc + 1;
        while (inProgram(end) && ScriptProgram[end] != static_cast<std::int32_t>(restartEnd_)) {
            ++end;
        }
        clearRestartPoint();
        transferAbandoned.notify();
        if (!inProgram(end)) {
            return false;
        }
        resume = end;
    } else {
        ++TransferRestarts;
    }
    // The loop's increment lands on the marked step (or the closing condition).
    ScriptPc = resume - 1;
    RunSequencer(true);
    return true;
}

void Sequencer::resumeRemembered() {
    // Every operation that waited for the name is carried out afterwards: a mode switch or an
    // error clear asked for while the name was stored must not be dropped.
    const int op = RememberedOperation;
    // StoreName is never rebuilt here, since it would store the name again and come back to this
    // step. It and any operation without a script fall back to polling.
    if (op == Op::StoreName || !buildOperation(op)) {
        buildPollingScript();
    }
    // Execution restarts at position 1: the loop's increment lands there.
    ScriptPc = 0;
}

// PendingOperation is what the next pass builds; RememberedOperation is what step 53 builds after
// a name store. When prepareNameChange reports a new name, sub-script 7 (43, 47, 48, 53) runs
// first, and its 53 builds the remembered operation.
void Sequencer::RequestOperation(int op) {
    if (!p_.run.ControllerConnected) {
        return;
    }
    // One operation waits at a time and a later request takes its place. A single parameter
    // asked for while a write of the whole configuration waits is already part of that write
    // (the record is encoded when it goes out): the write stays rather than being lost.
    const int waiting = PendingOperation == Op::StoreName ? RememberedOperation : PendingOperation;
    const bool wholeWriteWaiting =
        waiting == Op::TransmitEverything || waiting == Op::TransmitConfiguration;
    if (wholeWriteWaiting && op >= Op::FirstParameter && op <= Op::LastParameter) {
        return;
    }
    const bool transmitting = op == Op::TransmitConfiguration || op == Op::TransmitCalibration ||
                              op == Op::TransmitAdjustment || op == Op::TransmitRpmTable;
    // With Save_Load_Data set and no autocalibration under way, transmitting any one block becomes
    // the whole write, operation 37.
    if (transmitting && p_.settings.Save_Load_Data && !p_.run.AutocalibrationActive) {
        op = Op::TransmitEverything;
    }
    PendingOperation = static_cast<std::uint8_t>(op);
    RememberedOperation = static_cast<std::uint8_t>(op);
    if (prepareNameChange && prepareNameChange()) {
        PendingOperation = Op::StoreName;
    }
}

void Sequencer::RequestRead(int op) {
    if (!p_.run.ControllerConnected) {
        return;
    }
    PendingOperation = static_cast<std::uint8_t>(
        p_.settings.Save_Load_Data ? Op::ReadEverything : op);
}

std::string Sequencer::scriptErrorText(std::int32_t pc, std::int32_t element) {
    return "Error In Script\n\rScript number : " + std::to_string(pc) + "\n\rScript : " +
           std::to_string(element);
}

void Sequencer::scriptError() {
    if (!ScriptErrorShown) {
        ScriptErrorShown = true;
        scriptFault.notify(scriptErrorText(ScriptPc, at(ScriptPc)));
    }
}

// Runs the element at the position RunSequencer has already set. 0 ends the pass, 20 to 199 call
// the step's action if there is one, and 200 to 254 test a condition. Any other value, such as a
// control code reached by a jump, is reported as a script fault without ending the pass.
bool Sequencer::executeElement() {
    if (!inProgram(ScriptPc)) {
        // Running off the program is a fault of the script: report it and stop.
        scriptError();
        ScriptYield = true;
        return false;
    }
    const std::int32_t e = ScriptProgram[ScriptPc];
    if (e == CtlStop) {
        ScriptYield = true;
    } else if (e >= 20 && e <= 199) {
        if (const auto& step = steps_[static_cast<std::size_t>(e)]) {
            step();
        }
    } else if (e >= 200 && e <= 254) {
        const auto& cond = conditions_[static_cast<std::size_t>(e)];
        const bool holds = cond && cond();
        const std::int32_t conditionPos = ScriptPc;
        // Holding skips the distance element. Failing moves to the condition's position plus the
        // distance, and the loop's increment adds one: 209 at 6 with -3 in sub-script 3 goes on at
        // 6 - 3 + 1 = 4, the chunk request 72.
        if (holds) {
            ++ScriptPc;
        } else {
            ScriptPc = conditionPos + at(conditionPos + 1);
        }
        ScriptYield = false;
    } else {
        scriptError();
    }
    return true;
}

// Serves waiting work first (the file signals, then one pending operation), then steps through the
// program until ScriptYield is set. The switch handles control codes and moves ScriptPc to the
// element that executeElement runs in the same iteration: after 1, 9, the element at 9 runs at
// once.
void Sequencer::RunSequencer(bool fromTimeout) {
    p_.sending.stop();
    if (!fromTimeout) {
        p_.watchdog.stop();
    }
    if (!fromTimeout) {
        if (PendingOperation == Op::LoadFile) {
            PendingOperation = 0;
            fileLoadDue.notify();
            // The resulting TransmitEverything, or StoreName first when the name changed, is
            // served below in this same pass unless it is deferred.
            if (p_.run.ControllerConnected && p_.settings.Transmit_Now) {
                RequestOperation(Op::TransmitEverything);
            }
        } else if (PendingOperation == Op::SaveFile) {
            PendingOperation = 0;
            fileSaveDue.notify();
        }
        const bool deferred = p_.run.ConfigurationReading;
        // While configuration is being read, the operation stays pending for a later pass.
        if (PendingOperation != 0 && !deferred) {
            const int op = PendingOperation;
            if (buildOperation(op)) {
                programReplaced.notify();
                PendingOperation = 0;
                ScriptPc = 0;
            } else {
                // An operation without a script (or whose owner is missing) is dropped.
                PendingOperation = 0;
            }
        }
    }

    // A frame built outside the sequencer (the handshake rebuilt by the sending timer) may have
    // left the flag set.
    ScriptYield = false;
    int executed = 0;
    while (true) {
        if (++executed > MaxElementsPerPass) {
            scriptError();
            break;
        }
        ++ScriptPc;
        const std::int32_t pos = ScriptPc;
        const std::int32_t e = at(pos);
        int singleParameter = 0;
        switch (e) {
            case CtlJump:
                ScriptPc = at(pos + 1);
                break;
            case CtlRelativeJump:
                ScriptPc = pos + at(pos + 1);
                break;
            // The counter lives in the program at pos + 3 and returns to 0 on exit, so the loop
            // can run again. Back 2 and limit 7 at position 5 rerun from 3 seven times, then go on
            // at 9.
            case CtlCountedLoop: {
                const std::int32_t back = at(pos + 1);
                const std::int32_t limit = at(pos + 2);
                if (!inProgram(pos + 3)) {
                    scriptError();
                    ScriptYield = true;
                    break;
                }
                std::int32_t& counter = ScriptProgram[pos + 3];
                if (counter < limit) {
                    ++counter;
                    ScriptPc = pos - back;
                } else {
                    counter = 0;
                    ScriptPc = pos + 4;
                }
                break;
            }
            case CtlWait:
                // The interval is at least 1. The script goes on at pos + 2 at once, and condition
                // 205 tests later whether the wait has run out.
                waitTimer_.setInterval(std::max(at(pos + 1), 1));
                waitTimer_.start();
                ScriptPc = pos + 2;
                break;
            case CtlCallSubScript:
                // Success leaves ScriptPc on 1, so the new program's first element runs in this
                // iteration.
                if (!buildSubScript(at(pos + 1))) {
                    scriptError();
                    ScriptYield = true;
                }
                break;
            case CtlParameterOperation:
                singleParameter = at(pos + 1);
                break;
            case CtlPrompt:
                promptRequested.notify(at(pos + 1));
                ScriptPc = pos + 2;
                break;
            case CtlCountUp:
                progressCounter = 0;
                countingDown = false;
                counterTimer_.start();
                ScriptPc = pos + 1;
                break;
            case CtlCountDown:
                startCountDown(at(pos + 1));
                ScriptPc = pos + 2;
                break;
            case CtlListHead:
                ParameterList.assign(1, static_cast<std::uint8_t>(at(pos + 1)));
                FrameLengthRegister = 6;
                ScriptPc = pos + 2;
                break;
            default:
                break;
        }
        if (ScriptYield) {
            break;
        }
        if (singleParameter != 0) {
            if (isParameterOperation(singleParameter)) {
                serveSingleParameter(singleParameter);
            } else {
                scriptError();
            }
            // The builder left the counter on position 1; one back, and the increment lands
            // there.
            --ScriptPc;
            continue;
        }
        executeElement();
        if (ScriptYield) {
            break;
        }
    }
    ScriptYield = false;
    if (!fromTimeout) {
        p_.watchdog.start();
    }
}

void Sequencer::startCountDown(std::int32_t ms) {
    // max keeps the division from being by zero; at an interval of 100, 2500 ms gives 25 ticks.
    const int interval = std::max(counterTimer_.interval(), 1);
    progressCounter = ms / interval;
    countingDown = true;
    gaugeMaximum = progressCounter;
    gaugePosition = 0;
    counterTimer_.start();
}

void Sequencer::stopCounter() {
    counterTimer_.stop();
    counterChanged.notify();
}

// Counting down from 25, the first tick leaves 24 and the gauge at 1; at 0 the timer stops and the
// gauge is full. A count-down shorter than one tick starts at 0 and stops on the first tick.
// Counting up never stops itself.
void Sequencer::onCounterTick() {
    if (countingDown) {
        if (progressCounter > 0) {
            --progressCounter;
        }
        if (progressCounter <= 0) {
            counterTimer_.stop();
            gaugePosition = gaugeMaximum;
        } else {
            gaugePosition = gaugeMaximum - progressCounter;
        }
    } else {
        ++progressCounter;
    }
    counterChanged.notify();
}

}  // namespace kx
