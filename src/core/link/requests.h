#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/messages.h"
#include "shell/run_flags.h"
#include "shell/texts.h"

namespace kx {

class FrameExchange;
class Sequencer;
class RequestBuilders;

// Data lengths of the block replies, learned from the identification.
struct BlockLengths {
    int LiveDataLength = 36;
    int ConfigBlockLength = 62;
    int CalibrationBlockLength = 36;
    int AdjustBlockLength = 0;
    int MapBlockLength = 32;
    int ObdDataLength = 0;
    int ObdStatusLength = 0;
};

// A request while its encoder fills it: the payload (frame bytes 2 onwards, before the checksum)
// of a frame of `length()` bytes. Bytes an encoder does not set stay 0; bytes past the payload
// are dropped.
class RequestFrame {
public:
    RequestFrame(int code, int length) : code_(code) { setLength(length); }

    int code() const { return code_; }
    // The whole frame: type, code, payload, checksum; 3 to 255.
    int length() const { return length_; }
    void setLength(int length);
    std::size_t payloadSize() const { return static_cast<std::size_t>(length_ - 3); }
    void put(std::size_t index, std::uint8_t value);
    // From the start of the payload, as much as fits.
    void put(std::span<const std::uint8_t> bytes);
    std::uint8_t at(std::size_t index) const { return index < payloadSize() ? payload_[index] : 0; }
    std::span<const std::uint8_t> payload() const { return {payload_.data(), payloadSize()}; }

private:
    int code_;
    int length_ = 5;
    std::array<std::uint8_t, 252> payload_{};
};

// One request of the catalogue: its code (a range for the parameter writes), what it is, the
// frame length it starts from, the encoder that fills its payload (and may set another length),
// the length of its reply, and the decoder of that reply ("" where the reply is only an
// acknowledgement or its decoder is yet to come).
struct RequestDescriptor {
    int code;
    int lastCode;
    std::string_view name;
    int length;
    void (RequestBuilders::*encode)(RequestFrame& frame);
    // From the lengths learned at identification, or from the frame just encoded.
    int (*replyLength)(const RequestBuilders& builders, const RequestFrame& frame);
    std::string_view decoder;
};

// The builders of every request of the catalogue. Each fills the frame, sets `TxLength` itself
// and the reply length it expects, and finishes the frame. What a builder needs from the
// features that own the data comes through their supply points; a missing owner gives an empty
// payload.
class RequestBuilders {
public:
    struct Parts {
        FrameExchange& exchange;
        Sequencer& sequencer;
        // The controller's state and a running autocalibration.
        const RunFlags& run;
        // A block write shows "Error_Transmission" until its transfer ends.
        KxMSG_Class& statusLine;
        TextService& texts;
    };

    explicit RequestBuilders(Parts parts);

    BlockLengths lengths;
    // Data length of the identification reply, from byte 2 of the handshake reply.
    int IdentLength = 0;
    int firmwareVersion = 0;

    // Supply points, set by each owner when it is built: the configuration record, the
    // password area and the control word live above the link, and the RPM table, the
    // calibration, the injector buttons, direct injection and the OBD module are not here yet.
    // An empty one answers as if its owner had nothing.
    std::function<std::array<bool, 8>()> injectorButtons;
    std::function<int()> injectorCount;
    std::function<bool()> directInjectionOpen;
    std::function<bool()> strokeTicked;
    std::function<bool()> extendedAutocalibration;
    // The 8 name characters to store (request 45), prepared by step 43.
    std::function<std::array<std::uint8_t, 8>()> configurationName;
    std::function<void()> prepareNameToStore;
    // The encoder of one parameter code; nothing when the code has none.
    std::function<std::optional<std::uint16_t>(int code)> encodeParameter;
    // Codes of the configuration, calibration and adjustment blocks of this firmware.
    std::function<std::vector<std::uint8_t>()> configurationCodes;
    std::function<std::vector<std::uint8_t>()> calibrationCodes;
    std::function<std::vector<std::uint8_t>()> adjustmentCodes;
    // RPM table: size to write, bytes still to move, the next chunk to write.
    std::function<std::pair<std::uint8_t, std::uint8_t>()> rpmTableSize;
    std::function<int()> rpmTableRemaining;
    std::function<std::vector<std::uint8_t>(int count)> rpmTableChunk;
    // The control word to write; its one-shot commands are used up by the call.
    std::function<std::uint16_t()> controlWord;
    std::function<std::array<std::uint8_t, 64>()> passwordArea;
    std::function<std::vector<std::uint8_t>()> serviceIntervalData;
    std::function<std::vector<std::uint8_t>()> directInjectionData;
    std::function<std::vector<std::uint8_t>()> obdSetupData;
    std::function<std::vector<std::uint8_t>()> obdIdentifiers;

    // The catalogue: codes 34 to 64 and the parameter writes 65 to 176.
    static std::span<const RequestDescriptor> catalogue();
    // The descriptor of a code; nullptr outside the catalogue.
    static const RequestDescriptor* find(int code);

    // Builds the request of a catalogue code (34 as the mode switch); nothing for another code.
    void request(int code);
    // The four variants of request 34: 1 next state, 2 gas on the selected injectors, 3 petrol,
    // 4 transitional.
    void requestState(int variant);
    void requestParameter(int code);
    void requestBlockWrite(int code);
    void requestAnnouncement();

    // Reply length of a block read, for a block length the controller announced.
    static int blockReply(int dataLength) { return dataLength + 3; }

    // Fills the parameter list from a block's codes, keeping only codes that can be encoded,
    // and sets the frame-length register.
    void fillParameterList(const std::vector<std::uint8_t>& codes);

    // The parameter list of a block write is empty: nothing to announce or send.
    bool emptyBlock() const;

    // Wires the request steps of the step table into the sequencer.
    void registerSteps();

private:
    using Encoder = void (RequestBuilders::*)(RequestFrame& frame);
    // Encodes the frame once, writes it to the exchange and finishes it.
    void build(const RequestDescriptor& descriptor, int code, Encoder encode);
    std::uint8_t type() const;

    // Encoders, one per kind of payload.
    void encodeEcho(RequestFrame& frame);
    void encodeNextState(RequestFrame& frame) { encodeState(frame, 1); }
    void encodeGasState(RequestFrame& frame) { encodeState(frame, 2); }
    void encodePetrolState(RequestFrame& frame) { encodeState(frame, 3); }
    void encodeTransitionalState(RequestFrame& frame) { encodeState(frame, 4); }
    void encodeState(RequestFrame& frame, int variant);
    void encodeNameRead(RequestFrame& frame);
    void encodeName(RequestFrame& frame);
    void encodeRpmTableSize(RequestFrame& frame);
    void encodeAnnouncement(RequestFrame& frame);
    void encodeBlockWrite(RequestFrame& frame);
    void encodeControlWord(RequestFrame& frame);
    void encodeRpmTableChunk(RequestFrame& frame);
    void encodeRpmTableRead(RequestFrame& frame);
    void encodePasswordArea(RequestFrame& frame);
    void encodePasswordRead(RequestFrame& frame);
    void encodeServiceInterval(RequestFrame& frame);
    void encodeDirectInjection(RequestFrame& frame);
    void encodeObdSetup(RequestFrame& frame);
    void encodeObdIdentifiers(RequestFrame& frame);
    void encodeParameterWrite(RequestFrame& frame);

    void pushStatus(const std::string& key, int pair);
    void removeStatus(const std::string& key);

    Parts p_;
    FrameExchange& ex_;
    Sequencer& seq_;
};

}  // namespace kx
