/*
 * Builds each request frame the link sends. A static catalogue maps each code (one range, 65 to
 * 176, for the parameter writes) to a starting length, an encoder member, a reply-length function
 * and a decoder name. build runs the encoder on a RequestFrame, copies type, code, length and
 * payload into the exchange's transmit buffer, sets the expected reply length and finishes the
 * frame. registerSteps binds the sequencer's steps to these builders; some steps only set the
 * sequencer's FrameLengthRegister or ParameterList, which later encoders read, so those steps must
 * run before the request that uses them.
 */
#include "link/requests.h"

#include <algorithm>

#include "link/frame_exchange.h"
#include "link/sequencer.h"

namespace kx {

RequestBuilders::RequestBuilders(Parts parts)
    : p_(parts), ex_(parts.exchange), seq_(parts.sequencer) {}

// Both helpers turn the key into text through the text service, so the status line matches entries
// by that text; a push and its removal must use the same key.
void RequestBuilders::pushStatus(const std::string& key, int pair) {
    p_.statusLine.PushStatus(pair, p_.texts.GetTextOnDemand(key));
}

void RequestBuilders::removeStatus(const std::string& key) {
    p_.statusLine.RemoveStatus(p_.texts.GetTextOnDemand(key));
}

// Reads byte 0 of the frame sent before, so each new request copies the type byte already in the
// exchange's sent frame.
std::uint8_t RequestBuilders::type() const {
    // Every request carries the family of the controller that answered.
    return ex_.SentFrame[0];
}

// ---------------------------------------------------------------------------------------------
// Frame under construction

void RequestFrame::setLength(int length) { length_ = std::clamp(length, 3, 255); }

// An index past the payload is dropped silently: a length-3 frame has no payload, so put(0, x)
// does nothing there.
void RequestFrame::put(std::size_t index, std::uint8_t value) {
    if (index < payloadSize()) {
        payload_[index] = value;
    }
}

// Copies min(source, payload) bytes from payload index 0; a longer source is cut, and a shorter
// one leaves the rest as it was (0 in a fresh frame).
void RequestFrame::put(std::span<const std::uint8_t> bytes) {
    const std::size_t n = std::min(bytes.size(), payloadSize());
    std::copy_n(bytes.begin(), n, payload_.begin());
}

// ---------------------------------------------------------------------------------------------
// Catalogue

namespace {

// Reply lengths.
template <int Bytes>
int fixedReply(const RequestBuilders&, const RequestFrame&) {
    // Lengths count the whole reply frame, so 3 is a bare acknowledgement of type, code and
    // checksum.
    return Bytes;
}

// The member pointer picks which learned length to use; it is read at each build, so lengths
// updated after identification apply to the next request.
template <int BlockLengths::*Length>
int blockReplyOf(const RequestBuilders& b, const RequestFrame&) {
    return RequestBuilders::blockReply(b.lengths.*Length);
}

// Before IdentLength is learned it is 0, and the reply is expected to be 3 bytes.
int identificationReply(const RequestBuilders& b, const RequestFrame&) { return b.IdentLength + 3; }

// Firmware 401 expects 11 bytes and firmware 400 expects 10. The ServiceFrameLength step uses the
// same rule.
int serviceIntervalReply(const RequestBuilders& b, const RequestFrame&) {
    return b.firmwareVersion > 400 ? 11 : 10;
}

// The count the request asks for, and the frame around it.
int askedCountReply(const RequestBuilders&, const RequestFrame& frame) { return frame.at(0) + 3; }

}  // namespace

// The function-local static array lives for the whole program, so pointers returned by find stay
// valid.
std::span<const RequestDescriptor> RequestBuilders::catalogue() {
    using B = RequestBuilders;
    using L = BlockLengths;
    // Columns are code, last code, name, starting length, encoder, reply length and decoder.
    // Writes with length 3 get their real length from their encoder.
    static constexpr RequestDescriptor table[] = {
        {34, 34, "mode switch", 5, &B::encodeNextState, fixedReply<3>, ""},
        {35, 35, "live data", 5, &B::encodeEcho, blockReplyOf<&L::LiveDataLength>,
         "decodeLiveReply"},
        {36, 36, "configuration read", 5, &B::encodeEcho, blockReplyOf<&L::ConfigBlockLength>,
         "ConfigurationTransfer::decodeBlock"},
        {37, 37, "calibration read", 5, &B::encodeEcho, blockReplyOf<&L::CalibrationBlockLength>,
         ""},
        {38, 38, "clear errors", 5, &B::encodeEcho, fixedReply<3>, ""},
        {39, 39, "map 1 read", 5, &B::encodeEcho, blockReplyOf<&L::MapBlockLength>, ""},
        {40, 40, "map 2 read", 5, &B::encodeEcho, blockReplyOf<&L::MapBlockLength>, ""},
        {41, 41, "map 1 clear", 5, &B::encodeEcho, blockReplyOf<&L::MapBlockLength>, ""},
        {42, 42, "map 2 clear", 5, &B::encodeEcho, blockReplyOf<&L::MapBlockLength>, ""},
        {43, 43, "adjustment read", 5, &B::encodeEcho, blockReplyOf<&L::AdjustBlockLength>, ""},
        {44, 44, "stored name read", 5, &B::encodeNameRead, fixedReply<11>, "decodeStoredName"},
        {45, 45, "stored name write", 11, &B::encodeName, fixedReply<3>, ""},
        {46, 46, "RPM table size write", 5, &B::encodeRpmTableSize, fixedReply<3>, ""},
        {47, 47, "RPM table size read", 5, &B::encodeEcho, fixedReply<5>, ""},
        {48, 48, "identification", 5, &B::encodeEcho, identificationReply, "decodeIdentification"},
        {49, 49, "block announcement", 5, &B::encodeAnnouncement, fixedReply<3>, ""},
        {50, 50, "configuration write", 3, &B::encodeBlockWrite, fixedReply<3>, ""},
        {51, 51, "calibration write", 3, &B::encodeBlockWrite, fixedReply<3>, ""},
        {52, 52, "adjustment write", 3, &B::encodeBlockWrite, fixedReply<3>, ""},
        {53, 53, "control word", 5, &B::encodeControlWord, fixedReply<3>, ""},
        {54, 54, "RPM table write", 3, &B::encodeRpmTableChunk, fixedReply<3>, ""},
        {55, 55, "RPM table read", 5, &B::encodeRpmTableRead, askedCountReply, ""},
        {56, 56, "password write", 67, &B::encodePasswordArea, fixedReply<3>, ""},
        {57, 57, "password read", 5, &B::encodePasswordRead, fixedReply<67>, "passwordAreaOfReply"},
        {58, 58, "service interval write", 3, &B::encodeServiceInterval, fixedReply<3>, ""},
        {59, 59, "service interval read", 5, &B::encodeEcho, serviceIntervalReply,
         "decodeServiceReply"},
        {60, 60, "direct injection write", 11, &B::encodeDirectInjection, fixedReply<3>, ""},
        {61, 61, "OBD set-up write", 19, &B::encodeObdSetup, fixedReply<3>, ""},
        {62, 62, "OBD data read", 5, &B::encodeEcho, blockReplyOf<&L::ObdDataLength>, ""},
        {63, 63, "OBD identifiers write", 7, &B::encodeObdIdentifiers, fixedReply<3>, ""},
        {64, 64, "OBD status read", 5, &B::encodeEcho, blockReplyOf<&L::ObdStatusLength>, ""},
        {65, 176, "parameter write", 5, &B::encodeParameterWrite, fixedReply<3>, ""},
    };
    return table;
}

// A linear scan that returns the first entry whose range holds the code. Codes below 34 or above
// 176 give nullptr.
const RequestDescriptor* RequestBuilders::find(int code) {
    for (const RequestDescriptor& d : catalogue()) {
        if (code >= d.code && code <= d.lastCode) {
            return &d;
        }
    }
    return nullptr;
}

// The encoder runs first because it may change the length, and the reply length may read the
// encoded payload: askedCountReply uses frame.at(0).
void RequestBuilders::build(const RequestDescriptor& descriptor, int code, Encoder encode) {
    RequestFrame frame(code, descriptor.length);
    (this->*encode)(frame);
    // Clearing the whole buffer stops bytes of a longer earlier frame from staying past the new
    // length.
    std::fill(ex_.TxBuffer.begin(), ex_.TxBuffer.end(), std::uint8_t{0});
    ex_.TxBuffer[0] = type();
    ex_.TxBuffer[1] = static_cast<std::uint8_t>(code);
    // The frame length is clamped to 3 to 255, so it fits the byte.
    ex_.TxLength = static_cast<std::uint8_t>(frame.length());
    const auto payload = frame.payload();
    // The payload takes bytes 2 up to length − 2, which leaves the last byte of the frame, the
    // checksum position, unwritten here.
    std::copy(payload.begin(), payload.end(), ex_.TxBuffer.begin() + 2);
    ex_.RxExpectedLength = descriptor.replyLength(*this, frame);
    ex_.FinishFrame();
}

// For a code outside the catalogue nothing is built, and the exchange keeps its previous frame and
// lengths.
void RequestBuilders::request(int code) {
    if (const RequestDescriptor* d = find(code)) {
        build(*d, code, d->encode);
    }
}

// A variant outside 1 to 4, such as 0 or 7, falls back to index 3, the transitional encoder.
void RequestBuilders::requestState(int variant) {
    static constexpr Encoder variants[] = {&RequestBuilders::encodeNextState,
                                           &RequestBuilders::encodeGasState,
                                           &RequestBuilders::encodePetrolState,
                                           &RequestBuilders::encodeTransitionalState};
    const int index = variant >= 1 && variant <= 4 ? variant - 1 : 3;
    // Descriptor 34 supplies the length and the reply length; only the encoder changes with the
    // variant.
    build(*find(34), 34, variants[index]);
}

// The code is sent as given under the descriptor of 65, and encodeParameterWrite looks that code
// up in encodeParameter.
void RequestBuilders::requestParameter(int code) {
    build(*find(65), code, &RequestBuilders::encodeParameterWrite);
}

// Codes 50, 51 and 52 have identical descriptors, so using the one of 50 changes nothing but the
// code byte.
void RequestBuilders::requestBlockWrite(int code) {
    build(*find(50), code, &RequestBuilders::encodeBlockWrite);
}

void RequestBuilders::requestAnnouncement() { request(49); }

// Example: with 100 encodable codes the list stops at 84 and the register is 3 × 84 + 3 = 255, the
// longest frame. With none, or with no encodeParameter, the list stays empty and the register is
// 3.
void RequestBuilders::fillParameterList(const std::vector<std::uint8_t>& codes) {
    seq_.ParameterList.clear();
    for (auto code : codes) {
        // A code without an encoder would go out as a made-up value: leave it out.
        if (encodeParameter && encodeParameter(code).has_value()) {
            seq_.ParameterList.push_back(code);
        }
        // The check follows the push, so the list never holds more than 84 codes.
        if (seq_.ParameterList.size() >= 84) {
            break;  // 3 bytes each must fit one frame
        }
    }
    seq_.FrameLengthRegister = static_cast<std::uint8_t>(3 * seq_.ParameterList.size() + 3);
}

// This is true once a fill found no encodable code. Steps that set the register to another length
// make it false.
bool RequestBuilders::emptyBlock() const {
    return seq_.FrameLengthRegister == 3 && seq_.ParameterList.empty();
}

// ---------------------------------------------------------------------------------------------
// Encoders

void RequestBuilders::encodeEcho(RequestFrame& frame) {
    // A read carries its own code twice.
    frame.put(0, static_cast<std::uint8_t>(frame.code()));
    // Example: code 35 sends the payload 35, 35.
    frame.put(1, static_cast<std::uint8_t>(frame.code()));
}

// Builds payload bytes 0 and 1 (b2, b3) of request 34 from the controller state, the supply points
// and the variant.
void RequestBuilders::encodeState(RequestFrame& frame, int variant) {
    const int state = p_.run.ControllerState;
    const bool direct = directInjectionOpen && directInjectionOpen();
    std::uint8_t b2 = 0;
    std::uint8_t b3 = 0;
    switch (variant) {
        case 1:
            // Controller state 1 gives 2; state 2 gives 12 with direct injection open, otherwise
            // 4; state 4 gives 1; any other state gives 2.
            b3 = state == 1 ? 2 : state == 2 ? (direct ? 12 : 4) : state == 4 ? 1 : 2;
            break;
        case 2: {
            b3 = direct ? 12 : 4;
            // With no button supplier no injector is down; with no count supplier the count is 4.
            const std::array<bool, 8> down =
                injectorButtons ? injectorButtons() : std::array<bool, 8>{};
            const int count = injectorCount ? injectorCount() : 4;
            static constexpr std::uint8_t bits[4] = {0x10, 0x20, 0x40, 0x80};
            // Injectors 1 to 4 add bits 0x10 to 0x80 to b3, on top of the 4 or 12.
            for (int i = 0; i < 4; ++i) {
                if (down[static_cast<std::size_t>(i)]) {
                    b3 |= bits[i];
                }
            }
            // From 5 injectors up, b2 starts at 4 and injectors 5 to 8 set the same four bits.
            // Below 8 injectors only 5 and 6 are read. Example: 6 injectors, buttons 1 and 5 down,
            // no direct injection: b3 = 0x14 and b2 = 0x14.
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
        // b3 is 1, plus 0x80 when the stroke ticked, plus 0x40 when extended autocalibration is on
        // and an autocalibration is running.
        case 3:
            b3 = 1;
            if (strokeTicked && strokeTicked()) {
                b3 |= 0x80;
            }
            if (extendedAutocalibration && extendedAutocalibration() &&
                p_.run.AutocalibrationActive) {
                b3 |= 0x40;
            }
            break;
        // Variant 4 and any other value send b3 = 2 with b2 = 0.
        default:
            b3 = 2;
            break;
    }
    frame.put(0, b2);
    frame.put(1, b3);
}

// Asks for 8 name bytes; the catalogue expects 8 + 3 = 11 reply bytes.
void RequestBuilders::encodeNameRead(RequestFrame& frame) {
    frame.put(0, 8);
    frame.put(1, 8);
}

// The 8 characters fill the whole payload of the length-11 frame. With no supplier, 8 zero bytes
// are sent.
void RequestBuilders::encodeName(RequestFrame& frame) {
    const auto name =
        configurationName ? configurationName() : std::array<std::uint8_t, 8>{};
    frame.put(name);
}

void RequestBuilders::encodeRpmTableSize(RequestFrame& frame) {
    const auto size =
        rpmTableSize ? rpmTableSize() : std::pair<std::uint8_t, std::uint8_t>{0, 0};
    frame.put(0, size.first);
    frame.put(1, size.second);
}

// The second byte announces the frame-length register, so a list step must have filled it first.
// Example: 10 codes give 33.
void RequestBuilders::encodeAnnouncement(RequestFrame& frame) {
    frame.put(0, 0);
    frame.put(1, seq_.FrameLengthRegister);
}

// Sends one triple per code: the code, then its value high byte first. Example: codes 12 and 15
// with values 0x0102 and 0x0304 give length 9 and the payload 12, 0x01, 0x02, 15, 0x03, 0x04. A
// code without a value sends 0.
void RequestBuilders::encodeBlockWrite(RequestFrame& frame) {
    const auto& list = seq_.ParameterList;
    const std::size_t k = std::min<std::size_t>(list.size(), 84);
    frame.setLength(static_cast<int>(3 * k + 3));
    std::size_t at = 0;
    for (std::size_t i = 0; i < k; ++i) {
        const std::uint8_t c = list[i];
        const std::uint16_t v =
            encodeParameter ? encodeParameter(c).value_or(0) : std::uint16_t{0};
        frame.put(at++, c);
        frame.put(at++, static_cast<std::uint8_t>(v >> 8));
        frame.put(at++, static_cast<std::uint8_t>(v & 0xFF));
    }
}

// The supplier is called once per build, so each build uses up the word's one-shot commands. High
// byte goes first.
void RequestBuilders::encodeControlWord(RequestFrame& frame) {
    const std::uint16_t w = controlWord ? controlWord() : 0;
    frame.put(0, static_cast<std::uint8_t>(w >> 8));
    frame.put(1, static_cast<std::uint8_t>(w));
}

// The chunk size comes from the register that RpmTableFrameLength sets. Example: 100 bytes
// remaining give register 67, a 64-byte chunk and length 67.
void RequestBuilders::encodeRpmTableChunk(RequestFrame& frame) {
    const int n = std::clamp(seq_.FrameLengthRegister - 3, 0, 64);
    frame.setLength(n + 3);
    if (rpmTableChunk) {
        frame.put(rpmTableChunk(n));
    }
}

// Both bytes carry the count, limited to 0 to 64. askedCountReply then expects count + 3 reply
// bytes.
void RequestBuilders::encodeRpmTableRead(RequestFrame& frame) {
    const int remaining = rpmTableRemaining ? rpmTableRemaining() : 0;
    const auto n = static_cast<std::uint8_t>(std::clamp(remaining, 0, 64));
    frame.put(0, n);
    frame.put(1, n);
}

// With no supplier the 64 bytes are all 0xFF. The area fills the whole payload of the length-67
// frame.
void RequestBuilders::encodePasswordArea(RequestFrame& frame) {
    std::array<std::uint8_t, 64> area{};
    if (passwordArea) {
        area = passwordArea();
    } else {
        area.fill(0xFF);
    }
    frame.put(area);
}

// Asks for the 64-byte area; the catalogue expects 67 reply bytes.
void RequestBuilders::encodePasswordRead(RequestFrame& frame) {
    frame.put(0, 64);
    frame.put(1, 64);
}

// The length comes from the register, which ServiceFrameLength sets to 10 or 11. The status entry
// is removed whichever step pushed it.
void RequestBuilders::encodeServiceInterval(RequestFrame& frame) {
    frame.setLength(seq_.FrameLengthRegister);
    if (serviceIntervalData) {
        frame.put(serviceIntervalData());
    }
    removeStatus("Error_Transmission");
}

// These three keep their catalogue lengths 11, 19 and 7, which give payloads of 8, 16 and 4 bytes;
// longer data is cut and shorter data leaves zeros.
void RequestBuilders::encodeDirectInjection(RequestFrame& frame) {
    if (directInjectionData) {
        frame.put(directInjectionData());
    }
}

void RequestBuilders::encodeObdSetup(RequestFrame& frame) {
    if (obdSetupData) {
        frame.put(obdSetupData());
    }
}

void RequestBuilders::encodeObdIdentifiers(RequestFrame& frame) {
    if (obdIdentifiers) {
        frame.put(obdIdentifiers());
    }
}

// Sends the value of the frame's own code, high byte first. With no encoder, or none for that
// code, both bytes are 0.
void RequestBuilders::encodeParameterWrite(RequestFrame& frame) {
    const auto value = encodeParameter ? encodeParameter(frame.code()) : std::nullopt;
    const std::uint16_t v = value.value_or(0);
    frame.put(0, static_cast<std::uint8_t>(v >> 8));
    frame.put(1, static_cast<std::uint8_t>(v & 0xFF));
}

// Each closure calls request when its step runs, so the supply points are read at that moment and
// not at registration.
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
    // Controller state 4 reads map 1 (39); any other state reads map 2 (40).
    seq_.setStep(Step::RequestMapPointsOfState, [this] {
        const int state = p_.run.ControllerState;
        request(state == 4 ? 39 : 40);
    });
    seq_.setStep(Step::PrepareNameToStore, [this] {
        if (prepareNameToStore) {
            prepareNameToStore();
        }
        // Register 11 matches the frame length of request 45.
        seq_.FrameLengthRegister = 11;
    });
    seq_.setStep(Step::ListConfigurationCodes, [this] {
        fillParameterList(configurationCodes ? configurationCodes()
                                                   : std::vector<std::uint8_t>{});
    });
    seq_.setStep(Step::ListCalibrationCodes, [this] {
        fillParameterList(calibrationCodes ? calibrationCodes()
                                                 : std::vector<std::uint8_t>{});
    });
    seq_.setStep(Step::ListAdjustmentCodes, [this] {
        fillParameterList(adjustmentCodes ? adjustmentCodes()
                                                : std::vector<std::uint8_t>{});
    });
    // The status is pushed only after the announcement has been built, with 64 passed as its pair
    // value.
    seq_.setStep(Step::RequestAnnounceBlock, [this] {
        // A block without any parameter is not written at all.
        if (emptyBlock()) {
            return;
        }
        requestAnnouncement();
        pushStatus("Error_Transmission", 64);
    });
    seq_.setStep(Step::RequestStoreName, req(45));
    // The three block writes, requests 50 to 52.
    for (const auto& [step, code] : {std::pair{Step::RequestBlockWrite1, 50},
                                     std::pair{Step::RequestBlockWrite2, 51},
                                     std::pair{Step::RequestBlockWrite3, 52}}) {
        // Each block write is skipped on its own when the list is empty, as its announcement was.
        seq_.setStep(step, [this, code] {
            if (!emptyBlock()) {
                request(code);
            }
        });
    }
    // Only the length of the frame already in the buffer changes; its bytes and expected reply
    // stay as built.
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
    // Example: 20 bytes remaining give register 23; 100 remaining give 67.
    seq_.setStep(Step::RpmTableFrameLength, [this] {
        const int remaining = rpmTableRemaining ? rpmTableRemaining() : 0;
        seq_.FrameLengthRegister = static_cast<std::uint8_t>(std::clamp(remaining, 0, 64) + 3);
    });
    seq_.setStep(Step::RequestRpmTableSize, req(46));
    seq_.setStep(Step::RequestRpmTableSizeRead, req(47));
    seq_.setStep(Step::RequestRpmTableWrite, req(54));
    seq_.setStep(Step::RequestRpmTableRead, req(55));
    seq_.setStep(Step::PasswordFrameLength, [this] { seq_.FrameLengthRegister = 67; });
    seq_.setStep(Step::RequestWritePassword, req(56));
    seq_.setStep(Step::RequestReadPassword, req(57));
    // The same firmware rule as serviceIntervalReply, so the sent length and the expected reply
    // agree.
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
    // One code gives 3 × 1 + 3 = 6, the register for a single triple.
    seq_.setStep(Step::SingleParameter95, [this] {
        seq_.ParameterList.assign(1, 95);
        seq_.FrameLengthRegister = 6;
    });
}

}  // namespace kx
