/*
 * Computes when each reply chunk reaches the tool over a 9600-baud line, remembering when the last
 * answer ends so that a new answer queues behind it.
 */
#include "sim/wire_line.h"

#include <algorithm>

namespace kx::sim {

std::int64_t WireLine::durationUs(std::size_t bytes) const {
    // At 10 bits a byte, 10 bytes take 100,000,000 / 9600 = 10,416 us.
    return timed_ ? static_cast<std::int64_t>(bytes) * 10'000'000 / 9600 : 0;
}

std::vector<std::int64_t> WireLine::deliveries(std::int64_t readUs, std::size_t requestBytes,
                                               const std::vector<ReplyChunk>& answer) {
    std::vector<std::int64_t> due;
    std::int64_t at = readUs + durationUs(requestBytes);
    if (!answer.empty()) {
        at = std::max(at, busyUntilUs_);
    }
    for (const ReplyChunk& chunk : answer) {
        at += chunk.delayMs * std::int64_t{1000} + durationUs(chunk.bytes.size());
        due.push_back(at);
    }
    if (!answer.empty()) {
        busyUntilUs_ = at;
    }
    return due;
}

}  // namespace kx::sim
