/*
 * Runs the injector adjustment test as an extension of the Autocalibration engine: start hands the
 * engine a program of numbered instructions, and the engine passes codes back to action and
 * condition, which handle this test's codes and return empty for the rest. condition steps through
 * the "1+2+…" cylinder list and sets the engine's cylinder mask. sampled turns the engine's
 * petrol-phase and gas-phase sums into times and a factor for the current cylinder, and ended
 * clears the lights and the active flag. InjectorFactor is shared with the window, operations 15
 * and 16 and the configuration-file section, and its changes are signalled through changed.
 */
#include "adjustment/adjustment_test.h"

#include <algorithm>

namespace kx {

namespace {

constexpr int TransmissionWaitMs = 500;
// The operations that write and read the factors.
constexpr int TransmitFactors = 15;
constexpr int ReadFactors = 16;

// Instructions of the test's program.
constexpr int ClearAndSendFactors = 100;
constexpr int GasRowOff = 101;
constexpr int GasRowOn = 102;
constexpr int PetrolRowOff = 103;
constexpr int PetrolRowOn = 104;
constexpr int SendFactors = 105;
constexpr int Completed = 106;
constexpr int EndOfTest = 198;
// Condition: no cylinder left (reading the next one otherwise); 205 is its negation.
constexpr int NoCylinderLeft = 204;

// Clear and send the factors; show prompt 60; for each cylinder: light its petrol row, petrol
// pause (all on petrol), petrol sample, light its gas row, gas pause (this cylinder on gas),
// gas sample, lights off; then wait on petrol, send the factors, say so and end.
std::vector<std::int32_t> testProgram() {
    // clang-format off
    return {0,
            ClearAndSendFactors,
            7, 60,
            205, 11,
            PetrolRowOn, 24, 27,
            GasRowOn, 28, 31,
            PetrolRowOff, GasRowOff,
            2, -10,
            20, SendFactors, Completed, 199, EndOfTest};
    // clang-format on
}

std::vector<std::int32_t> stopProgram() {
    return {0, 42, 199, EndOfTest};
}

}  // namespace

AdjustmentTest::AdjustmentTest(Parts parts) : p_(std::move(parts)) {}

AdjustmentTest::~AdjustmentTest() = default;

int AdjustmentTest::cylinders() const {
    // A zero or negative Inject_Num still tests cylinder 1, and any count above 8 tests eight.
    return std::clamp(p_.configuration.Inject_Num, 1, MaxCylinders);
}

bool AdjustmentTest::running() const {
    // True only while this object is the engine's extension, so it is false while the engine runs
    // another program.
    return p_.engine.extension() == this;
}

int AdjustmentTest::gaugeMaximumFor(int n) const {
    const Autocalibration& e = p_.engine;
    // Each cylinder has two phases of pause plus stabilisation, and the run adds three
    // transmission waits: 10 and 20 ticks, 4 cylinders and a 5-tick wait give 30 × 8 + 15 = 255.
    return (e.ticksOf(p_.settings.ADJ_Pause) + e.ticksOf(p_.settings.ADJ_Stabil_Time)) * 2 * n +
           3 * e.ticksOf(TransmissionWaitMs);
}

bool AdjustmentTest::start() {
    if (p_.engine.running()) {
        return false;
    }
    const int n = cylinders();
    // The list, its position and the current cylinder are reset before startRun, so the new run's
    // condition calls start from cylinder 1.
    list_ = cylinderList(n);
    listPos_ = 0;
    current_ = 0;
    petrolLit_.fill(false);
    gasLit_.fill(false);
    PetrolPetrolTime.fill(0);
    PetrolGasTime.fill(0);
    Autocalibration::Run run;
    run.program = testProgram();
    run.stopProgram = stopProgram();
    run.stoppedKey = "ACB_Prompt_Test_Stoped";
    run.failedKey = "ACB_Prompt_Test_Failed";
    run.gaugeMaximum = gaugeMaximumFor(n);
    run.extension = this;
    p_.run.AdjustmentTestActive = true;
    showingRun_ = true;
    factorsUnsent_ = true;
    // If the engine refuses, only the active flag is rolled back; showingRun_ stays set and
    // nothing is notified.
    if (!p_.engine.startRun(std::move(run))) {
        p_.run.AdjustmentTestActive = false;
        return false;
    }
    changed.notify();
    return true;
}

void AdjustmentTest::stop() {
    // Both stop and windowClosed do nothing unless this test is the running extension.
    if (running()) {
        p_.engine.stop();
    }
}

void AdjustmentTest::windowClosed() {
    if (running()) {
        p_.engine.abandon();
    }
}

std::string AdjustmentTest::prompt() const {
    // After a run the engine's last prompt stays shown until activated clears showingRun_.
    return showingRun_ ? p_.engine.prompt() : t("ACB_Prompt_Test_Start");
}

void AdjustmentTest::activated() {
    if (!running() && showingRun_) {
        showingRun_ = false;
        changed.notify();
    }
}

void AdjustmentTest::light(int k, bool petrol, bool gas) {
    if (k < 1 || k > MaxCylinders) {
        return;
    }
    petrolLit_[static_cast<std::size_t>(k - 1)] = petrol;
    gasLit_[static_cast<std::size_t>(k - 1)] = gas;
    changed.notify();
}

std::optional<bool> AdjustmentTest::action(int code) {
    Autocalibration& e = p_.engine;
    // Index of the current cylinder, 0 before one is chosen; it is only used to keep the other
    // row's light when one row goes off.
    const std::size_t k = static_cast<std::size_t>(std::max(current_ - 1, 0));
    switch (code) {
        // Codes that request operation 15 or finish the engine return true, codes done at once
        // return false, and codes this test does not handle return empty.
        case ClearAndSendFactors:
            e.setStepTicks(e.ticksOf(p_.settings.ADJ_Pause),
                           e.ticksOf(p_.settings.ADJ_Stabil_Time));
            e.setPrompt(t("ACB_Prompt_Wait") + " " + t("ACB_Prompt_Test_Clear_Factor"));
            PetrolPetrolTime.fill(0);
            PetrolGasTime.fill(0);
            // Times are zeroed and every factor is set to 128 before operation 15 is requested.
            InjectorFactor = NeutralFactors;
            changed.notify();
            e.transmit(TransmitFactors);
            return true;
        case GasRowOff:
            light(current_, petrolLit_[k], false);
            return false;
        case GasRowOn:
            light(current_, false, true);
            return false;
        case PetrolRowOff:
            light(current_, false, gasLit_[k]);
            return false;
        case PetrolRowOn:
            light(current_, true, false);
            return false;
        case SendFactors:
            factorsUnsent_ = false;
            e.setPrompt(t("ACB_Prompt_Wait") + " " + t("ACB_Prompt_Test_Set_Factor"));
            e.transmit(TransmitFactors);
            return true;
        case Completed:
            e.setResultMessage(t("ACB_Prompt_Test_Completion"));
            e.setPromptColours(Autocalibration::PromptColours::Success);
            return false;
        case EndOfTest:
            savedReportReset.notify();
            e.finish();
            return true;
        default:
            return std::nullopt;
    }
}

std::optional<bool> AdjustmentTest::condition(int code) {
    if (code != NoCylinderLeft) {
        return std::nullopt;
    }
    // Each call consumes one list entry: cylinder 3 becomes current with mask 1 << 2 = 4. Once the
    // list is exhausted the answer is true, and current_ keeps the last cylinder until ended.
    const auto next = nextCylinder(list_, &listPos_);
    if (!next) {
        return true;
    }
    current_ = *next;
    p_.engine.setStepCylinders(static_cast<std::uint8_t>(1u << (*next - 1)));
    return false;
}

void AdjustmentTest::sampled() {
    if (current_ < 1) {
        return;
    }
    const Autocalibration& e = p_.engine;
    const auto k = static_cast<std::size_t>(current_ - 1);
    if (e.inPetrolPhase()) {
        if (e.petrolCount() != 0) {
            // The average per count is divided by 10: a sum of 51000 over 2 counts gives 2550.
            PetrolPetrolTime[k] = e.petrolSum() / e.petrolCount() / 10;
        }
    } else if (e.gasCount() != 0) {
        PetrolGasTime[k] = e.gasSum() / e.gasCount() / 10;
        // The factor uses the petrol and gas sums the engine holds during the gas phase.
        InjectorFactor[k] =
            measuredFactor(e.petrolSum(), e.petrolCount(), e.gasSum(), e.gasCount());
    }
    changed.notify();
}

void AdjustmentTest::ended() {
    // Clearing current_ makes later light calls and samples do nothing until the next run picks a
    // cylinder.
    p_.run.AdjustmentTestActive = false;
    petrolLit_.fill(false);
    gasLit_.fill(false);
    current_ = 0;
    changed.notify();
}

void AdjustmentTest::clear() {
    InjectorFactor = NeutralFactors;
    changed.notify();
}

void AdjustmentTest::setPercent(int k, int percent) {
    if (k < 1 || k > MaxCylinders) {
        return;
    }
    // 150 is clamped to 120 and stored as 154.
    InjectorFactor[static_cast<std::size_t>(k - 1)] = factorOfPercent(std::clamp(percent, 80, 120));
    changed.notify();
}

void AdjustmentTest::resetFactor(int k) {
    if (k < 1 || k > MaxCylinders) {
        return;
    }
    InjectorFactor[static_cast<std::size_t>(k - 1)] = NeutralFactor;
    changed.notify();
}

void AdjustmentTest::receive() {
    // Requests are dropped while the test runs, so the window's read or write cannot start during
    // the test's own transmissions.
    if (!running()) {
        operationRequested.notify(ReadFactors);
    }
}

void AdjustmentTest::transmit() {
    if (!running()) {
        operationRequested.notify(TransmitFactors);
    }
}

void AdjustmentTest::decodeReply(const Reply& reply) {
    // Without a blockLength source the length is 0, so no factor is taken, yet changed still
    // fires.
    decodeAdjustmentReply(reply.reader(), cylinders(), p_.blockLength ? p_.blockLength() : 0,
                          InjectorFactor);
    changed.notify();
}

ConfigFileSectionHooks AdjustmentTest::fileSection() {
    return {ConfigFileSection::AdjustmentFactors,
            [this](KeyValueTable& table, const ConfigFileWriteContext& context) {
                writeAdjustmentKeys(
                    table, InjectorFactor, cylinders(),
                    [&context](const std::string& key) { return context.textOf(key); });
            },
            [this](const KeyValueTable& table, const ConfigFileReadContext&) {
                readAdjustmentKeys(table, InjectorFactor);
                changed.notify();
            },
            [](std::string_view key) { return isAdjustmentFileKey(key); }};
}

}  // namespace kx
