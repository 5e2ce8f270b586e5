/*
 * Runs the Innovational search as a sequencer program. ProgramWriter lays out the elements of
 * sub-script 26, the run, and 27, the stop program, and the step and condition methods below are
 * what those elements call back into, in the program's order. start resets the measurements and
 * asks for the operation. The program then takes the opening petrol support and searches the
 * offset level by level through decideOffset, settled and lastLevelDone. After that it samples the
 * supports, reads the closing petrol support and builds the map. A failure or a stop sets
 * stopping_ and reaches finish through the stop program, while linkLost calls end directly.
 */
#include "innovational/innovational_run.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "autocal/autocal_engine.h"
#include "config/catalogues.h"
#include "config/configuration.h"

namespace kx {

namespace {

// Offset in µs that each run, and each restart from the program's top, begins with.
constexpr int StartOffsetUs = 2000;
constexpr int OpeningPetrolMs = 10000;
constexpr int ClosingPetrolMs = 10000;
constexpr int SettleMs = 1000;
constexpr int MeasureMs = 3000;
// How long the manifold pressure may stay outside its band before the run goes back to its start.
constexpr int VacuumWaitMs = 60000;
constexpr int TransferPauseMs = 2000;
constexpr int SupportPollMs = 10;
constexpr int SupportGauge = 30;
constexpr int ControlWordForRuns = 4;
constexpr int ObdTrimParameter = 174;

// Monitor messages by number.
constexpr int GreetingMessage = 42;
constexpr int PetrolAnalysisMessage = 43;
constexpr int ReferenceLevelMessage = 44;
constexpr int LastLevelMessage = 45;
constexpr int ClosingPetrolMessage = 46;
constexpr int CompletedMessage = 47;
constexpr int VacuumMessage = 48;

// Prompts of the programs (control code 7).
constexpr int WaitPrompt = 1;
constexpr int ConfigurationPrompt = 13;
constexpr int SupportPrompt = 17;

// Writes a sequencer program with named places. A condition is followed by the distance its
// "does not hold" branch goes (it continues at its own position + distance + 1); an absolute jump
// lands on the element at its target, a counted loop on the element `back` before itself; the
// element right after the operands of a control code runs in the same pass and so must be a step
// or a condition, never another control code (the programs below keep to that).
class ProgramWriter {
  public:
    void step(Step s) { put(static_cast<int>(s)); }
    void steps(std::initializer_list<int> codes) {
        for (int c : codes) {
            put(c);
        }
    }
    // `condition` holds: go on; otherwise continue at `label`.
    void unless(Cond condition, const std::string& label) {
        // The placeholder after the condition code receives its distance in finish.
        put(static_cast<int>(condition));
        relative_.emplace_back(size(), label);
        put(0);
    }
    void jumpTo(const std::string& label) {
        control({CtlJump, 0});
        // After the control elements, size() is the 1-based position of the jump's target slot.
        absolute_.emplace_back(size(), label);
    }
    void control(std::initializer_list<int> elements) {
        for (int e : elements) {
            put(e);
        }
    }
    // Runs the elements from `label` up to here `times` more times (a counted loop).
    void repeatFrom(const std::string& label, int times) {
        put(CtlCountedLoop);
        loops_.emplace_back(size(), label);
        control({0, times, 0});
    }
    // A label names the position of the next element written; defining a name again moves it, and
    // finish throws std::out_of_range for a name never defined.
    void label(const std::string& name) { labels_[name] = size() + 1; }
    Sequencer::Program finish() {
        // Positions count from 1: the element at position p is program_[p - 1].
        for (const auto& [condition, name] : relative_) {
            // The recorded p is both the condition's 1-based position and its placeholder's index;
            // with the label at q the distance is q - p - 1, so p 10 and q 15 give 4, and 10 + 4 +
            // 1 = 15.
            program_[static_cast<std::size_t>(condition)] = labels_.at(name) - condition - 1;
        }
        for (const auto& [loop, name] : loops_) {
            // The loop's first operand is how far back the label lies: a loop code at 40 and a
            // label at 35 give 5.
            program_[static_cast<std::size_t>(loop)] = loop - labels_.at(name);
        }
        for (const auto& [pos, name] : absolute_) {
            program_[static_cast<std::size_t>(pos - 1)] = labels_.at(name);
        }
        return program_;
    }

