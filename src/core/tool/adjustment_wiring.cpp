// The adjustment test joined to the sequencer, the main cycle and the configuration files.
#include "tool/tool.h"

namespace kx {

bool Tool::startAdjustment() {
    if (!run.ControllerConnected || run.ConfigurationReading || autocal.running()) {
        return false;
    }
    // The engine must run: a stopped engine asks for no petrol to compare.
    if ((liveData.extras.statusB & 0x80) == 0) {
        return false;
    }
    return adjustment.start();
}

void Tool::wireAdjustment() {
    requests.adjustmentCodes = [this] { return adjustment.writeCodes(); };
    // The factor codes first; the calibration's encoder has the rest (the car identifier).
    calibrationEncoder = [this,
                          others = calibrationEncoder](int code) -> std::optional<std::uint16_t> {
        if (const auto v = adjustment.encode(code)) {
            return v;
        }
        return others ? others(code) : std::nullopt;
    };
    sequencer.setStep(Step::DecodeAdjustment,
                      [this] { adjustment.decodeReply(exchange.lastReply()); });
    wiring_ +=
        adjustment.operationRequested.connect([this](int op) { sequencer.RequestOperation(op); });
    wiring_ += adjustment.savedReportReset.connect(
        [this] { statusLine.RememberedStatus &= static_cast<std::uint8_t>(~0x10u); });
    configurationFiles.sections.add(adjustment.fileSection());
    // The engine's passes while it runs the test (the autocalibration's step leaves them).
    mainCycle.registerStep(
        MainCycleStep::AdjustmentTest, [this] { return adjustment.running(); },
        [this] { autocal.tick(); });
}

}  // namespace kx
