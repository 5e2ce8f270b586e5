#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/reply.h"

namespace kx::test {

// A reply frame around data bytes: type 26, the code, the data, a checksum.
inline std::vector<std::uint8_t> obdFrame(std::uint8_t code, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> f{26, code};
    for (auto b : data) {
        f.push_back(b);
    }
    unsigned sum = 0;
    for (auto b : f) {
        sum += b;
    }
    f.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    return f;
}

// The reply to 64 carrying a module's text, padded with zeros to `length` data bytes.
inline std::vector<std::uint8_t> obdTextFrame(const std::string& text, std::size_t length = 64) {
    std::vector<std::uint8_t> data;
    for (char c : text) {
        data.push_back(static_cast<std::uint8_t>(c));
    }
    data.resize(std::max(length, data.size()), 0);
    return obdFrame(64, data);
}

inline Reply replyOf(std::uint8_t code, const std::vector<std::uint8_t>& frame) {
    return Reply{code, frame, 0};
}

}  // namespace kx::test
