/*
 * Converts temperatures in tenths of a degree to 10-bit divider readings and back with the
 * thermistor's beta equation. Both directions clamp to -40.0..150.0 degC, and a round trip agrees
 * only to within the rounding of each step.
 */
#include "sim/ntc_model.h"

#include <algorithm>
#include <cmath>

namespace kx::sim {

namespace {

constexpr double kR25 = 4700.0;
constexpr double kBeta = 3950.0;
constexpr double kRFixed = 1000.0;
constexpr double kT25 = 298.15;
constexpr double kKelvin = 273.15;
constexpr double kFullScale = 1023.0;

}  // namespace

int ntcRawFromTenths(int tenths) {
    const double celsius = std::clamp(tenths, kNtcMinTenths, kNtcMaxTenths) / 10.0;
    // At 25 degC r is 4700 Ohm, and the reading is 1023 x 1000 / 5700 = 179.
    const double r = kR25 * std::exp(kBeta * (1.0 / (celsius + kKelvin) - 1.0 / kT25));
    return static_cast<int>(std::lround(kFullScale * kRFixed / (r + kRFixed)));
}

int ntcTenthsFromRaw(int raw10) {
    const int raw = raw10 & 0x3FF;
    // A reading of 0 would divide by zero below, so it maps to the cold end of the range.
    if (raw == 0) {
        return kNtcMinTenths;
    }
    if (raw >= 1023) {
        return kNtcMaxTenths;
    }
    const double r = kRFixed * (kFullScale - raw) / raw;
    const double kelvin = 1.0 / (1.0 / kT25 + std::log(r / kR25) / kBeta);
    const long tenths = std::lround((kelvin - kKelvin) * 10.0);
    return static_cast<int>(std::clamp<long>(tenths, kNtcMinTenths, kNtcMaxTenths));
}

}  // namespace kx::sim
