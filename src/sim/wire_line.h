#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/controller_sim.h"

namespace kx::sim {

// The serial line between the tool and the controller at 9600 baud, 10 bits a byte, in
// microseconds: a byte lasts 1041.7 of them, and a reply rounded to whole milliseconds would be
// up to a millisecond late every time.
class WireLine {
public:
    // Without timing every reply is due the moment its request was read.
    explicit WireLine(bool timed) : timed_(timed) {}

    // How long the bytes take on the line.
    std::int64_t durationUs(std::size_t bytes) const;

    // A request of `requestBytes` read at `readUs` (its bytes are on the line from then on) and
    // the controller's answer: when each chunk has fully arrived at the tool, in order. An answer
    // waits behind the ones still on the line.
    std::vector<std::int64_t> deliveries(std::int64_t readUs, std::size_t requestBytes,
                                         const std::vector<ReplyChunk>& answer);

private:
    bool timed_;
    std::int64_t busyUntilUs_ = 0;
};

}  // namespace kx::sim
