/*
 * Turns a raw live-data reply into LiveData and LiveExtras. decodeLiveReply first normalises the
 * frame: it drops the checksum and, on firmware 400 and later, swaps the data byte pairs. It then
 * reads status bytes, injector times, temperatures, pressures and lambda at positions chosen by
 * firmware version, through LayoutReader, so a short reply yields zeros. Helper functions convert
 * raw words into display units. TemperatureTable loads and validates its file on the first lookup
 * and keeps it until reload().
 */
#include "link/live_data.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "link/features.h"
#include "os/file_read.h"

namespace kx {
namespace {

constexpr double AlternativePressureK = 0.8479;
constexpr double LambdaScale = 0.48875855327468230695;  // 500 / 1023

// Keeps the converter's 10 bits. Example: 0x1C05 gives 0x005, which is 5.
int raw10(std::uint16_t value) { return value & 0x3FF; }

// Puts the status byte's two low bits above the data byte. Example: high 0xF2 and low 0x10 give
// 0x210, which is 528.
int raw10(std::uint8_t high, std::uint8_t low) { return ((high & 0x03) << 8) | low; }

// Round to nearest with ties to even, independent of the floating-point environment.
double roundHalfEven(double x) {
    // Example: 2.5 has floor 2 and difference 0.5, and 2 is even, so the result is 2; 3.5 gives 4.
    // For -2.5 the floor is -3, which is odd, so the result is -2.
    const double lower = std::floor(x);
    const double diff = x - lower;
    if (diff < 0.5) {
        return lower;
    }
    if (diff > 0.5) {
        return lower + 1.0;
    }
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

bool hasClock64(int version) {
    return version > 349 || (version >= 155 && version <= 199);
}

// Where the times of injectors 5 to 8 sit from firmware 400 on.
struct InjectorPositions {
    std::array<int, MaxInjectors> petrol;
    std::array<int, MaxInjectors> gas;
    std::array<int, MaxInjectors> diagram;
};
constexpr InjectorPositions PositionsFrom400{
    {20, 22, 24, 26, 38, 40, 78, 80},
    {28, 30, 32, 34, 42, 44, 82, 84},
    {52, 56, 60, 64, 68, 72, 86, 90},
};
// Positions of injectors 5 to 8 are 0 here and never read, because injectors are clamped to 4
// below firmware 400.
constexpr InjectorPositions PositionsBefore400{
    {20, 22, 24, 26, 0, 0, 0, 0},
    {28, 30, 32, 34, 0, 0, 0, 0},
    {44, 47, 50, 53, 0, 0, 0, 0},
};

// Status bit of each injector's on-gas flag: byte position and mask.
struct FlagBit {
    int pos;
    std::uint8_t mask;
};
// Injectors 1 to 4 use bits 4 to 7 of byte 8. Injectors 5 and 6 use bits 2 and 3 of byte 8.
// Injectors 7 and 8 use bits 6 and 7 of byte 16.
constexpr std::array<FlagBit, MaxInjectors> OnGasBits{{
    {8, 0x10}, {8, 0x20}, {8, 0x40}, {8, 0x80}, {8, 0x04}, {8, 0x08}, {16, 0x40}, {16, 0x80},
}};

// The data of a reply in the order the layout tables give: from firmware 400 on the controller
// sends every pair of data bytes swapped. Type and code stay at 0 and 1; the checksum is not data.
struct NormalisedReply {
    // Large enough for any reply; normalise cuts a longer one to this size.
    std::array<std::uint8_t, 256> bytes{};
    std::size_t size = 0;

    ByteReader reader() const { return ByteReader(std::span(bytes.data(), size)); }
};

// Reads at the positions of the layout tables. A value cut short by the end of the reply is no
// value: it reads 0 (and the reader is marked).
class LayoutReader {
public:
    explicit LayoutReader(ByteReader& reader) : r_(reader) {}
    std::uint8_t byte(int pos) { return r_.u8(at(pos)).value_or(0); }
    std::uint16_t word(int pos) { return r_.u16be(at(pos)).value_or(0); }
    std::uint32_t be24(int pos) { return r_.u24be(at(pos)).value_or(0); }
    std::uint32_t be32(int pos) { return r_.u32be(at(pos)).value_or(0); }

private:
    static std::size_t at(int pos) { return static_cast<std::size_t>(pos); }
    ByteReader& r_;
};

NormalisedReply normalise(ByteReader reply, bool swapPairs) {
    NormalisedReply n;
    const std::size_t received = std::min(reply.size(), n.bytes.size());
    // `end` excludes the checksum. Example with swapping: 11 received bytes give end 10; 10 minus
    // 2 is 8, which is even, so nothing is cut. 12 received bytes give end 11; 9 is odd, so end
    // drops to 10 and byte 10 is left out.
    std::size_t end = received > 0 ? received - 1 : 0;
    // A last byte without its partner cannot be put in its place: it is not data.
    if (swapPairs && end > 2 && (end - 2) % 2 != 0) {
        --end;
    }
    if (const auto data = reply.bytes(0, end)) {
        std::copy(data->begin(), data->end(), n.bytes.begin());
    }
    if (swapPairs) {
        // Starts at 2, so type and code are never swapped. Example: with end 10 the pairs (2,3),
        // (4,5), (6,7) and (8,9) are exchanged.
        for (std::size_t i = 2; i + 1 < end; i += 2) {
            std::swap(n.bytes[i], n.bytes[i + 1]);
        }
    }
    n.size = end;
    return n;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Temperature table

std::optional<std::vector<std::int16_t>> TemperatureTable::parse(std::string_view bytes) {
    // The length must be even and must hold at least two and at most MaxEntries values.
    if (bytes.size() % 2 != 0 || bytes.size() < 4 || bytes.size() > 2 * MaxEntries) {
        return std::nullopt;
    }
    std::vector<std::int16_t> values(bytes.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto low = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto high = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        // Little-endian: bytes 0x18 and 0xFC give 0xFC18, which is -1000, the lowest allowed
        // value.
        values[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
    }
    const auto outOfRange = [](int v) { return v < LowestTenths || v > HighestTenths; };
    if (std::any_of(values.begin(), values.end(), outOfRange) ||
        values.front() == values.back()) {
        return std::nullopt;
    }
    // First and last already differ, so the direction is defined. `turns` finds any step against
    // that direction; equal neighbours pass. Example: {-100, 50, 50, 200} is kept, {-100, 60, 50}
    // is refused.
    const bool rising = values.front() < values.back();
    const auto turns = [rising](std::int16_t a, std::int16_t b) { return rising ? b < a : b > a; };
    if (std::adjacent_find(values.begin(), values.end(), turns) != values.end()) {
        return std::nullopt;
    }
    return values;
}

bool TemperatureTable::ensureLoaded() {
    if (loaded_) {
        return true;
    }
    // Read no further than a whole table: anything longer is no table.
    const FileRead read = readWholeFile(file_, 2 * MaxEntries);
    // A failed read and invalid content are treated alike.
    auto values = read ? parse(read.bytes) : std::nullopt;
    if (!values) {
        // warned_ stays set through later failed lookups, so onMissing fires once per absence.
        // Only a successful load clears it.
        if (!warned_) {
            warned_ = true;
            if (onMissing) {
                // Without a text callback the key itself is shown.
                const auto t = [this](const char* key) { return text ? text(key) : key; };
                onMissing(file_.string() + " " + t("Error_File_not_found") + " " +
                          t("Error_Temperature"));
            }
        }
        return false;
    }
    values_ = std::move(*values);
    loaded_ = true;
    warned_ = false;
    return true;
}

int TemperatureTable::lookup(int raw) {
    // A reading past the end of a shorter table gives 0, the same as having no table.
    if (!ensureLoaded() || raw < 0 || static_cast<std::size_t>(raw) >= values_.size()) {
        return 0;
    }
    return values_[static_cast<std::size_t>(raw)];
}

void TemperatureTable::reload() {
    // warned_ is left as it is, so a table that was loaded and is then found missing is reported
    // again.
    loaded_ = false;
    values_.clear();
}

// ---------------------------------------------------------------------------------------------
// Conversions

double pressureFactor(int firmwareVersion) {
    return HasFeature(Feature::AlternativePressureScale, firmwareVersion) ? AlternativePressureK
                                                                          : 1.0;
}

int rpmFromPeriod(std::uint16_t raw) {
    // 0 and 0xFFFF mean no period was measured.
    if (raw == 0 || raw == 0xFFFF) {
        return 0;
    }
    // The cap joins smoothly: 30000000 / 3750 is exactly 8000. Example: 15000 gives 2000 rpm.
    if (raw < 3750) {
        return 8000;
    }
    return 30000000 / raw;
}

int pressureFromRaw(std::uint16_t raw, int pressure1Bar, double k) {
    // Also avoids dividing by zero.
    if (raw == 0 || pressure1Bar == 0 || k == 0.0) {
        return 0;
    }
    // Example: raw 512, 1316 mV per bar and K 1.0 give 51200 / 269.2536 = 190.16. Adding 0.5 gives
    // 190.66, which rounds to 191, that is 1.91 bar.
    const double p = raw10(raw) * 100.0 / (pressure1Bar * 0.2046 * k) + 0.5;
    return static_cast<int>(roundHalfEven(p));
}

int lambdaFromRaw(std::uint16_t raw) {
    if (raw == 0) {
        return 0;
    }
    // Example: 1023 gives 500 (5.00 V) and 512 gives 250.
    return static_cast<int>(std::lround(raw10(raw) * LambdaScale));
}

// Example: 512 gives 128, 1023 gives 191 and 0 gives 64, so the result always fits a byte.
int lambdaByteFromRaw(std::uint16_t raw) { return (raw10(raw) - 512) / 8 + 128; }

// ---------------------------------------------------------------------------------------------
// Decoding

void decodeLiveReply(ByteReader reply, const LiveDecodeInputs& in, TemperatureTable& temperatures,
                     LiveData& data, LiveExtras& extras) {
    const int version = in.firmwareVersion;
    const bool from400 = version >= 400;
    // Disconnected: the panel shows zeros, so nothing of the reply is read.
    const NormalisedReply normalised = normalise(in.connected ? reply : ByteReader{}, from400);
    ByteReader reader = normalised.reader();
    LayoutReader r(reader);
    // Below firmware 400 the layout has positions for only four injectors.
    const int injectors = std::clamp(in.injectorCount, 0, from400 ? MaxInjectors : 4);
    const InjectorPositions& pos = from400 ? PositionsFrom400 : PositionsBefore400;

    // Saved before the reset, so a reply without state 1, 2 or 4 keeps the previous state.
    const int state = data.ControllerState;
    data = LiveData{};
    extras = LiveExtras{};
    data.ControllerState = state;

    extras.statusA = r.byte(4);
    extras.statusB = r.byte(6);
    extras.statusC = r.byte(8);
    extras.statusD = r.byte(16);
    extras.errorA = r.byte(36);
    extras.errorB = r.byte(37);
    // Bits 4 to 6 of status A.
    extras.reportedState = (extras.statusA >> 4) & 0x07;
    if (extras.reportedState == 1 || extras.reportedState == 2 || extras.reportedState == 4) {
        data.ControllerState = extras.reportedState;
    }
    extras.strokeMode = (extras.statusA & 0x08) != 0;
    extras.blowOffActive = HasFeature(Feature::BlowOff, version) && (extras.statusA & 0x04) != 0;
    extras.blowOffRunning = (extras.statusB & 0x04) != 0;
    extras.lanosMode = (extras.statusD & 0x04) != 0;
    extras.quartzError = (extras.statusA & 0x80) != 0;
    if (!in.connected) {
        extras.clockFrequencyText = "0";
    } else if (extras.quartzError) {
        extras.clockFrequencyText = "8";
    } else {
        extras.clockFrequencyText = hasClock64(version) ? "64" : "32";
    }

    // The level fields and the counter sit at other positions from firmware 400 on, and value and
    // state swap places.
    if (from400) {
        extras.levelModeState = r.byte(50);
        extras.levelModeValue = r.byte(51);
        extras.consumptionCounter = r.be32(46);
    } else {
        extras.levelModeValue = r.byte(38);
        extras.levelModeState = r.byte(39);
        extras.consumptionCounter = r.be32(40);
    }

    data.Rpm = rpmFromPeriod(r.word(2));

    for (int i = 0; i < injectors; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        const FlagBit bit = OnGasBits[idx];
        data.InjectorOnGas[idx] = (r.byte(bit.pos) & bit.mask) != 0;
        data.PetrolTime[idx] = r.word(pos.petrol[idx]);
        data.GasTime[idx] = r.word(pos.gas[idx]);
    }
    // This one firmware sends the flags in the top bit of the gas times.
    if (version == 160 && !in.ownFamily) {
        // Only the first four gas times carry the flag. The top bit is cleared so the time is a
        // plain value.
        for (int i = 0; i < std::min(injectors, 4); ++i) {
            const auto idx = static_cast<std::size_t>(i);
            data.InjectorOnGas[idx] = (data.GasTime[idx] & 0x8000) != 0;
            data.GasTime[idx] &= 0x7FFF;
        }
    }

    if (in.diagramWanted) {
        for (int i = 0; i < injectors; ++i) {
            const auto idx = static_cast<std::size_t>(i);
            const int at = pos.diagram[idx];
            // From firmware 400 the start values are 32-bit; earlier ones are 24-bit.
            extras.diagramStart[idx] = from400 ? r.be32(at) : r.be24(at);
        }
    }

    // A 10-bit reading is its status byte's two low bits and the byte after it; a reading that
    // did not arrive whole is no reading (the table's first entry is a real temperature).
    const auto reading = [&reader](int statusPos) {
        const auto at = static_cast<std::size_t>(statusPos);
        const auto status = reader.u8(at);
        const auto low = reader.u8(at + 1);
        // -1 marks a missing reading so it is not mistaken for reading 0.
        return status && low ? raw10(*status, *low) : -1;
    };
    const auto temperature = [&](int statusPos) {
        const int raw = reading(statusPos);
        return raw < 0 ? 0 : temperatures.lookup(raw);
    };
    // Disconnected, the temperatures stay 0 and the table is not opened.
    if (in.connected) {
        data.TempVaporizer = temperature(4);
        data.TempGas = temperature(6);
        data.TempInside = temperature(16);
    }
    const double k = pressureFactor(version);
    data.PressVaporizer = pressureFromRaw(r.word(10), in.pressure1Bar, k);
    data.PressManifold = pressureFromRaw(r.word(12), in.pressure1Bar, k);
    // Clamped so that a manifold pressure above the vaporizer pressure shows no negative
    // difference.
    data.PressDiff = std::max(data.PressVaporizer - data.PressManifold, 0);
    data.LambdaByte = lambdaByteFromRaw(r.word(14));
    data.Lambda = lambdaFromRaw(r.word(14));
    data.Lambda2 = from400 ? lambdaFromRaw(r.word(76)) : 0;
    // Example: a raw 600 gives 1200, that is 12.00 V.
    data.Supply = raw10(r.word(18)) * 2;

    // On these versions the fields are cleared after decoding, whatever the reply held.
    if (isFirstGeneration(version)) {
        data.TempGas = 0;
        data.TempInside = 0;
        data.PressVaporizer = 0;
        data.PressManifold = 0;
        data.PressDiff = 0;
    }

    // A missing level reading counts as 0.
    extras.levelSensorRaw = std::max(reading(8), 0);
    data.LevelRaw = in.reserveLevelSensor ? std::int64_t{extras.consumptionCounter}
                                          : std::int64_t{extras.levelSensorRaw};
    // Only while connected: a disconnected decode reads an empty reply, which would otherwise
    // always count as malformed.
    extras.malformed = in.connected && reader.malformed();
}

}  // namespace kx
