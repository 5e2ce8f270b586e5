#include "config/transfer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <utility>

#include "config/limits.h"
#include "link/features.h"
#include "shell/cp1251.h"

namespace kx {

// --- Conversions ---------------------------------------------------------------------------------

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

// --- Lists ---------------------------------------------------------------------------------------

namespace {

using Ranges = std::initializer_list<std::pair<int, int>>;

bool inRanges(int v, Ranges ranges) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [v](const auto& r) { return v >= r.first && v <= r.second; });
}

struct AppendGroup {
    std::vector<std::uint8_t> codes;
    std::vector<std::pair<int, int>> ranges;
};

const std::vector<AppendGroup>& appendGroups() {
    static const std::vector<AppendGroup> groups{
        {{155}, {{241, 349}, {420, 499}, {520, 599}, {620, 799}, {820, 899}}},
        {{156}, {{243, 349}, {423, 499}, {523, 599}, {623, 799}, {823, 899}}},
        {{157}, {{246, 349}, {426, 499}, {526, 599}, {626, 799}, {826, 899}}},
        {{158}, {{247, 349}, {427, 499}, {527, 599}, {627, 799}, {827, 899}}},
        {{159}, {{253, 349}, {438, 499}, {538, 599}, {638, 799}, {838, 899}}},
        {{75}, {{441, 499}, {541, 599}, {641, 799}, {841, 899}}},
        {{160, 161, 162, 163}, {{446, 499}, {546, 599}, {646, 799}, {846, 899}}},
        {{164}, {{258, 300}, {304, 349}, {448, 499}, {548, 599}, {648, 799}, {848, 899}}},
        {{165, 166, 167}, {{450, 499}, {550, 599}, {650, 799}, {850, 899}}},
        {{170, 171, 172}, {{156, 199}, {356, 399}, {456, 499}, {556, 599}, {656, 799}, {856, 899}}},
        {{173}, {{159, 199}, {359, 399}, {459, 499}, {559, 599}, {659, 799}, {859, 899}}},
        {{174}, {{164, 199}, {364, 399}, {564, 599}, {664, 799}, {864, 899}}},
        {{175, 176}, {{170, 199}, {370, 399}, {570, 599}, {670, 799}, {870, 899}}},
    };
    return groups;
}

}  // namespace

std::vector<std::uint8_t> fullParameterList(int fw) {
    std::vector<std::uint8_t> list;
    if (inRanges(fw, {{155, 199}, {350, 399}})) {
        list = {95,  90, 65,  66,  67,  155, 82,  92,  159, 68,  165, 156, 69,  130, 131, 166, 167,
                129, 79, 91,  132, 133, 83,  84,  85,  86,  87,  88,  70,  71,  157, 158, 72,  73,
                74,  89, 164, 163, 146, 147, 148, 149, 150, 151, 152, 153, 154, 168, 169};
    } else if (inRanges(fw, {{200, 349}, {400, 899}})) {
        list = {95,  90,  65,  66,  67,  82,  92,  68,  69,  130, 131, 128, 129, 79,  91,  132, 133,
                83,  84,  85,  86,  87,  88,  70,  71,  89,  72,  73,  74,  134, 135, 136, 137, 138,
                139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154};
    } else {
        return list;
    }
    for (const auto& g : appendGroups()) {
        if (std::any_of(g.ranges.begin(), g.ranges.end(),
                        [fw](const auto& r) { return fw >= r.first && fw <= r.second; })) {
            list.insert(list.end(), g.codes.begin(), g.codes.end());
        }
    }
    return list;
}

bool isBytePairParameter(int code, int fw) {
    static constexpr int pairs[] = {69,  70,  79,  82,  83,  92,  138, 139, 140, 141, 142, 143, 144,
                                    145, 147, 148, 150, 151, 153, 159, 164, 167, 172, 174, 175};
    if (code == 134 || code == 135) {
        return hasGate(ConfigGate::YellowWire, fw);
    }
    if (code == 163) {
        return !hasGate(ConfigGate::Innovational, fw);
    }
    return std::find(std::begin(pairs), std::end(pairs), code) != std::end(pairs);
}

bool directFactorEncoding(int fw) {
    return fw < 400 ? hasGate(ConfigGate::Innovational, fw) : hasGate(ConfigGate::Turbo, fw);
}

// --- Car number ----------------------------------------------------------------------------------

bool storableCarNumber(const std::string& carNumber) {
    if (carNumber.empty() || carNumber == "." || carNumber == "..") {
        return false;
    }
    const std::string bytes = utf8ToCp1251(carNumber, '\0');
    if (bytes.size() > 8) {
        return false;
    }
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // 0 and 0xFF end the name in the controller; the rest could leave the folder.
        if (b < 0x20 || b == 0x7F || b == 0xFF ||
            std::string_view("\\/:*?\"<>|").find(ch) != std::string_view::npos) {
            return false;
        }
    }
    return bytes.back() != ' ' && bytes.back() != '.';
}

std::string carNumberOfFile(const std::string& fileName) {
    const std::string name = std::filesystem::path(fileName).filename().string();
    if (name.size() >= 4) {
        std::string ext = name.substr(name.size() - 4);
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == ".cfg") {
            return name.substr(0, name.size() - 4);
        }
    }
    return name;
}

