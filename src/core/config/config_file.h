#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/configuration.h"
#include "diagnostics/controller_status.h"
#include "shell/key_value_table.h"
#include "shell/program_paths.h"
#include "shell/settings.h"
#include "shell/settings_io.h"
#include "shell/wall_clock.h"

namespace kx {

class TextService;

// --- Names
// ----------------------------------------------------------------------------------------

// `CFG_File_Name` when no file is selected.
inline constexpr const char* NoConfigurationFile = "Default";
// Written by the firmware loader before an update; the identity check leaves it alone.
inline constexpr const char* TemporaryConfigurationFile = "Temp.cfg";
inline constexpr const char* ConfigurationLogFile = "Config.log";
inline constexpr const char* ConfigurationLogRewrite = "Config_New.log";
inline constexpr const char* HistoryFolderName = "History";
inline constexpr const char* ConfigurationExtension = ".cfg";
// The tool's own date as the configuration log records it.
inline constexpr const char* ProgramDateText = "2015.10.23";

// A name that stays inside its folder: one path component, no separator, drive colon, wildcard,
// control character, "." or "..", and not ending in a blank or dot. Names from the controller
// and from the user pass this before a path is built from them.
bool isSingleFileName(std::string_view name);

// Whether `CFG_File_Name` names a file: not empty, not just ".cfg", not "Default", and a single
// file name.
bool isConfigurationFileSelected(const std::string& fileName);

// --- Format
// ---------------------------------------------------------------------------------------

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
};

// The sections other parts own, run at their positions in the order they were added.
class ConfigFileSections {
  public:
    void add(ConfigFileSectionHooks hooks) { sections_.push_back(std::move(hooks)); }
    void write(ConfigFileSection position, KeyValueTable& table,
               const ConfigFileWriteContext& context) const;
    void read(ConfigFileSection position, const KeyValueTable& table,
              const ConfigFileReadContext& context) const;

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
};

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

// --- Log, history, car numbers
// --------------------------------------------------------------------

struct LogOwner {
    std::string name;
    std::string phone;
};

// One line of "Config.log" (UTF-8, without line end).
std::string configurationLogLine(const std::string& carNumber, const Configuration_Class& record,
                                 const DateTime& now, const std::string& programName,
                                 const LogOwner& owner);
// The log's new content: every line whose first 8 characters equal the car number (ignoring
// letter case) replaced by `line`, or `line` appended when none was. Bytes are code page 1251.
std::string updatedLogBytes(std::string_view oldBytes, const std::string& carNumber,
                            const std::string& line);
// Rewrites the log through "Config_New.log"; on failure the old log stays as it was.
bool updateConfigurationLog(const std::filesystem::path& folder, const std::string& carNumber,
                            const std::string& line);

// History\<name without extension>\<yyyy.mm>\<dd>_<hh.mm>.cfg below the folder.
std::filesystem::path historyCopyPath(const std::filesystem::path& folder,
                                      const std::string& fileName, const DateTime& now);

// The next free car number "KX" + 6 digits: after the last KX line of the log, skipping numbers
// with a file or a log line.
std::string nextCarNumber(const std::filesystem::path& folder);

// A file chosen in the open dialog: a copy below "History" stands for its car's main file.
struct ChosenConfigurationFile {
    std::filesystem::path folder;  // becomes `CFG_File_Path`
    std::string name;              // becomes `CFG_File_Name`
    std::filesystem::path file;    // what is read
};
std::optional<ChosenConfigurationFile> mapChosenFile(const std::filesystem::path& chosen);

// The label beside the car number.
enum class CarFileIndicator : std::uint8_t {
    Hidden,     // no car number typed
    Current,    // green: the controller's car number
    OtherFile,  // red: another car whose file exists
    NewFile,    // blue: no such file yet
};
CarFileIndicator carFileIndicator(const std::string& recordCarNumber,
                                  const std::string& typedCarNumber,
                                  const std::filesystem::path& folder);
// Text key of the label; nullptr when hidden.
const char* carFileIndicatorTextKey(CarFileIndicator indicator);

// --- The configuration files of a tool
// --------------------------------------------------------------

enum class ConfigFileStatus : std::uint8_t {
    Done,
    NotSelected,   // no file named ("Default", empty, ".cfg")
    BadName,       // a name that would leave the folder
    FolderFailed,  // the configuration folder could not be made
    Unreadable,    // the file exists but cannot be read: it is not written over
    WriteFailed,   // the file was not replaced; the old one is as it was
    Missing,       // nothing to load
    Queued,        // runs as operation 9 or 10 at the next sequencer pass
    Cancelled,
};

struct ConfigSaveResult {
    ConfigFileStatus status = ConfigFileStatus::NotSelected;
    std::filesystem::path file;
    bool logWritten = false;
    bool historyWritten = false;
    bool ok() const { return status == ConfigFileStatus::Done; }
    // Whether everything a save does went well.
    bool complete() const { return ok() && logWritten && historyWritten; }
};

struct ConfigLoadResult {
    ConfigFileStatus status = ConfigFileStatus::Missing;
    std::filesystem::path file;
    ConfigFileReadReport report;
    bool ok() const { return status == ConfigFileStatus::Done; }
};

