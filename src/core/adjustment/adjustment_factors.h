#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/byte_reader.h"
#include "shell/key_value_table.h"

namespace kx {

// Correction factors of the gas injectors, one per cylinder (index 0 = cylinder 1), in 1/128:
// 128 is 1.00, no correction.
inline constexpr int MaxCylinders = 8;
inline constexpr int NeutralFactor = 128;
using InjectorFactors = std::array<int, MaxCylinders>;
inline constexpr InjectorFactors NeutralFactors{128, 128, 128, 128, 128, 128, 128, 128};

// The factor a measurement gives, from the petrol times (µs) summed over the phase with all
// cylinders on petrol and over the phase with one cylinder on gas: a petrol time longer on gas
// (the gas injector delivers too little) raises it. Four times the relative difference of the
// two averages, limited to 80..120 %; 100 % (128) when a sum or count is empty.
int measuredFactor(int petrolSum, int petrolCount, int gasSum, int gasCount);
// The factor of a percentage (80..120 on the window's up-down): trunc(percent x 1.28 + 0.5).
int factorOfPercent(int percent);
// Where the up-down stands for a factor: trunc((factor / 128 + 0.005) x 100).
int percentOfFactor(int factor);

// The cylinders the test measures, in order: "1+2+...+N" for N (1..8) cylinders.
std::string cylinderList(int cylinders);
// Reads the next cylinder of `list` from `*pos` (0 = before the first character) and moves
// `*pos` onto the "+" after it (or the end). Empty when the list is exhausted.
std::optional<int> nextCylinder(std::string_view list, std::size_t* pos);

// Parameter codes of the factor write for a cylinder count: 115 always, 116 beyond 2, 117
// beyond 4, 127 beyond 6, then the car identifier 95.
std::vector<std::uint8_t> adjustmentWriteCodes(int cylinders);
// The word a factor code carries: the factors of its two cylinders as high and low byte, each
// its low 8 bits. Empty for any other code.
std::optional<std::uint16_t> encodeAdjustmentCode(int code, const InjectorFactors& factors);

// Takes the factors of a request-43 reply (frame positions: data from byte 2) into `factors`:
// as many as the cylinders and as the block carries (as its length says and as the reply holds),
// whichever is fewest; the others keep their values. Returns how many were taken.
int decodeAdjustmentReply(ByteReader reader, int cylinders, int blockLength,
                          InjectorFactors& factors);

// Configuration-file keys "ACB_Inject_Factor1".. for the configured cylinders, each with the
// text of "ACB_Inject_Factor<n>_Rem" as its comment.
void writeAdjustmentKeys(KeyValueTable& table, const InjectorFactors& factors, int cylinders,
                         const std::function<std::string(const std::string&)>& commentText);
// Reads the keys present: only values 1..255 change their factor. Returns the keys present
// whose values could not be used.
std::vector<std::string> readAdjustmentKeys(const KeyValueTable& table, InjectorFactors& factors);
bool isAdjustmentFileKey(std::string_view key);

}  // namespace kx