std::array<std::uint8_t, 8> storedNameBytes(const std::string& carNumber) {
    std::array<std::uint8_t, 8> out{};
    out.fill(0xFF);
    if (!storableCarNumber(carNumber)) {
        return out;
    }
    const std::string bytes = utf8ToCp1251(carNumber);
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), 8), out.begin());
    return out;
}

std::string decodeStoredName(const std::uint8_t* reply, int count) {
    std::string bytes;
    for (int i = 2; i < 10 && i < count - 1; ++i) {
        if (reply[i] == 0 || reply[i] == 0xFF) {
            break;
        }
        bytes.push_back(static_cast<char>(reply[i]));
    }
    std::string name = cp1251ToUtf8(bytes);
    return storableCarNumber(name) ? name : std::string();
}

bool identityDiffers(std::int32_t recordId, std::int32_t controllerId, const std::string& fileName,
                     bool fileExists) {
    std::string lower = fileName;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return usableCarId(recordId) && usableCarId(controllerId) && recordId != controllerId &&
           lower != "temp.cfg" && fileExists;
}

// --- The codec table -----------------------------------------------------------------------------

namespace {

using C = Configuration_Class;

struct Ctx {
    ConfigurationTransfer& t;
    Configuration_Class& c;
    int fw;
    const TemperatureEntries* table;
};

using EncodeFn = std::optional<std::uint16_t> (*)(Ctx&, int code);
// A and B as the write puts them: A the high byte of a word.
using DecodeFn = void (*)(Ctx&, int code, std::uint8_t a, std::uint8_t b);

struct Codec {
    EncodeFn encode = nullptr;
    DecodeFn decode = nullptr;
    bool temperature = false;
};

std::uint16_t word(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint16_t>(a << 8 | b);
}
std::uint16_t pair(int a, int b) {
    return static_cast<std::uint16_t>(std::clamp(a, 0, 255) << 8 | std::clamp(b, 0, 255));
}
std::uint16_t u16(long long v) {
    return static_cast<std::uint16_t>(std::clamp(v, 0LL, 65535LL));
}
int bit(bool on, int mask) {
    return on ? mask : 0;
}

double k(const Ctx& x) {
    return conv::pressureFactor(x.fw);
}

// Raw words, and words scaled by Mul / Div.
template <std::int32_t C::*M, int Mul = 1, int Div = 1>
Codec scaled() {
    return {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                return u16(static_cast<long long>(x.c.*M) * Mul / Div);
            },
            [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                x.c.*M = static_cast<std::int32_t>(static_cast<long long>(word(a, b)) * Div / Mul);
            },
            false};
}

template <std::int32_t C::*M>
Codec temperature() {
    return {[](Ctx& x, int code) -> std::optional<std::uint16_t> {
                if (x.table != nullptr && !x.table->empty()) {
                    return conv::temperatureCode(*x.table, x.c.*M);
                }
                // Without the table the controller gets back what it sent.
                const auto it = x.t.lastRead.find(code);
                if (it == x.t.lastRead.end()) {
                    return std::nullopt;
                }
                return it->second;
            },
            [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                x.c.*M = x.table != nullptr ? conv::temperatureValue(*x.table, word(a, b)) : 0;
            },
            true};
}

template <std::int32_t C::*M>
Codec rpm() {
    return {
        [](Ctx& x, int) -> std::optional<std::uint16_t> { return conv::rpmCode(x.c.*M); },
        [](Ctx& x, int, std::uint8_t a, std::uint8_t b) { x.c.*M = conv::rpmValue(word(a, b)); },
        false};
}

// Pressures in tenths (Unit 10) or hundredths (Unit 1) of a bar.
template <std::int32_t C::*M, int Unit>
Codec pressure() {
    return {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                return conv::pressureCode(x.c.*M, Unit, x.c.Pressure_1_Bar, k(x));
            },
            [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                x.c.*M = conv::pressureValue(word(a, b), x.c.Pressure_1_Bar, k(x)) / Unit;
            },
            false};
}

// Influence factors are fitted to their support in the record before they go out, so that the
// record holds what the controller gets; the encoders still cap the byte.

// Manifold-pressure influences against the raw code of the manifold support.
template <std::int32_t C::*M>
Codec collectorFactor() {
    return {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                fitFactors(x.c, FactorFamily::CollectorPressure, x.fw);
                const int s = conv::pressureCode(x.c.Supp_CollPress, 1, x.c.Pressure_1_Bar, k(x));
                return conv::factorCode(x.c.*M, s, 32768);
            },
            [](Ctx& x, int, std::uint8_t a, std::uint8_t) { x.c.*M = conv::factorValue(a); },
            false};
}

template <std::int32_t C::*M>
Codec diffFactor() {
    return {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                if (directFactorEncoding(x.fw)) {
                    return static_cast<std::uint16_t>(
                        conv::directCode(x.c.*M, conv::DirectScale::DiffPressure) << 8);
                }
                fitFamilyFactor(x.c, M, FactorFamily::DiffPressure, x.fw);
                const int s = conv::pressureCode(x.c.Supp_DiffPress, 1, x.c.Pressure_1_Bar, k(x));
                return conv::factorCode(x.c.*M, s, 32768);
            },
            [](Ctx& x, int, std::uint8_t a, std::uint8_t) {
                x.c.*M = directFactorEncoding(x.fw)
                             ? conv::directValue(a, conv::DirectScale::DiffPressure)
                             : conv::factorValue(a);
            },
            false};
}

