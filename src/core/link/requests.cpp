#include "link/requests.h"

#include <algorithm>

#include "link/frame_exchange.h"
#include "link/sequencer.h"

namespace kx {

RequestBuilders::RequestBuilders(FrameExchange& exchange, Sequencer& sequencer)
    : ex_(exchange), seq_(sequencer) {}

std::uint8_t RequestBuilders::type() const {
    // Every request carries the family of the controller that answered.
    return ex_.SentFrame[0];
}

void RequestBuilders::begin(int code, int txLength) {
    std::fill(ex_.TxBuffer.begin(), ex_.TxBuffer.end(), std::uint8_t{0});
    ex_.TxBuffer[0] = type();
    ex_.TxBuffer[1] = static_cast<std::uint8_t>(code);
    ex_.TxLength = static_cast<std::uint8_t>(std::clamp(txLength, 3, 255));
}

void RequestBuilders::finish(int replyLength) {
    ex_.RxExpectedLength = replyLength;
    ex_.FinishFrame();
}

void RequestBuilders::requestState(int variant) {
    begin(34, 5);
    const int state = hooks.controllerState ? hooks.controllerState() : 2;
    const bool direct = hooks.directInjectionOpen && hooks.directInjectionOpen();
    std::uint8_t b2 = 0;
    std::uint8_t b3 = 0;
    switch (variant) {
        case 1:
            b3 = state == 1 ? 2 : state == 2 ? (direct ? 12 : 4) : state == 4 ? 1 : 2;
            break;
        case 2: {
            b3 = direct ? 12 : 4;
            const std::array<bool, 8> down =
                hooks.injectorButtons ? hooks.injectorButtons() : std::array<bool, 8>{};
            const int count = hooks.injectorCount ? hooks.injectorCount() : 4;
            static constexpr std::uint8_t bits[4] = {0x10, 0x20, 0x40, 0x80};
            for (int i = 0; i < 4; ++i) {
                if (down[static_cast<std::size_t>(i)]) {
                    b3 |= bits[i];
                }
            }
            if (count >= 5) {
                b2 = 4;
                for (int i = 4; i < 8; ++i) {
                    if (i >= 6 && count < 8) {
                        break;
                    }
                    if (down[static_cast<std::size_t>(i)]) {
                        b2 |= bits[i - 4];
                    }
                }
            }
            break;
        }
        case 3:
            b3 = 1;
            if (hooks.strokeTicked && hooks.strokeTicked()) {
                b3 |= 0x80;
            }
            if (hooks.extendedAutocalibration && hooks.extendedAutocalibration() &&
                hooks.autocalibrationRunning && hooks.autocalibrationRunning()) {
                b3 |= 0x40;
            }
            break;
        default:
            b3 = 2;
            break;
    }
    ex_.TxBuffer[2] = b2;
    ex_.TxBuffer[3] = b3;
    finish(3);
}

void RequestBuilders::requestParameter(int code) {
    begin(code, 5);
    const auto value = hooks.encodeParameter ? hooks.encodeParameter(code) : std::nullopt;
    const std::uint16_t v = value.value_or(0);
    ex_.TxBuffer[2] = static_cast<std::uint8_t>(v >> 8);
    ex_.TxBuffer[3] = static_cast<std::uint8_t>(v & 0xFF);
    finish(3);
}

void RequestBuilders::fillParameterList(const std::vector<std::uint8_t>& codes) {
    seq_.ParameterList.clear();
    for (auto code : codes) {
        // A code without an encoder would go out as a made-up value: leave it out.
        if (hooks.encodeParameter && hooks.encodeParameter(code).has_value()) {
            seq_.ParameterList.push_back(code);
        }
        if (seq_.ParameterList.size() >= 84) {
            break;  // 3 bytes each must fit one frame
        }
    }
    seq_.FrameLengthRegister = static_cast<std::uint8_t>(3 * seq_.ParameterList.size() + 3);
}

void RequestBuilders::requestBlockWrite(int code) {
    const auto& list = seq_.ParameterList;
    const std::size_t k = std::min<std::size_t>(list.size(), 84);
    begin(code, static_cast<int>(3 * k + 3));
    std::size_t at = 2;
    for (std::size_t i = 0; i < k; ++i) {
        const std::uint8_t c = list[i];
        const std::uint16_t v =
            hooks.encodeParameter ? hooks.encodeParameter(c).value_or(0) : std::uint16_t{0};
        ex_.TxBuffer[at++] = c;
        ex_.TxBuffer[at++] = static_cast<std::uint8_t>(v >> 8);
        ex_.TxBuffer[at++] = static_cast<std::uint8_t>(v & 0xFF);
    }
    finish(3);
}

bool RequestBuilders::emptyBlock() const {
    return seq_.FrameLengthRegister == 3 && seq_.ParameterList.empty();
}

void RequestBuilders::requestAnnouncement() {
    begin(49, 5);
    ex_.TxBuffer[2] = 0;
    ex_.TxBuffer[3] = seq_.FrameLengthRegister;
    finish(3);
}

void RequestBuilders::request(int code) {
    auto plainRead = [this](int c, int reply) {
        begin(c, 5);
        ex_.TxBuffer[2] = static_cast<std::uint8_t>(c);
        ex_.TxBuffer[3] = static_cast<std::uint8_t>(c);
        finish(reply);
    };
    auto withPayload = [this](int c, const std::vector<std::uint8_t>& payload, int txLength) {
        begin(c, txLength);
        for (std::size_t i = 0; i < payload.size() && i + 3 < static_cast<std::size_t>(txLength);
             ++i) {
            ex_.TxBuffer[2 + i] = payload[i];
        }
        finish(3);
    };
    switch (code) {
        case 34:
            requestState(1);
            return;
        case 35:
            plainRead(35, blockReply(lengths.LiveDataLength));
            return;
        case 36:
            plainRead(36, blockReply(lengths.ConfigBlockLength));
            return;
        case 37:
            plainRead(37, blockReply(lengths.CalibrationBlockLength));
            return;
        case 38:
            plainRead(38, 3);
            return;
        case 39:
        case 40:
        case 41:
        case 42:
            plainRead(code, blockReply(lengths.MapBlockLength));
            return;
        case 43:
            plainRead(43, blockReply(lengths.AdjustBlockLength));
            return;
        case 44:
            begin(44, 5);
            ex_.TxBuffer[2] = 8;
            ex_.TxBuffer[3] = 8;
            finish(11);
            return;
        case 45: {
            const auto name = hooks.configurationName ? hooks.configurationName()
                                                      : std::array<std::uint8_t, 8>{};
            withPayload(45, std::vector<std::uint8_t>(name.begin(), name.end()), 11);
            return;
        }
        case 46: {
            const auto size = hooks.rpmTableSize ? hooks.rpmTableSize()
                                                 : std::pair<std::uint8_t, std::uint8_t>{0, 0};
            withPayload(46, {size.first, size.second}, 5);
            return;
        }
        case 47:
            plainRead(47, 5);
            return;
        case 48:
            plainRead(48, IdentLength + 3);
            return;
        case 49:
            requestAnnouncement();
            return;
        case 50:
        case 51:
        case 52:
            requestBlockWrite(code);
            return;
        case 53: {
            const std::uint16_t w = hooks.controlWord ? hooks.controlWord() : 0;
            withPayload(53, {static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)}, 5);
            return;
        }
        case 54: {
            const int n = std::clamp(seq_.FrameLengthRegister - 3, 0, 64);
            const auto chunk = hooks.rpmTableChunk ? hooks.rpmTableChunk(n)
                                                   : std::vector<std::uint8_t>(n, 0);
            withPayload(54, chunk, n + 3);
            return;
        }
        case 55: {
            const int remaining = hooks.rpmTableRemaining ? hooks.rpmTableRemaining() : 0;
            const int n = std::clamp(remaining, 0, 64);
            begin(55, 5);
            ex_.TxBuffer[2] = static_cast<std::uint8_t>(n);
            ex_.TxBuffer[3] = static_cast<std::uint8_t>(n);
            finish(n + 3);
            return;
        }
        case 56: {
            std::array<std::uint8_t, 64> area{};
            if (hooks.passwordArea) {
                area = hooks.passwordArea();
            } else {
                area.fill(0xFF);
            }
            withPayload(56, std::vector<std::uint8_t>(area.begin(), area.end()), 67);
            return;
        }
        case 57:
            begin(57, 5);
            ex_.TxBuffer[2] = 64;
            ex_.TxBuffer[3] = 64;
            finish(67);
            return;
        case 58: {
            const auto data =
                hooks.serviceIntervalData ? hooks.serviceIntervalData() : std::vector<std::uint8_t>{};
            withPayload(58, data, seq_.FrameLengthRegister);
            if (hooks.removeStatus) {
                hooks.removeStatus("Error_Transmission");
            }
            return;
        }
        case 59:
            plainRead(59, firmwareVersion > 400 ? 11 : 10);
            return;
        case 60: {
            const auto data =
                hooks.directInjectionData ? hooks.directInjectionData() : std::vector<std::uint8_t>{};
            withPayload(60, data, 11);
            return;
        }
        case 61: {
            const auto data = hooks.obdSetupData ? hooks.obdSetupData() : std::vector<std::uint8_t>{};
            withPayload(61, data, 19);
            return;
        }
        case 62:
            plainRead(62, blockReply(lengths.ObdDataLength));
            return;
        case 63: {
            const auto data =
                hooks.obdIdentifiers ? hooks.obdIdentifiers() : std::vector<std::uint8_t>{};
            withPayload(63, data, 7);
            return;
        }
        case 64:
            plainRead(64, blockReply(lengths.ObdStatusLength));
            return;
        default:
            if (code >= 65 && code <= 176) {
                requestParameter(code);
            }
            return;
    }
}

