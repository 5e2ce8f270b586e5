/*
 * Tests the tool's start-up, file handling and shutdown through ToolRig, which provides a tool
 * over a temporary folder with a simulated clock, a recording serial port and a recording program
 * launcher. The tests cover how the program name follows from the executable's name, the timers
 * built with the tool, what create and afterFormsStart do with the settings, service codes and
 * leftover save temporaries, and the order of the shutdown steps. The second block drives the
 * Default confirmation dialogs: on Yes they reset values and leave a transfer waiting when a
 * controller is connected.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/file_size_limit.h"
#include "support/tool_fixture.h"

namespace kx::test {
namespace {

// The executable's bare name, without its folder or .exe, becomes the program name, except that
// kalmir and kalmir-cli both map to KALMIR 5. That name then prefixes the settings file in the
// working folder, the temperature table and the window title.
TEST(ProgramName, ComesFromTheExecutableAndNamesTheFiles) {
    struct Case {
        const char* executable;
        const char* name;
    };
    for (const Case& c : {Case{"/opt/k/kalmir", "KALMIR 5"}, Case{"kalmir-cli", "KALMIR 5"},
                          Case{"/x/Gas Pro.exe", "Gas Pro"}, Case{"KALMIR 5.exe", "KALMIR 5"}}) {
        const auto paths = ProgramPaths::fromStart("/work/f", c.executable);
        EXPECT_EQ(paths.ProgramName, c.name);
        EXPECT_EQ(paths.SettingsFileName(), std::filesystem::path("/work/f") / (std::string(c.name) + ".ini"));
        EXPECT_EQ(paths.TemperatureTableName().filename(), std::string(c.name) + ".dat");
        EXPECT_EQ(paths.applicationTitle(), std::string(c.name) + "  V5.01");
    }
    // isDefaultName tells the default name apart from any other.
    EXPECT_TRUE(ProgramPaths::fromStart("/", "kalmir").isDefaultName());
    EXPECT_FALSE(ProgramPaths::fromStart("/", "Gas Pro").isDefaultName());
}

TEST(Startup, TimersAreCreatedWithTheirIntervalsAndOnlyCutOffRuns) {
    ToolRig rig;
    // Every timerTable entry is checked right after construction, both for its name and for
    // whether it is already running.
    for (const auto& entry : timerTable()) {
        Timer& t = rig.tool->timer(entry.id);
        EXPECT_EQ(t.name(), entry.name);
        EXPECT_EQ(t.isActive(), entry.startsRunning) << entry.name;
    }
    EXPECT_EQ(rig.tool->timer(TimerId::Sending).interval(), 100);
    EXPECT_EQ(rig.tool->timer(TimerId::Connect).interval(), 5000);
    // Before any controller answers, the run state is 2.
    EXPECT_EQ(rig.tool->run.ControllerState, 2);
}

TEST(Startup, OpensListedPortAndStartsHandshake) {
    ToolRig rig;
    // create({}) passes no command-line arguments.
    rig.create({});
    rig.tool->afterFormsStart();
    EXPECT_EQ(rig.port.opens, 1);
    EXPECT_TRUE(rig.ex().PortOpened);
    // 60 ms of simulated time is enough for the first frame. Byte 1 of that frame is request 33,
    // the handshake.
    rig.host.advance(60);
    ASSERT_EQ(rig.port.writes.size(), 1u);
    EXPECT_EQ(rig.port.writes[0][1], 33);
}

TEST(Startup, UnlistedPortIsNotOpened) {
    ToolRig rig;
    rig.create({});
    // COM9 is not among the rig's ports, so afterFormsStart leaves the port closed.
    rig.tool->settings.Port_Name = "COM9";
    rig.tool->afterFormsStart();
    EXPECT_EQ(rig.port.opens, 0);
    // Port names compare without regard to case.
    rig.tool->settings.Port_Name = "com3";
    EXPECT_TRUE(rig.tool->PortListed("com3"));
    // The simulator's name counts as a listed port too.
    EXPECT_TRUE(rig.tool->PortListed("simulator"));
}

TEST(Startup, UpdateProgramStartsWithArgumentTextWhenPresent) {
    // The rig's tool runs under the name Gas Pro instead of the default.
    ToolRig rig("Gas Pro");
    rig.create({});
    rig.tool->afterFormsStart();
    // With no updater executable in the folder, nothing is launched.
    EXPECT_TRUE(rig.launcher.started.empty());

    rig.dir.write(executableFileName("KUpDate"), "x");
    rig.tool->afterFormsStart();
    ASSERT_EQ(rig.launcher.started.size(), 1u);
    EXPECT_EQ(rig.launcher.started[0].first, rig.dir.path() / executableFileName("KUpDate"));
    // The argument text is the program's own name, then a space, then the default name.
    EXPECT_EQ(rig.launcher.started[0].second, "Gas Pro KALMIR 5");

    // With UpDate switched off, a present updater is not started again.
    rig.tool->settings.UpDate = false;
    rig.tool->afterFormsStart();
    EXPECT_EQ(rig.launcher.started.size(), 1u);
}

TEST(Startup, ServiceCodeCountsOnlyWithSettingsFile) {
    {
        ToolRig rig;
        // With no settings file, the service code on the command line has no effect.
        rig.create({"QW7391"});
        EXPECT_FALSE(rig.ex().ShowExchange);
    }
    {
        ToolRig rig;
        rig.dir.write("KALMIR 5.ini", "");
        rig.create({"QW7391"});
        EXPECT_TRUE(rig.ex().ShowExchange);
        EXPECT_TRUE(rig.ex().LogExchangeFaults);
        rig.tool->destroy();
        // After destroy, both the exchange view and the saved fault-logging setting are off, so
        // the code's effect does not outlive the run.
        EXPECT_FALSE(rig.ex().ShowExchange);
        EXPECT_FALSE(rig.tool->settings.LogExchangeFaults);
    }
    {
        ToolRig rig;
        rig.dir.write("KALMIR 5.ini", "");
        // The longer code turns on fault logging and opening the fault window at start, but not
        // the exchange view.
        rig.create({"QW7391_Faults_View"});
        EXPECT_FALSE(rig.ex().ShowExchange);
        EXPECT_TRUE(rig.ex().LogExchangeFaults);
        EXPECT_TRUE(rig.tool->openFaultWindowAtStart);
    }
}

// Saves cut off by a kill or a power cut leave their temporaries in the program folder and in
// the configuration folder the settings name. Start-up removes those that are surely not in use;
// nothing else is touched, however much it looks like one.
TEST(Startup, SweepsStaleSaveTemporariesAndNothingElse) {
    namespace fs = std::filesystem;
    ToolRig rig;
    // The settings file names Cars as the configuration folder, which is the second place swept.
    rig.dir.write("KALMIR 5.ini", "CFG_File_Path " + (rig.dir.path() / "Cars").string() + "\r\n");
    // Each entry gives a path, whether its time is pushed back, and whether start-up must remove
    // it. Only names of the form .kx plus eight lowercase hex digits plus .tmp go, and only when
    // old and lying directly in the program folder or the configured folder. Other folders,
    // subfolders, uppercase digits, seven digits, an extra suffix or prefix, and other names all
    // stay.
    const struct {
        const char* path;
        bool stale;
        bool swept;
    } files[] = {
        {".kx0123abcd.tmp", true, true},
        {"Cars/.kxfedcba98.tmp", true, true},
        {".kx5555aaaa.tmp", false, false},  // another copy of the program is saving
        {"Config/.kx0123abcd.tmp", true, false},  // not the configuration folder now
        {"Cars/sub/.kx0123abcd.tmp", true, false},
        {".kx0123ABCD.tmp", true, false},
        {".kx0123abc.tmp", true, false},
        {".kx0123abcd.tmp.bak", true, false},
        {"x.kx0123abcd.tmp", true, false},
        {"Passwords.tmp", true, false},
    };
    // Eleven minutes back counts as stale here; a file just written does not.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(11);
    for (const auto& f : files) {
        rig.dir.write(f.path, "x");
        if (f.stale) {
            fs::last_write_time(rig.dir.path() / f.path, old);
        }
    }
    // A folder with a temporary's name is no temporary.
    fs::create_directories(rig.dir.path() / ".kx99999999.tmp" / "inside");
    // Old and with a temporary's name, but a folder with content: it must survive.
    fs::last_write_time(rig.dir.path() / ".kx99999999.tmp", old);
    // create performs the sweep.
    rig.create();
    for (const auto& f : files) {
        EXPECT_EQ(fs::exists(rig.dir.path() / f.path), !f.swept) << f.path;
    }
    EXPECT_TRUE(fs::exists(rig.dir.path() / ".kx99999999.tmp" / "inside"));
}

// Remembering a password that cannot be kept is reported like any other file that cannot be
// saved; otherwise the fitter believes it remembered and is asked again at the next connection.
TEST(Files, APasswordThatCannotBeRememberedIsReported) {
    namespace fs = std::filesystem;
    // Each case blocks the save a different way. block prepares the rig before the password is
    // remembered, and diskFull puts a size limit in force only while RememberPassword runs.
    const struct {
        const char* name;
        void (*block)(ToolRig&);
        bool diskFull;
    } cases[] = {
        {"file is a folder",
         [](ToolRig& r) { fs::create_directories(r.dir.path() / "Passwords.txt" / "inside"); },
         false},
        {"disk full", [](ToolRig&) {}, true},
        // The tool names the file itself: a link put in its place is not written through.
        {"link in its place",
         [](ToolRig& r) {
             r.dir.write("elsewhere.txt", "");
             fs::create_symlink(r.dir.path() / "elsewhere.txt", r.dir.path() / "Passwords.txt");
         },
         false},
    };
    for (const auto& c : cases) {
        ToolRig rig;
        std::vector<std::pair<int, std::string>> shown;
        // Replaces the message box, so each report is collected with its kind.
        rig.tool->showMessage = [&](int kind, const std::string& text) {
            shown.emplace_back(kind, text);
        };
        c.block(rig);
        AccessPassword& pw = rig.tool->accessPassword;
        pw.fields.password1 = "Secret1";
        std::optional<FileSizeLimit> full;
        if (c.diskFull) {
            // The limit lasts as long as the optional holds it. reset() lifts it before the
            // checks, so they run without it.
            full.emplace(16);
        }
        EXPECT_FALSE(pw.RememberPassword()) << c.name;
        full.reset();
        ASSERT_EQ(shown.size(), 1u) << c.name;
        // Each failure gives exactly one report, of kind 4, that names the file.
        EXPECT_EQ(shown[0].first, 4) << c.name;
        EXPECT_NE(shown[0].second.find("Passwords.txt"), std::string::npos) << c.name;
        // A password that could not be saved must not count as remembered.
        EXPECT_FALSE(pw.isRemembered("Secret1")) << c.name;
        // Only the link case creates elsewhere.txt. It must still be empty, which shows that
        // nothing was written through the link.
        if (fs::exists(rig.dir.path() / "elsewhere.txt")) {
            EXPECT_EQ(rig.dir.read("elsewhere.txt"), "") << c.name;
        }
    }
}

TEST(Shutdown, RunsStepsInOrderClosesPortAndStopsTimers) {
    ToolRig rig;
    std::vector<std::string> order;
    // Hooks run inside destroy at their step. At the save step the port is already disconnected
    // and the sending timer has stopped.
    rig.tool->addHook(LifecycleStep::DestroySaveSettings, [&] {
        order.push_back("save");
        EXPECT_FALSE(rig.port.connected());
        EXPECT_FALSE(rig.tool->timer(TimerId::Sending).isActive());
    });
    rig.tool->addHook(LifecycleStep::DestroyServiceSwitches, [&] { order.push_back("switches"); });
    rig.tool->addHook(LifecycleStep::DestroyLoaderReplacement, [&] { order.push_back("loader"); });
    rig.create({});
    rig.tool->afterFormsStart();
    rig.tool->destroy();
    // A second destroy must not run the steps again; the order list shows each step once.
    rig.tool->destroy();
    EXPECT_EQ(order, (std::vector<std::string>{"save", "switches", "loader"}));
}

TEST(Shutdown, LoaderReplacedAtExitAndOldKeptWithoutNewCopy) {
    ToolRig rig;
    const auto loader = executableFileName("KLoader");
    const auto fresh = executableFileName("KLoader_tmp");
    rig.dir.write(loader, "old");
    // Without a fresh copy there is nothing to replace: replaceLoader returns false and the old
    // loader stays as it was.
    EXPECT_FALSE(rig.tool->replaceLoader());
    EXPECT_EQ(rig.dir.read(loader), "old");
    rig.dir.write(fresh, "new");
    // destroy moves KLoader_tmp over the loader, and the temporary no longer exists afterwards.
    rig.tool->destroy();
    EXPECT_EQ(rig.dir.read(loader), "new");
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / fresh));
}

TEST(Shutdown, CloseDeletesScanFile) {
    ToolRig rig;
    rig.dir.write("Oscilloscope/Scan.tmp", "scan");
    rig.dir.write("Oscilloscope/keep.osc", "keep");
    // close deletes only Scan.tmp in the oscilloscope folder; other recordings stay.
    rig.tool->close();
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "Oscilloscope/Scan.tmp"));
    EXPECT_TRUE(std::filesystem::exists(rig.dir.path() / "Oscilloscope/keep.osc"));
}

}  // namespace
}  // namespace kx::test

namespace kx::test {
namespace {

// A Default entry's case: the answer, whether a controller is connected, whether the values were
// reset and which operation then waits.
struct DefaultsCase {
    MessageButton answer;
    bool connected;
    bool reset;
    int pending;
};

// The "Are you sure" of a Default entry, asked and answered as the user does.
void answerDefaultsQuestion(ToolRig& rig, void (Tool::*ask)(), MessageButton answer) {
    Tool& t = *rig.tool;
    (t.*ask)();
    // The message box appears through the host, so simulated time is advanced before checking it.
    // Kind 14 is the confirmation these entries ask.
    rig.host.advance(200);
    ASSERT_TRUE(t.messages.shown);
    EXPECT_EQ(t.messages.MessageKind, 14);
    t.messages.answer(answer);
}

// "All" under Default: nothing before Yes; then configuration, map and RPM table at their
// defaults, and with a controller everything is written.
TEST(AllDefaults, OnlyAfterYesEverythingResetsAndIsWritten) {
    // Pending 0 means no operation waits. That holds after No, and after Yes without a controller,
    // since nothing can be sent then.
    const DefaultsCase cases[] = {{MessageButton::No, true, false, 0},
                                  {MessageButton::Yes, false, true, 0},
                                  {MessageButton::Yes, true, true, Op::TransmitEverything}};
    for (const DefaultsCase& c : cases) {
        ToolRig rig;
        Tool& t = *rig.tool;
        t.run.ControllerConnected = c.connected;
        t.sequencer.prepareNameChange = [] { return false; };
        t.configuration.PG_Temper = 70;
        // Each value is moved away from where it starts, so a reset shows up as a change whatever
        // the default is.
        t.calibration.map.Gas_Point[4] += 777;
        const auto movedGas = t.calibration.map.Gas_Point[4];
        t.rpmTable.table.cells[0][0] += 5;
        const auto movedCell = t.rpmTable.table.cells[0][0];
        t.adjustment.InjectorFactor[1] = 140;

        answerDefaultsQuestion(rig, &Tool::askAllDefaults, c.answer);

        EXPECT_EQ(t.configuration.PG_Temper != 70, c.reset);
        EXPECT_EQ(t.calibration.map.Gas_Point[4] != movedGas, c.reset);
        EXPECT_EQ(t.rpmTable.table.cells[0][0] != movedCell, c.reset);
        // 128 stands for the factor 1.00.
        EXPECT_EQ(t.adjustment.InjectorFactor[1], c.reset ? 128 : 140);
        EXPECT_EQ(t.sequencer.PendingOperation, c.pending);
    }
}

// "Adjustment" under Default: every factor back to 1.00 after Yes, sent with a controller.
TEST(AdjustmentDefaults, OnlyAfterYesTheFactorsAreNeutralAndSent) {
    const DefaultsCase cases[] = {{MessageButton::No, true, false, 0},
                                  {MessageButton::Yes, false, true, 0},
                                  {MessageButton::Yes, true, true, Op::TransmitAdjustment}};
    for (const DefaultsCase& c : cases) {
        ToolRig rig;
        Tool& t = *rig.tool;
        t.run.ControllerConnected = c.connected;
        t.sequencer.prepareNameChange = [] { return false; };
        // Otherwise a write of the factors becomes a write of everything.
        t.settings.Save_Load_Data = false;
        t.adjustment.InjectorFactor[0] = 110;
        t.adjustment.InjectorFactor[3] = 150;

        answerDefaultsQuestion(rig, &Tool::askAdjustmentDefaults, c.answer);

        // Both changed factors return to 128 after Yes; the other factors were never moved.
        EXPECT_EQ(t.adjustment.InjectorFactor[0], c.reset ? 128 : 110);
        EXPECT_EQ(t.adjustment.InjectorFactor[3], c.reset ? 128 : 150);
        EXPECT_EQ(t.sequencer.PendingOperation, c.pending);
    }
}

}  // namespace
}  // namespace kx::test