// The configuration folder, the current file, its saves, loads, history copies and log.
class ConfigurationFiles {
  public:
    ConfigurationFiles(Configuration_Class& record, Settings_Class& settings,
                       const ProgramPaths& paths);
    ConfigurationFiles(const ConfigurationFiles&) = delete;
    ConfigurationFiles& operator=(const ConfigurationFiles&) = delete;

    struct Hooks {
        // Comment and error texts: (key, english) -> text, empty when there is none.
        TextLookup texts;
        // Holds the language table during a save when set.
        TextService* textService = nullptr;
        std::function<DateTime()> now;
        std::function<int()> firmwareVersion;
        std::function<bool()> connected;
        // Current errors for the file; nothing while they are unknown.
        std::function<std::optional<std::vector<ErrorLine>>()> currentErrors;
        // Name and phone of the access-password window, for the log line.
        std::function<LogOwner()> logOwner;
        // Queues operation 9 or 10 (connected only).
        std::function<void(int op)> queueOperation;
        // Starts a write operation (2) after a save while `Transmit_Now` is on.
        std::function<void(int op)> requestOperation;
        std::function<void(int kind, const std::string& text)> showMessage;
        // The record was filled from a file: pages, features, map display.
        std::function<void()> recordLoaded;
        // A save finished (also a failed one).
        std::function<void(const ConfigSaveResult&)> saved;
    } hooks;

    // The other parts' sections.
    ConfigFileSections sections;

    // `CFG_File_Path`, or the program folder's "Config" when it is empty.
    std::filesystem::path folder() const;
    std::filesystem::path historyFolder() const { return folder() / HistoryFolderName; }
    std::filesystem::path logFile() const { return folder() / ConfigurationLogFile; }
    // Folder + `CFG_File_Name`; nothing when no file is selected or the name is unusable.
    std::optional<std::filesystem::path> currentFile() const;
    bool currentFileExists() const;

    // The writing part of a save into the current file: folder, file, log line, history copy.
    ConfigSaveResult saveCurrent();
    // Temp.cfg from empty key lists, with its history copy, without a log line.
    ConfigSaveResult saveTemporary();
    // After every write to the controller: saves the current file when it exists.
    std::optional<ConfigSaveResult> saveAfterTransfer();

    // The reading part for a file; a missing file changes nothing.
    ConfigLoadResult load(const std::filesystem::path& file);
    // Only the car and owner data of a file in the folder (the controller's stored car number).
    bool loadCarData(const std::string& fileName);

    // A free car number, handed out and reserved at once by its log line: sets `CFG_File_Name`,
    // `Date_Save` and `Date_Mounting`. Empty when none could be reserved.
    std::string newCarNumber();

    // --- What the menu entries and dialogs use ---
    std::filesystem::path dialogFolder() const { return folder(); }
    // The name the save dialog proposes; empty for none.
    std::string saveProposal() const;
    // The name the open dialog proposes (Temp.cfg for an empty name) when that file exists.
    std::string loadProposal() const;
    // A path confirmed in the save dialog: becomes `CFG_File_Path` and `CFG_File_Name` (and goes
    // into the settings file with `Save_Dir`). False for a name that is not a single file name.
    bool chooseSaveFile(const std::filesystem::path& chosen);
    // A path confirmed in the open dialog: history copies map back to their car's file; the
    // chosen file is what the next load reads.
    bool chooseLoadFile(const std::filesystem::path& chosen);
    // The car number to show after a choice: the file name without ".cfg".
    std::string shownCarNumber() const;

    // The save entry after its dialog (or without one): a message for no file, operation 10
    // while connected, else the save at once.
    ConfigFileStatus requestSave();
    // The load entry: `confirmed` is false when the dialog was cancelled.
    ConfigFileStatus requestLoad(bool dialogShown, bool confirmed);
    // Operations 9 and 10.
    void runLoadOperation();
    void runSaveOperation();

    // The car number typed on the page: at most 8 characters; empty clears `CFG_File_Name`. A
    // name that is not a single file name is refused and changes nothing.
    bool setCarNumberFromPage(const std::string& typed);
    CarFileIndicator indicator(const std::string& typed) const;

    const std::optional<std::filesystem::path>& chosenFile() const { return chosen_; }

  private:
    std::optional<std::filesystem::path> ensureFolder();
    ConfigSaveResult saveInto(const std::string& fileName, bool fromEmpty, bool updateLog);
    ConfigFileWriteContext writeContext() const;
    int firmware() const { return hooks.firmwareVersion ? hooks.firmwareVersion() : 0; }
    bool connected() const { return hooks.connected && hooks.connected(); }
    DateTime now() const { return hooks.now ? hooks.now() : DateTime{}; }
    void message(int kind, const std::string& text) const;
    void reportSave(const ConfigSaveResult& result) const;
    void writeNamesToSettings();

    Configuration_Class& record_;
    Settings_Class& settings_;
    const ProgramPaths& paths_;
    std::optional<std::filesystem::path> chosen_;
};

// A failure of a save as the user reads it; empty when everything went well.
std::string describeSaveFailure(const ConfigSaveResult& result);

}  // namespace kx
