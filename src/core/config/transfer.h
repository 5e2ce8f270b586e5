#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/car_identity.h"
#include "config/config_file.h"
#include "config/configuration.h"
#include "config/conversions.h"
#include "config/parameter_list.h"
#include "config/transmit_now_debouncer.h"  // callers take the debouncer from here too
#include "link/connection.h"
#include "shell/run_flags.h"
#include "shell/settings.h"
#include "shell/signal.h"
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
    // What the transfer works with; all of it outlives the transfer.
    struct Parts {
        Configuration_Class& record;
        // `CFG_File_Name`: the configuration file of the car.
        Settings_Class& settings;
        // Firmware version and model of the controller.
        const Connection& connection;
        // The RPM measurement flag goes out with code 128.
        const RunFlags& run;
        // The date of a renewed car identity.
        const WallClock& clock;
        // Whether the named file exists; a new car number; the car data of a stored name.
        ConfigurationFiles& files;
        // The shipped temperature table; nullptr when its file is missing or holds no table a
        // sensor could have. Its owner loads it once for the live data and the configuration
        // alike.
        std::function<const TemperatureEntries*()> temperatureTable;
    };
    explicit ConfigurationTransfer(Parts parts);
    ConfigurationTransfer(const ConfigurationTransfer&) = delete;
    ConfigurationTransfer& operator=(const ConfigurationTransfer&) = delete;

    Configuration_Class& record;

    // A configuration block came shorter than the firmware's list: decoded and expected codes.
    Signal<int, int> shortBlock;
    // The controller's car identity differs from the record of its file.
    Signal<> identityMismatch;
    // Values of the record changed (a block decoded, a factor fitted on its way out).
    Signal<> recordChanged;

    int firmware() const { return connection_.FirmwareVersion; }
    const std::string& modelShortCode() const { return connection_.ModelShortCode; }
    // Parameter 128 is written as a step of the RPM set-up measurement.
    bool rpmSetupRunning() const { return run_.RpmSweepWrite; }
    DateTime now() const { return clock_.now(); }
    // A small generator of its own for car identities, so that programs need no seed.
    std::uint32_t random();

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
    // The fields a read of the firmware's block sets, one flag per entry of
    // `configurationFields()`: found by running the block's decoders on records of their own.
    std::vector<bool> fieldsOfBlock();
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
    std::string configurationFileName() const { return settings_.CFG_File_Name; }
    const TemperatureEntries* temperatureTable() const {
        return temperatureTable_ ? temperatureTable_() : nullptr;
    }

    Settings_Class& settings_;
    const Connection& connection_;
    const RunFlags& run_;
    const WallClock& clock_;
    ConfigurationFiles& files_;
    std::function<const TemperatureEntries*()> temperatureTable_;
    std::optional<std::uint16_t> controllerCarId_;
    std::uint32_t seed_ = 0x2545F491u;
};

// A value of a configuration write that the controller does not hold after it.
struct WriteShortfall {
    enum class Reason : std::uint8_t {
        Kept,             // read back, the controller holds another value
        NotCarried,       // the firmware's block has no place for it
        ServiceInterval,  // the service interval is written apart from the configuration
    };
    std::string key;
    std::string sent;  // as a file writes it
    std::string held;  // likewise; empty when the value was not sent
    Reason reason = Reason::Kept;
    bool operator==(const WriteShortfall&) const = default;
};

// Compares a write with its read-back: a field the read refreshed must hold what was sent; a
// field it did not refresh is named when the write meant to change it (`before` is the record
// before the new values came in). Only the controller's parameters count: not the car and owner
// data, the legacy keys kept for old files, the car identity, or the service counter, which the
// controller runs down itself.
std::vector<WriteShortfall> configurationWriteShortfalls(const Configuration_Class& before,
                                                         const Configuration_Class& sent,
                                                         const Configuration_Class& readBack,
                                                         const std::vector<bool>& refreshed);
// One line for the user.
std::string shortfallText(const WriteShortfall& shortfall, int firmware);

}  // namespace kx
