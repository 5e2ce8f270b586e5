#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kx {

// The temperature table as the conversions search it: 0.1 °C by raw 10-bit value; an index
// beyond the entries reads 0.
struct TemperatureEntries {
    std::vector<std::int16_t> entries;
    bool empty() const { return entries.empty(); }
    int at(int index) const {
        return index >= 0 && index < static_cast<int>(entries.size())
                   ? entries[static_cast<std::size_t>(index)]
                   : 0;
    }
};

// The conversions between stored units and the controller's raw values. Encoders clamp what
// they are given to what the raw form can carry; decoders never walk a value the encoder made.
namespace conv {

// Temperature in whole °C; nothing when there is no table to search.
std::optional<std::uint16_t> temperatureCode(const TemperatureEntries& table, int celsius);
int temperatureValue(const TemperatureEntries& table, std::uint16_t raw);

std::uint16_t rpmCode(int rpm);
int rpmValue(std::uint16_t raw);

// K of the pressure scale of a firmware.
double pressureFactor(int firmware);
// Hundredths of a bar of a raw sensor value.
int pressureValue(std::uint16_t raw, int pressure1Bar, double k);
// Raw sensor value of `value` in units of `unit` hundredths (10: tenths, 1: hundredths): the
// first raw value whose reading matches, else the one whose reading is nearest.
std::uint16_t pressureCode(int value, int unit, int pressure1Bar, double k);

// Influence factor in hundredths against a support value: A (high byte), B (low byte).
std::uint16_t factorCode(int factor, int support, int scale);
int factorValue(std::uint8_t a);

enum class DirectScale { DiffPressure, GasTemperature };  // k = 1.28 and 1.31072
std::uint8_t directCode(int factor, DirectScale scale);
int directValue(std::uint8_t a, DirectScale scale);

// A percentage in one byte (× 1.28).
std::uint8_t percentCode(int percent);
int percentValue(std::uint8_t b);

std::uint8_t turboCode(int factor);
int turboValue(std::uint8_t a);

std::uint16_t rpmSensitivityCode(int value);
int rpmSensitivityValue(std::uint16_t raw);

// `Supp_Lambda` (0.02 V units of the lambda input) on the 10-bit scale of 500/1023.
std::uint16_t lambdaSupportCode(int value);
int lambdaSupportValue(std::uint16_t raw);

}  // namespace conv
}  // namespace kx