template <std::int32_t C::*M>
Codec gasTempFactor() {
    return {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                if (directFactorEncoding(x.fw)) {
                    return static_cast<std::uint16_t>(
                        conv::directCode(x.c.*M, conv::DirectScale::GasTemperature) << 8);
                }
                fitFamilyFactor(x.c, M, FactorFamily::GasTemperature, x.fw);
                return conv::factorCode(x.c.*M, x.c.Supp_TempGas, 4096);
            },
            [](Ctx& x, int, std::uint8_t a, std::uint8_t) {
                x.c.*M = directFactorEncoding(x.fw)
                             ? conv::directValue(a, conv::DirectScale::GasTemperature)
                             : conv::factorValue(a);
            },
            false};
}

// A time byte whose 0 goes out as 128 from firmware 205.
int timeByte(int value, int fw) {
    int a = std::clamp(value, 0, 255);
    if (fw >= 205) {
        if (a == 0) {
            a = 128;
        } else if (a == 128) {
            a = 127;  // 128 would read back as 0
        }
    }
    return a;
}
int timeValue(std::uint8_t a) {
    return a == 128 ? 0 : a;
}

std::string entryOf(const std::vector<std::string>& list, int position) {
    return position >= 1 && position <= static_cast<int>(list.size())
               ? list[static_cast<std::size_t>(position - 1)]
               : std::string(ErrorText);
}

// The power input's support as the controller holds it: half the stored value in 10 bits.
int powerSupportCode(const C& c) {
    return std::clamp(c.Supp_Power, 0, 2047) / 2;
}

// The factors whose encoders may fit them.
std::array<std::int32_t, 13> influenceFactors(const C& c) {
    return {c.Infl_CollPress_S0, c.Infl_CollPress_S1, c.Infl_CollPress_S2, c.Infl_CollPress_S3,
            c.Infl_CollPress_B0, c.Infl_CollPress_B1, c.Infl_CollPress_B2, c.Infl_CollPress_B3,
            c.Infl_DiffPress_S,  c.Infl_DiffPress_B,  c.Infl_TempGas_S,   c.Infl_TempGas_B,
            c.Infl_Power};
}

