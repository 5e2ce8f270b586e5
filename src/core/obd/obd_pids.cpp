/*
 * Describes each OBD request row the tool can send and turns a row's reply bytes into display
 * text, raw numbers and graph positions. buildTable fills the table once, on the first call to
 * obdRequestTable. It gives each row its four request characters, data byte count, full scale and
 * the place of its bit in the support bitmaps, then overwrites the rows for reading and clearing
 * codes. obdValueText and obdUnitKey look a row up in Formulas. obdRawValue and obdBytesOfRaw pack
 * the same bytes into one unsigned number and back for the history graph.
 */
#include "obd/obd_pids.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "link/live_panel.h"

namespace kx {
namespace {

// Ranges are inclusive at both ends, so pid 0x2B matches {0x24, 0x2B}.
bool inList(int pid, std::initializer_list<std::pair<int, int>> ranges) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [pid](const auto& r) { return pid >= r.first && pid <= r.second; });
}

int dataBytesOf(int pid) {
    if (pid == 0x00 ||
        inList(pid, {{0x01, 0x01}, {0x20, 0x20}, {0x24, 0x2B}, {0x34, 0x3B}, {0x40, 0x41},
                     {0x4F, 0x50}, {0x60, 0x60}})) {
        // Row 00 carries the first support bitmap: four bytes like 20 and 40.
        return 4;
    }
    if (inList(pid, {{0x02, 0x03}, {0x0C, 0x0C}, {0x10, 0x10}, {0x14, 0x1B}, {0x1F, 0x1F},
                     {0x21, 0x23}, {0x31, 0x32}, {0x3C, 0x3F}, {0x42, 0x44}, {0x4D, 0x4E},
                     {0x53, 0x59}, {0x5D, 0x5E}})) {
        return 2;
    }
    // Every row not listed as a four- or two-byte row is taken to answer with one data byte.
    return 1;
}

// By default the scale is the largest value the row's data bytes can hold; the rows listed here
// take fixed scales instead, e.g. row 0x0C uses 32000 rather than 65535.
std::uint32_t fullScaleOf(int pid, int dataBytes) {
    if (pid == 0x0C) {
        return 32000;
    }
    if (inList(pid, {{0x14, 0x1B}, {0x3C, 0x3E}, {0x50, 0x50}})) {
        return 255;
    }
    if (inList(pid, {{0x24, 0x2B}, {0x34, 0x3B}})) {
        return 65535;
    }
    return dataBytes == 1 ? 255u : dataBytes == 2 ? 65535u : 4294967295u;
}

std::array<ObdRequestRow, ObdRowCount> buildTable() {
    std::array<ObdRequestRow, ObdRowCount> t{};
    constexpr char Digits[] = "0123456789ABCDEF";
    for (int row = 0; row <= ObdLastPid; ++row) {
        ObdRequestRow& r = t[static_cast<std::size_t>(row)];
        // Row 0x0C gets "010C": the shift and the mask pick its high and low hexadecimal digits.
        r.request = {'0', '1', Digits[row >> 4], Digits[row & 15]};
        r.length = 4;
        r.dataBytes = static_cast<std::uint8_t>(dataBytesOf(row));
        r.fullScale = fullScaleOf(row, r.dataBytes);
        if (row > 0) {
            // Each bitmap covers 32 rows in four bytes, most significant bit first. Row 0x0C gives
            // byte (11 % 32) / 8 + 1 = 2 and mask 0x80 >> 3 = 0x10, while row 0x21 starts the next
            // bitmap at byte 1 with mask 0x80. Row 0 keeps zeros.
            r.supportByte = static_cast<std::uint8_t>(((row - 1) % 32) / 8 + 1);
            r.supportMask = static_cast<std::uint8_t>(0x80 >> ((row - 1) % 8));
        }
    }
    t[ObdReadCodesRow].request = {'0', '3', '0', '0'};
    // A length of 2 keeps only the first two characters, "03" or "04", as the request.
    t[ObdReadCodesRow].length = 2;
    t[ObdClearCodesRow].request = {'0', '4', '0', '0'};
    t[ObdClearCodesRow].length = 2;
    return t;
}

