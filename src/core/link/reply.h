#pragma once

#include <cstdint>
#include <span>

#include "link/byte_reader.h"

namespace kx {

// A complete reply that passed the exchange's checks, as its decoder receives it. The bytes are
// the whole frame as read (type, code, data, checksum) and stay valid until the next reply
// arrives; the arrival time is the timer host's clock when the last byte came in.
struct Reply {
    std::uint8_t code = 0;
    std::span<const std::uint8_t> bytes;
    std::int64_t arrivalMs = 0;

    ByteReader reader() const { return ByteReader(bytes); }
};

}  // namespace kx
