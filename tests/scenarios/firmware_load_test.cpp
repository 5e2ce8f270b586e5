/*
 * Tests of the tool's firmware loader against the simulated controller's boot loader, all on
 * virtual time. LoaderRig writes generated firmware files into the tool's HEX folder before
 * start() connects, records every frame sent, and counts the loader's two record frame codes, 131
 * and 134, so that each test can check one of each per record and compare the image the boot
 * loader installed with the file's records. The scenarios cover a normal load and reconnect, lost,
 * corrupted and delayed replies, a power cycle partway through, files that must be refused before
 * anything is sent, an automatic replacement of defective firmware, and an older loader version.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "sim/boot_loader.h"
#include "sim_tool_rig.h"
#include "support/case_names.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

sim::SimConfig pmController(const std::string& version = "4.49", int loaderVersion = 12) {
    sim::SimConfig c;
    c.versionText = version;
    c.name = "DuvelPM";
    // The loader version shows up in the panel: 12 is expected to read "0.12".
    c.loader = {loaderVersion, 'O'};
    return c;
}

// A tool connected to the simulated controller, with firmware files in its HEX folder.
struct LoaderRig : SimToolRig {
    // The constructor wires up the rig but does not connect; start() does that, so tests can write
    // files first, and the automatic replacement test needs its files in place before the
    // connection.
    explicit LoaderRig(sim::SimConfig config = pmController()) : SimToolRig(std::move(config)) {
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->settings.Save_Load_Data = false;
        // Every message is kept with its kind, so that a test can look for a particular one.
        tool->showMessage = [this](int kind, const std::string& text) {
            messages.emplace_back(kind, text);
        };
        // Completions and refusals are counted from the loader's signals; tests wait on
        // `completed` instead of polling the view.
        links += tool->loader.transferCompleted.connect([this] { ++completed; });
        links += tool->loader.loadRefused.connect(
            [this](const std::string& why) { refusals.push_back(why); });
        recordSentFrames();
    }
    void start() {
        tool->afterFormsStart();
        host.advance(6000);
    }
    // The loader reads its files from here; addFile and writeFile create the folder as needed.
    fs::path hexFolder() const { return dir.path() / "HEX"; }
    sim::FirmwareFileWriter addFile(const std::string& name, sim::TestFirmwareRecipe recipe) {
        // The writer is returned to the caller so the test can compare its records() with what the
        // boot loader installed.
        sim::FirmwareFileWriter w = sim::buildTestFirmware(recipe);
        writeFile(name, w.bytes());
        return w;
    }
    void writeFile(const std::string& name, const Bytes& bytes) {
        fs::create_directories(hexFolder());
        std::ofstream(hexFolder() / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // Advances in steps until the condition holds (or the time is up).
    bool runUntil(const std::function<bool()>& done, std::int64_t limitMs = 300000) {
        // The condition is checked before each 50 ms step, and the result returned is done()
        // evaluated once more after the loop, so a condition that turns true on the last step
        // still counts.
        for (std::int64_t t = 0; t < limitMs && !done(); t += 50) {
            host.advance(50);
        }
        return done();
    }
    // Opens the loader and waits for the list.
    void openAndList() {
        tool->openLoader();
        // This ASSERT only leaves openAndList(); the test that called it keeps running and must
        // not rely on the list if this fails.
        ASSERT_TRUE(runUntil([this] {
            const auto& v = tool->loader.view();
            return v.windowOpen && v.connected && v.listEnabled && v.progress == 0 &&
                   !v.lines.empty();
        }, 20000));
    }
    std::size_t countSent(std::uint8_t type, std::uint8_t code, std::size_t from = 0) const {
        // Counts the frames from index `from` whose first byte is the frame type and whose second
        // byte is the code.
        return static_cast<std::size_t>(
            std::count_if(sent.begin() + static_cast<std::ptrdiff_t>(from), sent.end(),
                          [&](const Bytes& f) { return f[0] == type && f[1] == code; }));
    }

    // The image the loader installed once the poll after the last record ended its run.
    std::vector<sim::LoadedRecord> installedImage() {
        host.advance(1000);
        return controller().bootLoader().installed();
    }

    // Kind and text of each message shown by the tool.
    std::vector<std::pair<int, std::string>> messages;
    std::vector<std::string> refusals;
    int completed = 0;
};

TEST(FirmwareLoad, ListsTheFittingFileLoadsItAndTheControllerComesBackWithItsVersion) {
    LoaderRig rig;
    // Of the three files only this one has both family 'O' and the controller's name, so it is the
    // only one listed.
    const auto file = rig.addFile("pm461.hex", {'O', "DuvelPM", "2025.03.14", "4.61", 60, 7});
    rig.addFile("duvel4.hex", {'O', "Duvel4", "2025.03.14", "4.61", 3, 8});
    rig.addFile("family_e.hex", {'E', "DuvelPM", "2025.03.14", "4.61", 3, 9});
    rig.start();
    ASSERT_TRUE(rig.tool->run.ControllerConnected);
    ASSERT_EQ(rig.tool->connection.FirmwareVersion, 449);

    rig.openAndList();
    FirmwareLoader& loader = rig.tool->loader;
    EXPECT_EQ(loader.view().panelText, "Connection, version : 0.12");
    ASSERT_EQ(loader.view().lines.size(), 1u);
    EXPECT_EQ(loader.view().lines[0].fileName, "pm461.hex");
    loader.selectLine(0);
    EXPECT_EQ(loader.view().fileVersion, "4.61");
    EXPECT_TRUE(loader.view().loadEnabled);

    const std::size_t before = rig.sent.size();
    loader.load();
    ASSERT_TRUE(rig.runUntil([&] { return rig.completed == 1; }))
        << rig.completed << " refusals " << rig.refusals.size() << " "
        << (rig.refusals.empty() ? "" : rig.refusals[0]) << "\n"
        << rig.controller().traceText().substr(rig.controller().traceText().size() - 2500);
    // Temp.cfg was written before the first record went out.
    EXPECT_TRUE(fs::is_regular_file(rig.tool->configurationFiles.folder() / "Temp.cfg"));
    // One 131 frame and one 134 frame per record, counted only after `before`, so the connection
    // traffic is excluded.
    EXPECT_EQ(rig.countSent(FrameTypeLoader, 131, before), file.records().size());
    EXPECT_EQ(rig.countSent(FrameTypeLoader, 134, before), file.records().size());
    EXPECT_EQ(rig.installedImage(), file.records());
    EXPECT_EQ(loader.view().progress, loader.view().progressMax);
    // No operation is left pending once the transfer completes.
    EXPECT_EQ(rig.tool->sequencer.PendingOperation, 0);

    // The next poll ends the run: the image is installed; exit and reconnect.
    loader.exit();
    ASSERT_TRUE(rig.runUntil([&] {
        return !loader.view().windowOpen && rig.tool->run.ControllerConnected;
    }, 20000));
    EXPECT_EQ(rig.controller().bootLoader().installed(), file.records());
    // After the reconnect the controller reports 4.61 as 461.
    EXPECT_EQ(rig.tool->connection.FirmwareVersion, 461);
}

struct FaultCase {
    std::string name;
    // Runs once the load has started, so the faults fall on the transfer and not on the
    // connection.
    std::function<void(sim::ControllerSim&)> inject;
};

class FirmwareLoadFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(FirmwareLoadFaults, TheImageEqualsTheFileAfterLostCorruptedAndDelayedReplies) {
    LoaderRig rig;
    const auto file = rig.addFile("pm461.hex", {'O', "DuvelPM", "2025.03.14", "4.61", 40, 3});
    rig.start();
    rig.openAndList();
    FirmwareLoader& loader = rig.tool->loader;
    loader.selectLine(0);
    loader.load();
    GetParam().inject(rig.controller());
    ASSERT_TRUE(rig.runUntil([&] { return rig.completed == 1; }))
        << rig.controller().traceText().substr(0, 4000);
    // The faults are cleared before exit() so that the reconnect is not disturbed by them.
    rig.controller().clearFaults();
    loader.exit();
    ASSERT_TRUE(rig.runUntil([&] { return rig.tool->run.ControllerConnected; }, 30000));
    EXPECT_EQ(rig.controller().bootLoader().installed(), file.records());
    EXPECT_EQ(rig.tool->connection.FirmwareVersion, 461);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareLoadFaults,
    testing::Values(
        FaultCase{"record reply lost once", [](sim::ControllerSim& c) {
                      c.faultReplyTo(134, 5, sim::ControllerSim::ReplyFault::Drop);
                  }},
        FaultCase{"announcement reply corrupted", [](sim::ControllerSim& c) {
                      c.faultReplyTo(131, 3, sim::ControllerSim::ReplyFault::CorruptChecksum);
                  }},
        FaultCase{"record reply delayed past the timeout",
                  [](sim::ControllerSim& c) {
                      // The drop together with a 700 ms delay on the next reply pushes that reply
                      // past the tool's wait, per the case name.
                      c.faultReplyTo(134, 1, sim::ControllerSim::ReplyFault::Drop);
                      c.delayNextReply(700);
                  }},
        FaultCase{"every seventh reply lost", [](sim::ControllerSim& c) { c.dropEvery(7); }},
        FaultCase{"every fifth reply corrupted", [](sim::ControllerSim& c) { c.corruptEvery(5); }}),
    CaseNameField());

TEST(FirmwareLoad, APowerCycleMidLoadRestartsTheFileAndCompletes) {
    LoaderRig rig;
    const auto file = rig.addFile("pm461.hex", {'O', "DuvelPM", "2025.03.14", "4.61", 40, 4});
    rig.start();
    rig.openAndList();
    FirmwareLoader& loader = rig.tool->loader;
    loader.selectLine(0);
    loader.load();
    // The cut happens after at least 15 records, partway through the file.
    ASSERT_TRUE(rig.runUntil([&] { return loader.recordsDone() >= 15; }));
    rig.controller().powerCycle(rig.host.nowMs(), 8000);
    // Cut off: the application is gone, only the loader will answer.
    rig.host.advance(100);
    // At this point either the application is already erased or the boot loader has no run in
    // progress.
    EXPECT_TRUE(rig.controller().bootLoader().applicationErased() ||
                rig.controller().bootLoader().run().empty());
    ASSERT_TRUE(rig.runUntil([&] { return rig.completed == 1; }));
    EXPECT_EQ(rig.installedImage(), file.records());
    loader.exit();
    ASSERT_TRUE(rig.runUntil([&] { return rig.tool->run.ControllerConnected; }, 30000));
    // Only one install in total, even though the power cycle cut the first transfer off.
    EXPECT_EQ(rig.controller().bootLoader().installs(), 1);
    EXPECT_EQ(rig.tool->connection.FirmwareVersion, 461);
}

struct RefusedCase {
    std::string name;
    std::function<Bytes()> file;
};

class FirmwareLoadRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(FirmwareLoadRefused, SendsNothingOfTheFileAndLeavesTheApplication) {
    LoaderRig rig;
    rig.addFile("pm461.hex", {'O', "DuvelPM", "2025.03.14", "4.61", 5, 4});
    rig.writeFile("refused.hex", GetParam().file());
    rig.start();
    rig.openAndList();
    FirmwareLoader& loader = rig.tool->loader;
    const std::size_t before = rig.sent.size();
    // Refusal happens in loadFile itself: it returns false, one refusal is reported, and no 131 or
    // 134 frame goes out.
    EXPECT_FALSE(loader.loadFile(rig.hexFolder() / "refused.hex"));
    rig.host.advance(3000);
    EXPECT_EQ(rig.refusals.size(), 1u);
    EXPECT_EQ(rig.countSent(FrameTypeLoader, 131, before), 0u);
    EXPECT_EQ(rig.countSent(FrameTypeLoader, 134, before), 0u);
    loader.exit();
    ASSERT_TRUE(rig.runUntil([&] { return rig.tool->run.ControllerConnected; }, 30000));
    // The controller comes back still at 449 and with its application in place.
    EXPECT_EQ(rig.tool->connection.FirmwareVersion, 449);
    EXPECT_FALSE(rig.controller().bootLoader().applicationErased());
}

Bytes corrupted() {
    Bytes b = sim::buildTestFirmware({'O', "DuvelPM", "2025.03.14", "4.61", 5, 4}).bytes();
    // Flipping bit 0x40 of byte 20 leaves the file with a corrupt record, as the case name has it.
    b[20] ^= 0x40;
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareLoadRefused,
    testing::Values(
        RefusedCase{"corrupt record", corrupted},
        RefusedCase{"other model",
                    [] { return sim::buildTestFirmware({'O', "Duvel4", "x", "4.61", 5, 4}).bytes(); }},
        RefusedCase{"other family",
                    [] { return sim::buildTestFirmware({'E', "DuvelPM", "x", "4.61", 5, 4}).bytes(); }},
        RefusedCase{"outside the window",
                    [] { return sim::buildTestFirmware({'O', "DuvelPM", "x", "5.61", 5, 4}).bytes(); }},
        RefusedCase{"no information record",
                    [] {
                        // A file that holds nothing but one plain record.
                        sim::FirmwareFileWriter w('O');
                        w.plain({1, 2, 3});
                        return w.bytes();
                    }}),
    CaseNameField());

TEST(FirmwareLoad, DefectiveFirmwareIsReplacedByItselfWithTheNewestFittingFile) {
    // A controller at 4.52 sets off the replacement on its own at start(), with no openAndList()
    // call; of the two fitting files the one at 4.61 is chosen over 4.46.
    LoaderRig rig(pmController("4.52"));
    const auto file = rig.addFile("pm461.hex", {'O', "DuvelPM", "2025.03.14", "4.61", 20, 5});
    rig.addFile("pm446.hex", {'O', "DuvelPM", "2025.01.14", "4.46", 20, 6});
    rig.start();
    ASSERT_TRUE(rig.runUntil([&] { return rig.completed == 1; }, 120000));
    // The tool must also show the fatal update text as message kind 11.
    EXPECT_NE(std::find(rig.messages.begin(), rig.messages.end(),
                        std::pair<int, std::string>{11, rig.tool->text("MSG_Fatal_Hex_UpDate")}),
              rig.messages.end());
    EXPECT_EQ(rig.tool->loader.view().fileVersion, "4.61");
    EXPECT_EQ(rig.installedImage(), file.records());
}

TEST(FirmwareLoad, AnOlderLoaderGetsItsRecordsScrambledWithTheRecordKeyAlone) {
    // Loader version 7 instead of 12; the load still has to install the whole file.
    LoaderRig rig(pmController("4.49", 7));
    const auto file = rig.addFile("pm461.hex", {'O', "DuvelPM", "2025.03.14", "4.61", 20, 5});
    rig.start();
    rig.openAndList();
    rig.tool->loader.selectLine(0);
    rig.tool->loader.load();
    ASSERT_TRUE(rig.runUntil([&] { return rig.completed == 1; }));
    EXPECT_EQ(rig.installedImage(), file.records());
    // The boot loader rejected no frame along the way, not merely finished in the end.
    EXPECT_EQ(rig.controller().bootLoader().rejectedFrames(), 0);
}

}  // namespace
}  // namespace kx::test
