#pragma once

#include <cstdint>
#include <vector>

namespace kx {

// Codes of the configuration block of a firmware, in block order; empty below 155 and above 899.
std::vector<std::uint8_t> fullParameterList(int firmware);
// Parameters made of two independent bytes are never byte-swapped in the block.
bool isBytePairParameter(int code, int firmware);
bool directFactorEncoding(int firmware);

}  // namespace kx
