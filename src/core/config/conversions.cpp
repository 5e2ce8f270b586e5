#include "config/conversions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "config/configuration.h"

namespace kx {

namespace conv {
namespace {

// num / den to the nearest integer, halves to even (num, den > 0).
int roundHalfEven(long long num, long long den) {
    const long long q = num / den;
    const long long r = num % den;
    if (2 * r > den || (2 * r == den && (q & 1) != 0)) {
        return static_cast<int>(q + 1);
    }
    return static_cast<int>(q);
}

}  // namespace

std::optional<std::uint16_t> temperatureCode(const TemperatureEntries& table, int celsius) {
    if (table.empty()) {
        return std::nullopt;
    }
    const long long t10 = static_cast<long long>(std::clamp(celsius, -3000, 3000)) * 10;
    int i = 0;
    // Ties move on to the next index.
    while (i < 1023 && std::llabs(table.at(i + 1) - t10) <= std::llabs(table.at(i) - t10)) {
        ++i;
    }
    return static_cast<std::uint16_t>(i);
}

int temperatureValue(const TemperatureEntries& table, std::uint16_t raw) {
    // To the nearest degree (truncating lowered a threshold on every read and write), and on a
    // half the degree whose write gives this very reading back.
    const int index = raw & 0x3FF;
    const int tenths = table.at(index);
    const int nearest = tenths >= 0 ? (tenths + 5) / 10 : -((-tenths + 5) / 10);
    for (int candidate : {nearest, nearest - 1, nearest + 1}) {
        if (temperatureCode(table, candidate) == index) {
            return candidate;
        }
    }
    return nearest;
}

std::uint16_t rpmCode(int rpm) {
    if (rpm <= 0) {
        return 0;
    }
    // 0xFFFF reads as "no speed": the slowest speed that fits is 65534.
    return static_cast<std::uint16_t>(std::min(30000000 / rpm, 65534));
}

int rpmValue(std::uint16_t raw) {
    if (raw == 0 || raw == 0xFFFF) {
        return 0;
    }
    return raw >= 3750 ? 30000000 / raw : 8000;
}

double pressureFactor(int firmware) {
    return hasGate(ConfigGate::GasAccident, firmware) ? 0.8479 : 1.0;
}

int pressureValue(std::uint16_t raw, int pressure1Bar, double k) {
    if (raw == 0 || pressure1Bar <= 0) {
        return 0;
    }
    return static_cast<int>(std::floor((raw & 0x3FF) * 100.0 / (pressure1Bar * 0.2046 * k) + 0.5));
}

std::uint16_t pressureCode(int value, int unit, int pressure1Bar, double k) {
    if (pressure1Bar <= 0 || unit <= 0) {
        return 0;
    }
    auto reading = [&](int c) {
        return pressureValue(static_cast<std::uint16_t>(c), pressure1Bar, k);
    };
    const double start = unit * static_cast<double>(value) * 0.2046 * pressure1Bar * k / 100.0;
    int c = static_cast<int>(std::clamp(std::floor(start), 0.0, 1023.0));
    // The walk from the estimate, within the sensor's 10 bits and without turning back.
    int direction = 0;
    for (int steps = 0; steps <= 1024; ++steps) {
        const int d = reading(c) / unit;
        if (d == value) {
            return static_cast<std::uint16_t>(c);
        }
        const int next = d < value ? 1 : -1;
        if ((direction != 0 && next != direction) || c + next < 0 || c + next > 1023) {
            break;
        }
        direction = next;
        c += next;
    }
    // No raw value reads as the target: the nearest reading, the lower raw value on ties.
    const long long target = static_cast<long long>(value) * unit;
    int best = 0;
    long long bestDistance = -1;
    for (int r = 0; r <= 1023; ++r) {
        const long long distance = std::llabs(reading(r) - target);
        if (bestDistance < 0 || distance < bestDistance) {
            best = r;
            bestDistance = distance;
        }
    }
    return static_cast<std::uint16_t>(best);
}

std::uint16_t factorCode(int factor, int support, int scale) {
    if (factor == 0 || support <= 0) {
        return 0x0500;
    }
    // 99 is the largest factor below the sign bit.
    const int m = std::min(std::abs(factor), 99);
    int n = (m * 128 / 100) * 100;
    for (int guard = 0; n / 128 != m && guard < 300; ++guard) {
        n += 100;
    }
    int a = n / 100;
    const int b = std::clamp(((a & 0x7F) * (scale / 128)) / support, 0, 255);
    if (factor < 0) {
        a |= 0x80;
    }
    return static_cast<std::uint16_t>(a << 8 | b);
}

int factorValue(std::uint8_t a) {
    if (a == 5) {
        return 0;
    }
    const int v = (a & 0x7F) * 100 / 128;
    return (a & 0x80) != 0 ? -v : v;
}

std::uint8_t directCode(int factor, DirectScale scale) {
    if (factor == 0) {
        return 5;
    }
    const bool gas = scale == DirectScale::GasTemperature;
    const int m = std::min(std::abs(factor), gas ? 97 : 99);  // stays below the sign bit
    int a = gas ? roundHalfEven(4096LL * m, 3125) : roundHalfEven(32LL * m, 25);
    if (a == 5 && factor > 0) {
        // 5 is the controller's zero: the next value up reads closest to the factor.
        a = 6;
    }
    return static_cast<std::uint8_t>(factor < 0 ? a | 0x80 : a);
}

int directValue(std::uint8_t a, DirectScale scale) {
    if (a == 5) {
        return 0;
    }
    const int m = a & 0x7F;
    const int v = scale == DirectScale::GasTemperature ? roundHalfEven(3125LL * m, 4096)
                                                       : roundHalfEven(25LL * m, 32);
    return (a & 0x80) != 0 ? -v : v;
}

std::uint8_t percentCode(int percent) {
    const int v = std::clamp(percent, 0, 199);
    int b = v * 128 / 100;
    while (b * 100 / 128 < v) {
        ++b;
    }
    return static_cast<std::uint8_t>(b);
}

int percentValue(std::uint8_t b) {
    return b * 100 / 128;
}

std::uint8_t turboCode(int factor) {
    if (factor == 0) {
        return 5;
    }
    const int m = std::min(std::abs(factor), 99);
    int n = m * 128 / 100;
    while (n * 100 / 128 < m) {
        ++n;
    }
    return static_cast<std::uint8_t>(factor < 0 ? n | 0x80 : n);
}

int turboValue(std::uint8_t a) {
    if (a == 5) {
        return 0;
    }
    if ((a & 0x80) != 0) {
        return -((a & 0x7F) * 100 / 128);
    }
    return a * 100 / 128;
}

std::uint16_t rpmSensitivityCode(int value) {
    const int v = std::clamp(value, 0, 2500);
    int c = v * 1023 / 2500;
    while (c < 1023 && c * 2500 / 1023 < v) {
        ++c;
    }
    return static_cast<std::uint16_t>(c);
}

int rpmSensitivityValue(std::uint16_t raw) {
    return (raw & 0x3FF) * 2500 / 1023;
}

std::uint16_t lambdaSupportCode(int value) {
    // Above 500 the code would need an eleventh bit, which the controller drops.
    return static_cast<std::uint16_t>(std::clamp(value, 0, 500) * 1023 / 500);
}

int lambdaSupportValue(std::uint16_t raw) {
    // Rounded: truncating here lowered the value by one on every read and write.
    return ((raw & 0x3FF) * 1000 + 1023) / 2046;
}

}  // namespace conv
}  // namespace kx
