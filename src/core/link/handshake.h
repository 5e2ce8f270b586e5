#pragma once

#include <cstdint>

#include "link/byte_reader.h"

namespace kx {

class FrameExchange;

// The check value the controller of the own family returns for a challenge.
std::uint8_t handshakeCheckValue(std::uint8_t c1, std::uint8_t c2);

// What the reply to a handshake tells: its family, the check value (own family only) and the
// data length of the identification that follows.
struct HandshakeReply {
    std::uint8_t type = 0;
    std::uint8_t check = 0;
    int identLength = 0;
    // Too short for the fields of its family; the missing ones read 0.
    bool malformed = false;
};

// Decodes the reply to request 33 (the whole frame as received; the checksum is not data).
HandshakeReply decodeHandshakeReply(ByteReader reply);

// Builds the handshake request, switching the family on every call: 26 after 23 and 23 after
// 26, so that consecutive attempts alternate until one family answers.
class HandshakeBuilder {
public:
    static constexpr std::uint8_t MinimumCheckValue = 16;

    // `seed` varies the challenges between runs (the time of day in the program).
    explicit HandshakeBuilder(std::uint32_t seed = 1) : state_(seed == 0 ? 1 : seed) {}

    // Fills the exchange's frame and finishes it. Returns the frame type built.
    std::uint8_t build(FrameExchange& exchange);

    std::uint8_t lastType() const { return lastType_; }
    std::uint8_t challenge1() const { return c1_; }
    std::uint8_t challenge2() const { return c2_; }
    // Whether a reply's check byte answers the last challenge.
    bool checkMatches(std::uint8_t check) const { return check == handshakeCheckValue(c1_, c2_); }

private:
    std::uint8_t nextRandom();

    std::uint32_t state_;
    std::uint8_t lastType_ = 0;
    std::uint8_t c1_ = 0;
    std::uint8_t c2_ = 0;
};

}  // namespace kx
