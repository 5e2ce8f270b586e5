// The Innovational run joined to the sequencer (its programs, steps and conditions), the requests
// (the direct-injection control, every cylinder on gas), the live data and the main cycle.
#include "tool/tool.h"

namespace kx {

InnovationalRun::Parts Tool::innovationalParts() {
    return {calibration.map,
            configuration,
            settings,
            liveData.live,
            run,
            sequencer,
            [this](std::string_view key) { return text(std::string(key)); },
            [this] { return connection.FirmwareVersion; },
            [this] { return connection.has(Feature::Obd) && configuration.OBD_ON; }};
}

void Tool::wireInnovational() {
    InnovationalRun& r = innovational;
    sequencer.innovationalProgram = [&r](int subScript) { return r.program(subScript); };
    requests.directInjectionData = [&r] {
        const auto bytes = r.directControl();
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    };

    const std::pair<Step, void (InnovationalRun::*)()> steps[] = {
        {Step::InnovRestoreAfterVacuumWait, &InnovationalRun::restoreAfterVacuumWait},
        {Step::InnovAllOnGas, &InnovationalRun::allOnGas},
        {Step::InnovBegin, &InnovationalRun::begin},
        {Step::InnovTakePetrolSupport, &InnovationalRun::takePetrolSupport},
        {Step::InnovTakePetrolSupportEnd, &InnovationalRun::takePetrolSupportEnd},
        {Step::InnovTakeSample, &InnovationalRun::takeSample},
        {Step::InnovFirstLevel, &InnovationalRun::firstLevel},
        {Step::InnovDecide, &InnovationalRun::decideOffset},
        {Step::InnovSupportBegin, &InnovationalRun::supportBegin},
        {Step::InnovSupportAdd, &InnovationalRun::supportAdd},
        {Step::InnovSupportEnd, &InnovationalRun::supportEnd},
        {Step::InnovFinish, &InnovationalRun::finish},
    };
    for (const auto& [step, fn] : steps) {
        sequencer.setStep(step, [&r, fn] { (r.*fn)(); });
    }
    // A map that may not be sent ends the run through the stop program: the controller goes
    // back to petrol and nothing is written.
    sequencer.setStep(Step::InnovBuildMap, [this, &r] {
        if (!r.buildMap()) {
            sequencer.buildSubScript(27);
            // The loop's increment lands on the stop program's first element.
            sequencer.ScriptPc = 0;
        }
    });
    const std::pair<Cond, bool (InnovationalRun::*)()> conditions[] = {
        {Cond::InnovSettled, &InnovationalRun::settled},
        {Cond::InnovLastLevelDone, &InnovationalRun::lastLevelDone},
        {Cond::InnovNoPetrolPulses, &InnovationalRun::noPetrolPulses},
        {Cond::InnovVacuumOutOfRange, &InnovationalRun::vacuumOutOfRange},
    };
    for (const auto& [condition, fn] : conditions) {
        sequencer.setCondition(condition, [&r, fn] { return (r.*fn)(); });
    }
    wiring_ += sequencer.promptRequested.connect([&r](int number) {
        if (r.running()) {
            r.prompt(number);
        }
    });

    wiring_ += r.operationRequested.connect([this](int op) { sequencer.RequestOperation(op); });
    wiring_ += r.controlWordRequested.connect(
        [this](int bits) { controlWord.set(static_cast<std::uint16_t>(bits)); });
    wiring_ += r.mapEdited.connect([this] { calibration.changed.notify(); });
    wiring_ += r.configurationEdited.connect([this] { configurationChanged.notify(); });
    // The file missed the run's writes on purpose: it takes the result now.
    wiring_ += r.finished.connect([this] { configurationFiles.saveAfterTransfer(); });
    wiring_ += connection.disconnected.connect([&r] { r.linkLost(); });
    mainCycle.registerStep(
        MainCycleStep::Innovational, [&r] { return r.running(); }, [&r] { r.tick(); });
}

}  // namespace kx
