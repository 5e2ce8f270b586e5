// Writes the shipped temperature table: 1024 signed 16-bit little-endian values in 0.1 degC,
// one per reading of the controller's 10-bit converter.
//
// Sensor model: an NTC thermistor of 4.7 kOhm at 25 degC with beta 3950 K on the supply side of
// a divider, 1 kOhm to ground, converter full scale 1023:
//     reading = 1023 * 1000 / (R + 1000),  R = 4700 * exp(3950 * (1 / T - 1 / 298.15))
// so a warmer sensor reads higher. Each entry is the inverse, rounded to 0.1 degC and held to
// the sensor's range of -40.0 to 150.0 degC (reading 0, an open sensor, reads -40.0).
//
// Usage: make_temperature_table <output file>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr double R25 = 4700.0;
constexpr double Beta = 3950.0;
constexpr double RFixed = 1000.0;
constexpr double T25 = 298.15;
constexpr double Kelvin = 273.15;
constexpr double FullScale = 1023.0;
constexpr long MinTenths = -400;
constexpr long MaxTenths = 1500;
constexpr int Entries = 1024;

long tenthsForReading(int reading) {
    if (reading <= 0) {
        return MinTenths;
    }
    if (reading >= 1023) {
        return MaxTenths;
    }
    const double r = RFixed * (FullScale - reading) / reading;
    const double kelvin = 1.0 / (1.0 / T25 + std::log(r / R25) / Beta);
    return std::clamp(std::lround((kelvin - Kelvin) * 10.0), MinTenths, MaxTenths);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_temperature_table <output file>\n");
        return 2;
    }
    std::vector<char> bytes;
    bytes.reserve(2 * Entries);
    for (int reading = 0; reading < Entries; ++reading) {
        const auto tenths = static_cast<std::int16_t>(tenthsForReading(reading));
        const auto value = static_cast<std::uint16_t>(tenths);
        bytes.push_back(static_cast<char>(value & 0xFF));
        bytes.push_back(static_cast<char>(value >> 8));
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
