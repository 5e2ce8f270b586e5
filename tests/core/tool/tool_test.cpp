#include <gtest/gtest.h>

#include "support/tool_fixture.h"

namespace kx::test {
namespace {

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
    EXPECT_TRUE(ProgramPaths::fromStart("/", "kalmir").isDefaultName());
    EXPECT_FALSE(ProgramPaths::fromStart("/", "Gas Pro").isDefaultName());
}

TEST(Startup, TimersAreCreatedWithTheirIntervalsAndOnlyCutOffRuns) {
    ToolRig rig;
    for (const auto& entry : timerTable()) {
        Timer& t = rig.tool->timer(entry.id);
        EXPECT_EQ(t.name(), entry.name);
        EXPECT_EQ(t.isActive(), entry.startsRunning) << entry.name;
    }
    EXPECT_EQ(rig.tool->timer(TimerId::Sending).interval(), 100);
    EXPECT_EQ(rig.tool->timer(TimerId::Connect).interval(), 5000);
    EXPECT_EQ(rig.tool->run.ControllerState, 2);
}

TEST(Startup, OpensListedPortAndStartsHandshake) {
    ToolRig rig;
    rig.create({});
    rig.tool->afterFormsStart();
    EXPECT_EQ(rig.port.opens, 1);
    EXPECT_TRUE(rig.ex().PortOpened);
    rig.host.advance(60);
    ASSERT_EQ(rig.port.writes.size(), 1u);
    EXPECT_EQ(rig.port.writes[0][1], 33);
}

TEST(Startup, UnlistedPortIsNotOpened) {
    ToolRig rig;
    rig.create({});
    rig.tool->settings.Port_Name = "COM9";
    rig.tool->afterFormsStart();
    EXPECT_EQ(rig.port.opens, 0);
    // Port names compare without regard to case.
    rig.tool->settings.Port_Name = "com3";
    EXPECT_TRUE(rig.tool->PortListed("com3"));
    EXPECT_TRUE(rig.tool->PortListed("simulator"));
}

TEST(Startup, UpdateProgramStartsWithArgumentTextWhenPresent) {
    ToolRig rig("Gas Pro");
    rig.create({});
    rig.tool->afterFormsStart();
    EXPECT_TRUE(rig.launcher.started.empty());

    rig.dir.write(executableFileName("KUpDate"), "x");
    rig.tool->afterFormsStart();
    ASSERT_EQ(rig.launcher.started.size(), 1u);
    EXPECT_EQ(rig.launcher.started[0].first, rig.dir.path() / executableFileName("KUpDate"));
    EXPECT_EQ(rig.launcher.started[0].second, "Gas Pro KALMIR 5");

    rig.tool->settings.UpDate = false;
    rig.tool->afterFormsStart();
    EXPECT_EQ(rig.launcher.started.size(), 1u);
}

TEST(Startup, ServiceCodeCountsOnlyWithSettingsFile) {
    {
        ToolRig rig;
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
        EXPECT_FALSE(rig.ex().ShowExchange);
        EXPECT_FALSE(rig.tool->settings.LogExchangeFaults);
    }
    {
        ToolRig rig;
        rig.dir.write("KALMIR 5.ini", "");
        rig.create({"QW7391_Faults_View"});
        EXPECT_FALSE(rig.ex().ShowExchange);
        EXPECT_TRUE(rig.ex().LogExchangeFaults);
        EXPECT_TRUE(rig.tool->openFaultWindowAtStart);
    }
}

TEST(Shutdown, RunsStepsInOrderClosesPortAndStopsTimers) {
    ToolRig rig;
    std::vector<std::string> order;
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
    rig.tool->destroy();
    EXPECT_EQ(order, (std::vector<std::string>{"save", "switches", "loader"}));
}

TEST(Shutdown, LoaderReplacedAtExitAndOldKeptWithoutNewCopy) {
    ToolRig rig;
    const auto loader = executableFileName("KLoader");
    const auto fresh = executableFileName("KLoader_tmp");
    rig.dir.write(loader, "old");
    EXPECT_FALSE(rig.tool->replaceLoader());
    EXPECT_EQ(rig.dir.read(loader), "old");
    rig.dir.write(fresh, "new");
    rig.tool->destroy();
    EXPECT_EQ(rig.dir.read(loader), "new");
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / fresh));
}

TEST(Shutdown, CloseDeletesScanFile) {
    ToolRig rig;
    rig.dir.write("Oscilloscope/Scan.tmp", "scan");
    rig.dir.write("Oscilloscope/keep.osc", "keep");
    rig.tool->close();
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "Oscilloscope/Scan.tmp"));
    EXPECT_TRUE(std::filesystem::exists(rig.dir.path() / "Oscilloscope/keep.osc"));
}

}  // namespace
}  // namespace kx::test