std::array<Codec, 256> buildCodecs() {
    std::array<Codec, 256> t{};
    t[65] = temperature<&C::PG_Temper>();
    t[65].decode = [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
        x.c.PG_Temper = x.table != nullptr ? conv::temperatureValue(*x.table, word(a, b)) : 0;
        // 173, when the firmware has it, comes later and overrides this.
        x.c.PG_Preheating_Temp = hasGate(ConfigGate::EarlyFamily, x.fw) ? x.c.PG_Temper : 5;
    };
    t[66] = pressure<&C::PG_Pressure, 10>();
    t[67] = rpm<&C::PG_RPM>();
    t[68] = pressure<&C::GP_Pressure, 10>();
    t[69] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 return pair(x.c.GP_Time, listPosition(rpmSourceList(), x.c.RPM_Source));
             },
             [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                 x.c.GP_Time = a;
                 x.c.RPM_Source = entryOf(rpmSourceList(), b);
             }};
    t[70] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 return pair(listPosition(injectorTypeList(), x.c.Inject_Type), x.c.Inject_Num);
             },
             [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                 x.c.Inject_Type = entryOf(injectorTypeList(), a);
                 setInjectorCount(x.c, b, x.fw);
             }};
    t[71] = scaled<&C::Inject_Range, 1000>();
    t[72] = scaled<&C::Inject_Start>();
    t[73] = scaled<&C::Inject_Duty>();
    t[74] = scaled<&C::Inject_Period>();
    t[75] = {
        [](Ctx& x, int) -> std::optional<std::uint16_t> {
            return u16(static_cast<long long>(x.c.Inject_Accelerator) * x.c.Inject_Period / 100);
        },
        [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
            const long long p = x.c.Inject_Period;
            if (p <= 0) {
                x.c.Inject_Accelerator = 0;
                return;
            }
            const long long r = word(a, b);
            // The percentage that writes back to the same raw value, when there is one;
            // else the nearest.
            const long long exact = (100 * r + p - 1) / p;
            x.c.Inject_Accelerator =
                static_cast<std::int32_t>(exact * p / 100 == r ? exact : (200 * r + p) / (2 * p));
        }};
    t[79] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 return pair(x.c.Period_Save_Map, listPosition(lambdaTypeList(), x.c.Liambda_Type));
             },
             [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                 x.c.Period_Save_Map = a;
                 setLambdaType(x.c, entryOf(lambdaTypeList(), b));
             }};
    t[82] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 const C& c = x.c;
                 return pair(timeByte(c.PG_Time, x.fw),
                             bit(c.Liambda_Sensor, 0x01) | bit(c.Save_Map, 0x02) |
                                 bit(c.MonoInject, 0x04) | bit(c.Check_Sensors, 0x08) |
                                 bit(c.Sensor_OFF, 0x10) | bit(c.NoSequentInject, 0x20) |
                                 bit(c.Polarity_Pulse, 0x40) | bit(c.PG_Preheating, 0x80));
             },
             [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                 C& c = x.c;
                 c.PG_Time = timeValue(a);
                 c.Liambda_Sensor = (b & 0x01) != 0;
                 c.Save_Map = (b & 0x02) != 0;
                 c.MonoInject = (b & 0x04) != 0;
                 c.Check_Sensors = (b & 0x08) != 0;
                 c.Sensor_OFF = (b & 0x10) != 0;
                 c.NoSequentInject = (b & 0x20) != 0;
                 c.Polarity_Pulse = (b & 0x40) != 0;
                 c.PG_Preheating = (b & 0x80) != 0;
             }};
    t[83] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 return pair(levelSensorPosition(x.c.Level_Type), x.c.Level_Sensitiv);
             },
             [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                 const auto& list = levelSensorCatalogue();
                 x.c.Level_Type =
                     a >= 1 && a <= static_cast<int>(list.size()) ? list[a - 1u].name : ErrorText;
                 x.c.Level_Sensitiv = b;
             }};
    t[84] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 const C& c = x.c;
                 const int level = std::clamp(c.Level1, 0, 1023);
                 const int high = (level >> 8) | bit(c.LANOS_ON_Inject, 0x08) |
                                  bit(c.Level_Invert, 0x10) | bit(c.Level_90, 0x20) |
                                  bit(c.Level_Low, 0x40) | bit(c.GP_Buzzer, 0x80);
                 return pair(high, level & 0xFF);
             },
             [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                 C& c = x.c;
                 c.LANOS_ON_Inject = (a & 0x08) != 0;
                 c.Level_Invert = (a & 0x10) != 0;
                 c.Level_90 = (a & 0x20) != 0;
                 c.Level_Low = (a & 0x40) != 0;
                 c.GP_Buzzer = (a & 0x80) != 0;
                 c.Level1 = (a & 3) * 256 + b;
             }};
    t[85] = scaled<&C::Level2>();
    t[86] = scaled<&C::Level3>();
    t[87] = scaled<&C::Level4>();
    t[88] = scaled<&C::Level5>();
    t[89] = scaled<&C::Petrol_Filter>();
    t[90] = scaled<&C::Pressure_1_Bar>();
    t[91] = temperature<&C::SaveMap_TempVap>();
    t[92] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 const C& c = x.c;
                 return pair(timeByte(c.PG_Delay, x.fw),
                             bit(c.GP_RPM_Temp, 0x01) | bit(c.RPM_AutoFilter, 0x02) |
                                 bit(!c.LPG_on, 0x04) | bit(c.CNG_Variator, 0x08) |
                                 bit(c.Petrol_Filter_ON, 0x10) | bit(c.Petrol_Pass_ON, 0x20) |
                                 bit(c.Inject_Auto, 0x40) | bit(c.Auto_Corr_MAP, 0x80));
             },
             [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                 C& c = x.c;
                 c.PG_Delay = timeValue(a);
                 c.GP_RPM_Temp = (b & 0x01) != 0;
                 c.RPM_AutoFilter = (b & 0x02) != 0;
                 c.LPG_on = (b & 0x04) == 0;
                 c.CNG_Variator = (b & 0x08) != 0;
                 c.Petrol_Filter_ON = (b & 0x10) != 0;
                 c.Petrol_Pass_ON = (b & 0x20) != 0;
                 c.Inject_Auto = (b & 0x40) != 0;
                 c.Auto_Corr_MAP = (b & 0x80) != 0;
             }};
    t[95] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                 const DateTime now = x.t.hooks.now ? x.t.hooks.now() : DateTime{};
                 renewCarIdentity(x.c, now, x.t.hooks.random);
                 return u16(x.c.Car_ID);
             },
             nullptr};
    t[128] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  std::uint16_t v = conv::rpmSensitivityCode(x.c.RPM_Sensitiv);
                  if (x.t.hooks.rpmSetupRunning && x.t.hooks.rpmSetupRunning()) {
                      v |= 0x8000;  // measurement running: flag in byte A
                  }
                  return v;
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  x.c.RPM_Sensitiv = conv::rpmSensitivityValue(word(a, b));
              }};
    t[129] = scaled<&C::RPM_Filter, 25>();
    t[130] = rpm<&C::GP_RPM_Petrol>();
    t[131] = rpm<&C::GP_RPM_Gas>();
    t[132] = rpm<&C::SaveMap_RPM_From>();
    t[133] = rpm<&C::SaveMap_RPM_To>();
    t[134] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  if (hasGate(ConfigGate::YellowWire, x.fw)) {
                      return pair(x.c.PG_Yellow_Wire, 0);
                  }
                  return conv::rpmCode(x.c.RPM_CollPress_1);
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  if (hasGate(ConfigGate::YellowWire, x.fw)) {
                      x.c.PG_Yellow_Wire = a;
                  } else {
                      x.c.RPM_CollPress_1 = conv::rpmValue(word(a, b));
                  }
              }};
    t[135] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  if (hasGate(ConfigGate::YellowWire, x.fw)) {
                      return pair(x.c.PG_YW_Delay, x.c.PG_YW_Impulse);
                  }
                  return conv::rpmCode(x.c.RPM_CollPress_2);
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  if (hasGate(ConfigGate::YellowWire, x.fw)) {
                      x.c.PG_YW_Delay = a;
                      x.c.PG_YW_Impulse = b;
                  } else {
                      x.c.RPM_CollPress_2 = conv::rpmValue(word(a, b));
                  }
              }};
    t[136] = rpm<&C::RPM_CollPress_3>();
    t[137] = pressure<&C::Supp_CollPress, 1>();
    t[138] = collectorFactor<&C::Infl_CollPress_S0>();
    t[139] = collectorFactor<&C::Infl_CollPress_S1>();
    t[140] = collectorFactor<&C::Infl_CollPress_S2>();
    t[141] = collectorFactor<&C::Infl_CollPress_S3>();
    t[142] = collectorFactor<&C::Infl_CollPress_B0>();
    t[143] = collectorFactor<&C::Infl_CollPress_B1>();
    t[144] = collectorFactor<&C::Infl_CollPress_B2>();
    t[145] = collectorFactor<&C::Infl_CollPress_B3>();
    t[146] = pressure<&C::Supp_DiffPress, 1>();
    t[147] = diffFactor<&C::Infl_DiffPress_S>();
    t[148] = diffFactor<&C::Infl_DiffPress_B>();
    t[149] = temperature<&C::Supp_TempGas>();
    t[150] = gasTempFactor<&C::Infl_TempGas_S>();
    t[151] = gasTempFactor<&C::Infl_TempGas_B>();
    t[152] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  if (hasGate(ConfigGate::PowerInput, x.fw)) {
                      return static_cast<std::uint16_t>(powerSupportCode(x.c));
                  }
                  return conv::lambdaSupportCode(x.c.Supp_Power);
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  const std::uint16_t w = word(a, b);
                  x.c.Supp_Power = hasGate(ConfigGate::PowerInput, x.fw)
                                       ? (w & 0x3FF) * 2
                                       : conv::lambdaSupportValue(w);
              }};
    t[153] = {
        [](Ctx& x, int) -> std::optional<std::uint16_t> {
            const C& c = x.c;
            if (hasGate(ConfigGate::PowerInput, x.fw)) {
                fitFamilyFactor(x.c, &C::Infl_Power, FactorFamily::Power, x.fw);
                return conv::factorCode(std::clamp(c.Infl_Power, 0, 99), powerSupportCode(c),
                                        32768);
            }
            const int f = std::clamp(c.Infl_Power, 0, 99);
            int a = f * 128 / 100;
            if (f == 0) {
                a = 5;
            } else if (a == 5) {
                a = 4;  // 5 is the controller's zero; 4 reads back as the same factor
            }
            const int supp = std::clamp(c.Supp_Power, 0, 500);
            const int divisor = c.Lambda_Divisor > 0 ? c.Lambda_Divisor : 5;
            const int support = (c.Liambda_Type == "0,8 - 1,6 V" ? supp + 40 : supp) / divisor;
            const int b =
                support <= 0 ? 0 : static_cast<int>(std::floor(f * 32768.0 / (support * 204.6)));
            return pair(a, b);
        },
        [](Ctx& x, int, std::uint8_t a, std::uint8_t) {
            if (a == 5) {
                x.c.Infl_Power = 0;
            } else if (hasGate(ConfigGate::PowerInput, x.fw)) {
                x.c.Infl_Power = conv::factorValue(a);
            } else {
                // The smallest factor that writes this byte.
                x.c.Infl_Power = (a * 25 + 31) / 32;
            }
        }};
    t[154] = scaled<&C::Level_Etalon>();
    t[155] = scaled<&C::PG_Preheating_ms, 1000>();
    t[156] = temperature<&C::GP_TempVap>();
    t[157] = scaled<&C::Inject_Start_Aux>();
    t[158] = temperature<&C::Inject_AutoTempGas>();
    t[159] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  const C& c = x.c;
                  const int a = bit(c.GP_Link, 0x01) | bit(c.RPM_Virtual, 0x02) |
                                bit(c.Inject_PMC, 0x04) | bit(c.Inject_SC, 0x08) |
                                bit(c.Inject_Corr, 0x10) | bit(c.PG_Petrol_Valve, 0x20) |
                                bit(c.PG_GAS_Accident, 0x40) | bit(c.MAZDA_ON_Inject, 0x80);
                  const int b = bit(c.GP_RPM_Petrol_Idle_ON, 0x01) |
                                bit(c.GP_Cut_Off_Mode_Time_ON, 0x02) |
                                bit(c.PG_GAS_Hot_Engine, 0x04) | bit(c.Enrichment_Petrol_ON, 0x08) |
                                bit(c.Service_Time_Block, 0x10) | bit(c.Level_DIN1, 0x40) |
                                bit(c.GP_Pressure_High_ON, 0x80);
                  return pair(a, b);
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  C& c = x.c;
                  c.GP_Link = (a & 0x01) != 0;
                  c.RPM_Virtual = (a & 0x02) != 0;
                  c.Inject_PMC = (a & 0x04) != 0;
                  c.Inject_SC = (a & 0x08) != 0;
                  c.Inject_Corr = (a & 0x10) != 0;
                  c.PG_Petrol_Valve = (a & 0x20) != 0;
                  c.PG_GAS_Accident = (a & 0x40) != 0;
                  c.MAZDA_ON_Inject = (a & 0x80) != 0;
                  // Mode 2 of the yellow wire is this bit; keep the two in step both ways.
                  if (c.PG_Petrol_Valve) {
                      c.PG_Yellow_Wire = 2;
                  } else if (c.PG_Yellow_Wire == 2) {
                      c.PG_Yellow_Wire = 1;
                  }
                  c.GP_RPM_Petrol_Idle_ON = (b & 0x01) != 0;
                  c.GP_Cut_Off_Mode_Time_ON = (b & 0x02) != 0;
                  c.PG_GAS_Hot_Engine = (b & 0x04) != 0;
                  c.Enrichment_Petrol_ON = (b & 0x08) != 0;
                  // With the service interval its counter carries the block flag too and is the
                  // one to trust, whichever of the two was read last.
                  if (!HasFeature(Feature::LevelDin1Maintenance, x.fw)) {
                      c.Service_Time_Block = (b & 0x10) != 0;
                  }
                  c.Level_DIN1 = (b & 0x40) != 0;
                  c.GP_Pressure_High_ON = (b & 0x80) != 0;
                  const std::string model =
                      x.t.hooks.modelShortCode ? x.t.hooks.modelShortCode() : std::string();
                  if (model == "SL" || model == "PM" || model == "PS") {
                      c.Level_DIN1 = true;
                  }
              }};
    t[160] = scaled<&C::Passthrough_1>();
    t[161] = scaled<&C::Passthrough_2>();
    t[162] = scaled<&C::Passthrough_3>();
    t[163] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  if (hasGate(ConfigGate::Innovational, x.fw)) {
                      return u16(x.c.Inject_Corr_Count);
                  }
                  return pair(x.c.Inject_Corr_Count, conv::percentCode(x.c.Inject_Corr_Factor));
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  if (hasGate(ConfigGate::Innovational, x.fw)) {
                      x.c.Inject_Corr_Count = word(a, b);
                  } else {
                      x.c.Inject_Corr_Count = a;
                      x.c.Inject_Corr_Factor = conv::percentValue(b);
                  }
              }};
    t[164] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  return pair(x.c.GAS_Accident_Count, conv::percentCode(x.c.MAZDA_Factor_Inject));
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  x.c.GAS_Accident_Count = a;
                  x.c.MAZDA_Factor_Inject = conv::percentValue(b);
              }};
    t[165] = pressure<&C::GP_Pressure_High, 10>();
    t[166] = rpm<&C::GP_RPM_Petrol_Idle>();
    t[167] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  return pair(x.c.GP_Cut_Off_Mode_Time,
                              conv::percentCode(x.c.Petrol_Filter_Factor));
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  x.c.GP_Cut_Off_Mode_Time = a;
                  x.c.Petrol_Filter_Factor = conv::percentValue(b);
              }};
    t[168] = rpm<&C::Enrichment_Petrol_RPM>();
    t[169] = scaled<&C::Enrichment_Petrol_mls, 100>();
    t[170] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  const C& c = x.c;
                  const std::uint16_t code =
                      conv::pressureCode(c.Blow_Off_Press_High, 10, c.Pressure_1_Bar, k(x));
                  const int flags = bit(c.Blow_Off_Valve_ON, 0x20) |
                                    bit(c.Blow_Off_Full_Group_ON, 0x40) |
                                    bit(c.Blow_Off_Mode_ON, 0x80);
                  return static_cast<std::uint16_t>(code | flags << 8);
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  C& c = x.c;
                  c.Blow_Off_Valve_ON = (a & 0x20) != 0;
                  c.Blow_Off_Full_Group_ON = (a & 0x40) != 0;
                  c.Blow_Off_Mode_ON = (a & 0x80) != 0;
                  c.Blow_Off_Press_High =
                      conv::pressureValue(word(a & 3, b), c.Pressure_1_Bar, k(x)) / 10;
              }};
    t[171] = pressure<&C::Blow_Off_Press_Low, 10>();
    t[172] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  const C& c = x.c;
                  int period = std::clamp(c.Blow_Off_Gas_Period, 0, 255);
                  if (!c.Blow_Off_Full_Group_ON && c.Inject_Num > 0) {
                      period /= c.Inject_Num;
                  }
                  return pair(std::clamp(c.Blow_Off_Gas_Pulse, 0, 510) / 2, period);
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  C& c = x.c;
                  c.Blow_Off_Gas_Pulse = a * 2;
                  c.Blow_Off_Gas_Period =
                      !c.Blow_Off_Full_Group_ON && c.Inject_Num > 0 ? b * c.Inject_Num : b;
              }};
    t[173] = temperature<&C::PG_Preheating_Temp>();
    t[174] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  const C& c = x.c;
                  return pair(conv::turboCode(c.Infl_Turbo),
                              bit(c.OBD_ON, 0x01) | bit(c.OBD_Corr_ON, 0x02) |
                                  bit(c.OBD_Short_Trim_ON, 0x04) | bit(c.OBD_Long_Trim_ON, 0x08));
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  C& c = x.c;
                  c.Infl_Turbo = conv::turboValue(a);
                  if (!hasGate(ConfigGate::Obd, x.fw)) {
                      b = 0;
                  }
                  c.OBD_ON = (b & 0x01) != 0;
                  c.OBD_Corr_ON = (b & 0x02) != 0;
                  c.OBD_Short_Trim_ON = (b & 0x04) != 0;
                  c.OBD_Long_Trim_ON = (b & 0x08) != 0;
              }};
    t[175] = {[](Ctx& x, int) -> std::optional<std::uint16_t> {
                  const int range = std::clamp(x.c.OBD_Range, 0, 199);
                  int n = range * 128 / 100;
                  while (n * 100 / 128 < range) {
                      ++n;
                  }
                  return pair(n, x.c.OBD_Sensitiv);
              },
              [](Ctx& x, int, std::uint8_t a, std::uint8_t b) {
                  x.c.OBD_Range = a * 100 / 128;
                  x.c.OBD_Sensitiv = b;
              }};
    t[176] = scaled<&C::OBD_Idle_Run, 100>();
    return t;
}

