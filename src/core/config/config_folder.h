#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "shell/wall_clock.h"

namespace kx {

// --- Names ---------------------------------------------------------------------------------------

// `CFG_File_Name` when no file is selected.
inline constexpr const char* NoConfigurationFile = "Default";
// Written by the firmware loader before an update; the identity check leaves it alone.
inline constexpr const char* TemporaryConfigurationFile = "Temp.cfg";
inline constexpr const char* ConfigurationLogFile = "Config.log";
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

// --- Log, history, car numbers -------------------------------------------------------------------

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
// Rewrites the log in one step; on failure, or when the log's name is taken by a link, the old
// log stays as it was and false comes back.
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

}  // namespace kx
