/*
 * Builds the connection handshake request and decodes its reply. Each build switches the frame
 * type between the two families. The type-26 request carries two random challenge bytes that are
 * redrawn until their check value reaches a minimum, and the reply's length is announced to the
 * exchange.
 */
#include "link/handshake.h"

#include "link/frame.h"
#include "link/frame_exchange.h"

namespace kx {

// Takes the XOR with 0xA5, then rotates left by 3 within a byte. For c1 0x3C and c2 0xA7, the XOR
// gives 0x3E, which rotates to 0xF1.
std::uint8_t handshakeCheckValue(std::uint8_t c1, std::uint8_t c2) {
    const unsigned v = static_cast<unsigned>(c1 ^ c2 ^ 0xA5u) & 0xFFu;
    return static_cast<std::uint8_t>(((v << 3) | (v >> 5)) & 0xFFu);
}

HandshakeReply decodeHandshakeReply(ByteReader reply) {
    // The last byte is the checksum, so only the bytes before it are decoded. Missing positions
    // read as 0.
    ByteReader data = reply.head(reply.size() > 0 ? reply.size() - 1 : 0);
    HandshakeReply r;
    r.type = data.u8(0).value_or(0);
    if (r.type == FrameTypeKx) {
        r.check = data.u8(3).value_or(0);
    }
    r.identLength = data.u8(2).value_or(0);
    r.malformed = data.malformed();
    return r;
}

std::uint8_t HandshakeBuilder::nextRandom() {
    // xorshift32: small, deterministic for a seed, good enough for a challenge.
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Returns the top 8 bits of the new state.
    return static_cast<std::uint8_t>(state_ >> 24);
}

std::uint8_t HandshakeBuilder::build(FrameExchange& exchange) {
    // Alternates with each call. Any previous type other than 23, including the first call's
    // initial state, gives type 23.
    const std::uint8_t type = lastType_ == FrameTypeKz ? FrameTypeKx : FrameTypeKz;
    lastType_ = type;
    exchange.TxBuffer[0] = type;
    exchange.TxBuffer[1] = 33;
    exchange.TxLength = 5;
    if (type == FrameTypeKz) {
        exchange.TxBuffer[2] = 33;
        exchange.TxBuffer[3] = 33;
        exchange.RxExpectedLength = 4;
    } else {
        // Draw again while the check value is too small; a bounded number of draws, then a
        // fixed challenge known to pass.
        int draws = 0;
        // At most 16 draws are made before the fixed pair is used. Byte 4 becomes the checksum in
        // `FinishFrame`.
        do {
            c1_ = nextRandom();
            c2_ = nextRandom();
        } while (handshakeCheckValue(c1_, c2_) < MinimumCheckValue && ++draws < 16);
        if (handshakeCheckValue(c1_, c2_) < MinimumCheckValue) {
            c1_ = 0x3C;
            c2_ = 0xA7;
        }
        exchange.TxBuffer[2] = c1_;
        exchange.TxBuffer[3] = c2_;
        exchange.RxExpectedLength = 5;
    }
    exchange.FinishFrame();
    return type;
}

}  // namespace kx