const std::array<Codec, 256>& codecs() {
    static const std::array<Codec, 256> table = buildCodecs();
    return table;
}

// Defaults of the page's enable states, from what the firmware offers.
bool vaporizerControlDefault(int fw) {
    return HasFeature(Feature::VaporizerTemperature, fw);
}
bool winterSummerControlDefault(int fw) {
    return HasFeature(Feature::InjectAutoValue, fw);
}
bool idleSwitchingControlDefault(int fw) {
    return HasFeature(Feature::HighPressureLimit, fw);
}

const Codec* codecOf(int code) {
    if (code < 65 || code > 176) {
        return nullptr;
    }
    const Codec& c = codecs()[static_cast<std::size_t>(code)];
    return c.encode != nullptr ? &c : nullptr;
}

}  // namespace

// --- Transfer ------------------------------------------------------------------------------------

ConfigurationTransfer::ConfigurationTransfer(Configuration_Class& r) : record(r) {
    hooks.random = [this] {
        // A small generator of its own, so that tests can replace it and programs need no seed.
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 17;
        seed_ ^= seed_ << 5;
        return seed_;
    };
}

bool ConfigurationTransfer::hasEncoder(int code) const {
    const Codec* codec = codecOf(code);
    if (codec == nullptr) {
        return false;
    }
    if (!codec->temperature) {
        return true;
    }
    const TemperatureEntries* table = hooks.temperatureTable ? hooks.temperatureTable() : nullptr;
    return (table != nullptr && !table->empty()) || lastRead.count(code) != 0;
}