// How a PID's bytes become its value.
enum class Formula : std::uint8_t {
    None,
    PercentA,       // A × 100 / 255
    TempA,          // A − 40
    TrimA,          // (A × 100 − 12800) / 128
    TrimB,          // the same of B
    Times3,         // A × 3
    PlainA,         // A
    Rpm,            // A × 64 + B div 4
    Advance,        // A div 2 − 64
    PlainAB,        // 256A + B
    Times10A,       // A × 10
    // Two-decimal values of W = 256A + B (or 256C + D), as (numerator, denominator).
    Maf,            // W / 100
    OxygenVolts,    // A / 200
    RailVacuum,     // W × 0.079
    RailGauge,      // W × 10
    WideVolts,      // CD / 8192
    VapourPa,       // W / 4
    WideCurrent,    // CD / 256 − 128
    CatalystTemp,   // W / 10 − 40
    ModuleVolts,    // W / 1000
    AbsoluteLoad,   // W × 100 / 255
    Equivalence,    // W / 32768
    VapourAbs,      // W / 200
    VapourGauge,    // W − 32767
    InjectionTime,  // W / 128 − 210
    FuelRate,       // W × 0.05
};

struct FormulaEntry {
    int first;
    int last;
    Formula formula;
    const char* unit;
};

// Entries are searched in order and the first range holding the row wins. A row in no range, such
// as 0x12 or 0x1C, gets no value text and an empty unit.
constexpr FormulaEntry Formulas[] = {
    {0x04, 0x04, Formula::PercentA, "%"},
    {0x05, 0x05, Formula::TempA, "°C"},
    {0x06, 0x09, Formula::TrimA, "%"},
    {0x0A, 0x0A, Formula::Times3, "Dim_kPa_Short"},
    {0x0B, 0x0B, Formula::PlainA, "Dim_kPa_Short"},
    {0x0C, 0x0C, Formula::Rpm, "Dim_RPM_Short"},
    {0x0D, 0x0D, Formula::PlainA, "Dim_Km_H_Short"},
    {0x0E, 0x0E, Formula::Advance, "°"},
    {0x0F, 0x0F, Formula::TempA, "°C"},
    {0x10, 0x10, Formula::Maf, "Dim_Grams_Sec_Short"},
    {0x11, 0x11, Formula::PercentA, "%"},
    {0x14, 0x1B, Formula::OxygenVolts, "Dim_Volt_Short"},
    {0x1F, 0x1F, Formula::PlainAB, "Dim_Sec_Long"},
    {0x21, 0x21, Formula::PlainAB, "Dim_Km_Short"},
    {0x22, 0x22, Formula::RailVacuum, "Dim_kPa_Short"},
    {0x23, 0x23, Formula::RailGauge, "Dim_kPa_Short"},
    {0x24, 0x2B, Formula::WideVolts, "Dim_Volt_Short"},
    {0x2C, 0x2C, Formula::PercentA, "%"},
    {0x2D, 0x2D, Formula::TrimA, "%"},
    {0x2E, 0x2F, Formula::PercentA, "%"},
    {0x30, 0x30, Formula::PlainA, ""},
    {0x31, 0x31, Formula::PlainAB, "Dim_Km_Short"},
    {0x32, 0x32, Formula::VapourPa, "Dim_Pa_Short"},
    {0x33, 0x33, Formula::PlainA, "Dim_kPa_Short"},
    {0x34, 0x3B, Formula::WideCurrent, "Dim_mA_Short"},
    {0x3C, 0x3F, Formula::CatalystTemp, "°C"},
    {0x42, 0x42, Formula::ModuleVolts, "Dim_Volt_Short"},
    {0x43, 0x43, Formula::AbsoluteLoad, "%"},
    {0x44, 0x44, Formula::Equivalence, ""},
    {0x45, 0x45, Formula::PercentA, "%"},
    {0x46, 0x46, Formula::TempA, "°C"},
    {0x47, 0x4C, Formula::PercentA, "%"},
    {0x4D, 0x4E, Formula::PlainAB, "Dim_min_Long"},
    {0x50, 0x50, Formula::Times10A, "Dim_Grams_Sec_Short"},
    {0x52, 0x52, Formula::PercentA, "%"},
    {0x53, 0x53, Formula::VapourAbs, "Dim_kPa_Short"},
    {0x54, 0x54, Formula::VapourGauge, "Dim_Pa_Short"},
    {0x55, 0x58, Formula::TrimB, "%"},
    {0x59, 0x59, Formula::RailGauge, "Dim_kPa_Short"},
    {0x5A, 0x5B, Formula::PercentA, "%"},
    {0x5C, 0x5C, Formula::TempA, "°C"},
    {0x5D, 0x5D, Formula::InjectionTime, "°"},
    {0x5E, 0x5E, Formula::FuelRate, "Dim_L_H_Short"},
};

const FormulaEntry* formulaOf(int pid) {
    for (const FormulaEntry& f : Formulas) {
        if (pid >= f.first && pid <= f.last) {
            return &f;
        }
    }
    return nullptr;
}

