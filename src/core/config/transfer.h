#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/car_identity.h"
#include "config/configuration.h"
#include "config/conversions.h"
#include "config/parameter_list.h"
#include "config/transmit_now_debouncer.h"  // callers take the debouncer from here too
#include "link/reply.h"
#include "shell/wall_clock.h"

namespace kx {

struct BlockDecodeResult {
    int decoded = 0;   // codes decoded
    int expected = 0;  // codes of the firmware's list
    std::optional<std::uint16_t> controllerCarId;
    // The reply ended before the last listed code.
    bool malformed = false;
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

    // Step 32: the reply to request 36. Decodes only the codes whose two bytes arrived.
    BlockDecodeResult decodeBlock(const Reply& reply);
    // Identity of the controller from the last block read (code 95).
    std::optional<std::uint16_t> controllerCarId() const { return controllerCarId_; }

    // Step 30: the reply to request 44.
    void decodeStoredNameReply(const Reply& reply);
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

}  // namespace kx