std::optional<std::uint16_t> ConfigurationTransfer::encode(int code) {
    const Codec* codec = codecOf(code);
    if (codec == nullptr) {
        return std::nullopt;
    }
    Ctx x{*this, record, firmware(), hooks.temperatureTable ? hooks.temperatureTable() : nullptr};
    // Influence factors are fitted to their support on the way out: when that moved one, the
    // pages must show what the controller now holds.
    const bool factor = (code >= 138 && code <= 153) && code != 146 && code != 149 && code != 152;
    const auto before = factor ? influenceFactors(record) : std::array<std::int32_t, 13>{};
    auto value = codec->encode(x, code);
    if (factor && influenceFactors(record) != before && hooks.recordChanged) {
        hooks.recordChanged();
    }
    return value;
}

void ConfigurationTransfer::decode(int code, std::uint8_t first, std::uint8_t second) {
    const Codec* codec = codecOf(code);
    const int fw = firmware();
    std::uint8_t a = first;
    std::uint8_t b = second;
    if (fw >= 400 && !isBytePairParameter(code, fw)) {
        std::swap(a, b);  // words come low byte first from firmware 400
    }
    lastRead[code] = word(a, b);
    if (code == 95) {
        controllerCarId_ = word(a, b);
        return;
    }
    if (codec == nullptr || codec->decode == nullptr) {
        return;
    }
    Ctx x{*this, record, fw, hooks.temperatureTable ? hooks.temperatureTable() : nullptr};
    codec->decode(x, code, a, b);
}

