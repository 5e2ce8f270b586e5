/*
 * Converts injector correction factors in 1/128 to and from the window's percentages, derives a
 * factor from measured petrol times, walks the "1+2+…" cylinder list, and packs factors for the
 * link and the configuration file. measuredFactor reports through factorOfPercent, and
 * percentOfFactor undoes it; adjustmentWriteCodes lists the codes that encodeAdjustmentCode fills,
 * decodeAdjustmentReply takes factors back from a reply, and the three key helpers share the
 * ACB_Inject_Factor prefix.
 */
#include "adjustment/adjustment_factors.h"

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

constexpr int LowestPercent = 80;
constexpr int HighestPercent = 120;
const std::string FactorKey = "ACB_Inject_Factor";

}  // namespace

// Example: a gas average of 5100 against a petrol average of 5000 gives r 1.02, then 1 + 0.08 =
// 1.08, so 108 % and factor 138; r 0.9 gives 60 %, which is clamped to 80 and becomes factor 102.
int measuredFactor(int petrolSum, int petrolCount, int gasSum, int gasCount) {
    if (gasCount == 0 || petrolCount == 0 || petrolSum == 0) {
        return factorOfPercent(100);
    }
    const int pg = gasSum / gasCount;
    const int pp = petrolSum / petrolCount;
    // The average can be 0 when the sum is below the count.
    if (pp == 0) {
        return factorOfPercent(100);
    }
    const double r = static_cast<double>(pg) / pp;
    const int percent = static_cast<int>(std::trunc((1.0 - (1.0 - r) * 4.0 + 0.005) * 100.0));
    return factorOfPercent(std::clamp(percent, LowestPercent, HighestPercent));
}

int factorOfPercent(int percent) {
    // 100 gives 128, 80 gives 102 and 120 gives 154.
    return static_cast<int>(std::trunc(percent * 1.28 + 0.5));
}

int percentOfFactor(int factor) {
    // Undoes factorOfPercent: 138 gives 1.078125 + 0.005, times 100, truncated to 108.
    return static_cast<int>(std::trunc((factor / 128.0 + 0.005) * 100.0));
}

std::string cylinderList(int cylinders) {
    std::string list;
    for (int k = 1; k <= std::clamp(cylinders, 1, MaxCylinders); ++k) {
        if (k > 1) {
            list += '+';
        }
        list += std::to_string(k);
    }
    return list;
}

std::optional<int> nextCylinder(std::string_view list, std::size_t* pos) {
    if (*pos >= list.size()) {
        return std::nullopt;
    }
    // The first character is the first digit; later ones follow the "+" the position is on.
    const std::size_t from = *pos == 0 ? 0 : *pos + 1;
    // For "1+2", the first call reads 1 and leaves *pos on 1, the second reads from 2 and leaves
    // *pos at 3, and the third returns empty.
    std::size_t end = list.find('+', from);
    if (end == std::string_view::npos) {
        end = list.size();
    }
    *pos = end;
    // An empty entry, such as one between two '+', stays 0 and is rejected like a non-digit, with
    // *pos already moved past it.
    int cylinder = 0;
    for (std::size_t i = from; i < end; ++i) {
        if (list[i] < '0' || list[i] > '9') {
            return std::nullopt;
        }
        cylinder = cylinder * 10 + (list[i] - '0');
    }
    if (cylinder < 1 || cylinder > MaxCylinders) {
        return std::nullopt;
    }
    return cylinder;
}

std::vector<std::uint8_t> adjustmentWriteCodes(int cylinders) {
    // 4 cylinders give {115, 116, 95}, and 7 cylinders give all five codes.
    std::vector<std::uint8_t> codes{115};
    if (cylinders > 2) {
        codes.push_back(116);
    }
    if (cylinders > 4) {
        codes.push_back(117);
    }
    if (cylinders > 6) {
        codes.push_back(127);
    }
    codes.push_back(95);
    return codes;
}

std::optional<std::uint16_t> encodeAdjustmentCode(int code, const InjectorFactors& factors) {
    int first = 0;
    switch (code) {
        case 115:
            first = 0;
            break;
        case 116:
            first = 2;
            break;
        case 117:
            first = 4;
            break;
        case 127:
            first = 6;
            break;
        default:
            return std::nullopt;
    }
    const auto low8 = [&](int i) { return static_cast<std::uint16_t>(factors[i] & 0xFF); };
    // Factors 138 and 102 under code 115 give 138 × 256 + 102 = 35430; a factor above 255 loses
    // its high bits.
    return static_cast<std::uint16_t>(low8(first) << 8 | low8(first + 1));
}

int decodeAdjustmentReply(ByteReader reader, int cylinders, int blockLength,
                          InjectorFactors& factors) {
    // Type and code before the data, the checksum after them.
    const int data = reader.size() >= 3 ? static_cast<int>(reader.size()) - 3 : 0;
    // With 6 cylinders, block length 8 and a 7-byte reply, min(6, 8, 4) gives 4 factors, taken
    // from bytes 2..5; a negative length gives none.
    const int count = std::clamp(std::min({cylinders, blockLength, data}), 0, MaxCylinders);
    for (int k = 0; k < count; ++k) {
        factors[static_cast<std::size_t>(k)] =
            reader.u8(static_cast<std::size_t>(2 + k)).value_or(0);
    }
    return count;
}

void writeAdjustmentKeys(KeyValueTable& table, const InjectorFactors& factors, int cylinders,
                         const std::function<std::string(const std::string&)>& commentText) {
    for (int k = 1; k <= std::clamp(cylinders, 1, MaxCylinders); ++k) {
        const std::string key = FactorKey + std::to_string(k);
        table.SetKey(key, std::to_string(factors[static_cast<std::size_t>(k - 1)]),
                     commentText(key + "_Rem"));
    }
}

std::vector<std::string> readAdjustmentKeys(const KeyValueTable& table, InjectorFactors& factors) {
    std::vector<std::string> unusable;
    // All eight keys are tried whatever the cylinder count; a missing key is neither used nor
    // reported.
    for (int k = 1; k <= MaxCylinders; ++k) {
        const std::string key = FactorKey + std::to_string(k);
        std::string text;
        if (!table.ReadString(key, text)) {
            continue;
        }
        const auto value = parseInteger(text);
        if (value && *value >= 1 && *value <= 255) {
            factors[static_cast<std::size_t>(k - 1)] = *value;
        } else {
            unusable.push_back(key);
        }
    }
    return unusable;
}

bool isAdjustmentFileKey(std::string_view key) {
    // Exactly one character must follow the prefix, so names ending in _Rem or 10 fail.
    if (key.size() != FactorKey.size() + 1 ||
        !keysEqual(key.substr(0, FactorKey.size()), FactorKey)) {
        return false;
    }
    const char digit = key.back();
    return digit >= '1' && digit <= '8';
}

}  // namespace kx
