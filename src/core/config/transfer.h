#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "shell/timer.h"
#include "shell/wall_clock.h"
#include "shell/signal.h"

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

// Codes of the configuration block of a firmware, in block order; empty below 155 and above 899.
std::vector<std::uint8_t> fullParameterList(int firmware);
// Parameters made of two independent bytes are never byte-swapped in the block.
bool isBytePairParameter(int code, int firmware);
bool directFactorEncoding(int firmware);

// Car number <-> the name the controller stores and the configuration file name.
// A usable car number is a single file-name component of at most 8 characters that the
// controller can hold (no 0x00 or 0xFF byte in code page 1251).
bool storableCarNumber(const std::string& carNumber);
std::string carNumberOfFile(const std::string& fileName);
std::array<std::uint8_t, 8> storedNameBytes(const std::string& carNumber);
// The name in a reply to request 44; empty when the controller holds none or an unusable one.
std::string decodeStoredName(const std::uint8_t* reply, int count);

// The identity check after a configuration read: both identities usable and different, for a
// file other than "Temp.cfg" that exists.
bool identityDiffers(std::int32_t recordId, std::int32_t controllerId, const std::string& fileName,
                     bool fileExists);

struct BlockDecodeResult {
    int decoded = 0;   // codes decoded
    int expected = 0;  // codes of the firmware's list
    std::optional<std::uint16_t> controllerCarId;
    bool complete() const { return decoded == expected; }
};

// Transfer of the record by parameter codes: encoders for the request builders, decoders for the
// configuration block, parameter lists, the stored car number and the identity check.
class ConfigurationTransfer {
  public:
    explicit ConfigurationTransfer(Configuration_Class& record);
    ConfigurationTransfer(const ConfigurationTransfer&) = delete;
    ConfigurationTransfer& operator=(const ConfigurationTransfer&) = delete;

    Configuration_Class& record;

    struct Hooks {
        std::function<int()> firmwareVersion;
        std::function<std::string()> modelShortCode;
        // Nullptr (or no hook) when the table file is missing.
        std::function<const TemperatureEntries*()> temperatureTable;
        std::function<bool()> rpmSetupRunning;
        // Enable states of page controls that decide companions; empty hooks use the features.
        std::function<bool()> vaporizerTemperatureEnabled;
        std::function<bool()> winterSummerEnabled;
        std::function<bool()> idleSwitchingEnabled;
        // Car identity renewal.
        std::function<DateTime()> now;
        std::function<std::uint32_t()> random;
        // The configuration file named in the settings, and whether it exists.
        std::function<std::string()> configurationFileName;
        std::function<void(const std::string& name)> setConfigurationFileName;
        std::function<bool()> configurationFileExists;
        // A new car number when the settings name no file (Part of the configuration files).
        std::function<void()> newCarNumber;
        // Loads the car and owner data of the named file (configuration files).
        std::function<void(const std::string& fileName)> loadCarData;
        // Events.
        std::function<void(int decoded, int expected)> shortBlock;
        std::function<void()> identityMismatch;
        std::function<void()> recordChanged;
    } hooks;

    int firmware() const { return hooks.firmwareVersion ? hooks.firmwareVersion() : 0; }

    // Encoder of one code: (A << 8) | B; nothing for a code without one. Code 95 renews the car
    // identity first; an influence factor is first fitted to its support in the record.
    std::optional<std::uint16_t> encode(int code);
    bool hasEncoder(int code) const;
    // Decoder of one code, bytes in the order the configuration block carries them.
    void decode(int code, std::uint8_t first, std::uint8_t second);

    // Codes of a full write (the firmware's list).
    std::vector<std::uint8_t> configurationCodes() const;
    // The code, its companions and 95, as far as they can be encoded; empty when the code itself
    // cannot.
    std::vector<std::uint8_t> parameterWithCompanions(int code) const;

    // Step 32: the reply to request 36 (`count` bytes received). Decodes only what arrived.
    BlockDecodeResult decodeBlock(const std::uint8_t* reply, int count);
    // Identity of the controller from the last block read (code 95).
    std::optional<std::uint16_t> controllerCarId() const { return controllerCarId_; }

    // Step 30: the reply to request 44.
    void decodeStoredNameReply(const std::uint8_t* reply, int count);
    // The car number the settings' file names differs from the record's (store it first).
    bool nameChanged();
    // Takes the car number from the settings' file name (operation 17 and step 43).
    void prepareNameChange();
    void prepareNameToStore();
    std::array<std::uint8_t, 8> configurationName() const {
        return storedNameBytes(record.Car_Num);
    }

    // Raw values last read per code, sent back when a code cannot be encoded afresh (no
    // temperature table).
    std::map<int, std::uint16_t> lastRead;

  private:
    std::optional<std::uint16_t> controllerCarId_;
    std::uint32_t seed_ = 0x2545F491u;
};

// Immediate transmission of a page change: the last change within 700 ms is sent; the controls
// of other parameters wait until a second after the send.
class TransmitNowDebouncer {
  public:
    TransmitNowDebouncer(Timer& transmitNow, Timer& transmitSave);
    ~TransmitNowDebouncer();
    TransmitNowDebouncer(const TransmitNowDebouncer&) = delete;
    TransmitNowDebouncer& operator=(const TransmitNowDebouncer&) = delete;

    struct Hooks {
        // `Transmit_Now` on, connected, main window enabled, pages not being filled.
        std::function<bool()> active;
        // Starts the single-parameter operation of the code.
        std::function<void(int code)> send;
    } hooks;
    // The enabled state of a code's controls changed.
    Signal<> enabledChanged;

    // A page change of a field carried by `code`.
    void changed(int code);
    // Whether the page controls of a parameter code are enabled now.
    bool controlsEnabled(int code) const;
    int waitingCode() const { return waiting_; }
    int sendingCode() const { return sending_; }

  private:
    void onTransmitNow();
    void onTransmitSave();
    void notify();

    Timer& transmitNow_;
    Timer& transmitSave_;
    int waiting_ = 0;
    int sending_ = 0;
};

}  // namespace kx
