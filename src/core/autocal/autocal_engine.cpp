/*
 * Runs an autocalibration as a small interpreter over a program of integer codes, driven by
 * tick(). start() or startRun() hands a Run to begin(), which resets all per-run state and starts
 * on petrol. tick() counts `ticksLeft_` down and, when it reaches zero, interpret() walks control
 * codes, conditions and actions until an action yields. A yielding action either sets a tick wait
 * or asks for a controller operation, whose wait only starts when transmissionEnded() copies
 * `pendingTicks_` in. sample() feeds the petrol or gas sums between those steps. end(), abandon()
 * and linkLost() close the run; stop() instead runs the run's stop program first.
 */
#include "autocal/autocal_engine.h"

#include <algorithm>
#include <cstdlib>

#include "autocal/script_text.h"
#include "config/catalogues.h"
#include "shell/cycle_ticks.h"

namespace kx {

namespace {

// Fixed durations of a run, ms.
constexpr int TransmissionWaitMs = 500;
// Wait before the stop program starts and after the result is shown (action 199).
constexpr int FinalWaitMs = 2000;
// One count of a counting wait: actions 47 and 48 step `waitCounter_` once per second.
constexpr int CountingWaitMs = 1000;
constexpr int MinimumTicks = 3;
// Engine speed above which condition 210 holds.
constexpr int HighRpm = 2000;
// Cut-off window announced while a run is active; tick() also uses it as the span of missing
// pulses that fails a run.
constexpr int RunCutOffMs = 5000;
// Window announced again by end().
constexpr int NormalCutOffMs = 2000;
// More elements than this in one run of the interpreter means a program that never yields.
constexpr int MaxElementsPerRun = 10000;

// Message kind of a fault in a program.
constexpr int ScriptFaultKind = 4;

// Control codes: jump, loop, counting wait, prompt.
constexpr int Jump = 2;
// Loop, counting wait and prompt carry 3, 1 and 1 operands after the code; jump carries 1.
constexpr int Loop = 3;
constexpr int CountingWait = 4;
constexpr int ShowPrompt = 7;

// Codes 200..254 are conditions; 20..199 are actions; anything else that is not a control code is
// a script fault.
bool isCondition(int code) { return code >= 200 && code <= 254; }

// Indexed by prompt number; entries 0 and 1 are null, so autocalPromptText() builds number 1
// itself and treats 0 as unknown.
const char* const PromptKeys[] = {
    nullptr,
    nullptr,  // 1: composed
    "ACB_Prompt_Start",
    "ACB_Prompt_Sec",
    "ACB_Prompt_Wait",
    "ACB_Prompt_Petrol_Pause",
    "ACB_Prompt_Petrol_Sample",
    "ACB_Prompt_Petrol_Stabil",
    "ACB_Prompt_Gas_Pause",
    "ACB_Prompt_Gas_Sample",
    "ACB_Prompt_Gas_Stabil",
    "ACB_Prompt_CLB_Transmitt",
    "ACB_Prompt_CLB_Idling",
    "ACB_Prompt_CFG_Transmitt",
    "ACB_Prompt_Clear_Influence",
    "ACB_Prompt_Restore_Influence",
    "ACB_Prompt_Restore_CLB",
    "ACB_Prompt_Support_Sample",
    "ACB_Prompt_Support_Transmitt",
    "ACB_Prompt_Stoped",
    "ACB_Prompt_Failed",
    "ACB_Prompt_Min_Range",
    "ACB_Prompt_Max_Range",
    "ACB_Prompt_Stage_1",
    "ACB_Prompt_Stage_2",
    "ACB_Prompt_Stage_3",
    "ACB_Prompt_Point5",
    "ACB_Prompt_Point5_Max",
    "ACB_Prompt_Point5_Min",
    "ACB_Prompt_Point5_Current",
    "ACB_Prompt_Point5_Optimal",
    "ACB_Prompt_Connect",
    "ACB_Prompt_Completion",
    "ACB_Prompt_Finish",
    "ACB_Prompt_Recommend_Min",
    "ACB_Prompt_Recommend_Max",
    "ACB_Prompt_Not_Petrol",
    "ACB_Prompt_set_RPM",
    "ACB_Prompt_raised_RPM",
    "ACB_Prompt_set_RPM_xx",
    "ACB_Prompt_ACB_Continue",
    "ACB_Prompt_General",
    "ACB_Prompt_Innov_Step_00",
};

}  // namespace

Autocalibration::Autocalibration(Parts parts) : p_(std::move(parts)) {}

// Converts milliseconds into interpreter ticks, using the cycle length derived from the reply
// delay and delay compensation, with `MinimumTicks` passed through.
int Autocalibration::ticksOf(int ms) const {
    return cycleTicks(ms, cycleTickMs(p_.settings.Reply_Delay, p_.settings.Delay_Compensation),
                      MinimumTicks);
}

// Rounds up to whole seconds: 3 ticks of 350 ms give 1050 ms, and (1050 + 999) / 1000 = 2. A
// negative count, which means the run is waiting for a transmission, shows 0.
int Autocalibration::secondsLeft() const {
    if (!running_ || ticksLeft_ <= 0) {
        return 0;
    }
    const int tickMs = cycleTickMs(p_.settings.Reply_Delay, p_.settings.Delay_Compensation);
    return (ticksLeft_ * tickMs + 999) / 1000;
}

// Position 0 and anything past the end read as 0, the end code. Because interpret() increments
// `pc_` before reading, element 0 is never run.
int Autocalibration::at(int pos) const {
    return pos >= 1 && pos < static_cast<int>(program_.size()) ? program_[pos] : 0;
}

// Without a text function the key itself is returned, so prompts still show something when no
// catalogue is wired.
std::string autocalPromptText(int number,
                              const std::function<std::string(std::string_view)>& text) {
    const auto t = [&text](std::string_view key) {
        return text ? text(key) : std::string(key);
    };
    if (number == 1) {
        return t("ACB_Prompt_Wait") + " " + t("ACB_Prompt_Run_AutoCalibration");
    }
    if (number == 60) {
        return t("ACB_Prompt_Run_Adjustment");
    }
    // Numbers 43..48 are two-line steps: 43 gives n = "1" and the keys "ACB_Prompt_Innov_Step_10"
    // and "..._11".
    if (number >= 43 && number <= 48) {
        const std::string n = std::to_string(number - 42);
        return t("ACB_Prompt_Innov_Step_" + n + "0") + "\n\r" +
               t("ACB_Prompt_Innov_Step_" + n + "1");
    }
    // Counts all table entries, 43 in total, so numbers 2..42 map directly; 37 and 38 are the
    // engine-speed prompts used by actions 45 and 46.
    constexpr int known = static_cast<int>(std::size(PromptKeys));
    if (number >= 2 && number < known && PromptKeys[number] != nullptr) {
        return t(PromptKeys[number]);
    }
    // Unknown numbers give an empty prompt rather than a fault.
    return {};
}

std::string Autocalibration::promptTextOf(int number) const {
    return autocalPromptText(number, p_.text);
}

// Every prompt change notifies listeners immediately, so two calls in a row both reach them.
void Autocalibration::setPrompt(std::string text) {
    prompt_ = std::move(text);
    changed.notify();
}

// --- The run ------------------------------------------------------------------------------------

bool Autocalibration::start(const AutocalScript& script) {
    // An Innovational script is refused here; other run kinds come through startRun().
    if (running_ || script.type == AutocalScriptType::Innovational) {
        return false;
    }
    // The steps and the cylinders they switch; digits of cylinders the car does not have are
    // left out, and a step left without any is dropped.
    std::vector<std::uint8_t> steps;
    // Clamped so that a configured count of 0 or above 8 still yields a valid mask width.
    const int cylinders = std::clamp(p_.configuration.Inject_Num, 1, 8);
    for (const std::string& step : scriptSteps(script.text)) {
        const std::uint8_t mask = stepCylinderMask(step, cylinders);
        // A mask of 0 means no cylinder of this car in the step. Steps beyond `MaxScriptSteps` are
        // ignored.
        if (mask != 0 && static_cast<int>(steps.size()) < MaxScriptSteps) {
            steps.push_back(mask);
        }
    }
    if (steps.empty()) {
        return false;
    }

    // Nothing is kept when no usable step remains, so a refused start leaves the previous state
    // intact.
    script_ = script;
    steps_ = std::move(steps);
    // Copy of the map as the user had it; action 36 and linkLost() restore it.
    userMap_ = p_.map;
    startGas_ = p_.map.Gas_Point;
    startPetrol_ = p_.map.Petrol_Point;
    adjust_ = StepAdjustment{};
    // Primes the working copy with the current gas points, so a step that never improves keeps the
    // map.
    startStep(adjust_, p_.map.Gas_Point);
    idlingChecked_ = false;
    p_.map.IdlingChecked = false;
    Run run;
    // The function is checked for null before it is called; an unset function counts as controls
    // off.
    run.program = autocalProgram(script.type, p_.obdControlsEnabled && p_.obdControlsEnabled());
    run.stopProgram = autocalStopProgram();
    run.stoppedKey = "ACB_Prompt_Stoped";
    run.failedKey = "ACB_Prompt_Failed";
    // Three transmissions plus, for each step, a petrol and a gas phase of pause and sample. With
    // a transmission wait of 5 ticks and one step of 10 and 20 ticks, this gives 15 + 2·30 = 75.
    run.gaugeMaximum = 3 * ticksOf(TransmissionWaitMs);
    for (std::size_t k = 0; k < steps_.size(); ++k) {
        const ScriptStepValues& v = script_.steps[k];
        run.gaugeMaximum += 2 * (ticksOf(v.pauseMs) + ticksOf(v.sampleMs));
    }
    return begin(std::move(run));
}

// For run kinds driven by an extension: with no script steps, condition 202 (no more steps) holds
// at once.
bool Autocalibration::startRun(Run run) {
    if (running_) {
        return false;
    }
    steps_.clear();
    return begin(std::move(run));
}

// Shared by both entry points. Every counter, sum, flag and message is reset, so nothing of an
// earlier run leaks into this one.
bool Autocalibration::begin(Run run) {
    run_ = std::move(run);
    program_ = run_.program;
    pc_ = 0;
    running_ = true;
    stopping_ = false;
    // Arms the missing-pulse check in tick() until the run is finished or stopped.
    buttonDown_ = true;
    samplingOff_ = true;
    petrolSum_ = petrolCount_ = gasSum_ = gasCount_ = 0;
    pp_ = pg_ = 0;
    stepIndex_ = 0;
    stepCylinders_ = 0;
    waitCounter_ = 0;
    noPulseTicks_ = 0;
    idlePetrol_ = 0;
    influenceSaved_ = false;
    mapSent_ = false;
    supportSums_ = SupportSums{};
    resultMessage_.clear();
    promptText_.clear();
    outcome_ = Outcome::None;
    scriptErrorShown_ = false;
    transmitting_ = false;
    gaugeHeld_ = false;
    gaugePosition_ = 0;
    gaugeMaximum_ = run_.gaugeMaximum;
    colours_ = PromptColours::Neutral;
    // Every kind of run counts as an autocalibration for the link and the files.
    p_.run.AutocalibrationActive = true;
    // Begin a run.
    cutOffIntervalChanged.notify(RunCutOffMs);
    // Every run begins on petrol.
    action(20);
    // Action 20 has set a transmission-wait tick count, so the first interpret() comes after that
    // wait with `pc_` still at 0.
    changed.notify();
    return true;
}

void Autocalibration::setStepTicks(int pauseTicks, int sampleTicks) {
    stepPauseTicks_ = pauseTicks;
    stepSampleTicks_ = sampleTicks;
}

// For extensions: the tick wait starts only when transmissionEnded() arrives, not now.
void Autocalibration::transmit(int op) {
    samplingOff_ = true;
    pendingTicks_ = ticksOf(TransmissionWaitMs);
    transmitting_ = true;
    operationRequested.notify(op);
}

void Autocalibration::setPromptColours(PromptColours colours) {
    colours_ = colours;
    changed.notify();
}

void Autocalibration::setGauge(int position, int maximum) {
    gaugePosition_ = position;
    gaugeMaximum_ = maximum;
    changed.notify();
}

// Ends without running a stop program, as action 197 does at the end of a program.
void Autocalibration::finish() {
    buttonDown_ = false;
    end();
}

// Immediate end: the controller is switched back to petrol first, and an unfinished run counts as
// stopped.
void Autocalibration::abandon() {
    if (!running_) {
        return;
    }
    buttonDown_ = false;
    if (outcome_ == Outcome::None) {
        outcome_ = Outcome::Stopped;
    }
    petrolPhase(true);
    end();
}

// Ignored while a stop is already under way, so the first reason given wins.
void Autocalibration::stop(std::string_view reasonKey) {
    if (!running_ || stopping_) {
        return;
    }
    buttonDown_ = false;
    beginStop();
    if (!reasonKey.empty()) {
        // Overwrites the plain "stopped" message set by beginStop(), so the order of these two
        // steps matters.
        resultMessage_ = t(run_.failedKey) + " " + t(reasonKey);
    }
    changed.notify();
}

// Replaces the running program with the stop program from its start. The stop program's first
// element runs after `FinalWaitMs`.
void Autocalibration::beginStop() {
    stopping_ = true;
    colours_ = PromptColours::Failure;
    resultMessage_ = t(run_.stoppedKey);
    outcome_ = Outcome::Stopped;
    program_ = run_.stopProgram;
    pc_ = 0;
    ticksLeft_ = ticksOf(FinalWaitMs);
    samplingOff_ = true;
}

void Autocalibration::engineStopped() { stop(); }

void Autocalibration::linkLost() {
    if (!running_) {
        return;
    }
    // Nothing more reaches the controller: the record gets back what the run started from, so
    // that the page, the file and the next transmission hold the user's values.
    if (run_.extension == nullptr) {
        // Only script runs restore the map here; runs with an extension leave the map to it.
        p_.map = userMap_;
        mapEdited.notify();
    }
    if (influenceSaved_) {
        restoreInfluence();
    }
    if (outcome_ == Outcome::None) {
        outcome_ = Outcome::Stopped;
        resultMessage_ = t(run_.stoppedKey);
        colours_ = PromptColours::Failure;
    }
    // Set directly without a notify, because end() notifies afterwards.
    prompt_ = resultMessage_;
    buttonDown_ = false;
    end();
}

// Called once per cycle. Counts down and runs the interpreter when the wait reaches exactly zero.
void Autocalibration::tick() {
    if (!running_) {
        return;
    }
    const auto& petrol = p_.live.PetrolTime;
    // Only the first four petrol time channels are checked.
    const bool noPulse = petrol[0] == 0 && petrol[1] == 0 && petrol[2] == 0 && petrol[3] == 0;
    // An overrun cut-off (the engine coming back to idle from high speed) stops the pulses for a
    // moment: only pulses missing for the whole cut-off window of a run stop it.
    noPulseTicks_ = noPulse ? noPulseTicks_ + 1 : 0;
    // Skipped once `buttonDown_` is cleared, so the final wait after action 199 or a stop cannot
    // trigger a second stop.
    if (buttonDown_ && noPulseTicks_ >= ticksOf(RunCutOffMs)) {
        buttonDown_ = false;
        beginStop();
        resultMessage_ = t(run_.failedKey) + " " + t("ACB_Prompt_Not_Petrol");
        changed.notify();
        return;
    }
    // After a transmission request no wait is set, so the count goes below zero and never reaches
    // zero again until transmissionEnded() reloads it.
    --ticksLeft_;
    // The gauge stops advancing while a controller operation runs, while it is held (action 51),
    // or once it is full.
    if (!(p_.operationRunning && p_.operationRunning()) && !gaugeHeld_ &&
        gaugePosition_ < gaugeMaximum_) {
        ++gaugePosition_;
    }
    if (ticksLeft_ == 0) {
        interpret();
    }
    changed.notify();
}

// Each call adds one mean petrol time; calls are ignored unless a sample action (26, 27, 30, 31)
// has switched sampling on.
void Autocalibration::sample(int petrolMean) {
    if (!running_ || samplingOff_) {
        return;
    }
    // In the gas phase the petrol time is still what is measured, and it becomes Pg.
    if (petrolPhase_) {
        petrolSum_ += petrolMean;
        ++petrolCount_;
    } else {
        gasSum_ += petrolMean;
        ++gasCount_;
    }
    if (run_.extension != nullptr) {
        run_.extension->sampled();
    }
}

// Ignored unless this engine requested the transmission.
void Autocalibration::transmissionEnded() {
    if (!running_ || !transmitting_) {
        return;
    }
    transmitting_ = false;
    samplingOff_ = true;
    // Starts the wait that the transmitting action set up, so the program resumes that many ticks
    // after the operation ends.
    ticksLeft_ = pendingTicks_;
}

// --- Interpreter ----------------------------------------------------------------------------------

void Autocalibration::interpret() {
    // A sample lasts its own wait: what follows it (counting the seconds while the fitter
    // raises the engine speed, say) must not mix other petrol times into its mean.
    samplingOff_ = true;
    // Both loops are bounded by `MaxElementsPerRun`, so a program that never yields returns
    // instead of hanging. The check on `running_` ends the walk after finish().
    for (int guard = 0; guard < MaxElementsPerRun && running_; ++guard) {
        // Moves past the element that yielded last, or past a condition's operand.
        ++pc_;
        // Control codes first; each leaves `pc_` on the next instruction to run.
        for (int inner = 0; inner < MaxElementsPerRun; ++inner) {
            const int code = at(pc_);
            // The offset counts from the jump code itself: an offset of 2 lands right after the
            // operand.
            if (code == Jump) {
                pc_ += at(pc_ + 1);
            } else if (code == Loop) {
                const int back = at(pc_ + 1);
                const int limit = at(pc_ + 2);
                const int counter = at(pc_ + 3);
                // The counter lives in the program copy. With limit 2 the code jumps back twice
                // and the body runs three times. The counter is reset on exit so the loop can be
                // entered again.
                if (counter < limit) {
                    program_[pc_ + 3] = counter + 1;
                    pc_ -= back;
                } else {
                    program_[pc_ + 3] = 0;
                    pc_ += 4;
                }
            } else if (code == CountingWait) {
                waitCounter_ = at(pc_ + 1);
                ticksLeft_ = ticksOf(CountingWaitMs);
                pc_ += 2;
            } else if (code == ShowPrompt) {
                promptText_ = promptTextOf(at(pc_ + 1));
                setPrompt(promptText_);
                pc_ += 2;
            } else {
                break;
            }
        }
        // Control codes are never left here, because the inner loop only exits on another code.
        const int code = at(pc_);
        if (code == 0) {
            return;  // end of the program
        }
        if (isCondition(code)) {
            const int operand = at(pc_ + 1);
            // True: `pc_` moves onto the operand, which the next increment skips. False: with
            // operand 5 at a condition at 10, `pc_` becomes 15 and element 16 runs next.
            if (condition(code)) {
                pc_ += 1;
            } else {
                pc_ += operand;
            }
            continue;
        }
        if (code >= 20 && code <= 199) {
            // An action returning true is waiting for ticks or a transmission; false continues
            // with the next element.
            if (action(code)) {
                return;
            }
            continue;
        }
        // The unknown code is then skipped as a single element.
        scriptError(code);
    }
}

// Reported once per run, with the position and the code, to avoid flooding messages from a faulty
// loop.
void Autocalibration::scriptError(int code) {
    if (scriptErrorShown_) {
        return;
    }
    scriptErrorShown_ = true;
    message.notify(ScriptFaultKind, "Error In Script\n\rScript number : " + std::to_string(pc_) +
                                        "\n\rScript : " + std::to_string(code));
}

// False when all steps are used up. Otherwise loads that step's cylinders and tick counts and
// advances `stepIndex_`.
bool Autocalibration::readNextStep() {
    if (stepIndex_ >= static_cast<int>(steps_.size())) {
        return false;
    }
    const ScriptStepValues& v = script_.steps[static_cast<std::size_t>(stepIndex_)];
    stepCylinders_ = steps_[static_cast<std::size_t>(stepIndex_)];
    ++stepIndex_;
    stepPauseTicks_ = ticksOf(v.pauseMs);
    stepSampleTicks_ = ticksOf(v.sampleMs);
    return true;
}

bool Autocalibration::condition(int code) {
    // Odd codes are the negations of the even code below them, except 213. 214 is the negation of
    // 213, and 212 has no negation.
    const bool negated = code % 2 == 1 && code != 213;
    const int base = code == 214 ? 213 : (negated ? code - 1 : code);
    bool holds = false;
    switch (base) {
        case 200: {
            pp_ = sampleAverage(petrolSum_, petrolCount_);
            pg_ = sampleAverage(gasSum_, gasCount_);
            // `stepIndex_` already points past the current step. Clamped so that a compare before
            // any step was read uses step 0.
            const int index = std::clamp(stepIndex_ - 1, 0, MaxScriptSteps - 1);
            holds = phasesAgree(pp_, pg_, script_.steps[static_cast<std::size_t>(index)].compareUs);
            if (holds) {
                // Pg of an agreeing compare becomes the idle petrol time for the idling point of
                // actions 34 and 206.
                idlePetrol_ = pg_;
            }
            break;
        }
        // Holds when there is no further step, so the program can leave its step loop.
        case 202:
            holds = !readNextStep();
            break;
        // Holds when an idling point can be found and the live gas time at idle lies within the
        // injector window.
        case 206: {
            const auto point = idlingPoint(p_.map, idlePetrol_);
            holds = point.has_value() &&
                    jetAdvice(p_.live.GasMean, injectorWindow(p_.configuration.Inject_Type)) ==
                        JetAdvice::None;
            break;
        }
        case 208:
            holds = adjustMap(p_.map, adjust_, pp_, pg_,
                              script_.type == AutocalScriptType::Progressive);
            if (holds) {
                gaugeAfterAdjustment();
                mapEdited.notify();
            }
            break;
        case 210:
            holds = p_.live.Rpm > HighRpm;
            break;
        case 212:
            // Returns directly, outside the negation handling below.
            return waitCounter_ == 0;
        // The offset method's adjustment; 214 is its negation.
        case 213:
            holds = adjustOffset(p_.map, adjust_, pp_, pg_);
            if (holds) {
                gaugeAfterAdjustment();
                mapEdited.notify();
            }
            break;
        default:
            // The conditions of another kind of run (204: the adjustment test's cylinders).
            holds = run_.extension != nullptr && run_.extension->condition(base).value_or(false);
            break;
    }
    // Negation is applied after the base condition has run, so its side effects (means, map
    // changes) happen either way.
    return (code == 214 || negated) ? !holds : holds;
}

// After an adjustment one transmission and one phase remain, so the gauge jumps there: maximum 75,
// pause 10, sample 20, transmit 5 gives 40. It never goes below 0.
void Autocalibration::gaugeAfterAdjustment() {
    gaugePosition_ = std::max(0, gaugeMaximum_ - stepPauseTicks_ - stepSampleTicks_ -
                                     ticksOf(TransmissionWaitMs));
}

// Without switching, only the label changes, so sample() counts later means as petrol.
void Autocalibration::petrolPhase(bool switchController) {
    petrolPhase_ = true;
    if (switchController) {
        operationRequested.notify(7);
    }
}

void Autocalibration::gasPhase(bool switchController) {
    petrolPhase_ = false;
    // Bit i of the step's mask lights gas button i: mask 0b0101 gives buttons 0 and 2.
    for (std::size_t i = 0; i < gasButtons_.size(); ++i) {
        gasButtons_[i] = (stepCylinders_ >> i & 1) != 0;
    }
    if (switchController) {
        operationRequested.notify(6);
    }
}

// Marks that the controller got a map other than the user's, so action 36 knows to send the user's
// map back.
void Autocalibration::transmitCalibration() {
    pendingTicks_ = ticksOf(TransmissionWaitMs);
    transmitting_ = true;
    mapSent_ = true;
    mapEdited.notify();
    operationRequested.notify(4);
}

void Autocalibration::transmitConfiguration() {
    pendingTicks_ = ticksOf(TransmissionWaitMs);
    transmitting_ = true;
    configurationEdited.notify();
    operationRequested.notify(2);
}

void Autocalibration::saveInfluence() {
    Configuration_Class& c = p_.configuration;
    // Stored in this order and restored by index in the same order by restoreInfluence().
    savedInfluence_ = {c.Infl_DiffPress_S, c.Infl_DiffPress_B, c.Infl_TempGas_S, c.Infl_TempGas_B,
                       c.Infl_Power};
    c.Infl_DiffPress_S = c.Infl_DiffPress_B = c.Infl_TempGas_S = c.Infl_TempGas_B = 0;
    c.Infl_Power = 0;
    // The OBD correction is saved and restored under the same gate, so both sides agree for one
    // firmware.
    if (hasGate(ConfigGate::Obd, firmware())) {
        savedObdCorrection_ = c.OBD_Corr_ON;
        c.OBD_Corr_ON = false;
        obdControlsChanged.notify(false);
    }
    influenceSaved_ = true;
}

// Called only when `influenceSaved_` is set, which prevents restoring stale values twice.
void Autocalibration::restoreInfluence() {
    Configuration_Class& c = p_.configuration;
    c.Infl_DiffPress_S = savedInfluence_[0];
    c.Infl_DiffPress_B = savedInfluence_[1];
    c.Infl_TempGas_S = savedInfluence_[2];
    c.Infl_TempGas_B = savedInfluence_[3];
    c.Infl_Power = savedInfluence_[4];
    if (hasGate(ConfigGate::Obd, firmware())) {
        c.OBD_Corr_ON = savedObdCorrection_;
        obdControlsChanged.notify(true);
    }
    influenceSaved_ = false;
    configurationEdited.notify();
}

// Sets Completed only when nothing else was decided. `finished` comes last, so its listeners see
// the final state.
void Autocalibration::end() {
    cutOffIntervalChanged.notify(NormalCutOffMs);
    gaugePosition_ = 0;
    gasButtons_.fill(false);
    running_ = false;
    stopping_ = false;
    transmitting_ = false;
    p_.run.AutocalibrationActive = false;
    if (outcome_ == Outcome::None) {
        outcome_ = Outcome::Completed;
    }
    if (run_.extension != nullptr) {
        run_.extension->ended();
    }
    changed.notify();
    finished.notify();
}

// Returns true when the interpreter must yield: a tick wait has been set or a transmission
// requested. False continues at once.
bool Autocalibration::action(int code) {
    const int transmitWait = ticksOf(TransmissionWaitMs);
    switch (code) {
        // Idle on petrol, with no step cylinders, for one transmission wait.
        case 20:
            stepCylinders_ = 0;
            samplingOff_ = true;
            ticksLeft_ = transmitWait;
            setPrompt(t("ACB_Prompt_Wait"));
            petrolPhase(true);
            return true;
        // Start map. 21 also tilts a default map; 54 only loads it. The start points taken here
        // are those that applyBest() restores.
        case 21:
        case 54: {
            stepIndex_ = 0;
            adjust_.offsetShifts = 0;
            if (p_.settings.ACB_Default_CLB) {
                if (p_.applyDefaultMap) {
                    p_.applyDefaultMap();
                }
                if (code == 21) {
                    tiltStartMap(p_.map.Gas_Point, p_.settings.ACB_Lambda);
                }
            }
            startGas_ = p_.map.Gas_Point;
            startPetrol_ = p_.map.Petrol_Point;
            // True when the last petrol point lies at or beyond the petrol axis range.
            p_.map.LastPointOnRightBorder = startPetrol_[LastMapPoint] >= PetrolRange;
            samplingOff_ = true;
            setPrompt(t("ACB_Prompt_Wait") + " " + t("ACB_Prompt_CLB_Transmitt"));
            transmitCalibration();
            return true;
        }
        case 22:
            samplingOff_ = true;
            setPrompt(t("ACB_Prompt_Wait") + " " + t("ACB_Prompt_Clear_Influence"));
            saveInfluence();
            transmitConfiguration();
            // Replaces the prompt above at once; the first text is only shown for that instant.
            setPrompt(t("ACB_Prompt_Wait") + "\n\r" + t("ACB_Prompt_Run_AutoCalibration"));
            return true;
        // Primes the step's working gas copy without waiting.
        case 23:
            startStep(adjust_, p_.map.Gas_Point);
            return false;
        case 24:
        case 25:
            samplingOff_ = true;
            ticksLeft_ = stepPauseTicks_;
            setPrompt(t("ACB_Prompt_Petrol_Pause"));
            // Even codes switch the controller; odd codes only set the phase for sampling.
            petrolPhase(code == 24);
            return true;
        // Sums are cleared, so the mean covers only this sample's ticks.
        case 26:
        case 27:
            petrolSum_ = petrolCount_ = 0;
            samplingOff_ = false;
            ticksLeft_ = stepSampleTicks_;
            setPrompt(t("ACB_Prompt_Petrol_Sample"));
            petrolPhase(code == 26);
            return true;
        // The same pattern as 24/25 and 26/27, but for the gas phase.
        case 28:
        case 29:
            samplingOff_ = true;
            ticksLeft_ = stepPauseTicks_;
            setPrompt(t("ACB_Prompt_Gas_Pause"));
            gasPhase(code == 28);
            return true;
        case 30:
        case 31:
            gasSum_ = gasCount_ = 0;
            samplingOff_ = false;
            ticksLeft_ = stepSampleTicks_;
            setPrompt(t("ACB_Prompt_Gas_Sample"));
            gasPhase(code == 30);
            return true;
        case 32:
            transmitCalibration();
            return true;
        case 33: {
            // Scale-method end of step. The prompt shows point 8's gas time in whole milliseconds:
            // 14350 µs gives 14.
            applyBest(p_.map, adjust_, startPetrol_);
            std::string text = script_.text + " " + t("ACB_Prompt_Point5") + " " +
                               t("ACB_Prompt_Point5_Optimal") + " " +
                               std::to_string(p_.map.Gas_Point[LastMapPoint] / 1000) + ".\n\r" +
                               t("ACB_Prompt_CLB_Transmitt");
            // Kept even when not shown, so a later action 44 can display it.
            promptText_ = text;
            if (p_.settings.ShowExchange) {
                setPrompt(std::move(text));
            }
            transmitCalibration();
            return true;
        }
        case 34: {
            // A failed run ends with the jet advice in the result, without touching the idle
            // region. It does not yield.
            if (adjust_.adjustFailed) {
                resultMessage_ =
                    t("ACB_Prompt_Failed") + " " + t(jetAdviceKey(failedRunAdvice(pp_, pg_)));
                colours_ = PromptColours::Failure;
                outcome_ = Outcome::Failed;
                return false;
            }
            // The idle region is reshaped before the idling point is computed, so the point sits
            // on the reshaped map.
            if (p_.map.IdleMarkerFirmware) {
                reshapeIdleRegion(p_.map, pg_, idleReshapeFirmware(firmware()));
            }
            // Uses the Pg of the last agreeing compare.
            const auto point = idlingPoint(p_.map, idlePetrol_);
            resultMessage_.clear();
            const JetAdvice advice =
                jetAdvice(p_.live.GasMean, injectorWindow(p_.configuration.Inject_Type));
            // Any jet advice becomes the result, and action 35 then leaves it in place.
            if (advice != JetAdvice::None) {
                resultMessage_ = t("ACB_Prompt_Finish") + " " + t(jetAdviceKey(advice));
            }
            if (point) {
                setIdlingPoint(p_.map, *point);
            }
            setPrompt(t("ACB_Prompt_CLB_Idling"));
            idlingChecked_ = true;
            p_.map.IdlingChecked = true;
            transmitCalibration();
            return true;
        }
        case 35:
            if (resultMessage_.empty()) {
                resultMessage_ = t("ACB_Prompt_Completion");
                colours_ = PromptColours::Success;
            }
            return false;
        // Restores the whole map, including any idling point set by action 34.
        case 36: {
            // Back to the map the user had: sent only when the run sent another one.
            p_.map = userMap_;
            // Clears the point selection.
            p_.map.SelectedPoint = -1;
            mapEdited.notify();
            // Yields for a transmission only when the controller received another map during the
            // run.
            if (!mapSent_) {
                return false;
            }
            setPrompt(t("ACB_Prompt_Wait") + " " + t("ACB_Prompt_Restore_CLB"));
            transmitCalibration();
            return true;
        }
        case 37:
            samplingOff_ = true;
            supportSums_ = SupportSums{};
            promptText_ = t("ACB_Prompt_Support_Sample");
            setPrompt(promptText_);
            // Gauge of 30 for the support sample.
            gaugeMaximum_ = 30;
            gaugePosition_ = 0;
            return false;
        case 38: {
            // One support sample per tick. The shown count is 31 minus the samples taken: after
            // the first sample it reads "(30)".
            ticksLeft_ = 1;
            const LiveData& live = p_.live;
            supportSums_.diffPress += live.PressDiff;
            supportSums_.collPress += live.PressManifold;
            supportSums_.tempGas += live.TempGas;
            supportSums_.supply += live.Supply;
            ++supportSums_.samples;
            setPrompt(promptText_ + " (" +
                      std::to_string(std::max(0, SupportSampleCount - supportSums_.samples)) +
                      ")");
            return true;
        }
        // Restores the saved influence and sends the configuration.
        case 39:
        case 41:
            // Only corrections this run cleared go back (and only then is anything sent).
            if (!influenceSaved_) {
                return false;
            }
            restoreInfluence();
            setPrompt(t("ACB_Prompt_CFG_Transmitt"));
            transmitConfiguration();
            return true;
        // Gauge reset to the support sample's span.
        case 40:
            gaugePosition_ = 0;
            gaugeMaximum_ = 30;
            return false;
        case 42:
            gaugePosition_ = 0;
            gaugeMaximum_ = transmitWait;
            return false;
        case 43:
            // Takes the prompt number inline as an operand, so the next increment skips it.
            ++pc_;
            promptText_ = promptTextOf(at(pc_));
            setPrompt(promptText_);
            return false;
        case 44:
            setPrompt(promptText_);
            return false;
        // These prepare the text without showing it; 44, 47 and 48 display it.
        case 45:
            promptText_ = promptTextOf(37) + " 2000 - 3000 " + t("Dim_RPM_Short");
            return false;
        case 46:
            promptText_ = promptTextOf(38);
            return false;
        // Counting up and down, one second per step; paired with condition 212 on `waitCounter_`.
        case 47:
            ++waitCounter_;
            ticksLeft_ = ticksOf(CountingWaitMs);
            setPrompt(promptText_ + " (" + std::to_string(waitCounter_) + " " +
                      t("Dim_Sec_Long") + ")");
            return true;
        case 48:
            --waitCounter_;
            ticksLeft_ = ticksOf(CountingWaitMs);
            setPrompt(promptText_ + " " + std::to_string(waitCounter_) + " " + t("Dim_Sec_Long"));
            return true;
        // Gas phase without a tracked transmission: the wait runs on ticks alone, because
        // `transmitting_` stays false.
        case 49:
            samplingOff_ = true;
            setPrompt(t("ACB_Prompt_Gas_Pause"));
            gasPhase(true);
            ticksLeft_ = pendingTicks_ = transmitWait;
            return true;
        // Rewinds to the first step and loads it.
        case 50:
            stepIndex_ = 0;
            readNextStep();
            return false;
        case 51:
            gaugeHeld_ = true;
            return false;
        case 52:
            gaugeHeld_ = false;
            return false;
        // Clears the failure flag of the last adjustment, so action 34 judges only later attempts.
        case 53:
            adjust_.adjustFailed = false;
            return false;
        // Offset-method end of step: the best gas points are restored and sent.
        case 55:
            applyBestOffset(p_.map, adjust_);
            transmitCalibration();
            return true;
        // Offset taken from the petrol sample's mean, then sent.
        case 56:
            pp_ = sampleAverage(petrolSum_, petrolCount_);
            offsetFromPetrolSample(p_.map.Gas_Point, pp_);
            samplingOff_ = true;
            setPrompt(t("ACB_Prompt_Wait") + " " + t("ACB_Prompt_CLB_Transmitt"));
            transmitCalibration();
            return true;
        // Petrol phase with control word 4 and operation 29, and a transmission wait on ticks.
        case 57:
            samplingOff_ = true;
            ticksLeft_ = transmitWait;
            petrolPhase_ = true;
            controlWordRequested.notify(4);
            operationRequested.notify(29);
            return true;
        // Configuration is only marked edited when supports were written, that is, when samples
        // exist.
        case 58:
            if (applySupportResults(p_.configuration, supportSums_,
                                    hasGate(ConfigGate::PowerInput, firmware()))) {
                configurationEdited.notify();
            }
            return false;
        case 197:
            finish();
            return true;
        // Shows the result, disarms the missing-pulse check and waits `FinalWaitMs` on petrol
        // before the program continues.
        case 199:
            setPrompt(resultMessage_);
            buttonDown_ = false;
            ticksLeft_ = ticksOf(FinalWaitMs);
            petrolPhase(true);
            return true;
        // Extension actions come first. An empty answer falls through to a script fault, and the
        // element is skipped without yielding.
        default:
            if (run_.extension != nullptr) {
                if (const auto yields = run_.extension->action(code)) {
                    return *yields;
                }
            }
            break;
    }
    scriptError(code);
    return false;
}

}  // namespace kx
