#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/byte_reader.h"

namespace kx {

inline constexpr int MaxInjectors = 8;

// The latest decoded sensor values. Units: rpm, 0.1 degC, 0.01 bar, 0.01 V, microseconds.
struct LiveData {
    int Rpm = 0;
    int TempVaporizer = 0;
    int TempGas = 0;
    int TempInside = 0;
    int PressVaporizer = 0;
    int PressManifold = 0;
    int PressDiff = 0;
    int Lambda = 0;
    int Lambda2 = 0;
    int LambdaByte = 0;
    int Supply = 0;
    // 0..1023, or the consumption counter with the reserve level sensor.
    std::int64_t LevelRaw = 0;
    std::array<int, MaxInjectors> PetrolTime{};
    std::array<int, MaxInjectors> GasTime{};
    std::array<int, MaxInjectors> PetrolAvg{};
    std::array<int, MaxInjectors> GasAvg{};
    int PetrolMean = 0;
    int GasMean = 0;
    int PetrolMeanAvg = 0;
    int GasMeanAvg = 0;
    std::array<bool, MaxInjectors> InjectorOnGas{};
    // 1 petrol, 2 transitional, 4 gas.
    int ControllerState = 2;
};

// What a reply carries besides the record: status and error bytes and the values other features
// take from it.
struct LiveExtras {
    std::uint8_t statusA = 0;
    std::uint8_t statusB = 0;
    std::uint8_t statusC = 0;
    std::uint8_t statusD = 0;
    std::uint8_t errorA = 0;  // reply byte 36
    std::uint8_t errorB = 0;  // reply byte 37
    int reportedState = 0;    // status A bits 4-6 as sent
    bool strokeMode = false;
    bool blowOffActive = false;   // status A bit 2, only on firmware with blow-off
    bool blowOffRunning = false;  // status B bit 2
    bool lanosMode = false;
    bool quartzError = false;
    // Controller clock in MHz as shown: "8" on a quartz error, else "64" or "32".
    std::string clockFrequencyText = "32";
    int levelModeValue = 0;
    int levelModeState = 0;
    std::uint32_t consumptionCounter = 0;
    int levelSensorRaw = 0;
    // Injection-diagram start values S(1)..S(8); 0 unless the diagram was asked for.
    std::array<std::uint32_t, MaxInjectors> diagramStart{};
    // The reply was too short for a field of its firmware's layout (that field reads 0).
    bool malformed = false;
};

// Text of a key in the user's language.
using LiveTextFn = std::function<std::string(const std::string& key)>;

// The shipped table of temperatures by converter reading: signed 16-bit little-endian values in
// 0.1 degC, indexed by the 10-bit reading. Loaded once and kept; a missing file is tried again at
// the next reading and reported once until it opens. A file that is no such table counts as a
// missing one.
class TemperatureTable {
public:
    static constexpr int MaxEntries = 1024;
    // No sensor on a car reads outside -100.0 to +300.0 degC.
    static constexpr int LowestTenths = -1000;
    static constexpr int HighestTenths = 3000;

    explicit TemperatureTable(std::filesystem::path file) : file_(std::move(file)) {}

    // Raised with the finished text when the file cannot be opened or is no table (once per
    // absence).
    std::function<void(const std::string& text)> onMissing;
    LiveTextFn text;

    // Temperature for a 10-bit reading; 0 beyond the end of the table or without a table.
    int lookup(int raw10);
    // Forgets the loaded table so that the next reading opens the file again.
    void reload();

    const std::filesystem::path& file() const { return file_; }
    bool loaded() const { return loaded_; }
    std::size_t size() const { return values_.size(); }

    // The values of file bytes, when they are a table a sensor could have: whole values, at
    // least two and at most MaxEntries, each within the sensor's range, in one monotonic run
    // (rising or falling, level stretches allowed) whose first and last values differ.
    static std::optional<std::vector<std::int16_t>> parse(std::string_view bytes);

private:
    bool ensureLoaded();

    std::filesystem::path file_;
    std::vector<std::int16_t> values_;
    bool loaded_ = false;
    bool warned_ = false;
};

// What decoding needs to know about the controller and its configuration.
struct LiveDecodeInputs {
    bool connected = true;
    int firmwareVersion = 0;
    bool ownFamily = true;
    // `Inject_Num`; injectors beyond it stay 0.
    int injectorCount = 4;
    // `Pressure_1_Bar`, mV per bar.
    int pressure1Bar = 1316;
    // The per-injector view shows the injection diagram ("D" down, "Stroke" not ticked).
    bool diagramWanted = false;
    // The level sensor is the reserve type: the level is the consumption counter.
    bool reserveLevelSensor = false;
};

// Pressure factor K of a firmware version.
double pressureFactor(int firmwareVersion);

// Engine speed from the period the controller measures.
int rpmFromPeriod(std::uint16_t raw);

// Pressure in 0.01 bar: 0.5 is added and the sum rounded to nearest, ties to even, as the
// controller's own tools display it.
int pressureFromRaw(std::uint16_t raw, int pressure1Bar, double k);

// Lambda voltage in 0.01 V from its raw word; 0 when the word is 0.
int lambdaFromRaw(std::uint16_t raw);

// Byte handed to the OBD module. The converter gives 10 bits; higher bits are noise and would
// push the value out of a byte.
int lambdaByteFromRaw(std::uint16_t raw);

// Decodes a reply to request 35 (the whole frame as received) into the record (times,
// temperatures, pressures, flags) and the extras. `data.ControllerState` is kept when the reply
// does not carry 1, 2 or 4. Averages and means are left to the processor. A field the reply is
// too short for reads 0 and marks the extras malformed.
void decodeLiveReply(ByteReader reply, const LiveDecodeInputs& in, TemperatureTable& temperatures,
                     LiveData& data, LiveExtras& extras);

}  // namespace kx
