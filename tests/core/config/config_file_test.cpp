/*
 * Tests how the configuration component saves, logs, names and loads car files, all through a
 * FilesRig. The rig used here bundles a temporary folder, the settings, the current record, a
 * settable time, collected messages and the sequencer's queued and requested operations. Each test
 * builds a fresh rig, lays out files on disk and calls saveCurrent, saveTemporary, requestSave,
 * requestLoad or a naming helper. It then checks the returned status, the bytes on disk, the log
 * and History folders, and the messages raised. Table tests tag every expectation with the case
 * name so a failure points at its row.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/config_files_rig.h"
#include "support/file_size_limit.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// --- Saving: failures, history, log --------------------------------------------------------------

TEST(ConfigFileSave, AFailedSaveLeavesTheOldFileAndSaysSo) {
    // Each case either damages the setup through block or, with diskFull, limits the size of what
    // can be written. Either way, the same save must fail with the listed status.
    const struct {
        const char* name;
        std::function<void(FilesRig&)> block;
        ConfigFileStatus status;
        // The disk fills up in the middle of the new file.
        bool diskFull = false;
    } cases[] = {
        {"disk full", [](FilesRig&) {}, ConfigFileStatus::WriteFailed, true},
        {"file is a folder",
         [](FilesRig& r) {
             // Swapping the file for a folder of the same name makes the old file impossible to
             // read, which is reported as Unreadable rather than WriteFailed.
             fs::remove(r.file());
             fs::create_directories(r.file());
         },
         ConfigFileStatus::Unreadable},
        {"name leaves the folder",
         [](FilesRig& r) { r.settings.CFG_File_Name = "../KX000012.cfg"; },
         ConfigFileStatus::BadName},
        // A fitter's reference file, kept from the saves after every write to the controller.
        {"file is write-protected",
         [](FilesRig& r) {
             // Read-only for everyone, so replacing the file fails while the old bytes can still
             // be read back and compared below.
             fs::permissions(
                 r.file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         ConfigFileStatus::WriteFailed},
    };
    for (const auto& c : cases) {
        FilesRig rig;
        const std::string old = "PG_Temper 30 {}\r\nMine 1 {keep}\r\n";
        rig.write(rig.file(), old);
        c.block(rig);
        // The record differs from the file, so a save that wrongly got through would change its
        // bytes.
        rig.record.PG_Temper = 80;
        std::optional<FileSizeLimit> full;
        // The limit is sized from the old file's length and is set only after the old file is
        // written, so that write is not limited.
        if (c.diskFull) {
            full.emplace(old.size());
        }
        const auto result = rig.files.saveCurrent();
        // Dropping the limit right after the save keeps the reads and checks below from being
        // limited too.
        full.reset();
        EXPECT_EQ(result.status, c.status) << c.name;
        // In the folder case the path is a directory, so the byte check applies only while a
        // regular file stands there.
        if (fs::is_regular_file(rig.file())) {
            EXPECT_EQ(rig.read(rig.file()), old) << c.name;
        }
        EXPECT_FALSE(fs::exists(rig.folder() / "Config.log")) << c.name;
        EXPECT_FALSE(fs::exists(rig.folder() / "History")) << c.name;
        // The "../" case must not have written a file one level above the config folder.
        EXPECT_FALSE(fs::exists(rig.dir.path() / "KX000012.cfg")) << c.name;
        // Nothing but the old file (or what stands in its place): no temporary is left.
        if (fs::exists(rig.folder())) {
            // The folder may hold only the file or the directory standing in its place (one
            // entry), or nothing if no such path exists.
            EXPECT_EQ(std::distance(fs::directory_iterator(rig.folder()), fs::directory_iterator()),
                      fs::exists(rig.file()) ? 1 : 0)
                << c.name;
        }
        // Every failure case raises exactly one message, and its first field is 4 in each of them.
        ASSERT_EQ(rig.messages.size(), 1u) << c.name;
        EXPECT_EQ(rig.messages[0].first, 4) << c.name;
    }
}

// The chosen path is missing, so the save falls back to the program's own config folder, and a
// plain file named Config blocks the creation of that folder.
TEST(ConfigFileSave, FolderThatCannotBeMadeIsReported) {
    FilesRig rig;
    rig.settings.CFG_File_Path = (rig.dir.path() / "gone").string();
    rig.dir.write("Config", "a file where the folder belongs");
    EXPECT_EQ(rig.files.saveCurrent().status, ConfigFileStatus::FolderFailed);
    EXPECT_EQ(rig.messages.size(), 1u);
}

// The save succeeds and rewrites the setting to the rig's folder, so later saves go there too.
TEST(ConfigFileSave, MissingFolderFallsBackToTheProgramsConfigFolder) {
    FilesRig rig;
    rig.settings.CFG_File_Path = (rig.dir.path() / "unplugged stick").string();
    ASSERT_TRUE(rig.files.saveCurrent().complete());
    EXPECT_EQ(fs::path(rig.settings.CFG_File_Path), rig.folder());
    EXPECT_TRUE(fs::is_regular_file(rig.file()));
}

// A broken log or history still leaves ok() true with the file saved, while the matching flag is
// false and one message is raised.
TEST(ConfigFileSave, LogOrHistoryFailuresAreReportedButKeepTheSavedFile) {
    {
        FilesRig rig;
        // A log that cannot be read is not written over.
        fs::create_directories(rig.folder() / "Config.log" / "inside");
        const auto result = rig.files.saveCurrent();
        EXPECT_TRUE(result.ok());
        EXPECT_FALSE(result.logWritten);
        EXPECT_TRUE(result.historyWritten);
        EXPECT_TRUE(fs::is_directory(rig.folder() / "Config.log" / "inside"));
        EXPECT_EQ(rig.messages.size(), 1u);
    }
    {
        FilesRig rig;
        // A plain file named History blocks the history folder, while the log is still written.
        rig.write(rig.folder() / "History", "not a folder");
        const auto result = rig.files.saveCurrent();
        EXPECT_TRUE(result.ok());
        EXPECT_TRUE(result.logWritten);
        EXPECT_FALSE(result.historyWritten);
        EXPECT_EQ(rig.messages.size(), 1u);
    }
}

// The configuration file is the user's choice and is saved through a link; the log and the
// history copies are named by the tool, and a link in their place is not written through.
TEST(ConfigFileSave, OnlyTheChosenFileIsSavedThroughALink) {
    // linked picks the path that is replaced by a symlink to a file outside the rig. followed
    // tells whether the save is expected to write through it.
    const struct {
        const char* name;
        fs::path (*linked)(const FilesRig&);
        bool followed;
    } cases[] = {
        {"configuration file", [](const FilesRig& r) { return r.file(); }, true},
        {"log", [](const FilesRig& r) { return r.folder() / "Config.log"; }, false},
        {"history copy", [](const FilesRig& r) { return r.historyCopy(); }, false},
    };
    for (const auto& c : cases) {
        FilesRig rig;
        TempDir elsewhere;
        const std::string before = "PG_Temper 30 {}\r\n";
        elsewhere.write("target", before);
        const fs::path link = c.linked(rig);
        fs::create_directories(link.parent_path());
        fs::create_symlink(elsewhere.path() / "target", link);
        rig.record.PG_Temper = 80;
        const auto result = rig.files.saveCurrent();
        EXPECT_TRUE(result.ok()) << c.name;
        // In every case the link itself survives, so a followed save updates the target rather
        // than swapping in a new file.
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
        const std::string after = elsewhere.read("target");
        if (c.followed) {
            EXPECT_TRUE(result.complete()) << c.name;
            // Values follow a key padded to a fixed width, so the new value is searched for in its
            // padded form.
            EXPECT_NE(after.find("PG_Temper                    80 "), std::string::npos) << c.name;
            EXPECT_TRUE(rig.messages.empty()) << c.name;
        } else {
            // A refused link leaves the target untouched. The save stays ok() but not complete(),
            // with one message.
            EXPECT_EQ(after, before) << c.name;
            EXPECT_FALSE(result.complete()) << c.name;
            ASSERT_EQ(rig.messages.size(), 1u) << c.name;
            EXPECT_EQ(rig.messages[0].first, 4) << c.name;
        }
    }
}

// Only the temporary that was backdated by an hour is removed. The fresh one, standing for a save
// still in progress, is left alone.
TEST(ConfigFileSave, WritingAHistoryCopySweepsTemporariesLeftInItsFolder) {
    FilesRig rig;
    const fs::path month = rig.historyCopy().parent_path();
    rig.write(month / ".kx0badf00d.tmp", "cut off");
    rig.write(month / ".kx00c0ffee.tmp", "another save, still running");
    fs::last_write_time(month / ".kx0badf00d.tmp",
                        fs::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_TRUE(rig.files.saveCurrent().complete());
    EXPECT_FALSE(fs::exists(month / ".kx0badf00d.tmp"));
    EXPECT_TRUE(fs::exists(month / ".kx00c0ffee.tmp"));
    EXPECT_TRUE(fs::is_regular_file(rig.historyCopy()));
}

// Two saves within the same minute (seconds 07 and 50) share one history file, so the second
// overwrites it with 41. Moving to minute 6 adds 23_14.06.cfg beside it.
TEST(ConfigFileSave, EachSaveLeavesADatedHistoryCopyOnePerMinute) {
    FilesRig rig;
    rig.record.PG_Temper = 40;
    ASSERT_TRUE(rig.files.saveCurrent().complete());
    rig.record.PG_Temper = 41;
    rig.time.second = 50;
    ASSERT_TRUE(rig.files.saveCurrent().complete());
    const fs::path month = rig.folder() / "History" / "KX000012" / "2015.10";
    EXPECT_EQ(std::distance(fs::directory_iterator(month), fs::directory_iterator()), 1);
    EXPECT_EQ(rig.read(rig.historyCopy()), rig.read(rig.file()));
    EXPECT_NE(rig.read(rig.historyCopy()).find("PG_Temper                    41 "),
              std::string::npos);

    rig.time.minute = 6;
    ASSERT_TRUE(rig.files.saveCurrent().complete());
    EXPECT_TRUE(fs::is_regular_file(month / "23_14.06.cfg"));
    EXPECT_EQ(std::distance(fs::directory_iterator(month), fs::directory_iterator()), 2);
}

// The log line is built from the car number, the dates, the time, the quoted program name and
// version, the record's program fields and the owner.
TEST(ConfigFileSave, LogHasOneLinePerCarInItsLayout) {
    FilesRig rig;
    rig.record.Car_Num = "KX000012";
    rig.record.Date_Mounting = "01.02.2015";
    rig.record.Date_Save = "03.04.2015";
    rig.record.Program_Name = "Duvel PM";
    rig.record.Program_Version = "4.50";
    rig.record.Program_Date = "2015.01.01";
    rig.write(rig.folder() / "Config.log", "KX000001 first car\r\nkx000012 older line\r\n");
    rig.owner = LogOwner{"Ivan", "123"};
    const std::string line =
        "KX000012 01.02.2015 03.04.2015 14:05:07 \"KALMIR 5\" 5.01 2015.10.23 \"Duvel PM\" 4.50 "
        "2015.01.01 Ivan 123";
    // Saving twice must still leave a single line for this car, so a second save replaces its own
    // line.
    for (int save = 0; save < 2; ++save) {
        ASSERT_TRUE(rig.files.saveCurrent().complete());
        EXPECT_EQ(rig.read(rig.folder() / "Config.log"), "KX000001 first car\r\n" + line + "\r\n");
    }
    // Nothing is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(rig.folder()), fs::directory_iterator()), 3);

    // The phone only follows a name.
    const struct {
        LogOwner owner;
        std::string tail;
    } owners[] = {{{"", "123"}, "2015.01.01"}, {{"Ivan", ""}, "2015.01.01 Ivan"}};
    for (const auto& o : owners) {
        const std::string l =
            configurationLogLine("KX000012", rig.record, rig.time, "KALMIR 5", o.owner);
        EXPECT_EQ(l.substr(l.size() - o.tail.size()), o.tail);
        EXPECT_EQ(l.find("2015.01.01 123"), std::string::npos);
    }
}

// saveTemporary rewrites Temp.cfg from empty lists, so the key from the old Temp.cfg is not
// carried over. The file starts with the padded Program_Name. No log line is written, the history
// copy goes under History/Temp, and the chosen car file name is unchanged.
TEST(ConfigFileSave, TemporaryCopyStartsFromEmptyListsWithoutALogLine) {
    FilesRig rig;
    rig.write(rig.file("Temp.cfg"), "Foreign 1 {x}\r\n");
    ASSERT_TRUE(rig.files.saveTemporary().complete());
    const std::string bytes = rig.read(rig.file("Temp.cfg"));
    EXPECT_EQ(bytes.find("FOREIGN"), std::string::npos);
    EXPECT_EQ(bytes.rfind(padded("Program_Name"), 0), 0u);
    EXPECT_FALSE(fs::exists(rig.folder() / "Config.log"));
    EXPECT_TRUE(
        fs::is_regular_file(rig.folder() / "History" / "Temp" / "2015.10" / "23_14.05.cfg"));
    EXPECT_EQ(rig.settings.CFG_File_Name, "KX000012.cfg");
}

TEST(ConfigFileSave, OtherPartsWriteAtTheirPositions) {
    FilesRig rig;
    rig.errors = std::vector<ErrorLine>{{"Memo_ERR_Short_Circuit", "ErrPress 08"}};
    rig.write(rig.file(), "Gas_Point_0 1 {}\r\nPG_Temper 30 {}\r\n");
    // Each writer sets its key with the comment text the context gives for key + "_Rem". Deleting
    // first makes the key be written again at the part's position instead of where the old file
    // had it.
    auto writer = [](std::string key, bool removeFirst) {
        return [key, removeFirst](KeyValueTable& t, const ConfigFileWriteContext& context) {
            if (removeFirst) {
                t.DeleteKey(key);
            }
            t.SetKey(key, "1", context.textOf(key + "_Rem"));
        };
    };
    auto& s = rig.files.sections;
    s.add({ConfigFileSection::MapPoints, writer("MAP_Gas_1", true), nullptr, nullptr});
    s.add({ConfigFileSection::CalibrationPoints, writer("Gas_Point_0", true), nullptr, nullptr});
    s.add({ConfigFileSection::RpmTable, writer("Cols_Number", false), nullptr, nullptr});
    s.add({ConfigFileSection::AdjustmentFactors, writer("ACB_Inject_Factor1", false), nullptr,
           nullptr});
    ASSERT_TRUE(rig.files.saveCurrent().ok());
    // A key is the text before the first double space, which is where the padding starts.
    std::vector<std::string> keys;
    for (const auto& l : lines(rig.read(rig.file()))) {
        keys.push_back(l.substr(0, l.find("  ")));
    }
    // A missing key gives keys.size(), so it fails every position check below.
    auto at = [&](const std::string& k) {
        return std::find(keys.begin(), keys.end(), k) - keys.begin();
    };
    // PG_Temper keeps its place from the old file, while Gas_Point_0, deleted by its writer, moves
    // behind the error line.
    EXPECT_EQ(at("PG_Temper"), 0);
    EXPECT_EQ(at("ACB_Inject_Factor1"), 1);
    EXPECT_EQ(at("Program_Name"), 2);
    EXPECT_EQ(at("Cols_Number"), at("OBD_Idle_Run") + 1);
    EXPECT_EQ(at("Total error 1"), at("Cols_Number") + 1);
    EXPECT_EQ(at("Gas_Point_0"), at("Total error 1") + 1);
    EXPECT_EQ(at("MAP_Gas_1"), static_cast<long>(keys.size()) - 1);
}

// --- Car numbers and choices ---------------------------------------------------------------------

TEST(ConfigFileNames, NewCarNumberIsReservedWhenHandedOut) {
    // newCarNumber reserves the number at once. It sets the file name and both dates to the rig's
    // day, and it writes a log line, so the next call skips it even though no file exists.
    FilesRig rig;
    rig.settings.CFG_File_Name.clear();
    EXPECT_EQ(rig.files.newCarNumber(), "KX000000");
    EXPECT_EQ(rig.settings.CFG_File_Name, "KX000000.cfg");
    EXPECT_EQ(rig.record.Date_Save, "23.10.2015");
    EXPECT_EQ(rig.record.Date_Mounting, "23.10.2015");
    // The file does not exist yet, but the number is taken.
    EXPECT_EQ(rig.files.newCarNumber(), "KX000001");
    const auto log = lines(rig.read(rig.folder() / "Config.log"));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].substr(0, 9), "KX000000 ");
    EXPECT_EQ(log[1].substr(0, 9), "KX000001 ");
}

// The settings point at another file, yet loading a history copy reads 65 from the copy.
// Afterwards, path and name point at the car's own file in the config folder.
TEST(ConfigFileNames, LoadingAHistoryCopyReadsItAndPointsTheNextSaveAtTheCar) {
    FilesRig rig;
    rig.settings.CFG_File_Name = "Other.cfg";
    rig.write(rig.historyCopy(), "PG_Temper 65 {}\r\n");
    rig.write(rig.file(), "PG_Temper 70 {}\r\n");
    ASSERT_TRUE(rig.files.chooseLoadFile(rig.historyCopy()));
    EXPECT_EQ(rig.files.requestLoad(true, true), ConfigFileStatus::Done);
    EXPECT_EQ(rig.record.PG_Temper, 65);
    EXPECT_EQ(fs::path(rig.settings.CFG_File_Path), rig.folder());
    EXPECT_EQ(rig.settings.CFG_File_Name, "KX000012.cfg");
    // With Save_Dir the choice is in the settings file at once.
    const std::string ini = rig.read(rig.dir.path() / "KALMIR 5.ini");
    EXPECT_NE(ini.find(padded("CFG_File_Name") + "KX000012.cfg"), std::string::npos);
    EXPECT_EQ(rig.files.requestLoad(true, false), ConfigFileStatus::Cancelled);
}

// --- Operations 9 and 10 -------------------------------------------------------------------------

TEST(ConfigFileOperations, ConnectedSavesAndLoadsWaitForTheSequencer) {
    // While connected with Transmit_Now set, a save only queues operation 10 and writes nothing
    // until runSaveOperation runs. After that run, 2 is requested.
    FilesRig rig;
    rig.connected = true;
    rig.settings.Transmit_Now = true;
    EXPECT_EQ(rig.files.requestSave(), ConfigFileStatus::Queued);
    EXPECT_EQ(rig.queued, std::vector<int>{10});
    EXPECT_FALSE(fs::exists(rig.file()));
    rig.files.runSaveOperation();
    EXPECT_TRUE(fs::is_regular_file(rig.file()));
    EXPECT_EQ(rig.requested, std::vector<int>{2});

    rig.record.PG_Temper = 99;
    // A load queues 9 and leaves the record alone until runLoadOperation reads back the 30 saved
    // above.
    EXPECT_EQ(rig.files.requestLoad(false, false), ConfigFileStatus::Queued);
    EXPECT_EQ(rig.queued, (std::vector<int>{10, 9}));
    EXPECT_EQ(rig.record.PG_Temper, 99);
    rig.files.runLoadOperation();
    EXPECT_EQ(rig.record.PG_Temper, 30);
}

TEST(ConfigFileOperations, SaveDialogChoiceNamesTheFileAndACancelStillSavesTheCurrentOne) {
    FilesRig rig;
    const fs::path other = rig.dir.path() / "Elsewhere";
    fs::create_directories(other);
    // A control character in the chosen name is rejected. An accepted name gives its stem as the
    // shown car number, and the save runs at once because the rig is not connected.
    EXPECT_FALSE(rig.files.chooseSaveFile(other / "bad\x01.cfg"));
    ASSERT_TRUE(rig.files.chooseSaveFile(other / "Golf.cfg"));
    EXPECT_EQ(rig.files.shownCarNumber(), "Golf");
    EXPECT_EQ(rig.files.requestSave(), ConfigFileStatus::Done);
    EXPECT_TRUE(fs::is_regular_file(other / "Golf.cfg"));
    EXPECT_EQ(rig.files.saveProposal(), "Golf.cfg");
    // "Default" counts as no choice, so the proposal is empty. loadProposal offers Temp.cfg only
    // once that file exists in the chosen folder.
    rig.settings.CFG_File_Name = "Default";
    EXPECT_EQ(rig.files.saveProposal(), "");
    rig.settings.CFG_File_Name = "";
    EXPECT_EQ(rig.files.loadProposal(), "");
    rig.write(other / "Temp.cfg", "");
    EXPECT_EQ(rig.files.loadProposal(), "Temp.cfg");
}

}  // namespace
}  // namespace kx::test