std::vector<std::uint8_t> ConfigurationTransfer::configurationCodes() const {
    return fullParameterList(firmware());
}

std::vector<std::uint8_t> ConfigurationTransfer::parameterWithCompanions(int code) const {
    const int fw = firmware();
    std::vector<std::uint8_t> list{static_cast<std::uint8_t>(code)};
    auto add = [&list](std::initializer_list<int> codes) {
        for (int c : codes) {
            list.push_back(static_cast<std::uint8_t>(c));
        }
    };
    auto enabled = [](const std::function<bool()>& hook, bool fallback) {
        return hook ? hook() : fallback;
    };
    switch (code) {
        case 65:
            if (enabled(hooks.vaporizerTemperatureEnabled, vaporizerControlDefault(fw))) {
                add({156});
            }
            break;
        case 66:
            add({68});
            break;
        case 70:
            add({71, 72, 73, 74});
            if (enabled(hooks.winterSummerEnabled,
                        winterSummerControlDefault(fw) && record.Inject_Type != InjectorAnother)) {
                add({157});
            }
            if (hasGate(ConfigGate::BlowOff, fw)) {
                add({172});
            }
            break;
        case 73: {
            // The duty's ticks and the accelerator are relative to the period.
            add({74});
            const auto own = fullParameterList(fw);
            if (std::find(own.begin(), own.end(), 75) != own.end()) {
                add({75});
            }
            break;
        }
        case 137:
            // The manifold factors travel against the support's code.
            add({138, 139, 140, 141, 142, 143, 144, 145});
            break;
        case 83:
            add({84, 85, 86, 87, 88, 154});
            break;
        case 92:
            add({82, 89, 138, 139, 140, 141, 142, 143, 144, 145, 150, 151});
            break;
        case 130:
            add({131});
            break;
        case 132:
            add({133});
            break;
        case 146:
            add({147, 148});
            break;
        case 149:
            add({150, 151});
            break;
        case 156:
            add({65});
            break;
        case 159:
            add({92});
            if (enabled(hooks.idleSwitchingEnabled, idleSwitchingControlDefault(fw))) {
                add({67, 166});
            }
            if (hasGate(ConfigGate::YellowWire, fw)) {
                add({134, 135});
            }
            break;
        case 170:
            add({171, 172});
            break;
        case 174:
            if (hasGate(ConfigGate::Obd, fw)) {
                add({175, 176});
            }
            break;
        default:
            break;
    }
    if (code != 95) {
        add({95});
    }
    if (!hasEncoder(code)) {
        return {};
    }
    std::vector<std::uint8_t> out;
    for (auto c : list) {
        if (hasEncoder(c)) {
            out.push_back(c);
        }
    }
    return out;
}

