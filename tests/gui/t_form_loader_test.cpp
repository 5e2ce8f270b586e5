/*
 * Tests the firmware-loader window on a tool that is connected to a simulated controller with a
 * boot loader. Firmware files are written into the HEX folder first. LoaderWindowRig builds the
 * main window, starts the forms and steps the host clock until the loader core's view reaches a
 * wanted state. The window is checked after each redraw interval, because it draws at its own pace
 * from that view and not once per reply. The tests cover opening from the Tools menu, listing and
 * choosing a file, a full load, Exit and reconnection. They also cover the paced drawing, the help
 * text shown without contact and the offer of newer firmware.
 */
#include "gui/t_form_loader.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "../scenarios/sim_tool_rig.h"
#include "gui/t_form_kalmir.h"
#include "gui_rig.h"
#include "sim/boot_loader.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// The controller name is what decides which firmware files are listed, and the version text is
// what the tool reads on connecting.
sim::SimConfig controllerWithVersion(const std::string& version) {
    sim::SimConfig c;
    c.versionText = version;
    c.name = "DuvelPM";
    c.loader = {12, 'O'};
    return c;
}

// The main window on a tool connected to the simulated controller and its boot loader, with
// firmware files in the HEX folder.
struct LoaderWindowRig : SimToolRig {
    explicit LoaderWindowRig(const std::string& version = "4.49")
        : SimToolRig(controllerWithVersion(version)) {
        // Setup order: the temperature table, the tool, then the simulator port. The tool is
        // created before its settings and signals are touched.
        shipTemperatureTable();
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->settings.Save_Load_Data = false;
        // Counts finished transfers, so tests can wait for a load to end.
        links += tool->loader.transferCompleted.connect([this] { ++completed; });
        // Keeps every frame the tool sends, for countSent.
        recordSentFrames();
    }
    void start() {
        window = std::make_unique<TForm_Kalmir>(*tool);
        // The forms are started only after the main window exists. The 6000 ms advance lets the
        // tool connect before the test goes on.
        tool->afterFormsStart();
        host.advance(6000);
    }
    void addFile(const std::string& name, const sim::TestFirmwareRecipe& recipe) {
        // Builds firmware bytes from the recipe and writes them as a binary file, creating the HEX
        // folder if it is missing.
        const auto bytes = sim::buildTestFirmware(recipe).bytes();
        fs::create_directories(dir.path() / "HEX");
        std::ofstream(dir.path() / "HEX" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // Steps the clock 20 ms at a time until done holds or the limit is spent, so the default 60000
    // ms allows at most 3000 steps. The last call to done decides the result.
    bool runUntil(const std::function<bool()>& done, std::int64_t limitMs = 60000) {
        for (std::int64_t t = 0; t < limitMs && !done(); t += 20) {
            host.advance(20);
        }
        return done();
    }
    bool listed() {
        const auto& v = tool->loader.view();
        // Listed means the window is open, connected, with its list enabled, no load in progress
        // and at least one line.
        return v.windowOpen && v.connected && v.listEnabled && v.progress == 0 &&
               !v.lines.empty();
    }
    TForm_Loader& loaderWindow() { return *window->loaderWindow(); }
    template <typename T = QWidget>
    T* named(const char* name) {
        return child<T>(loaderWindow(), name);
    }
    std::size_t countSent(std::uint8_t code) const {
        // Counts loader frames whose code byte matches, out of all frames sent so far.
        return static_cast<std::size_t>(std::count_if(sent.begin(), sent.end(), [&](const auto& f) {
            return f[0] == FrameTypeLoader && f[1] == code;
        }));
    }

    std::unique_ptr<TForm_Kalmir> window;
    int completed = 0;
};

TEST(LoaderWindow, TheToolsEntryOpensItWithTheCoresListAndLoadSendsThroughTheCore) {
    LoaderWindowRig rig;
    rig.addFile("pm461.hex", {'O', "DuvelPM", "2025.03.14", "4.61", 30, 7});
    // Only the file named like the controller is listed, so exactly one line shows.
    rig.addFile("other.hex", {'O', "Duvel4", "2025.03.14", "4.61", 3, 8});
    rig.start();
    ASSERT_TRUE(rig.tool->run.ControllerConnected);

    auto* entry = rig.window->findChild<QAction*>(QStringLiteral("Button_HEX_Loader"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Firmware loader"));
    entry->trigger();
    ASSERT_TRUE(rig.runUntil([&] { return rig.listed(); }));
    // The window draws from the view only at its own interval, so the test waits one interval
    // before reading it.
    rig.host.advance(TForm_Loader::RedrawIntervalMs);
    EXPECT_TRUE(rig.loaderWindow().isVisible());

    // The list shows the core's lines, the side list of names behind them.
    const auto& lines = rig.tool->loader.view().lines;
    auto* list = rig.named<QListWidget>("ListBox_Loader_File_List");
    ASSERT_EQ(list->count(), static_cast<int>(lines.size()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(list->item(0)->text().toStdString(), lines[0].text);
    EXPECT_TRUE(list->isVisibleTo(&rig.loaderWindow()));
    EXPECT_EQ(rig.named<QLabel>("Label_Connect_Loader_Panel")->text(),
              QStringLiteral("Connection, version : 0.12"));
    // Load stays off until a line is chosen.
    EXPECT_FALSE(rig.named<QPushButton>("Button_Loader_Load")->isEnabled());

    // A click on the line shows the file's information and enables the load.
    list->setCurrentRow(0);
    rig.host.advance(TForm_Loader::RedrawIntervalMs);
    EXPECT_EQ(rig.tool->loader.view().selected, 0);
    EXPECT_FALSE(rig.tool->loader.view().fileDevice.empty());
    EXPECT_EQ(rig.named<QLineEdit>("Edit_Loader_File_Name")->text().toStdString(),
              rig.tool->loader.view().fileDevice);
    EXPECT_EQ(rig.named<QLineEdit>("Edit_Loader_File_Data")->text(), QStringLiteral("2025.03.14"));
    EXPECT_EQ(rig.named<QLineEdit>("Edit_Loader_File_Ver")->text(), QStringLiteral("4.61"));
    auto* load = rig.named<QPushButton>("Button_Loader_Load");
    ASSERT_TRUE(load->isEnabled());

    load->click();
    // A whole transfer needs a longer limit than connecting does.
    ASSERT_TRUE(rig.runUntil([&] { return rig.completed == 1; }, 120000));
    rig.host.advance(TForm_Loader::RedrawIntervalMs);
    // One Record frame goes out for each record the core counted in the file.
    EXPECT_EQ(rig.countSent(LoaderCode::Record), rig.tool->loader.recordCount());
    auto* bar = rig.named<QProgressBar>("Gauge_Loader_Transmit");
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(bar->palette().color(QPalette::Highlight), QColor(0, 255, 0));
    EXPECT_EQ(rig.named<QLabel>("Label_Loader_Prompt")->text(),
              QStringLiteral("Software update process has been completed successfully"));

    // Exit closes at the next reply; the window goes and the tool reconnects.
    rig.named<QPushButton>("Button_Loader_Exit")->click();
    // Exit takes effect at the next reply. The tool then reconnects and reads the new version,
    // "4.61" read as 461.
    ASSERT_TRUE(rig.runUntil([&] { return rig.tool->run.ControllerConnected; }));
    rig.host.advance(TForm_Loader::RedrawIntervalMs);
    EXPECT_FALSE(rig.loaderWindow().isVisible());
    EXPECT_EQ(rig.tool->connection.FirmwareVersion, 461);
}

TEST(LoaderWindow, DrawsAtItsOwnPaceNotOncePerReply) {
    LoaderWindowRig rig;
    rig.addFile("pm461.hex", {'O', "DuvelPM", "2025.03.14", "4.61", 40, 3});
    rig.start();
    rig.tool->openLoaderFromMenu();
    ASSERT_TRUE(rig.runUntil([&] { return rig.listed(); }));
    rig.tool->loader.selectLine(0);

    int changes = 0;
    rig.links += rig.tool->loader.viewChanged.connect([&] { ++changes; });
    const int drawsBefore = rig.loaderWindow().drawCount();
    const std::int64_t start = rig.host.nowMs();
    // The load is started from the core directly, so only the window's own drawing is counted.
    rig.tool->loader.load();
    ASSERT_TRUE(rig.runUntil([&] { return rig.completed == 1; }, 120000));
    const std::int64_t elapsed = rig.host.nowMs() - start;
    const int draws = rig.loaderWindow().drawCount() - drawsBefore;

    EXPECT_GT(draws, 0);
    // At most one draw for each full redraw interval that passed, plus one.
    EXPECT_LE(draws, elapsed / TForm_Loader::RedrawIntervalMs + 1);
    // Every record is two replies, each changing the view: far more than the window drew.
    EXPECT_GT(changes, 2 * draws);
}

TEST(LoaderWindow, WithoutContactTheHelpTextTakesThePlaceOfTheList) {
    // A plain GUI rig has no controller, so the window is opened without contact and drawn at
    // once, not by the clock.
    GuiRig rig;
    TForm_Loader window(*rig.tool);
    rig.tool->openLoaderFromMenu();
    window.redrawNow();

    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(rig.tool->connection.FirmwareVersion, 0);
    auto* prompt = child<QLabel>(window, "Label_Loader_Prompt");
    EXPECT_TRUE(prompt->text().startsWith(
        QStringLiteral("1. Make sure the adapter is connected and working properly.\n2. ")))
        << prompt->text().toStdString();
    EXPECT_TRUE(prompt->text().contains(QStringLiteral("\n8. ")));
    EXPECT_FALSE(child(window, "ListBox_Loader_File_List")->isVisibleTo(&window));
    EXPECT_FALSE(child(window, "Gauge_Loader_Transmit")->isVisibleTo(&window));
    // Without contact the help panel grows taller than the hidden list.
    EXPECT_GT(child(window, "Panel_Loader_Prompt")->height(),
              child(window, "ListBox_Loader_File_List")->height());
    EXPECT_EQ(child<QLabel>(window, "Label_Connect_Loader_Panel")->text(),
              QStringLiteral("No connection"));
    EXPECT_FALSE(child<QPushButton>(window, "Button_Loader_Load")->isEnabled());

    // Without contact the exit button closes at once.
    child<QPushButton>(window, "Button_Loader_Exit")->click();
    window.redrawNow();
    EXPECT_FALSE(window.isVisible());
    // With no contact, Exit closes at once and the loader no longer holds the link.
    EXPECT_FALSE(rig.tool->loader.HoldsLink());
}

TEST(LoaderWindow, YesToTheOfferOfANewerFirmwareOpensTheLoaderWithTheNewerFileChosen) {
    // The controller reports 4.43 and the folder holds 4.46, so connecting leads to an offer to
    // update, and the loader stays closed until the offer is answered.
    LoaderWindowRig rig("4.43");
    rig.addFile("pm446.hex", {'O', "DuvelPM", "2025.01.14", "4.46", 5, 6});
    rig.start();
    ASSERT_TRUE(rig.tool->run.ControllerConnected);
    ASSERT_TRUE(rig.runUntil([&] { return rig.tool->messages.shown; }, 5000));
    EXPECT_EQ(rig.tool->messages.MessageKind, 9) << rig.tool->messages.MessageText;
    EXPECT_EQ(rig.tool->messages.body,
              "Recommended to change the firmware (software in the unit) to the newer 4.46");
    EXPECT_FALSE(rig.tool->loader.view().windowOpen);

    rig.tool->messages.answer(MessageButton::Yes);
    ASSERT_TRUE(rig.runUntil([&] {
        const auto& v = rig.tool->loader.view();
        return v.windowOpen && v.selected == 0;
    }));
    rig.host.advance(TForm_Loader::RedrawIntervalMs);
    EXPECT_TRUE(rig.loaderWindow().isVisible());
    EXPECT_EQ(rig.named<QLineEdit>("Edit_Loader_File_Ver")->text(), QStringLiteral("4.46"));
    // The fitter starts the load: nothing of the file went out by itself.
    rig.host.advance(2000);
    // Choosing the file sends nothing: no Announce frame goes out until the load is started.
    EXPECT_EQ(rig.countSent(LoaderCode::Announce), 0u);
}

}  // namespace
}  // namespace kx::test
