#pragma once

#include <string>

#include "recording/osc_sample.h"

namespace kx::test {

// Two samples written out by hand, byte by byte: little-endian, fields in file order (rpm, gas,
// petrol, vaporizer temperature, gas temperature, differential pressure, lambda, manifold
// pressure), negative values in two's complement.
inline const OscSample FixtureFirst{850, 320, 280, -125, 254, 105, 45, 35};
inline const OscSample FixtureSecond{3000, 1234, 999, 900, -5, -3, 90, 100};
inline const std::string FixtureBytes = std::string(
    "\x52\x03" "\x40\x01" "\x18\x01" "\x83\xFF" "\xFE\x00" "\x69\x00" "\x2D\x00" "\x23\x00"
    "\xB8\x0B" "\xD2\x04" "\xE7\x03" "\x84\x03" "\xFB\xFF" "\xFD\xFF" "\x5A\x00" "\x64\x00",
    32);

// A sample that differs from every other of a recording: its index spread over the fields.
inline OscSample numberedSample(int i) {
    OscSample s{};
    for (std::size_t f = 0; f < s.size(); ++f) {
        s[f] = oscLow16(i * 8 + static_cast<int>(f) - 3000);
    }
    return s;
}

}  // namespace kx::test
