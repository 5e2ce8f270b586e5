#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kx {

class FrameExchange;
class Sequencer;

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

// The builders of every request of the catalogue. Each fills the frame, sets `TxLength` itself
// and the reply length it expects, and finishes the frame. What a builder needs from the
// features that own the data comes through hooks; a missing owner gives an empty payload.
class RequestBuilders {
public:
    RequestBuilders(FrameExchange& exchange, Sequencer& sequencer);

    BlockLengths lengths;
    // Data length of the identification reply, from byte 2 of the handshake reply.
    int IdentLength = 0;
    int firmwareVersion = 0;

    struct Hooks {
        std::function<int()> controllerState;  // 1 petrol, 2 transitional, 4 gas
        std::function<std::array<bool, 8>()> injectorButtons;
        std::function<int()> injectorCount;
        std::function<bool()> directInjectionOpen;
        std::function<bool()> strokeTicked;
        std::function<bool()> extendedAutocalibration;
        std::function<bool()> autocalibrationRunning;
        // The 8 name characters to store (request 45).
        std::function<std::array<std::uint8_t, 8>()> configurationName;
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
        std::function<std::uint16_t()> controlWord;
        std::function<std::array<std::uint8_t, 64>()> passwordArea;
        std::function<std::vector<std::uint8_t>()> serviceIntervalData;
        std::function<std::vector<std::uint8_t>()> directInjectionData;
        std::function<std::vector<std::uint8_t>()> obdSetupData;
        std::function<std::vector<std::uint8_t>()> obdIdentifiers;
        // Prepares the configuration name for storing (step 43).
        std::function<void()> prepareNameToStore;
        std::function<void(const std::string& key, int pair)> pushStatus;
        std::function<void(const std::string& key)> removeStatus;
    } hooks;

    // Builds the request of a catalogue code (34 to 64 and 65 to 176, 34 as the mode switch).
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
    void begin(int code, int txLength);
    void finish(int replyLength);
    std::uint8_t type() const;

    FrameExchange& ex_;
    Sequencer& seq_;
};

}  // namespace kx
