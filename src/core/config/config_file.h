#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/config_file_format.h"
#include "config/config_folder.h"
#include "config/configuration.h"
#include "config/parameter_edit.h"
#include "diagnostics/controller_status.h"
#include "link/connection.h"
#include "shell/key_value_table.h"
#include "shell/program_paths.h"
#include "shell/run_flags.h"
#include "shell/settings.h"
#include "shell/settings_io.h"
#include "shell/signal.h"
#include "shell/wall_clock.h"

namespace kx {

class TextService;

enum class ConfigFileStatus : std::uint8_t {
    Done,
    NotSelected,   // no file named ("Default", empty, ".cfg")
    BadName,       // a name that would leave the folder
    FolderFailed,  // the configuration folder could not be made
    Unreadable,    // the file exists but cannot be read: it is not written over
    WriteFailed,   // the file was not replaced; the old one is as it was
    Missing,       // nothing to load
    NoConfiguration,  // the file holds none of the controller's parameters: nothing was loaded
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
    // Values the rules of an edit moved after the file was read (the file keeps its own).
    std::vector<ValueMove> moved;
    bool ok() const { return status == ConfigFileStatus::Done; }
};

// The configuration folder, the current file, its saves, loads, history copies and log.
class ConfigurationFiles {
  public:
    // What the files work with; all of it outlives them.
    struct Parts {
        Configuration_Class& record;
        Settings_Class& settings;
        const ProgramPaths& paths;
        const WallClock& clock;
        // Firmware version of the controller.
        const Connection& connection;
        // Whether a controller is connected.
        const RunFlags& run;
        // Comment and error texts: (key, english) -> text, empty when there is none.
        TextLookup texts;
        // Holds the language table during a save; none leaves it as it is.
        TextService* textService = nullptr;
        // The controller's current errors for the file; nothing while they are unknown. The
        // owner knows when the controller status has read them.
        std::function<std::optional<std::vector<ErrorLine>>()> currentErrors;
        // Name and phone of the access-password window, for the log line; the password flow is
        // built after the files (it names them in its log).
        std::function<LogOwner()> logOwner;
    };
    explicit ConfigurationFiles(Parts parts);
    ConfigurationFiles(const ConfigurationFiles&) = delete;
    ConfigurationFiles& operator=(const ConfigurationFiles&) = delete;

    // Operation 9 or 10 waits for the next sequencer pass (connected only).
    Signal<int> operationQueued;
    // A write operation (2) after a save while `Transmit_Now` is on.
    Signal<int> operationRequested;
    // A message for the user: kind and text (a text key for kind 7).
    Signal<int, const std::string&> message;
    // The record was filled from a file: pages, features, map display.
    Signal<> recordLoaded;
    // A save finished (also a failed one).
    Signal<const ConfigSaveResult&> saved;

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

    // The reading part for a file; a missing file, or one without any of the controller's
    // parameters, changes nothing. What was read passes the rules of an edit. Skipped lines and
    // moved values are told in one message.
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
    int firmware() const { return connection_.FirmwareVersion; }
    bool connected() const { return run_.ControllerConnected; }
    DateTime now() const { return clock_.now(); }
    LogOwner logOwner() const { return logOwner_ ? logOwner_() : LogOwner{}; }
    void tell(int kind, const std::string& text) const;
    void reportSave(const ConfigSaveResult& result) const;
    void writeNamesToSettings();

    Configuration_Class& record_;
    Settings_Class& settings_;
    const ProgramPaths& paths_;
    const WallClock& clock_;
    const Connection& connection_;
    const RunFlags& run_;
    TextLookup texts_;
    TextService* textService_;
    std::function<std::optional<std::vector<ErrorLine>>()> currentErrors_;
    std::function<LogOwner()> logOwner_;
    std::optional<std::filesystem::path> chosen_;
};

// A failure of a save as the user reads it; empty when everything went well.
std::string describeSaveFailure(const ConfigSaveResult& result);
// What the user learns of a load: why nothing was loaded, the lines skipped and the values
// brought within the limits, one line each; empty when the file loaded as it is.
std::string describeLoad(const ConfigLoadResult& result);

}  // namespace kx
