/*
 * Builds a setting for testing the configuration files. It combines a temporary program folder, a
 * tool rig that lends the connection, run flags and clock, and a ConfigurationFiles wired to fake
 * texts and to vectors that record its signals. The constructor points the paths and settings at
 * the temporary folder, fixes the clock and subscribes to the signals. Tests then read and write
 * bytes by absolute path under that folder and check the recorded messages, operations and loads.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config/config_file.h"
#include "support/temp_dir.h"
#include "support/tool_fixture.h"

namespace kx::test {

// Comment keys without a text in the test's language: the key itself is written.
inline const std::set<std::string> KeysWithoutText{"Inject_Accelerator_Rem", "Level_DIN1_Rem",
                                                   "User_eMail_Rem"};

// Stands in for the text lookup. Keys in KeysWithoutText give an empty text, and Car_Model_Rem
// gives a non-ASCII word when not English. Any other key comes back prefixed, so Foo_Rem becomes
// "EN Foo_Rem" or "LG Foo_Rem".
inline std::string fakeText(const std::string& key, bool english) {
    if (KeysWithoutText.count(key) != 0) {
        return {};
    }
    if (key == "Car_Model_Rem" && !english) {
        return "Модель";
    }
    return (english ? "EN " : "LG ") + key;
}

// Splits only at CRLF: a lone LF stays inside its line, and a trailing CRLF adds no empty line, so
// "a\r\nb\r\n" gives a and b. Empty input gives no lines.
inline std::vector<std::string> lines(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(bytes.substr(start));
            break;
        }
        out.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

inline std::string padded(const std::string& key) {
    // Pads to 29 characters, or adds a single blank when the key already has 29 or more; a
    // 20-character key gets 9 blanks.
    return key + std::string(key.size() < 29 ? 29 - key.size() : 1, ' ');
}

// The configuration files of a program folder, with a fixed clock and recorded messages.
struct FilesRig {
    TempDir dir;
    // Lends the connection, the run flags and the clock.
    ToolRig tools;
    Configuration_Class record;
    Settings_Class settings;
    ProgramPaths paths;
    // These refer into the tool rig, so a test sets the clock, the connection state and the
    // firmware through them.
    DateTime& time = tools.clock.time;
    bool& connected = tools.tool->run.ControllerConnected;
    int& firmware = tools.tool->connection.FirmwareVersion;
    std::optional<std::vector<ErrorLine>> errors;
    LogOwner owner;
    // The error and owner callbacks read the members at each call, so a test can change errors or
    // owner after construction.
    ConfigurationFiles files{{record, settings, paths, tools.clock, tools.tool->connection,
                              tools.tool->run, fakeText, nullptr, [this] { return errors; },
                              [this] { return owner; }}};
    std::vector<std::pair<int, std::string>> messages;
    std::vector<int> queued;
    std::vector<int> requested;
    int loads = 0;
    Connections links;

    FilesRig() {
        paths.StartupFolder = dir.path();
        settings.CFG_File_Path = (dir.path() / "Config").string();
        settings.CFG_File_Name = "KX000012.cfg";
        time = DateTime{2015, 10, 23, 14, 5, 7};
        connected = false;
        firmware = 0;
        // Each subscription is kept in links for the rig's lifetime.
        links += files.message.connect(
            [this](int kind, const std::string& text) { messages.emplace_back(kind, text); });
        links += files.operationQueued.connect([this](int op) { queued.push_back(op); });
        links += files.operationRequested.connect([this](int op) { requested.push_back(op); });
        links += files.recordLoaded.connect([this] { ++loads; });
    }
    std::filesystem::path folder() const { return dir.path() / "Config"; }
    std::filesystem::path file(const std::string& name = "KX000012.cfg") const {
        return folder() / name;
    }
    std::string read(const std::filesystem::path& p) const {
        // TempDir works with relative paths, so read and write convert the absolute paths the
        // tests use.
        return dir.read(std::filesystem::relative(p, dir.path()));
    }
    void write(const std::filesystem::path& p, const std::string& bytes) const {
        dir.write(std::filesystem::relative(p, dir.path()), bytes);
    }
    // The folder names follow from the clock set in the constructor: year.month, then
    // day_hour.minute as the file name.
    std::filesystem::path historyCopy() const {
        return folder() / "History" / "KX000012" / "2015.10" / "23_14.05.cfg";
    }
};

}  // namespace kx::test
