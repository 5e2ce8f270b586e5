/*
 * Holds the sample format's conversions: the signal table in page order with each signal's divisor
 * and decimals, packing live data into a sample, formatting a raw value as text, little-endian
 * encoding and decoding of the file bytes, mapping the visibility flags to and from settings keys,
 * and splitting or shortening recording paths. Encoding and decoding are inverses for whole
 * samples.
 */
#include "recording/osc_sample.h"

#include <cstdlib>

namespace kx {

const std::array<OscSignalInfo, OscSignalCount>& oscSignals() {
    // `oscSignal` indexes this table by the enum's value, so the entries must stay in `OscSignal`
    // order; each divisor is 10 to the power of its decimals.
    static const std::array<OscSignalInfo, OscSignalCount> table{{
        {OscSignal::Rpm, OscField::Rpm, "CheckBox_OSC_RPM", "Engine speed", "rpm", 1, 0},
        {OscSignal::Gas, OscField::Gas, "CheckBox_OSC_Gas", "Gas injection time", "ms", 100, 2},
        {OscSignal::Petrol, OscField::Petrol, "CheckBox_OSC_Petrol", "Petrol injection time",
         "ms", 100, 2},
        {OscSignal::TempVaporizer, OscField::TempVaporizer, "CheckBox_OSC_TempVap",
         "Vaporizer temperature", "degC", 10, 1},
        {OscSignal::TempGas, OscField::TempGas, "CheckBox_OSC_TempGas", "Gas temperature", "degC",
         10, 1},
        {OscSignal::PressDiff, OscField::PressDiff, "CheckBox_OSC_Differential",
         "Differential pressure", "bar", 100, 2},
        {OscSignal::PressManifold, OscField::PressManifold, "CheckBox_OSC_Collector",
         "Manifold pressure", "bar", 100, 2},
        {OscSignal::Lambda, OscField::Lambda, "CheckBox_OSC_Liambda", "Lambda", "V", 100, 2},
    }};
    return table;
}

const OscSignalInfo& oscSignal(OscSignal s) {
    return oscSignals()[static_cast<std::size_t>(s)];
}

std::int16_t oscLow16(std::int64_t value) {
    // Keeps the low 16 bits and reads them as signed, wrapping modulo 65536: 40000 becomes -25536
    // and 70000 becomes 4464.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

OscSample oscSampleFromLive(const LiveData& live) {
    OscSample s{};
    // The means are divided by 10 first (integer division, toward zero) and only then cut to 16
    // bits. Lambda is set before manifold pressure because that is the file order.
    auto set = [&s](OscField f, std::int64_t v) { s[static_cast<std::size_t>(f)] = oscLow16(v); };
    set(OscField::Rpm, live.Rpm);
    set(OscField::Gas, live.GasMean / 10);
    set(OscField::Petrol, live.PetrolMean / 10);
    set(OscField::TempVaporizer, live.TempVaporizer);
    set(OscField::TempGas, live.TempGas);
    set(OscField::PressDiff, live.PressDiff);
    set(OscField::Lambda, live.Lambda);
    set(OscField::PressManifold, live.PressManifold);
    return s;
}

// -125 as gas temperature (divisor 10) gives "-12.5"; 5 as differential pressure (divisor 100)
// gives "0" plus the fraction "5" padded to "05", so "0.05". Because `raw` is promoted to int
// first, -32768 has a magnitude of 32768.
std::string oscValueText(std::int16_t raw, OscSignal s) {
    const OscSignalInfo& info = oscSignal(s);
    const int magnitude = std::abs(static_cast<int>(raw));
    std::string text = raw < 0 ? "-" : "";
    text += std::to_string(magnitude / info.divisor);
    if (info.decimals > 0) {
        std::string fraction = std::to_string(magnitude % info.divisor);
        // For the table's divisor and decimals pairs the fraction never has more digits than
        // `decimals`, so the pad count stays within range.
        fraction.insert(0, static_cast<std::size_t>(info.decimals) - fraction.size(), '0');
        text += "." + fraction;
    }
    return text;
}

std::string encodeOscSamples(std::span<const OscSample> samples) {
    std::string bytes;
    bytes.reserve(samples.size() * OscSampleBytes);
    for (const OscSample& s : samples) {
        for (const std::int16_t v : s) {
            const auto u = static_cast<std::uint16_t>(v);
            // Low byte first, then high byte, for each of the eight values in field order.
            bytes.push_back(static_cast<char>(u & 0xFF));
            bytes.push_back(static_cast<char>(u >> 8));
        }
    }
    return bytes;
}

std::vector<OscSample> decodeOscSamples(std::string_view bytes) {
    // Integer division drops a partial tail: 40 bytes give 2 samples, and the last 8 bytes are
    // ignored.
    std::vector<OscSample> samples(bytes.size() / OscSampleBytes);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        for (std::size_t f = 0; f < OscFieldCount; ++f) {
            const std::size_t at = i * OscSampleBytes + f * 2;
            const auto lo = static_cast<std::uint8_t>(bytes[at]);
            const auto hi = static_cast<std::uint8_t>(bytes[at + 1]);
            // The bytes are widened to unsigned before they are joined, so a high byte of 0xFF
            // rebuilds a negative value rather than sign-extending the low byte.
            samples[i][f] = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
        }
    }
    return samples;
}

OscVisibility oscVisibilityOf(const Settings_Class& s) {
    return {s.OSC_View_RPM,       s.OSC_View_Gas,       s.OSC_View_Petrol, s.OSC_View_DegGas,
            s.OSC_View_DegVap,    s.OSC_View_PressDiff, s.OSC_View_PressColl,
            s.OSC_View_Liamb};
}

// Must write the keys in the same order that `oscVisibilityOf` reads them, so that storing and
// then reading back gives the same flags.
void storeOscVisibility(Settings_Class& s, const OscVisibility& v) {
    s.OSC_View_RPM = v[0];
    s.OSC_View_Gas = v[1];
    s.OSC_View_Petrol = v[2];
    s.OSC_View_DegGas = v[3];
    s.OSC_View_DegVap = v[4];
    s.OSC_View_PressDiff = v[5];
    s.OSC_View_PressColl = v[6];
    s.OSC_View_Liamb = v[7];
}

std::optional<RecordingPath> splitRecordingPath(std::string_view path) {
    // Splits at the last separator of either kind: "C:\rec\a.osc" gives "C:\rec" and "a.osc", and
    // "rec/" gives nothing.
    const std::size_t cut = path.find_last_of("\\/");
    if (cut == std::string_view::npos || cut + 1 == path.size()) {
        return std::nullopt;
    }
    // A file right below the root keeps the root as its folder.
    const std::size_t folderLength = cut == 0 ? 1 : cut;
    return RecordingPath{std::string(path.substr(0, folderLength)),
                         std::string(path.substr(cut + 1))};
}

std::string oscShownName(std::string_view name) {
    // Drops the last four characters without checking them: "run.osc" becomes "run", and a name of
    // four characters or fewer becomes empty.
    return std::string(name.substr(0, name.size() > 4 ? name.size() - 4 : 0));
}

}  // namespace kx