// num / den to two decimals, rounded half away from zero.
std::string fixed2(long long num, long long den) {
    // For PercentA with A = 128, 1280000 plus 127 divided by 255 gives 5020 hundredths. A negative
    // value is rounded on its magnitude, so num -1 and den 8 give -13 hundredths, not -12.
    const long long scaled = num * 100;
    const long long half = den / 2;
    const long long hundredths = scaled >= 0 ? (scaled + half) / den : -((-scaled + half) / den);
    return formatHundredths(hundredths);
}

}  // namespace

const std::array<ObdRequestRow, ObdRowCount>& obdRequestTable() {
    static const std::array<ObdRequestRow, ObdRowCount> table = buildTable();
    return table;
}

bool validObdRow(int row) { return row >= 0 && row < ObdRowCount; }

const ObdRequestRow& obdRow(int row) {
    // A row outside the table falls back to row 0 rather than indexing past the end.
    return obdRequestTable()[static_cast<std::size_t>(validObdRow(row) ? row : 0)];
}

bool obdOfferedAsValue(int row) {
    // Every row listed in Composite below also appears here, so no composite row is offered as a
    // single value.
    static constexpr int NotOffered[] = {0x00, 0x01, 0x02, 0x03, 0x12, 0x13, 0x1C, 0x1D, 0x1E,
                                         0x20, 0x40, 0x41, 0x51, 0x4F, 0x5F, 0x60, 0x62};
    return std::find(std::begin(NotOffered), std::end(NotOffered), row) == std::end(NotOffered);
}

bool obdComposite(int row) {
    static constexpr int Composite[] = {0x01, 0x03, 0x12, 0x1C, 0x41, 0x51};
    return std::find(std::begin(Composite), std::end(Composite), row) != std::end(Composite);
}

std::string hex2(unsigned value) {
    constexpr char Digits[] = "0123456789ABCDEF";
    // Only the low eight bits are used, so 0x1AB gives "AB".
    return {Digits[(value >> 4) & 15], Digits[value & 15]};
}

std::string hex4(unsigned value) { return hex2(value >> 8) + hex2(value & 0xFF); }

std::string obdCommandKey(int row) { return "OBD_Command_" + hex2(static_cast<unsigned>(row)); }

std::string obdValueText(int pid, const ObdBytes& x) {
    const FormulaEntry* f = formulaOf(pid);
    if (f == nullptr) {
        return {};
    }
    const long long a = x.a;
    const long long b = x.b;
    const long long w = 256 * a + b;
    // cd is the word of C and D, used by the rows that carry their value in the last two bytes.
    const long long cd = 256LL * x.c + x.d;
    switch (f->formula) {
        case Formula::None: return {};
        case Formula::PercentA: return fixed2(a * 100, 255);
        case Formula::TempA: return std::to_string(a - 40);
        case Formula::TrimA: return fixed2(a * 100 - 12800, 128);
        case Formula::TrimB: return fixed2(b * 100 - 12800, 128);
        case Formula::Times3: return std::to_string(a * 3);
        case Formula::PlainA: return std::to_string(a);
        // A × 64 + B div 4 equals (256A + B) div 4 exactly: A = 26 and B = 248 give 1664 + 62 =
        // 1726.
        case Formula::Rpm: return std::to_string(a * 64 + b / 4);
        case Formula::Advance: return std::to_string(a / 2 - 64);
        case Formula::PlainAB: return std::to_string(w);
        case Formula::Times10A: return std::to_string(a * 10);
        case Formula::Maf: return fixed2(w, 100);
        case Formula::OxygenVolts: return fixed2(a, 200);
        // Scaling by 79 / 1000 keeps the arithmetic in integers: W = 1000 gives 7900 hundredths.
        case Formula::RailVacuum: return fixed2(w * 79, 1000);
        case Formula::RailGauge: return fixed2(w * 10, 1);
        case Formula::WideVolts: return fixed2(cd, 8192);
        case Formula::VapourPa: return fixed2(w, 4);
        case Formula::WideCurrent: return fixed2(cd - 32768, 256);
        case Formula::CatalystTemp: return fixed2(w - 400, 10);
        case Formula::ModuleVolts: return fixed2(w, 1000);
        case Formula::AbsoluteLoad: return fixed2(w * 100, 255);
        case Formula::Equivalence: return fixed2(w, 32768);
        case Formula::VapourAbs: return fixed2(w, 200);
        case Formula::VapourGauge: return fixed2(w - 32767, 1);
        // 26880 is 210 × 128, so this is W / 128 − 210 over a single division.
        case Formula::InjectionTime: return fixed2(w - 26880, 128);
        case Formula::FuelRate: return fixed2(w * 5, 100);
    }
    return {};
}

std::string obdUnitKey(int pid) {
    const FormulaEntry* f = formulaOf(pid);
    return f != nullptr ? f->unit : "";
}

