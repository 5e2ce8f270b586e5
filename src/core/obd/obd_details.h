#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "obd/obd_replies.h"

namespace kx {

// The texts of the OBD details window, a look at the module's exchange for the workshop.

// "Status " and the status word as four hexadecimal digits.
std::string obdDetailsStatus(const ObdStatusBlock& block);
// What the controller was told to poll and what the last status block holds, line by line:
// the scan mask, the request characters of rows 3 to 8, the trim bytes and the four bytes and
// characters of rows 3 to 8.
std::string obdDetailsBlock(const ObdStatusBlock& block, std::uint8_t scanMask,
                            const std::array<int, ObdMaxRows>& rowPids);
// "Event countner = " with the number of queued rows and the rows in hexadecimal.
std::string obdDetailsQueue(const std::vector<int>& queued);

}  // namespace kx
