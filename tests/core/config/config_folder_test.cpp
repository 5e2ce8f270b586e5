/*
 * Tests the folder-level naming helpers. These cover rejecting names that could leave the config
 * folder, choosing the next free car number from the log and existing files, mapping a chosen
 * history copy back to its car's file, the typed-number indicator and how the log pads car
 * numbers. Hostile names are checked both by the pure helpers and through a FilesRig, which must
 * show that nothing was created on disk.
 */
#include "config/config_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/config_files_rig.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// --- Names, car numbers, choices -----------------------------------------------------------------

TEST(ConfigFileNames, HostileNamesNeverReachTheFileSystem) {
    // Each typed name has a separator, is a dot name, holds a control or tab character, carries a
    // drive prefix, or ends in a dot or a space.
    const std::string typed[] = {"../x",   "a/b",    "a\\b",  "..",        ".",
                                 "x\x01y", "C:evil", "name.", "tab\there", "ends "};
    for (const auto& name : typed) {
        EXPECT_FALSE(isSingleFileName(name)) << name;
        FilesRig rig;
        EXPECT_FALSE(rig.files.setCarNumberFromPage(name)) << name;
        // A rejected name leaves the current file name as it was.
        EXPECT_EQ(rig.settings.CFG_File_Name, "KX000012.cfg") << name;
    }
    const std::string fileNames[] = {"../x.cfg", "a/b.cfg",    "a\\b.cfg",   "..",
                                     ".",        "x\x01y.cfg", "C:evil.cfg", "/x.cfg"};
    for (const auto& name : fileNames) {
        FilesRig rig;
        rig.settings.CFG_File_Name = name;
        EXPECT_EQ(rig.files.saveCurrent().status, ConfigFileStatus::BadName) << name;
        // The record value is set before each load, and after the refused load it is empty. x.cfg
        // sits where "../x.cfg" would reach from the config folder, and its value never appears in
        // the record.
        rig.record.User_Name = "kept?";
        rig.dir.write("x.cfg", "User_Name Outside {}\r\n");
        EXPECT_FALSE(rig.files.loadCarData(name)) << name;
        EXPECT_EQ(rig.record.User_Name, "") << name;
        EXPECT_FALSE(rig.files.currentFile().has_value()) << name;
        // Nothing was made anywhere: the program folder holds only the test's own file.
        std::vector<std::string> made;
        // Walking the whole rig folder proves that no config folder, log or history was created
        // for any refused name.
        for (const auto& e : fs::recursive_directory_iterator(rig.dir.path())) {
            made.push_back(fs::relative(e.path(), rig.dir.path()).generic_string());
        }
        EXPECT_EQ(made, std::vector<std::string>{"x.cfg"}) << name;
    }
    FilesRig rig;
    EXPECT_FALSE(rig.files.setCarNumberFromPage("ая"));  // the controller ends its name at 0xFF
    // Only the first eight characters of a long page name are used, so "KX0000139999" becomes
    // KX000013.cfg.
    EXPECT_TRUE(rig.files.setCarNumberFromPage("KX0000139999"));
    EXPECT_EQ(rig.settings.CFG_File_Name, "KX000013.cfg");
    EXPECT_TRUE(rig.files.setCarNumberFromPage(""));
    EXPECT_EQ(rig.settings.CFG_File_Name, "");
    // Each of the three unselected names refuses the save with a single message, level 7, keyed
    // Error_CFG_file_not_select.
    for (const char* unselected : {"", ".cfg", "Default"}) {
        rig.settings.CFG_File_Name = unselected;
        rig.messages.clear();
        EXPECT_EQ(rig.files.requestSave(), ConfigFileStatus::NotSelected) << unselected;
        EXPECT_EQ(rig.messages,
                  (std::vector<std::pair<int, std::string>>{{7, "Error_CFG_file_not_select"}}));
    }
    EXPECT_FALSE(fs::exists(rig.folder()));
}

