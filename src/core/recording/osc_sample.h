#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/live_data.h"
#include "shell/settings.h"

namespace kx {

// One oscilloscope sample: eight signed 16-bit values in the order they are held in memory, in
// the record buffer and in the ".osc" file.
enum class OscField : std::uint8_t {
    Rpm,            // 1 rpm
    Gas,            // 0.01 ms
    Petrol,         // 0.01 ms
    TempVaporizer,  // 0.1 degC
    TempGas,        // 0.1 degC
    PressDiff,      // 0.01 bar
    Lambda,         // 0.01 V
    PressManifold,  // 0.01 bar
};
inline constexpr std::size_t OscFieldCount = 8;
using OscSample = std::array<std::int16_t, OscFieldCount>;

// The ".osc" file: no header, 16 bytes per sample, little-endian two's complement, appended in
// blocks of 100 samples. A file is not appended to once it holds 2,147,483,632 two-byte values.
inline constexpr std::size_t OscSampleBytes = 16;
inline constexpr std::size_t OscBlockSamples = 100;
inline constexpr std::size_t OscBlockBytes = OscBlockSamples * OscSampleBytes;
inline constexpr std::uint64_t OscFullFileBytes = std::uint64_t{2147483632} * 2;
// The time base a recording is shown and exported with: one sample per 100 ms.
inline constexpr int OscSamplePeriodMs = 100;

// The signals as the page shows them (traces, check boxes, readouts): its order differs from the
// file's in the last two.
enum class OscSignal : std::uint8_t {
    Rpm,
    Gas,
    Petrol,
    TempVaporizer,
    TempGas,
    PressDiff,
    PressManifold,
    Lambda,
};
inline constexpr std::size_t OscSignalCount = 8;

struct OscSignalInfo {
    OscSignal signal;
    OscField field;
    // Check box of the page.
    const char* checkBox;
    // Column title and unit of an export.
    const char* title;
    const char* unit;
    // Raw units per shown unit and the decimals shown.
    int divisor;
    int decimals;
};

// In the page's order.
const std::array<OscSignalInfo, OscSignalCount>& oscSignals();
const OscSignalInfo& oscSignal(OscSignal s);

inline std::int16_t oscValue(const OscSample& sample, OscField f) {
    return sample[static_cast<std::size_t>(f)];
}
inline std::int16_t oscValue(const OscSample& sample, OscSignal s) {
    return oscValue(sample, oscSignal(s).field);
}

// The low 16 bits of a live value, as signed (wraps, never saturates).
std::int16_t oscLow16(std::int64_t value);

// The sample of the latest live data: the gas and petrol means in 10 us.
OscSample oscSampleFromLive(const LiveData& live);

// A value in its shown unit with its decimals and "." ("-12.5", "0.05", "850").
std::string oscValueText(std::int16_t raw, OscSignal s);

// File bytes of samples and back. Decoding takes every whole sample and ignores a shorter tail.
std::string encodeOscSamples(std::span<const OscSample> samples);
std::vector<OscSample> decodeOscSamples(std::string_view bytes);
inline std::uint64_t oscSampleCount(std::uint64_t fileBytes) { return fileBytes / OscSampleBytes; }

// The visibility of the eight signals in the page's order. Slot 1 keeps them in the settings,
// where the two temperature keys are bound crosswise: `OSC_View_DegGas` carries the vaporizer
// trace and `OSC_View_DegVap` the gas-temperature trace.
using OscVisibility = std::array<bool, OscSignalCount>;
OscVisibility oscVisibilityOf(const Settings_Class& settings);
void storeOscVisibility(Settings_Class& settings, const OscVisibility& visible);

// A recording path as folder and name, split at its last "\" or "/". Nothing for a path without
// either, or without a name after it (treated as no choice).
struct RecordingPath {
    std::string folder;
    std::string name;
};
std::optional<RecordingPath> splitRecordingPath(std::string_view path);

// A file name as the page's edits show it: without its last four characters (".osc").
std::string oscShownName(std::string_view name);

}  // namespace kx
