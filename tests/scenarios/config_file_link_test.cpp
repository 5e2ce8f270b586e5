/*
 * Scenario tests of how configuration files follow exchanges with the simulated controller. A
 * write to the controller saves the open file, adding the controller's current error entries, and
 * also appends a log line and stores a history copy. A write with no open file reserves the next
 * car number without creating a file. Queued saves and loads run on a later sequencer pass. A car
 * number stored in the controller selects the file whose owner data is loaded. Each test works in
 * the folder given by configurationFiles and drives operations through the sequencer on virtual
 * time.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "config/config_file.h"
#include "sim_tool_rig.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes, so CRLF line ends reach the assertions unchanged.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A tool with its configuration files, talking to the simulated controller on virtual time.
struct FileSimRig : SimToolRig {
    // The message hook and the files pointer are set before afterFormsStart, so messages and files
    // from the connection are caught; the 6000 ms advance lets the connection finish.
    explicit FileSimRig(const std::string& version = "4.50") : SimToolRig(withVersion(version)) {
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->settings.Support_KZ = true;
        tool->settings.Save_Load_Data = false;
        tool->showMessage = [this](int kind, const std::string& text) {
            messages.emplace_back(kind, text);
        };
        files = &tool->configurationFiles;
        tool->afterFormsStart();
        host.advance(6000);
    }
    fs::path folder() const { return files->folder(); }
    // Queues an operation, then advances virtual time (4000 ms by default) so it runs to
    // completion.
    void run(int op, int ms = 4000) {
        tool->sequencer.RequestOperation(op);
        host.advance(ms);
    }

    ConfigurationFiles* files = nullptr;
    std::vector<std::pair<int, std::string>> messages;
};

TEST(ConfigFileLink, AWriteToTheControllerSavesTheOpenFileWithTheCurrentErrors) {
    FileSimRig rig;
    ASSERT_TRUE(rig.tool->run.ControllerConnected);
    Tool& t = *rig.tool;
    t.settings.CFG_File_Name = "KX000012.cfg";
    fs::create_directories(rig.folder());
    {
        // The file uses the tool's line format: key, value, a comment in braces, and CRLF.
        std::ofstream(rig.folder() / "KX000012.cfg", std::ios::binary)
            << "Workshop_Note Ring the owner {fitter}\r\nPG_Temper 30 {}\r\n";
    }
    rig.port.controller().setErrorBytes(0x00, 0x04);  // gas leakage
    // The advance gives the tool time to take the new error bytes before the write.
    rig.host.advance(2000);

    t.configuration.PG_Temper = 45;
    rig.run(Op::TransmitConfiguration);

    const std::string bytes = readFile(rig.folder() / "KX000012.cfg");
    // rfind at position 0 is a starts-with test; the saved file opens with the key in upper case.
    EXPECT_EQ(bytes.rfind("WORKSHOP_NOTE", 0), 0u);
    // Saved lines pad the key to a fixed column, and the edited value 45 replaces the file's 30.
    EXPECT_NE(bytes.find("PG_Temper                    45 {"), std::string::npos);
    EXPECT_NE(bytes.find("Total error 1                Gas leakage {ErrPress 04}\r\n"),
              std::string::npos);
    // The log and the history copy followed.
    const std::string log = readFile(rig.folder() / "Config.log");
    EXPECT_EQ(log.rfind("KX000012 ", 0), 0u);
    // The history copy lands under History, in a folder named after the car number.
    EXPECT_TRUE(
        fs::is_regular_file(rig.folder() / "History" / "KX000012" / "2026.12" / "13_09.05.cfg"));
    EXPECT_EQ(t.configurationFileName, "KX000012.cfg");

    // A second write saves again in place: still one error entry, one log line.
    rig.run(Op::TransmitConfiguration);
    const std::string again = readFile(rig.folder() / "KX000012.cfg");
    // Saving again in place must not add a second error entry or a second log line.
    EXPECT_EQ(again.find("Total error 2"), std::string::npos);
    EXPECT_EQ(readFile(rig.folder() / "Config.log"), log);
}

TEST(ConfigFileLink, AWriteWithoutAFileReservesANewCarNumberAndSavesNothingYet) {
    FileSimRig rig;
    Tool& t = *rig.tool;
    t.settings.CFG_File_Name.clear();
    rig.run(Op::TransmitConfiguration);
    // The reserved number is written into the settings, the record and the controller's stored car
    // name.
    EXPECT_EQ(t.settings.CFG_File_Name, "KX000000.cfg");
    EXPECT_EQ(t.configuration.Car_Num, "KX000000");
    EXPECT_EQ(rig.port.controller().carName()[7], '0');
    EXPECT_FALSE(fs::exists(rig.folder() / "KX000000.cfg"));
    // Although no file exists yet, the reservation is already logged.
    EXPECT_EQ(readFile(rig.folder() / "Config.log").rfind("KX000000 ", 0), 0u);

    // The next car gets the next number even though no file was written for this one.
    t.settings.CFG_File_Name.clear();
    rig.run(Op::TransmitConfiguration);
    // The number advances because the log holds KX000000, not because a file exists.
    EXPECT_EQ(t.settings.CFG_File_Name, "KX000001.cfg");
}

TEST(ConfigFileLink, SaveAndLoadWhileConnectedRunAtTheNextSequencerPass) {
    FileSimRig rig;
    Tool& t = *rig.tool;
    t.settings.CFG_File_Name = "Golf.cfg";
    t.configuration.PG_Temper = 50;
    // While connected, the save is only queued; the file appears after the next 1000 ms of
    // sequencer time.
    EXPECT_EQ(rig.files->requestSave(), ConfigFileStatus::Queued);
    EXPECT_FALSE(fs::exists(rig.folder() / "Golf.cfg"));
    rig.host.advance(1000);
    ASSERT_TRUE(fs::is_regular_file(rig.folder() / "Golf.cfg"));
    // The file name differs from the controller's car number: saving stores nothing in it.
    EXPECT_NE(rig.port.controller().carName()[0], 'G');

    t.configuration.PG_Temper = 75;
    t.configuration.User_Name = "Before";
    EXPECT_EQ(rig.files->requestLoad(false, false), ConfigFileStatus::Queued);
    rig.host.advance(1000);
    // The load replaces both edits with what the file saved: PG_Temper 50 and the User_Name value
    // held at save time.
    EXPECT_EQ(t.configuration.PG_Temper, 50);
    EXPECT_EQ(t.configuration.User_Name, "");
}

TEST(ConfigFileLink, TheControllersStoredCarNumberBringsItsOwnersData) {
    FileSimRig rig;
    fs::create_directories(rig.folder());
    {
        std::ofstream(rig.folder() / "KX000042.cfg", std::ios::binary)
            << "User_Name Ivan {}\r\nCar_ID 4660 {}\r\nPG_Temper 95 {}\r\n";
    }
    // The file's owner field is taken, but PG_Temper keeps the controller's value instead of the
    // file's 95.
    rig.port.controller().setCarName({'K', 'X', '0', '0', '0', '0', '4', '2'});
    rig.tool->sequencer.RequestRead(Op::ReadEverything);
    rig.host.advance(4000);
    EXPECT_EQ(rig.tool->settings.CFG_File_Name, "KX000042.cfg");
    EXPECT_EQ(rig.tool->configuration.User_Name, "Ivan");
    EXPECT_NE(rig.tool->configuration.PG_Temper, 95);
}

}  // namespace
}  // namespace kx::test