TEST(ConfigFileNames, NewCarNumberFollowsTheLogAndSkipsUsedNumbers) {
    // The next number is the last KX number in the log plus one, skipping numbers already in the
    // log or used by a file. For example, 41 is last and KX000042.cfg exists, so 43. The log 41
    // then 39 gives 40. An unreadable line starts at 0, taken by a file, so 1. 999999 wraps to
    // 000000, or to 000001 when 000000 is in the log.
    const struct {
        const char* log;
        std::vector<std::string> files;
        const char* expected;
    } cases[] = {
        {nullptr, {}, "KX000000"},
        {"KX000040 a\r\nKX000041 b\r\nCar 1   c\r\n", {"KX000042.cfg"}, "KX000043"},
        {"KX000041 b\r\nKX000039 a\r\n", {}, "KX000040"},
        {"KXABCDEF x\r\n", {"KX000000.cfg"}, "KX000001"},
        {"KX000007 a\r\nKX999999 z\r\n", {}, "KX000000"},
        {"KX000000 a\r\nKX999999 z\r\n", {}, "KX000001"},
    };
    for (const auto& c : cases) {
        FilesRig rig;
        fs::create_directories(rig.folder());
        if (c.log != nullptr) {
            rig.write(rig.folder() / "Config.log", c.log);
        }
        for (const auto& f : c.files) {
            rig.write(rig.file(f), "");
        }
        EXPECT_EQ(nextCarNumber(rig.folder()), c.expected) << (c.log ? c.log : "no log");
    }
}

TEST(ConfigFileNames, ChosenHistoryCopyStandsForItsCarsFile) {
    // A copy under History (matched in any case) maps to the config folder and its car's folder
    // name plus ".cfg". A loose file directly in History keeps its own name. HistoryOld is not
    // History, so it is its own folder. The file itself stays the chosen path.
    const fs::path base = fs::path("/data") / "Config";
    const struct {
        fs::path chosen;
        fs::path folder;
        std::string name;
    } cases[] = {
        {base / "History" / "KX000012" / "2015.10" / "23_14.05.cfg", base, "KX000012.cfg"},
        {base / "history" / "KX000012" / "23_14.05.cfg", base, "KX000012.cfg"},
        {base / "History" / "loose.cfg", base, "loose.cfg"},
        {base / "HistoryOld" / "car.cfg", base / "HistoryOld", "car.cfg"},
        {base / "car.cfg", base, "car.cfg"},
    };
    for (const auto& c : cases) {
        const auto m = mapChosenFile(c.chosen);
        ASSERT_TRUE(m) << c.chosen;
        EXPECT_EQ(m->folder, c.folder) << c.chosen;
        EXPECT_EQ(m->name, c.name) << c.chosen;
        EXPECT_EQ(m->file, c.chosen) << c.chosen;
    }
}

// An empty entry hides the indicator. A number matching the record's Car_Num in any case means
// Current, and an existing file means OtherFile. "../KX000013" is not matched to the existing
// file, so it counts as NewFile.
TEST(ConfigFileNames, CarFileIndicatorFollowsTheTypedNumber) {
    FilesRig rig;
    rig.record.Car_Num = "KX000012";
    rig.write(rig.file("KX000013.cfg"), "");
    const struct {
        const char* typed;
        CarFileIndicator state;
        const char* textKey;
    } cases[] = {
        {"", CarFileIndicator::Hidden, nullptr},
        {"kx000012", CarFileIndicator::Current, "Error_CurrentWrite"},
        {"KX000013", CarFileIndicator::OtherFile, "Error_ExistWrite"},
        {"KX000014", CarFileIndicator::NewFile, "Error_NewWrite"},
        {"../KX000013", CarFileIndicator::NewFile, "Error_NewWrite"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rig.files.indicator(c.typed), c.state) << c.typed;
        const char* key = carFileIndicatorTextKey(c.state);
        // A null text key is turned into "-" so both sides compare as strings.
        EXPECT_EQ(key == nullptr ? std::string("-") : key,
                  c.textKey == nullptr ? std::string("-") : c.textKey);
    }
}

// --- Log -----------------------------------------------------------------------------------------

TEST(ConfigFileLog, CarNumbersArePaddedOrCutAndShortOnesNeverMatch) {
    // Car numbers are padded or cut to eight characters, and CR and LF each become a space.
    Configuration_Class c;
    const DateTime t{2015, 10, 23, 9, 8, 7};
    EXPECT_EQ(configurationLogLine("KX12", c, t, "P", {}).substr(0, 8), "KX12    ");
    EXPECT_EQ(configurationLogLine("ABCDEFGHIJ", c, t, "P", {}).substr(0, 9), "ABCDEFGH ");
    EXPECT_EQ(configurationLogLine("A\r\nB", c, t, "P", {}).substr(0, 4), "A  B");

    // A number shorter than eight never matches its own padded line, so each of the two saves
    // appends one.
    FilesRig rig;
    rig.settings.CFG_File_Name = "KX12.cfg";
    ASSERT_TRUE(rig.files.saveCurrent().complete());
    ASSERT_TRUE(rig.files.saveCurrent().complete());
    EXPECT_EQ(lines(rig.read(rig.folder() / "Config.log")).size(), 2u);
}

}  // namespace
}  // namespace kx::test
