// Helpers for driving the simulated controller with hand-built frames.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/controller_sim.h"

namespace kx::sim::test {

using Bytes = std::vector<std::uint8_t>;

// Sum of all bytes modulo 256; for 1A 23 23 23 it is 0x1A + 3 × 0x23 = 0x83, the last byte of the
// live-data request.
inline std::uint8_t sum8(const Bytes& b) {
    unsigned s = 0;
    for (auto v : b) {
        s += v;
    }
    return static_cast<std::uint8_t>(s & 0xFF);
}

// Appends the checksum.
inline Bytes frame(Bytes body) {
    body.push_back(sum8(body));
    return body;
}

// Parses whitespace-separated hex tokens. Reading stops at the first token that is not hex, and a
// value above 0xFF keeps only its low byte.
inline Bytes hex(std::string_view text) {
    Bytes out;
    std::istringstream in{std::string(text)};
    unsigned v = 0;
    while (in >> std::hex >> v) {
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// Concatenates the chunks and drops their delays, so split or delayed replies compare as one byte
// string.
inline Bytes joined(const std::vector<ReplyChunk>& chunks) {
    Bytes out;
    for (const auto& c : chunks) {
        out.insert(out.end(), c.bytes.begin(), c.bytes.end());
    }
    return out;
}

// A reply needs two header bytes and a checksum at the least, and its last byte must equal sum8 of
// all the others; an empty or one-byte reply is never valid.
inline bool checksumValid(const Bytes& reply) {
    return reply.size() >= 3 && sum8(Bytes(reply.begin(), reply.end() - 1)) == reply.back();
}

// A controller on a line: each request arrives 100 ms after the previous one.
struct Line {
    explicit Line(SimConfig config = {}) : sim(std::move(config)) {}

    Bytes ask(const Bytes& request) { return joined(chunks(request)); }
    // The clock is advanced before the request is sent, so a line's first request arrives at
    // stepMs (100 ms by default), not at 0.
    std::vector<ReplyChunk> chunks(const Bytes& request) {
        nowMs += stepMs;
        return sim.receive(request, nowMs);
    }

    ControllerSim sim;
    std::int64_t nowMs = 0;
    std::int64_t stepMs = 100;
};

inline SimConfig configFor(int family, const char* version) {
    SimConfig c;
    c.family = family;
    c.versionText = version;
    return c;
}

// Plain read request [T, c, c, c, cs].
inline Bytes plainRead(int type, int code) {
    const auto t = static_cast<std::uint8_t>(type);
    const auto c = static_cast<std::uint8_t>(code);
    return frame({t, c, c, c});
}

// The bare acknowledgement [T, code, cs]; e.g. ack(26, 53) is 1A 35 4F.
inline Bytes ack(int type, int code) {
    return frame({static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(code)});
}

// Live-data reply with the byte pairs put back in high-byte-first order.
struct LiveReply {
    // Swaps each pair from index 2 as long as a byte remains after it, so the type and code bytes
    // and the final checksum stay in place. In a 95-byte reply the last pair swapped is 92/93 and
    // byte 94 is untouched. Below 400 nothing is swapped.
    LiveReply(Bytes r, int firmware) : bytes(std::move(r)) {
        if (firmware >= 400) {
            for (std::size_t i = 2; i + 2 < bytes.size(); i += 2) {
                std::swap(bytes[i], bytes[i + 1]);
            }
        }
    }
    // at() throws if the reply is shorter than the offset read.
    unsigned byte(int pos) const { return bytes.at(static_cast<std::size_t>(pos)); }
    unsigned word(int pos) const { return byte(pos) << 8 | byte(pos + 1); }
    // Speed is 30000000 divided by the raw word: 37500 gives 800 rpm. 0 and 0xFFFF mean stopped.
    // Any word below 3750 reports 8000, the value 3750 itself gives.
    int rpm() const {
        const unsigned raw = word(2);
        return raw == 0 || raw == 0xFFFF ? 0 : raw < 3750 ? 8000 : static_cast<int>(30000000 / raw);
    }
    int fuelState() const { return static_cast<int>((byte(4) >> 4) & 7); }
    bool engineRunning() const { return byte(6) & 0x80; }
    bool pressureNormal() const { return byte(6) & 0x40; }
    unsigned petrol(int injector) const { return word(20 + 2 * injector); }
    unsigned gas(int injector) const { return word(28 + 2 * injector); }

    Bytes bytes;
};

}  // namespace kx::sim::test