namespace {

enum class RawKind : std::uint8_t { A, B, AB, CD };

// Chooses which reply bytes form a row's raw graph value: C and D, B alone, A and B for the listed
// two-byte rows, otherwise A.
RawKind rawKindOf(int pid) {
    if (inList(pid, {{0x24, 0x2B}, {0x34, 0x3B}})) {
        return RawKind::CD;
    }
    if (inList(pid, {{0x55, 0x58}})) {
        return RawKind::B;
    }
    if (inList(pid, {{0x0C, 0x0C}, {0x10, 0x10}, {0x1F, 0x1F}, {0x21, 0x23}, {0x31, 0x32},
                     {0x3C, 0x3F}, {0x42, 0x44}, {0x4D, 0x4E}, {0x53, 0x54}, {0x59, 0x59},
                     {0x5D, 0x5E}})) {
        return RawKind::AB;
    }
    return RawKind::A;
}

}  // namespace

std::uint32_t obdRawValue(int pid, const ObdBytes& x) {
    switch (rawKindOf(pid)) {
        case RawKind::A: return x.a;
        case RawKind::B: return x.b;
        case RawKind::AB: return 256u * x.a + x.b;
        case RawKind::CD: return 256u * x.c + x.d;
    }
    return x.a;
}

// This reverses obdRawValue for values that fit the row's kind. Bits above 16 are dropped and a
// one-byte kind keeps only the low byte, so raw 0x1234 for an A row gives A = 0x34.
ObdBytes obdBytesOfRaw(int pid, std::uint32_t raw) {
    const auto hi = static_cast<std::uint8_t>((raw >> 8) & 0xFF);
    const auto lo = static_cast<std::uint8_t>(raw & 0xFF);
    ObdBytes x;
    switch (rawKindOf(pid)) {
        case RawKind::A: x.a = lo; break;
        case RawKind::B: x.b = lo; break;
        case RawKind::AB: x.a = hi; x.b = lo; break;
        case RawKind::CD: x.c = hi; x.d = lo; break;
    }
    return x;
}

// Rows are counted down from the top with a two-pixel margin. With height 100 and full scale 255,
// raw 0 gives 98 and raw 255 gives 100 − 2 − 96 = 2. An image under four pixels or a zero scale
// puts every value at height − 2, or at 0.
int obdHistoryPixelRow(std::uint32_t raw, int height, std::uint32_t fullScale) {
    if (height < 4 || fullScale == 0) {
        return std::max(height - 2, 0);
    }
    const double span = static_cast<double>(height - 4);
    const long long up = std::llround(static_cast<double>(raw) * span / fullScale);
    // A value above the scale stays on the image's top edge.
    return static_cast<int>(std::clamp<long long>(height - 2 - up, 0, height - 1));
}

// This is the TrimA formula: 0x80 gives 0 and 0x00 gives −10000 hundredths.
std::string obdTrimText(std::uint8_t trim) { return fixed2(trim * 100LL - 12800, 128); }

std::optional<std::string> obdProtocolName(std::uint8_t character) {
    static constexpr std::pair<char, const char*> Names[] = {
        {'0', "Automatic"},
        {'1', "SAE J1850 PWM (41.6 kbaud)"},
        {'2', "SAE J1850 VPW (10.4 kbaud)"},
        {'3', "ISO 9141-2 (5 baud init, 10.4 kbaud)"},
        {'4', "ISO 14230-4 KWP (5 baud init, 10.4 kbaud)"},
        {'5', "ISO 14230-4 KWP (Fast, 10.4 kbaud)"},
        {'6', "ISO 15765-4 CAN (11 bit ID, 500 kbaud)"},
        {'7', "ISO 15765-4 CAN (29 bit ID, 500 kbaud)"},
        {'8', "ISO 15765-4 CAN (11 bit ID, 250 kbaud)"},
        {'9', "ISO 15765-4 CAN (29 bit ID, 250 kbaud)"},
        {'A', "SAE J1939 CAN (29 bit ID, 250 kbaud)"},
        {'B', "USER1 CAN (11 bit ID, 125 kbaud)"},
        {'C', "USER2 CAN (11 bit ID, 50 kbaud)"},
    };
    // Matching is on the exact character, so lowercase "a" to "c" find no name and give nullopt.
    for (const auto& [c, name] : Names) {
        if (static_cast<std::uint8_t>(c) == character) {
            return std::string(name);
        }
    }
    return std::nullopt;
}

int obdHexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    // A byte that is no hexadecimal digit gives 0, the same as '0', so the result alone cannot
    // tell them apart.
    return 0;
}

}  // namespace kx
