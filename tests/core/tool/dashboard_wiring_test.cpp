/*
 * Checks how the tool chooses, and when asked rewrites, its dashboard design file in the Design
 * folder of the rig's directory. Before a controller is known the file follows the model name in
 * the settings, and a pressure setting in the configuration picks a variant. askDashboardDefault
 * puts up a confirmation, and only a Yes replaces the user's file with the built-in design.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/tool_fixture.h"

namespace kx::test {
namespace {

// Reads the whole file as raw bytes, so CR LF line ends compare exactly. A file that cannot be
// opened yields an empty string.
std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct DashboardToolRig : ToolRig, ::testing::Test {
    std::filesystem::path designs() const { return dir.path() / "Design"; }
};

TEST_F(DashboardToolRig, BeforeAControllerTheSettingsModelNamesTheFile) {
    tool->settings.F1_Design = true;
    tool->settings.F1_Design_ECU = "Duvel PM";
    tool->loadDashboard();
    // This model name selects F1_Design_PM.ini in the designs folder.
    EXPECT_EQ(tool->dashboard.file(), designs() / "F1_Design_PM.ini");
    // A known model without a design file switches the dashboard off.
    EXPECT_FALSE(tool->settings.F1_Design);

    // A name of no model: no file, and the setting stays.
    tool->settings.F1_Design = true;
    tool->settings.F1_Design_ECU = "Something else";
    tool->loadDashboard();
    EXPECT_TRUE(tool->dashboard.file().empty());
    EXPECT_TRUE(tool->settings.F1_Design);
}

TEST_F(DashboardToolRig, TheFourBarSensorHasItsOwnDesign) {
    tool->loadDashboard();
    tool->configuration.Pressure_1_Bar = 1316;
    // loadDashboard(true) picks again after the configuration changed. A Pressure_1_Bar of 1316
    // selects the _Map10 design.
    tool->loadDashboard(true);
    EXPECT_EQ(tool->dashboard.file(), designs() / "F1_Design_PM_Map10.ini");
}

TEST_F(DashboardToolRig, DefaultAsksBeforeOverwritingTheFile) {
    tool->loadDashboard();
    std::filesystem::create_directories(designs());
    const std::string own = "Design_Panel_Color           clRed {}\r\n";
    {
        // Puts a user's own design at the chosen path, so each answer can be checked against it.
        std::ofstream out(tool->dashboard.file(), std::ios::binary);
        out << own;
    }
    // No is tried first, so the user's file is still in place when Yes is tried.
    for (const MessageButton answer : {MessageButton::No, MessageButton::Yes}) {
        SCOPED_TRACE(answer == MessageButton::Yes ? "yes" : "no");
        int written = 0;
        // The callback counts reported writes: it must run once after Yes and never after No.
        tool->askDashboardDefault([&] { ++written; });
        // The question goes through the rig's host, so simulated time is advanced before checking
        // for it.
        host.advance(500);
        ASSERT_TRUE(tool->messages.shown);
        EXPECT_EQ(tool->messages.body, tool->text("Error_Sure"));
        tool->messages.answer(answer);
        if (answer == MessageButton::Yes) {
            EXPECT_EQ(written, 1);
            EXPECT_EQ(tool->dashboard.design, defaultDesign());
            EXPECT_EQ(bytesOf(tool->dashboard.file()), designTable(defaultDesign()).toFileBytes());
        } else {
            EXPECT_EQ(written, 0);
            EXPECT_EQ(bytesOf(tool->dashboard.file()), own);
        }
    }
}

}  // namespace
}  // namespace kx::test
