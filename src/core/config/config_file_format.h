#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "diagnostics/controller_status.h"
#include "shell/key_value_table.h"

namespace kx {

// Where other parts add their own keys to a configuration file.
enum class ConfigFileSection : std::uint8_t {
    AdjustmentFactors,  // before the header
    RpmTable,           // after the configuration keys
    CalibrationPoints,  // after the errors
    MapPoints,          // last
    Count,
};

// What writing a file needs besides the record.
struct ConfigFileWriteContext {
    int firmware = 0;
    // Text of a key in the language the file is written in; the key itself when it has none.
    std::function<std::string(const std::string& key)> text;
    // The controller's current errors; nothing keeps the error entries the file holds (no
    // controller to ask).
    std::optional<std::vector<ErrorLine>> errors;

    std::string textOf(const std::string& key) const;
};

struct ConfigFileReadContext {
    int firmware = 0;
    bool connected = false;
};

struct ConfigFileSectionHooks {
    ConfigFileSection position = ConfigFileSection::CalibrationPoints;
    // Sets (or first deletes) the section's keys.
    std::function<void(KeyValueTable&, const ConfigFileWriteContext&)> write;
    // Reads the keys present; missing or unusable keys leave their values alone.
    std::function<void(const KeyValueTable&, const ConfigFileReadContext&)> read;
    // Whether a key of a file is one of the section's (any letter case): a load counts the keys
    // nobody knows.
    std::function<bool(std::string_view key)> owns;
};

// The sections other parts own, run at their positions in the order they were added.
class ConfigFileSections {
  public:
    void add(ConfigFileSectionHooks hooks) { sections_.push_back(std::move(hooks)); }
    void write(ConfigFileSection position, KeyValueTable& table,
               const ConfigFileWriteContext& context) const;
    void read(ConfigFileSection position, const KeyValueTable& table,
              const ConfigFileReadContext& context) const;
    bool owns(std::string_view key) const;

  private:
    std::vector<ConfigFileSectionHooks> sections_;
};

// The record's keys in file order: sections 2 (header) to 14. Kinds, members and comment keys
// come from the field table.
struct ConfigFileKey {
    int section;
    const char* key;
};
const std::vector<ConfigFileKey>& configurationFileKeys();
// Section of the car and owner keys, read apart from the rest.
inline constexpr int CarDataSection = 11;
inline constexpr int HeaderSection = 2;

// The key a field is written under for a firmware: the power pair with the power input, the
// lambda pair without it.
std::string fileKeyOf(const FieldDef& field, int firmware);
// Its comment key; empty for an empty comment.
std::string commentKeyOf(const FieldDef& field, int firmware);
// The comment written for a field.
std::string commentOf(const FieldDef& field, int firmware, const ConfigFileWriteContext& context);

// Free text as a value that survives the line format: a "{" would end the value, so it is kept
// as U+0098 "(" (a literal U+0098 doubles). Line breaks are the table's business.
std::string encodeFreeText(std::string_view text);
std::string decodeFreeText(std::string_view value);

// The error entries are keyed "Total error N"; the reader cuts keys at the first blank, so old
// entries come back as key "TOTAL" with a value "error N ...". Removes both forms.
void removeErrorEntries(KeyValueTable& table);

// Sections 1 to 18 into the table: replaces entries in place, appends new keys, keeps the rest.
void writeConfigurationSections(KeyValueTable& table, const Configuration_Class& record,
                                const ConfigFileWriteContext& context,
                                const ConfigFileSections* sections);
// The file's bytes (code page 1251, CR LF), the error keys with their blanks.
std::string configurationFileBytes(const KeyValueTable& table);

struct ConfigFileReadReport {
    // Keys present whose values could not be used (their fields kept their values).
    std::vector<std::string> unusable;
    // Keys of entries that no part of a configuration knows, as the table holds them; the entries
    // stay in the file.
    std::vector<std::string> unknown;
    // Keys that came again after their first entry, which alone is read.
    std::vector<std::string> repeated;
    // Lines of the file that gave the record nothing.
    std::size_t skipped() const { return unusable.size() + unknown.size() + repeated.size(); }
};

// How many of the controller's parameters (sections 3 to 14, the car data aside) the table holds
// under the keys read for the firmware. A table without any is no configuration.
std::size_t configurationKeyCount(const KeyValueTable& table, int firmware);

// Adjustment factors, header (only without a controller), sections 3 to 14, car data, then the
// other parts' sections.
ConfigFileReadReport readConfigurationSections(const KeyValueTable& table,
                                               Configuration_Class& record,
                                               const ConfigFileReadContext& context,
                                               const ConfigFileSections* sections);
// Clears the car and owner texts.
void clearCarData(Configuration_Class& record);
// `Car_ID` (missing or unusable: 0xFFFF) and the car and owner texts present.
void readCarData(const KeyValueTable& table, Configuration_Class& record,
                 ConfigFileReadReport* report = nullptr);

}  // namespace kx
