#pragma once

#include <string>

namespace kx {

// A whole number that is the entire text and lies within [low, high]. Standard C++ only:
// kalmir-sim, which links no Qt, reads its counts with it too.
inline bool parseInt(const std::string& text, long long low, long long high, long long& out) {
    try {
        std::size_t used = 0;
        const long long v = std::stoll(text, &used);
        if (used != text.size() || v < low || v > high) {
            return false;
        }
        out = v;
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kx