void RequestBuilders::registerSteps() {
    auto req = [this](int code) { return [this, code] { request(code); }; };
    seq_.setStep(Step::RequestIdentification, req(48));
    seq_.setStep(Step::RequestLiveData, req(35));
    seq_.setStep(Step::RequestStoredName, req(44));
    seq_.setStep(Step::RequestConfiguration, req(36));
    seq_.setStep(Step::RequestCalibration, req(37));
    seq_.setStep(Step::RequestGasMapPoints, req(39));
    seq_.setStep(Step::RequestPetrolMapPoints, req(40));
    seq_.setStep(Step::RequestAdjustment, req(43));
    seq_.setStep(Step::RequestMapPointsOfState, [this] {
        const int state = hooks.controllerState ? hooks.controllerState() : 2;
        request(state == 4 ? 39 : 40);
    });
    seq_.setStep(Step::PrepareNameToStore, [this] {
        if (hooks.prepareNameToStore) {
            hooks.prepareNameToStore();
        }
        seq_.FrameLengthRegister = 11;
    });
    seq_.setStep(Step::ListConfigurationCodes, [this] {
        fillParameterList(hooks.configurationCodes ? hooks.configurationCodes()
                                                   : std::vector<std::uint8_t>{});
    });
    seq_.setStep(Step::ListCalibrationCodes, [this] {
        fillParameterList(hooks.calibrationCodes ? hooks.calibrationCodes()
                                                 : std::vector<std::uint8_t>{});
    });
    seq_.setStep(Step::ListAdjustmentCodes, [this] {
        fillParameterList(hooks.adjustmentCodes ? hooks.adjustmentCodes()
                                                : std::vector<std::uint8_t>{});
    });
    seq_.setStep(Step::RequestAnnounceBlock, [this] {
        // A block without any parameter is not written at all.
        if (emptyBlock()) {
            return;
        }
        requestAnnouncement();
        if (hooks.pushStatus) {
            hooks.pushStatus("Error_Transmission", 64);
        }
    });
    seq_.setStep(Step::RequestStoreName, req(45));
    // The three block writes, requests 50 to 52.
    for (const auto& [step, code] : {std::pair{Step::RequestBlockWrite1, 50},
                                     std::pair{Step::RequestBlockWrite2, 51},
                                     std::pair{Step::RequestBlockWrite3, 52}}) {
        seq_.setStep(step, [this, code] {
            if (!emptyBlock()) {
                request(code);
            }
        });
    }
    seq_.setStep(Step::ShortFrame, [this] { ex_.TxLength = 5; });
    seq_.setStep(Step::RequestNextState, [this] { requestState(1); });
    seq_.setStep(Step::RequestGasOnSelected, [this] { requestState(2); });
    seq_.setStep(Step::RequestPetrol, [this] { requestState(3); });
    seq_.setStep(Step::RequestTransitional, [this] { requestState(4); });
    seq_.setStep(Step::RequestClearGasMapPoints, req(41));
    seq_.setStep(Step::RequestClearPetrolMapPoints, req(42));
    seq_.setStep(Step::RequestClearErrors, req(38));
    // The encoder of 128 carries the set-up flag itself.
    seq_.setStep(Step::RequestRpmSensitivity, req(128));
    seq_.setStep(Step::RequestControlWord, req(53));
    seq_.setStep(Step::RpmTableFrameLength, [this] {
        const int remaining = hooks.rpmTableRemaining ? hooks.rpmTableRemaining() : 0;
        seq_.FrameLengthRegister = static_cast<std::uint8_t>(std::clamp(remaining, 0, 64) + 3);
    });
    seq_.setStep(Step::RequestRpmTableSize, req(46));
    seq_.setStep(Step::RequestRpmTableSizeRead, req(47));
    seq_.setStep(Step::RequestRpmTableWrite, req(54));
    seq_.setStep(Step::RequestRpmTableRead, req(55));
    seq_.setStep(Step::PasswordFrameLength, [this] { seq_.FrameLengthRegister = 67; });
    seq_.setStep(Step::RequestWritePassword, req(56));
    seq_.setStep(Step::RequestReadPassword, req(57));
    seq_.setStep(Step::ServiceFrameLength, [this] { seq_.FrameLengthRegister = firmwareVersion > 400 ? 11 : 10; });
    seq_.setStep(Step::RequestWriteService, req(58));
    seq_.setStep(Step::RequestReadService, req(59));
    seq_.setStep(Step::DirectInjectionFrameLength, [this] { seq_.FrameLengthRegister = 11; });
    seq_.setStep(Step::RequestDirectInjection, req(60));
    seq_.setStep(Step::ObdSetupFrameLength, [this] { seq_.FrameLengthRegister = 7; });
    seq_.setStep(Step::ObdListFrameLength, [this] { seq_.FrameLengthRegister = 19; });
    seq_.setStep(Step::RequestObdAnnouncement, [this] { requestAnnouncement(); });
    seq_.setStep(Step::RequestObdStatusWrite, req(63));
    seq_.setStep(Step::RequestObdStatus, req(64));
    seq_.setStep(Step::RequestObdDataWrite, req(61));
    seq_.setStep(Step::RequestObdData, req(62));
    seq_.setStep(Step::SingleParameter95, [this] {
        seq_.ParameterList.assign(1, 95);
        seq_.FrameLengthRegister = 6;
    });
}

}  // namespace kx