  private:
    int size() const { return static_cast<int>(program_.size()); }
    void put(int e) { program_.push_back(e); }
    Sequencer::Program program_;
    std::map<std::string, int> labels_;
    std::vector<std::pair<int, std::string>> relative_;
    std::vector<std::pair<int, std::string>> absolute_;
    std::vector<std::pair<int, std::string>> loops_;
};

void poll(ProgramWriter& w) { w.steps({25, 26}); }

// OBD back on after a run: the mode and the trim parameter the run switched off.
void obdBackOn(ProgramWriter& w) {
    w.step(Step::ObdModeOn);
    w.control({CtlListHead, ObdTrimParameter});
    w.steps({47, 49});
}

}  // namespace

InnovationalRun::InnovationalRun(Parts parts) : p_(std::move(parts)) {}

// --- Programs -------------------------------------------------------------------------------------

Sequencer::Program InnovationalRun::program(int subScript) const {
    // OBD use is read when the program is written, not while it runs.
    const bool obd = p_.obdInUse && p_.obdInUse();
    ProgramWriter w;
    if (subScript == 27) {
        w.step(Step::StopProgressCounter);
        if (obd) {
            obdBackOn(w);
        }
        w.step(Step::ShortFrame);
        w.step(Step::RequestPetrol);
        w.step(Step::InnovFinish);
        w.step(Step::EndTransfer);
        w.control({CtlCallSubScript, 0});
        return w.finish();
    }
    // Any sub-script other than 26 and 27 gets an empty program.
    if (subScript != 26) {
        return {};
    }
    w.label("start");
    if (obd) {
        // The control word was set when the run started; the module rests while the run drives.
        w.step(Step::ObdModeOff);
        w.steps({52, 66});
        w.control({CtlListHead, ObdTrimParameter});
        w.steps({47, 49});
    }
    w.steps({54, 52});
    w.step(Step::InnovBegin);
    w.control({CtlPrompt, WaitPrompt});
    w.step(Step::RequestPetrol);

    // Opening petrol period: the petrol support and the vacuum support.
    w.control({CtlCountDown, OpeningPetrolMs});
    w.label("opening");
    // Each pass of the opening period first checks for petrol pulses; with none, the stop program
    // is called.
    w.unless(Cond::InnovNoPetrolPulses, "opening poll");
    w.control({CtlCallSubScript, 27});
    w.label("opening poll");
    poll(w);
    // Repeated each pass until the count-down stops, so the petrol support is the last reading and
    // the vacuum support is the mean of all passes.
    w.step(Step::InnovTakePetrolSupport);
    w.unless(Cond::CounterStopped, "opening");
    w.control({CtlCountUp});
    w.step(Step::InnovAllOnGas);
    w.step(Step::RequestGasOnSelected);
    w.step(Step::InnovFirstLevel);

    // The search: send the level and the offset, settle, measure, decide.
    w.label("send");
    w.steps({90, 47, 91, 54, 52});
    w.control({CtlWait, SettleMs});
    w.label("settle");
    poll(w);
    w.unless(Cond::WaitOver, "settle");
    w.control({CtlWait, MeasureMs});
    w.label("measure");
    w.unless(Cond::InnovNoPetrolPulses, "vacuum");
    w.control({CtlCallSubScript, 27});
    w.label("vacuum");
    w.unless(Cond::InnovVacuumOutOfRange, "sample");
    // Out of range: poll until it is back, or start again when the wait runs out.
    w.unless(Cond::CounterStopped, "vacuum poll");
    w.step(Step::InnovRestoreAfterVacuumWait);
    // Back at start, begin resets the search and the opening petrol period is measured again.
    w.jumpTo("start");
    w.label("vacuum poll");
    poll(w);
    w.jumpTo("measure");
    w.label("sample");
    poll(w);
    // Sampled on each pass of the measure window, so the decision uses the last sample.
    w.step(Step::InnovTakeSample);
    w.unless(Cond::WaitOver, "measure");
    w.step(Step::InnovDecide);
    // If the level has not settled, the new offset is sent at the same level. If it has,
    // lastLevelDone either moves to the next level and sends, or falls through after the last
    // level.
    w.unless(Cond::InnovSettled, "send");
    w.unless(Cond::InnovLastLevelDone, "send");

    // The support sample, 31 polls 10 ms apart.
    w.step(Step::StopProgressCounter);
    w.control({CtlPrompt, SupportPrompt});
    w.step(Step::InnovSupportBegin);
    w.label("support");
    w.step(Step::InnovSupportAdd);
    w.control({CtlWait, SupportPollMs});
    w.label("support poll");
    poll(w);
    w.unless(Cond::WaitOver, "support poll");
    // With `times` extra passes, the body runs SupportSampleCount times in all.
    w.repeatFrom("support", SupportSampleCount - 1);
    w.step(Step::InnovSupportEnd);

    // The configuration with the supports.
    w.control({CtlPrompt, ConfigurationPrompt});
    w.steps({44, 47, 49, 54, 52});
    w.control({CtlCountDown, TransferPauseMs});
    w.label("after configuration");
    poll(w);
    w.unless(Cond::CounterStopped, "after configuration");
    w.control({CtlPrompt, WaitPrompt});
    w.step(Step::StopProgressCounter);

    // Closing petrol period.
    w.step(Step::RequestPetrol);
    w.control({CtlCountDown, ClosingPetrolMs});
    w.label("closing");
    poll(w);
    w.step(Step::InnovTakePetrolSupportEnd);
    w.unless(Cond::CounterStopped, "closing");

    // The map and its write.
    w.step(Step::InnovBuildMap);
    w.control({CtlPrompt, ConfigurationPrompt});
    w.steps({45, 47, 50, 54, 52});
    if (obd) {
        obdBackOn(w);
    }
    w.step(Step::ShortFrame);
    w.control({CtlCountDown, TransferPauseMs});
    w.label("after map");
    poll(w);
    w.unless(Cond::CounterStopped, "after map");
    w.step(Step::InnovFinish);
    w.step(Step::EndTransfer);
    w.control({CtlCallSubScript, 0});

    return w.finish();
}

// --- Start and stop -------------------------------------------------------------------------------

bool InnovationalRun::start() {
    const int fw = p_.firmware ? p_.firmware() : 0;
    // Without a firmware callback the firmware reads as 0, which is not Innovational; nothing is
    // reset when start refuses.
    if (running_ || !p_.run.ControllerConnected || !innovationalFirmware(fw)) {
        return false;
    }
    // The chosen level table is kept from the previous run; everything measured is reset.
    running_ = true;
    stopping_ = false;
    allOnGas_ = false;
    flags_ = 0;
    levelIndex_ = 0;
    level_ = 0;
    step_ = 0;
    offset_ = StartOffsetUs;
    petrolSupport_ = petrolSupportEnd_ = vacuumSupport_ = 0;
    vacuumSum_ = 0;
    vacuumCount_ = 0;
    petrolSample_ = petrolAtReference_ = petrolAtTop_ = 0;
    decisions_.clear();
    reversals_ = 0;
    trace_.clear();
    vacuumWait_ = false;
    gauge_ = 0;
    gaugeMaximum_ = 100;
    previousAnchor_ = 0;
    stepLabel_.clear();
    offsetLabel_.clear();
    factorLabel_.clear();
    resultMessage_.clear();
    mapResult_.reset();
    outcome_ = Outcome::None;
    colours_ = Colours::Neutral;
    prompt_ = autocalPromptText(WaitPrompt, p_.text);
    p_.run.AutocalibrationActive = true;
    if (p_.obdInUse && p_.obdInUse()) {
        controlWordRequested.notify(ControlWordForRuns);
    }
    operationRequested.notify(Op::InnovationalA);
    changed.notify();
    return true;
}

void InnovationalRun::stop() {
    // A second Stop, or one after a failure has set stopping_, requests nothing.
    if (!running_ || stopping_) {
        return;
    }
    stopping_ = true;
    resultMessage_ = t("ACB_Prompt_Stoped");
    message_ = resultMessage_;
    colours_ = Colours::Failure;
    outcome_ = Outcome::Stopped;
    operationRequested.notify(Op::InnovationalB);
    changed.notify();
}

void InnovationalRun::linkLost() {
    if (!running_) {
        return;
    }
    // A failure already recorded keeps its outcome and text; no stop program runs, and the run
    // ends at once.
    if (outcome_ == Outcome::None) {
        outcome_ = Outcome::Stopped;
        resultMessage_ = t("ACB_Prompt_Stoped");
        colours_ = Colours::Failure;
    }
    end();
}

void InnovationalRun::end() {
    flags_ = 0;
    allOnGas_ = false;
    running_ = false;
    stopping_ = false;
    vacuumWait_ = false;
    p_.run.AutocalibrationActive = false;
    // A run that reaches end with no outcome recorded counts as completed.
    if (outcome_ == Outcome::None) {
        outcome_ = Outcome::Completed;
    }
    changed.notify();
    finished.notify();
}

void InnovationalRun::tick() {
    // Before the first decision last() gives 0; the deque keeps only the newest TraceLength
    // entries.
    trace_.push_back(decisions_.last());
    while (trace_.size() > TraceLength) {
        trace_.pop_front();
    }
}

void InnovationalRun::setLevelTable(int index) {
    const int count = static_cast<int>(levelTables().size());
    // Ignored while running and for an index outside the table list, so a run keeps the table it
    // started with.
    if (!running_ && index >= 0 && index < count) {
        tableIndex_ = index;
        changed.notify();
    }
}

void InnovationalRun::monitorShown() {
    if (!running_) {
        showMessage(GreetingMessage);
    }
}

// --- Texts and the gauge ----------------------------------------------------------------------------

std::string InnovationalRun::messageText(int number) const {
    return autocalPromptText(number, p_.text);
}

void InnovationalRun::showMessage(int number) {
    message_ = messageText(number);
    changed.notify();
}

void InnovationalRun::prompt(int number) {
    prompt_ = autocalPromptText(number, p_.text);
    changed.notify();
}

int InnovationalRun::gaugePosition() const {
    // During the vacuum wait the gauge shows the sequencer's counter instead of the level gauge.
    return vacuumWait_ ? p_.sequencer.gaugePosition : gauge_;
}

int InnovationalRun::gaugeMaximum() const {
    return vacuumWait_ ? p_.sequencer.gaugeMaximum : gaugeMaximum_;
}

bool InnovationalRun::vacuumSupported() const {
    const int fw = p_.firmware ? p_.firmware() : 0;
    // Firmware 155..199 lacks the manifold pressure, so among the Innovational firmware only
    // 363..399 use the vacuum support and its control.
    return !(fw >= 155 && fw <= 199);
}

int InnovationalRun::vacuumDeviation() const {
    // A support of 400 with a setting of 10 gives 40, a band of 360..440.
    return vacuumSupport_ * p_.settings.ACB_Vacuum_Diff / 100;
}

// --- Steps ------------------------------------------------------------------------------------------

void InnovationalRun::restoreAfterVacuumWait() {
    vacuumWait_ = false;
    message_ = savedMessage_;
    gauge_ = savedGauge_;
    gaugeMaximum_ = savedGaugeMaximum_;
    changed.notify();
}

void InnovationalRun::allOnGas() { allOnGas_ = true; }

void InnovationalRun::begin() {
    petrolSupport_ = vacuumSupport_ = 0;
    vacuumSum_ = 0;
    vacuumCount_ = 0;
    offset_ = StartOffsetUs;
    allOnGas_ = false;
    flags_ = 0;
    levelIndex_ = 0;
    level_ = 0;
    decisions_.clear();
    reversals_ = 0;
    gauge_ = 0;
    gaugeMaximum_ = 100;
    showMessage(PetrolAnalysisMessage);
}

void InnovationalRun::takePetrolSupport() {
    // Overwritten on each pass; the vacuum sum is 64-bit so the running mean cannot overflow over
    // the passes.
    petrolSupport_ = p_.live.PetrolMean;
    if (vacuumSupported()) {
        vacuumSum_ += p_.live.PressManifold;
        ++vacuumCount_;
        vacuumSupport_ = static_cast<int>(vacuumSum_ / vacuumCount_);
    }
    changed.notify();
}

void InnovationalRun::takePetrolSupportEnd() {
    petrolSupportEnd_ = p_.live.PetrolMean;
    showMessage(ClosingPetrolMessage);
}

void InnovationalRun::takeSample() { petrolSample_ = p_.live.PetrolMean; }

void InnovationalRun::firstLevel() {
    // Level indices count from 1, as the tables do; the flags switch direct control on for the
    // search.
    levelIndex_ = 1;
    step_ = table().stepAt(levelIndex_);
    level_ = table().levelAt(levelIndex_);
    flags_ = DirectControlActive | DirectControlInnovational;
    decisions_.clear();
    reversals_ = 0;
    previousAnchor_ = 0;
    gauge_ = 0;
    changed.notify();
}

void InnovationalRun::decideOffset() {
    // With step 100 and offset 2000, a sample above the support gives +1, offset 2100 and the
    // label "+ 100".
    const int d = decide(petrolSupport_, petrolSample_);
    offset_ += d * step_;
    decisions_.add(d);
    stepLabel_ = (d > 0 ? "+ " : "- ") + std::to_string(step_);
    offsetLabel_ = "\"a\" : curr = " + std::to_string(offset_) + ";";
    changed.notify();
}

bool InnovationalRun::settled() {
    reversals_ = decisions_.reversals();
    gauge_ = levelGauge(previousAnchor_, level_, reversals_);
    changed.notify();
    return reversals_ >= SettledReversals;
}

bool InnovationalRun::lastLevelDone() {
    // Cleared first so the next level counts only its own reversals.
    decisions_.clear();
    reversals_ = 0;
    // Compared by level value. With table "3 - 30 50 99", the reference is read when 50 settles
    // and the search moves to 99; the top is read when 99 settles.
    if (level_ >= table().lastLevel()) {
        petrolAtTop_ = p_.live.PetrolMeanAvg;
        gauge_ = gaugeMaximum_;
        changed.notify();
        return true;
    }
    if (level_ == table().referenceLevel()) {
        petrolAtReference_ = p_.live.PetrolMeanAvg;
    }
    // The settled level becomes the gauge's starting point for the next one.
    previousAnchor_ = level_;
    ++levelIndex_;
    step_ = table().stepAt(levelIndex_);
    level_ = table().levelAt(levelIndex_);
    if (level_ == table().referenceLevel()) {
        showMessage(ReferenceLevelMessage);
    } else if (levelIndex_ == table().lastIndex) {
        showMessage(LastLevelMessage);
    }
    changed.notify();
    return false;
}

bool InnovationalRun::noPetrolPulses() {
    const auto& times = p_.live.PetrolTime;
    // Only the first four petrol times are checked; all four at zero means no pulses, and the run
    // fails.
    if (std::any_of(times.begin(), times.begin() + 4, [](int v) { return v != 0; })) {
        return false;
    }
    fail(t("ACB_Prompt_Not_Petrol"));
    return true;
}

void InnovationalRun::fail(const std::string& reason) {
    resultMessage_ = t("ACB_Prompt_Failed") + " " + reason;
    message_ = resultMessage_;
    prompt_ = resultMessage_;
    colours_ = Colours::Failure;
    outcome_ = Outcome::Failed;
    // stopping_ also makes a later stop() do nothing; the Failed outcome survives end.
    stopping_ = true;
    changed.notify();
}

bool InnovationalRun::vacuumOutOfRange() {
    if (!p_.settings.ACB_Vacuum_Ctrl || !vacuumSupported()) {
        return false;
    }
    const int d = vacuumDeviation();
    const int p = p_.live.PressManifold;
    // Strictly outside: a pressure exactly at support ± deviation still counts as in range.
    const bool out = p > vacuumSupport_ + d || p < vacuumSupport_ - d;
    // The wait starts only once: the message and gauge are saved and the sequencer counts down.
    // Once the pressure is back in range, the counter stops and they are restored.
    if (out && !vacuumWait_) {
        savedMessage_ = message_;
        savedGauge_ = gauge_;
        savedGaugeMaximum_ = gaugeMaximum_;
        vacuumWait_ = true;
        showMessage(VacuumMessage);
        p_.sequencer.startCountDown(VacuumWaitMs);
    } else if (!out && vacuumWait_) {
        p_.sequencer.stopCounter();
        restoreAfterVacuumWait();
    }
    return out;
}

bool InnovationalRun::buildMap() {
    const InnovationalMeasurements m{petrolSupport_, petrolSupportEnd_, petrolAtReference_,
                                     petrolAtTop_};
    mapResult_ = buildInnovationalMap(m, p_.map, injectorWindow(p_.configuration.Inject_Type));
    const InnovationalMap& r = *mapResult_;
    // From here on, the direct-control payload and the labels carry the averaged Ps instead of the
    // opening support.
    petrolSupport_ = r.ps;
    offsetLabel_ = "\"a\" : curr = " + std::to_string(offset_) + "; calc = " + std::to_string(r.n);
    char f[32];
    std::snprintf(f, sizeof f, "%.2f", r.f);
    factorLabel_ = std::string("Calc \"F\" = ") + f;
    // The labels are set even when no map results, so the figures stay visible beside the failure
    // text.
    if (!r.map) {
        fail(r.fault);
        return false;
    }
    p_.map = *r.map;
    // A jet advice is put into resultMessage_, so finish shows it instead of the completion text.
    if (r.advice != JetAdvice::None) {
        resultMessage_ = t(jetAdviceKey(r.advice));
        colours_ = Colours::Neutral;
    } else {
        colours_ = Colours::Success;
    }
    mapEdited.notify();
    changed.notify();
    return true;
}

void InnovationalRun::supportBegin() {
    supportSums_ = SupportSums{};
    gauge_ = 0;
    gaugeMaximum_ = SupportGauge;
    changed.notify();
}

void InnovationalRun::supportAdd() {
    supportSums_.diffPress += p_.live.PressDiff;
    supportSums_.tempGas += p_.live.TempGas;
    supportSums_.supply += p_.live.Supply;
    ++supportSums_.samples;
    // Capped at SupportGauge, so further samples leave the gauge full.
    gauge_ = std::min(gauge_ + 1, gaugeMaximum_);
    changed.notify();
}

void InnovationalRun::supportEnd() {
    // This run does not measure the manifold support: the configuration keeps its own.
    Configuration_Class& c = p_.configuration;
    // Saved before applying and written back after, so the configuration keeps its own manifold
    // support.
    const int collPress = c.Supp_CollPress;
    const int fw = p_.firmware ? p_.firmware() : 0;
    // The configuration is flagged as edited only when applySupportResults returns true.
    if (applySupportResults(c, supportSums_, hasGate(ConfigGate::PowerInput, fw))) {
        c.Supp_CollPress = collPress;
        configurationEdited.notify();
    }
}

void InnovationalRun::finish() {
    if (!running_) {
        return;
    }
    // An empty result means no failure, stop or jet advice was recorded; otherwise that text is
    // shown.
    if (resultMessage_.empty()) {
        resultMessage_ = t("ACB_Prompt_Completion");
        showMessage(CompletedMessage);
    } else {
        message_ = resultMessage_;
    }
    prompt_ = resultMessage_;
    gauge_ = gaugeMaximum_;
    end();
}

std::array<std::uint8_t, 8> InnovationalRun::directControl() const {
    return directControlPayload(flags_, level_, gasValue_, petrolSupport_, offset_);
}

}  // namespace kx