BlockDecodeResult ConfigurationTransfer::decodeBlock(const std::uint8_t* reply, int count) {
    BlockDecodeResult result;
    const auto list = fullParameterList(firmware());
    result.expected = static_cast<int>(list.size());
    controllerCarId_.reset();
    // Only codes whose two bytes both arrived: the rest of the buffer is not this reply.
    const int available = std::max(count - 3, 0) / 2;
    const int n = std::min(result.expected, available);
    for (int i = 0; i < n; ++i) {
        decode(list[static_cast<std::size_t>(i)], reply[2 + 2 * i], reply[3 + 2 * i]);
    }
    result.decoded = n;
    result.controllerCarId = controllerCarId_;
    if (!result.complete() && hooks.shortBlock) {
        hooks.shortBlock(result.decoded, result.expected);
    }
    if (controllerCarId_) {
        const std::string file =
            hooks.configurationFileName ? hooks.configurationFileName() : std::string();
        const bool exists = hooks.configurationFileExists && hooks.configurationFileExists();
        if (identityDiffers(record.Car_ID, *controllerCarId_, file, exists) &&
            hooks.identityMismatch) {
            hooks.identityMismatch();
        }
    }
    if (hooks.recordChanged) {
        hooks.recordChanged();
    }
    return result;
}

void ConfigurationTransfer::decodeStoredNameReply(const std::uint8_t* reply, int count) {
    record.Car_Num.clear();
    const std::string name = decodeStoredName(reply, count);
    if (name.empty()) {
        if (hooks.setConfigurationFileName) {
            hooks.setConfigurationFileName("");
        }
        return;
    }
    record.Car_Num = name;
    if (hooks.setConfigurationFileName) {
        hooks.setConfigurationFileName(name + ".cfg");
    }
    if (hooks.loadCarData) {
        hooks.loadCarData(name + ".cfg");
    }
}

bool ConfigurationTransfer::nameChanged() {
    auto file = [this] {
        return hooks.configurationFileName ? hooks.configurationFileName() : std::string();
    };
    if (file().empty() && hooks.newCarNumber) {
        hooks.newCarNumber();
    }
    const std::string number = carNumberOfFile(file());
    // A name the controller cannot hold is never stored.
    return storableCarNumber(number) && number != record.Car_Num;
}

void ConfigurationTransfer::prepareNameChange() {
    const std::string number = carNumberOfFile(
        hooks.configurationFileName ? hooks.configurationFileName() : std::string());
    if (storableCarNumber(number)) {
        record.Car_Num = number;
    }
}

void ConfigurationTransfer::prepareNameToStore() {
    if (nameChanged()) {
        prepareNameChange();
    }
}

// --- Immediate transmission ----------------------------------------------------------------------

TransmitNowDebouncer::TransmitNowDebouncer(Timer& transmitNow, Timer& transmitSave)
    : transmitNow_(transmitNow), transmitSave_(transmitSave) {
    transmitNow_.setInterval(700);
    transmitSave_.setInterval(1000);
    transmitNow_.setHandler([this] { onTransmitNow(); });
    transmitSave_.setHandler([this] { onTransmitSave(); });
}

TransmitNowDebouncer::~TransmitNowDebouncer() {
    transmitNow_.stop();
    transmitSave_.stop();
    transmitNow_.setHandler(nullptr);
    transmitSave_.setHandler(nullptr);
}

void TransmitNowDebouncer::changed(int code) {
    if (code < 65 || code > 176 || !hooks.active || !hooks.active()) {
        return;
    }
    waiting_ = code;
    transmitNow_.start();  // restarts: only the last change goes out
    notify();
}

bool TransmitNowDebouncer::controlsEnabled(int code) const {
    if (code < 65 || code > 176) {
        return true;
    }
    if (sending_ != 0) {
        return false;
    }
    return waiting_ == 0 || waiting_ == code;
}

void TransmitNowDebouncer::onTransmitNow() {
    transmitNow_.stop();
    const int code = waiting_;
    waiting_ = 0;
    if (code == 0) {
        return;
    }
    sending_ = code;
    transmitSave_.start();
    if (hooks.send) {
        hooks.send(code);
    }
    notify();
}

void TransmitNowDebouncer::onTransmitSave() {
    transmitSave_.stop();
    sending_ = 0;
    notify();
}

void TransmitNowDebouncer::notify() {
    enabledChanged.notify();
}

}  // namespace kx
