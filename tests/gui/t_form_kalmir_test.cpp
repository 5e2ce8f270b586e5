/*
 * Tests TForm_Kalmir, the main window, built over a GuiRig's tool: its named controls and pixel
 * layout, page selection, the Tx/Rx mirror of the wire, the status strip, its lifecycle hooks, and
 * its Errors, File and Default menu behaviour. Frames go out through the rig's sendFrame and
 * replies come in through a fake port's feed, processed when the rig host's fake clock is
 * advanced. The window never draws when the data changes; it only marks itself and draws once the
 * clock passes RedrawIntervalMs, so most tests advance the clock by that interval before reading
 * any widget. Settings, configuration and messages are read back straight from the tool to see
 * what the window did to them.
 */
#include "gui/captions.h"
#include "gui/t_form_kalmir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <memory>
#include <utility>

#include "gui_rig.h"
#include "shell/key_value_table.h"

namespace kx::test {
namespace {

// Four bytes sent as a frame; the Tx mirror shows them in hex, 26 as 1A and 35 as 23, followed by
// one more byte.
const std::vector<std::uint8_t> kLiveRequest{26, 35, 35, 35};

class MainWindowTest : public ::testing::Test {
protected:
    GuiRig rig;
    // Built after rig by declaration order, from the tool the rig owns.
    std::unique_ptr<TForm_Kalmir> window = std::make_unique<TForm_Kalmir>(*rig.tool);

    QWidget* named(const char* name) { return child(*window, name); }
    // Visibility relative to the window, so it holds whether or not the window is on screen.
    bool shown(const char* name) { return named(name)->isVisibleTo(window.get()); }
    // The window draws what changed on its redraw timer.
    void redraw() { rig.host.advance(TForm_Kalmir::RedrawIntervalMs); }
};

TEST_F(MainWindowTest, EveryNamedControlExistsOnce) {
    // findChildren searches the whole tree, so a name used twice anywhere under the window gives a
    // count of 2 and fails.
    const char* names[] = {
        "Panel_Kalmir",
        "Panel_GEN_Ind",
        "Panel_GEN_RPM_Panel",
        "Panel_GEN_Pressure_Panel",
        "Panel_GEN_Temp_Panel",
        "Panel_GEN_Voltage_Panel",
        "Panel_GEN_Lambda_Panel",
        "Panel_GEN_PB",
        "Panel_GEN_PI",
        "Panel_GEN_GB",
        "Panel_GEN_GI",
        "Panel_GEN_Jets",
        "Panel_GEN_Mode",
        "Label_GEN_RPM",
        "Panel_GEN_RPM",
        "Label_GEN_Pressure",
        "Panel_GEN_PressVap",
        "Panel_GEN_PressColl",
        "Panel_GEN_PressDiff",
        "Label_GEN_Temp",
        "Panel_GEN_TempVap",
        "Panel_GEN_TempGas",
        "Panel_GEN_TempInside",
        "Panel_GEN_Power",
        "Panel_GEN_Lambda",
        "Image_GEN_Lambda",
        "Panel_GEN_Petrol",
        "Panel_GEN_Gas",
        "Image_GEN_Jets",
        "Button_WorkMode",
        "Label_WorkMode",
        "Panel_CLB",
        "Panel_CFG",
        "Panel_TAB",
        "Panel_OSC",
        "Panel_ERR",
        "Panel_OBD",
        "Panel_GEN_ACB",
        "Panel_GEN_Pages",
        "Button_CLB",
        "Button_CFG",
        "Button_TAB",
        "Button_OSC",
        "Button_ERR",
        "Button_OBD",
        "Panel_GEN_Tools",
        "Button_GEN_Port",
        "Label_ProtokolStatus",
        "Label_GEN_Connect",
        "Label_ErrorStatus",
        "Panel_TxRx",
        "Edit_Tx_byte",
        "Edit_Tx_buf",
        "Edit_Rx_byte",
        "Edit_Rx_buf",
        "Edit_Rx_Error_byte",
        "Edit_Rx_Error_buf",
    };
    for (const char* name : names) {
        EXPECT_EQ(window->findChildren<QWidget*>(QString::fromUtf8(name)).size(), 1) << name;
    }
    EXPECT_EQ(window->objectName(), "TForm_Kalmir");
    // The title is the application title taken from the tool's paths, not a fixed text.
    EXPECT_EQ(window->windowTitle().toStdString(), rig.tool->paths.applicationTitle());
}

TEST_F(MainWindowTest, ReadoutsHaveCaptionAndValueAtTheirColumns) {
    struct Row {
        const char* caption;
        const char* value;
        const char* text;
    };
    // Where text is nullptr the caption must equal captionOf(caption key), the caption looked up
    // for that key.
    const Row rows[] = {
        {"Label_GEN_RPM", "Panel_GEN_RPM", "R.P.M."},
        {"Label_GEN_PressureVap", "Panel_GEN_PressVap", "Vaporizer"},
        {"Label_GEN_PressureCollector", "Panel_GEN_PressColl", nullptr},
        {"Label_GEN_PressureDifferent", "Panel_GEN_PressDiff", nullptr},
        {"Label_GEN_TempVap", "Panel_GEN_TempVap", "Vaporizer"},
        {"Label_GEN_TempGas", "Panel_GEN_TempGas", nullptr},
        {"Label_GEN_TempInside", "Panel_GEN_TempInside", nullptr},
        {"Label_GEN_Power", "Panel_GEN_Power", "Power"},
        {"Label_GEN_Liambda", "Panel_GEN_Lambda", "Lambda"},
        {"Label_GEN_PETROL", "Panel_GEN_Petrol", "PETROL"},
        {"Label_GEN_GAS", "Panel_GEN_Gas", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.caption);
        auto* caption = child<QLabel>(*window, row.caption);
        auto* value = child<QLabel>(*window, row.value);
        ASSERT_TRUE(caption && value);
        // Captions are the texts of their keys.
        EXPECT_EQ(caption->text(), row.text ? QString(row.text) : captionOf(row.caption));
        EXPECT_NE(caption->text(), QString(row.caption));
        // Zeros while no controller is connected, in the row's own format.
        EXPECT_TRUE(value->text().startsWith(QLatin1Char('0'))) << value->text().toStdString();
        // Caption from x 4, 115 wide; value from x 119, 35 wide: 4 + 115 + 35 = 154, 4 px short of
        // the 158 px column.
        EXPECT_EQ(caption->geometry(), QRect(4, caption->y(), 115, 16));
        EXPECT_EQ(value->geometry(), QRect(119, caption->y(), 35, 16));
        EXPECT_EQ(caption->parentWidget(), value->parentWidget());
        // The value lies wholly inside the panel holding both labels, so it is not clipped.
        EXPECT_TRUE(caption->parentWidget()->rect().contains(value->geometry()));
    }
    // Pressure and temperature: caption row at 2, readouts at 18, 34 and 50.
    EXPECT_EQ(named("Label_GEN_Pressure")->geometry(), QRect(4, 2, 150, 16));
    EXPECT_EQ(named("Panel_GEN_PressVap")->y(), 18);
    EXPECT_EQ(named("Panel_GEN_PressColl")->y(), 34);
    EXPECT_EQ(named("Panel_GEN_TempInside")->y(), 50);
}

TEST_F(MainWindowTest, IndicatorColumnStacksItsPanelsAndSharesTheRestBetweenTheInjectors) {
    // Every height below is checked against this total of 598.
    ASSERT_EQ(named("Panel_Kalmir")->height(), 598);
    EXPECT_EQ(named("Panel_GEN_Ind")->geometry(), QRect(0, 0, 158, 598));

    struct Fixed {
        const char* name;
        int height;
    };
    // These fixed heights sum to 312, leaving 598 - 312 = 286 for the petrol and gas injector
    // panels, 143 each.
    const Fixed fixedPanels[] = {
        {"Panel_GEN_RPM_Panel", 20},    {"Panel_GEN_Pressure_Panel", 68},
        {"Panel_GEN_Temp_Panel", 68},   {"Panel_GEN_Voltage_Panel", 20},
        {"Panel_GEN_Lambda_Panel", 44}, {"Panel_GEN_PB", 24},
        {"Panel_GEN_GB", 24},           {"Panel_GEN_Jets", 24},
        {"Panel_GEN_Mode", 20},
    };
    int fixedTotal = 0;
    for (const auto& panel : fixedPanels) {
        EXPECT_EQ(named(panel.name)->height(), panel.height) << panel.name;
        EXPECT_EQ(named(panel.name)->width(), 158) << panel.name;
        fixedTotal += panel.height;
    }
    const int petrol = named("Panel_GEN_PI")->height();
    const int gas = named("Panel_GEN_GI")->height();
    EXPECT_EQ(petrol, gas);
    EXPECT_EQ(petrol, (598 - fixedTotal) / 2);
    // Fails if the split leaves a pixel over, which an odd remainder would.
    EXPECT_EQ(fixedTotal + petrol + gas, 598);

    // Top to bottom without gaps or overlaps; the work mode sits at the very bottom.
    const char* order[] = {
        "Panel_GEN_RPM_Panel",    "Panel_GEN_Pressure_Panel",
        "Panel_GEN_Temp_Panel",   "Panel_GEN_Voltage_Panel",
        "Panel_GEN_Lambda_Panel", "Panel_GEN_PB",
        "Panel_GEN_PI",           "Panel_GEN_GB",
        "Panel_GEN_GI",           "Panel_GEN_Jets",
        "Panel_GEN_Mode",
    };
    // Running total of heights: each panel must start where the previous one ended.
    int y = 0;
    for (const char* name : order) {
        EXPECT_EQ(named(name)->y(), y) << name;
        y += named(name)->height();
    }
    // bottom() is y + height - 1, so 597 means the work mode ends at the column's 598 px edge.
    EXPECT_EQ(named("Panel_GEN_Mode")->geometry().bottom(), 597);
    EXPECT_TRUE(
        named("Panel_GEN_Lambda_Panel")->rect().contains(named("Image_GEN_Lambda")->geometry()));
    EXPECT_EQ(named("Image_GEN_Lambda")->size(), QSize(150, 24));
}

TEST_F(MainWindowTest, PageRegionBarAndStripSitBesideTheColumn) {
    // Stacked beside the 158 px column: pages from y 0 to 554, the page bar 24 high to 578, the
    // tools strip 20 high to 598; 158 + 658 = 816 wide in all.
    EXPECT_EQ(named("Panel_GEN_Tools")->geometry(), QRect(158, 578, 658, 20));
    EXPECT_EQ(named("Panel_GEN_Pages")->geometry(), QRect(158, 554, 658, 24));
    for (int page = 0; page < TForm_Kalmir::PageCount; ++page) {
        EXPECT_EQ(window->pagePanel(page)->geometry(), QRect(158, 0, 658, 554));
    }

    const char* buttons[] = {"Button_CLB", "Button_CFG", "Button_TAB",
                             "Button_OSC", "Button_ERR", "Button_OBD"};
    // (658 - 14) / 6 = 107 after integer division; six buttons with five 2 px gaps take 652 px,
    // leaving 6 px for the two margins.
    const int width = (658 - 14) / 6;
    const int first = named(buttons[0])->x();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(named(buttons[i])->size(), QSize(width, 20)) << buttons[i];
        EXPECT_EQ(named(buttons[i])->x(), first + i * (width + 2)) << buttons[i];
    }
    const int rightMargin = 658 - (named(buttons[5])->geometry().right() + 1);
    // The margins may differ by a pixel, as any leftover from the integer division falls to one
    // side.
    EXPECT_LE(std::abs(first - rightMargin), 1);
}

TEST_F(MainWindowTest, SelectPageShowsExactlyOnePage) {
    struct Case {
        int requested;
        int selected;
    };
    // Out-of-range requests (9, 6, -1) select page 0.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {9, 0}, {6, 0}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        // First selects a different page, so the check cannot pass on a selection left over from
        // the previous case: for selected 0 it selects 1 first.
        window->selectPage((c.selected + 1) % TForm_Kalmir::PageCount);
        window->selectPage(c.requested);
        EXPECT_EQ(window->currentPage(), c.selected);
        for (int page = 0; page < TForm_Kalmir::PageCount; ++page) {
            EXPECT_EQ(window->pagePanel(page)->isVisibleTo(window.get()), page == c.selected)
                << TForm_Kalmir::pagePanelName(page).toStdString();
        }
        // The autocalibration panel is shown only with page 0.
        EXPECT_EQ(shown("Panel_GEN_ACB"), c.selected == 0);
    }
}

TEST_F(MainWindowTest, PageButtonsSelectTheirPage) {
    const char* buttons[] = {"Button_CLB", "Button_CFG", "Button_TAB",
                             "Button_OSC", "Button_ERR", "Button_OBD"};
    const char* captions[] = {"Diagram", "Config", "MAP (rpm)", "Oscilloscope", "Errors", "OBD"};
    // Clicking from the last button back to the first means each click moves away from the page
    // the previous click chose.
    for (int i = 5; i >= 0; --i) {
        auto* button = child<QPushButton>(*window, buttons[i]);
        EXPECT_EQ(button->text(), captions[i]);
        button->click();
        EXPECT_EQ(window->currentPage(), i) << buttons[i];
        EXPECT_TRUE(window->pagePanel(i)->isVisibleTo(window.get()));
    }
}

TEST_F(MainWindowTest, TxRxPanelStaysHiddenWithoutShowExchange) {
    // ShowExchange is left off here, so even a sent frame does not show the panel.
    rig.sendFrame(kLiveRequest, 5);
    EXPECT_FALSE(shown("Panel_TxRx"));
}

// A change on the wire only marks the window; it draws on its own timer, at most 25 times a second.
TEST_F(MainWindowTest, TheWireOnlyMarksTheWindowWhichDrawsOnItsTimer) {
    rig.ex().ShowExchange = true;
    window->refreshExchange();
    auto* txByte = child<QLineEdit>(*window, "Edit_Tx_byte");
    rig.sendFrame(kLiveRequest, 5);
    ASSERT_EQ(rig.port.writes.size(), 1u);
    EXPECT_TRUE(txByte->text().isEmpty());
    // One millisecond before the interval nothing has been drawn, though the frame has already
    // gone out.
    rig.host.advance(TForm_Kalmir::RedrawIntervalMs - 1);
    EXPECT_TRUE(txByte->text().isEmpty());
    rig.host.advance(1);
    // The 5 passed to sendFrame is what the Tx byte field shows.
    EXPECT_EQ(txByte->text(), "5");
}

TEST_F(MainWindowTest, TxRxFieldsFollowTheMirrorOfTheWire) {
    rig.ex().ShowExchange = true;
    window->refreshExchange();
    EXPECT_TRUE(shown("Panel_TxRx"));

    rig.sendFrame(kLiveRequest, 5);
    ASSERT_EQ(rig.port.writes.size(), 1u);
    redraw();
    const ExchangeMirror& mirror = rig.ex().mirror();
    EXPECT_EQ(child<QLineEdit>(*window, "Edit_Tx_byte")->text(), "5");
    EXPECT_EQ(child<QLineEdit>(*window, "Edit_Tx_buf")->text().toStdString(), mirror.txBytes);
    EXPECT_EQ(child<QLineEdit>(*window, "Edit_Tx_buf")->text(), " 1A 23 23 23 83");

    // A reply with a bad checksum shows in both the Rx and the Rx-error fields.
    auto reply = frameWithChecksum({26, 35, 7, 8});
    // Flipping every bit of the last byte makes the checksum fail, so the reply is counted as an
    // Rx error.
    reply.back() ^= 0xFF;
    rig.port.feed(reply);
    // One millisecond lets the rig handle the fed bytes before the window redraws.
    rig.host.advance(1);
    redraw();
    EXPECT_EQ(child<QLineEdit>(*window, "Edit_Rx_byte")->text(), "5");
    EXPECT_EQ(child<QLineEdit>(*window, "Edit_Rx_buf")->text().toStdString(), mirror.rxBytes);
    EXPECT_EQ(child<QLineEdit>(*window, "Edit_Rx_Error_byte")->text(), "5");
    EXPECT_EQ(child<QLineEdit>(*window, "Edit_Rx_Error_buf")->text().toStdString(),
              mirror.rxErrorBytes);
    EXPECT_FALSE(mirror.rxErrorBytes.empty());
    for (const char* name : {"Edit_Tx_byte", "Edit_Tx_buf", "Edit_Rx_byte", "Edit_Rx_buf",
                             "Edit_Rx_Error_byte", "Edit_Rx_Error_buf"}) {
        EXPECT_TRUE(child<QLineEdit>(*window, name)->isReadOnly()) << name;
    }
}

TEST_F(MainWindowTest, TxRxPanelDoesNotCoverThePageBarOrTheAutocalibrationPanel) {
    rig.ex().ShowExchange = true;
    window->refreshExchange();
    // Page 0 is checked because it is the only one that also shows the autocalibration panel.
    for (int page : {0, 3}) {
        window->selectPage(page);
        const QRect panel = named("Panel_TxRx")->geometry();
        EXPECT_FALSE(panel.intersects(named("Panel_GEN_Pages")->geometry())) << page;
        if (page == 0) {
            EXPECT_FALSE(panel.intersects(named("Panel_GEN_ACB")->geometry()));
        }
        EXPECT_TRUE(window->pagePanel(page)->geometry().contains(panel)) << page;
    }
}

TEST_F(MainWindowTest, ActivityMarkerTakesTheSendAndReplyColours) {
    auto* marker = named("Label_ProtokolStatus");
    EXPECT_TRUE(marker->isVisibleTo(window.get()));  // the port is open

    rig.sendFrame(kLiveRequest, 5);
    redraw();
    EXPECT_TRUE(marker->autoFillBackground());
    EXPECT_EQ(marker->palette().color(QPalette::Window), QColor(0, 0, 255));  // 0xFF0000 BGR

    rig.port.feed(frameWithChecksum({26, 35, 7, 8}));
    rig.host.advance(1);
    // Colour index 34 after a reply, which the redraw turns into green on the marker.
    ASSERT_EQ(rig.ex().mirror().markerColour, 34);
    redraw();
    EXPECT_EQ(marker->palette().color(QPalette::Window), QColor(0, 255, 0));
}

TEST_F(MainWindowTest, StatusStripFollowsTheConnection) {
    struct Case {
        bool connected;
        QColor background;
        QColor text;
    };
    const Case cases[] = {
        {false, QColor(255, 0, 0), QColor(255, 255, 255)},  // 51/52
        {true, QColor(0, 255, 0), QColor(0, 0, 255)},       // 39/40
        {false, QColor(255, 0, 0), QColor(255, 255, 255)},
    };
    // The scheme's own text colours, not the font colour.
    rig.tool->settings.Colors_OFF = false;
    auto* status = child<QLabel>(*window, "Label_ErrorStatus");
    auto* quality = child<QLabel>(*window, "Label_GEN_Connect");
    // The third case repeats the first to show the strip returns to the disconnected look after
    // having been connected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connected);
        if (c.connected) {
            rig.tool->connection.enterConnectedState();
        } else {
            rig.tool->connection.enterDisconnectedState();
        }
        redraw();
        // The port button is shown only while disconnected.
        EXPECT_EQ(shown("Button_GEN_Port"), !c.connected);
        EXPECT_EQ(status->palette().color(QPalette::Window), c.background);
        EXPECT_EQ(status->palette().color(QPalette::WindowText), c.text);
        if (!c.connected) {
            EXPECT_EQ(status->text().toStdString(),
                      rig.tool->text("Panel_ConnectStatus_Not_Connect"));
            EXPECT_EQ(quality->text(), "0%");
            EXPECT_EQ(quality->palette().color(QPalette::Window), c.background);
        }
        // The visible items sit side by side and the status line takes the rest of the strip.
        int x = 0;
        // Hidden items are skipped; the visible ones must follow each other with no gap, and the
        // last must end at the strip's 658 px width.
        for (const char* name : {"Button_GEN_Port", "Label_ProtokolStatus", "Label_GEN_Connect",
                                 "Label_ErrorStatus"}) {
            if (shown(name)) {
                EXPECT_EQ(named(name)->x(), x) << name;
                x = named(name)->geometry().right() + 1;
            }
        }
        EXPECT_EQ(x, 658);
        EXPECT_EQ(quality->width(), 40);
    }
}

TEST_F(MainWindowTest, MarkerIsHiddenWhileThePortIsClosed) {
    // The marker follows PortOpened only once refreshStatus reads it again.
    rig.ex().PortOpened = false;
    window->refreshStatus();
    EXPECT_FALSE(shown("Label_ProtokolStatus"));
}

// Closing runs the Close hook once and nothing else; destroying the window runs DestroyStopTimers
// once, finishes shutdown, disconnects the port and leaves no listeners on closeRequested or
// mirrorChanged.
TEST(MainWindowLifecycle, ClosingRunsCloseAndDestructionRunsDestroyOnce) {
    GuiRig rig;
    int closes = 0;
    int destroys = 0;
    rig.tool->addHook(LifecycleStep::Close, [&] { ++closes; });
    rig.tool->addHook(LifecycleStep::DestroyStopTimers, [&] { ++destroys; });

    auto window = std::make_unique<TForm_Kalmir>(*rig.tool);
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(destroys, 0);
    EXPECT_FALSE(rig.tool->run.shutdownDone);

    window.reset();
    EXPECT_EQ(destroys, 1);
    EXPECT_TRUE(rig.tool->run.shutdownDone);
    EXPECT_FALSE(rig.port.connected());
    EXPECT_TRUE(rig.tool->closeRequested.empty());
    EXPECT_TRUE(rig.ex().mirrorChanged.empty());
}

TEST(MainWindowLifecycle, MirrorChangesStillReachAnEarlierObserver) {
    GuiRig rig;
    int earlier = 0;
    // Connected before the window exists, and kept in observer until the test ends.
    auto observer = rig.ex().mirrorChanged.connect([&] { ++earlier; });
    auto window = std::make_unique<TForm_Kalmir>(*rig.tool);
    rig.ex().ShowExchange = true;
    rig.sendFrame(kLiveRequest, 5);
    rig.host.advance(TForm_Kalmir::RedrawIntervalMs);
    EXPECT_GE(earlier, 1);
    EXPECT_EQ(child<QLineEdit>(*window, "Edit_Tx_byte")->text(), "5");

    // Once the window is gone the earlier observer still hears, alone.
    window.reset();
    // After the window is destroyed, only the earlier listener is left on mirrorChanged.
    ASSERT_EQ(rig.ex().mirrorChanged.listenerCount(), 1u);
    const int before = earlier;
    rig.ex().mirrorChanged.notify();
    EXPECT_EQ(earlier, before + 1);
}

TEST(MainWindowLifecycle, TheToolCanAskTheWindowToClose) {
    GuiRig rig;
    int closes = 0;
    rig.tool->addHook(LifecycleStep::Close, [&] { ++closes; });
    TForm_Kalmir window(*rig.tool);
    window.show();
    // The window connects to closeRequested once it exists; notifying it hides the window and runs
    // the Close hook once.
    ASSERT_FALSE(rig.tool->closeRequested.empty());
    rig.tool->closeRequested.notify();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace kx::test

namespace kx::test {
namespace {

TEST(ErrorsPage, ShowsDecodedErrorsAndClearAsksTheController) {
    GuiRig rig;
    TForm_Kalmir window(*rig.tool);
    // Connected with firmware 449, so the page decodes the status inputs below.
    rig.tool->run.ControllerConnected = true;
    rig.tool->connection.FirmwareVersion = 449;
    StatusInputs in;
    in.errorB = 0x04;
    in.controllerState = 4;
    // With errorB 0x04 and controllerState 4 the memo shows the gas pressure leakage text and the
    // work mode shows gas after one redraw.
    rig.tool->controllerStatus.onLiveData(in);
    rig.host.advance(TForm_Kalmir::RedrawIntervalMs);
    auto* memo = window.findChild<QPlainTextEdit*>(QStringLiteral("Memo_ERR_Current"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->toPlainText().toStdString(), rig.tool->text("Memo_ERR_Press_Leakage_Gas"));
    auto* mode = window.findChild<QLabel*>(QStringLiteral("Label_WorkMode"));
    EXPECT_EQ(mode->text().toStdString(), rig.tool->text("Panel_WorkMode_Gas"));
    // Clearing leaves operation 14 as the remembered one, whether or not operation 17 runs first.
    window.findChild<QPushButton*>(QStringLiteral("Button_ERR_Clear"))->click();
    // Operation 14, possibly after the car's number is stored (17).
    EXPECT_EQ(rig.tool->sequencer.RememberedOperation, 14);
}

}  // namespace
}  // namespace kx::test

namespace kx::test {
namespace {

TEST(WindowPosition, RestoredFromSettingsAndKeptAtClose) {
    GuiRig rig;
    Settings_Class& s = rig.tool->settings;
    s.Full_Screen = false;
    s.Position_Left = 40;
    s.Position_Top = 30;
    s.Position_Width = 900;
    s.Position_Height = 700;
    s.Page_Number = 9;  // out of range: the first page
    {
        TForm_Kalmir window(*rig.tool);
        // Reads position, size and page from the settings; page 9 is beyond the page count, so
        // page 0 is selected.
        window.restoreWindowPosition();
        EXPECT_EQ(window.currentPage(), 0);
        EXPECT_EQ(window.geometry().size(), QSize(900, 700));
        window.selectPage(3);
        window.resize(1000, 720);
        // Closing writes the current page and size back to the settings; the window is destroyed
        // at the closing brace, before the checks.
        window.close();
    }
    EXPECT_EQ(s.Page_Number, 3);
    EXPECT_EQ(s.Position_Width, 1000);
    EXPECT_EQ(s.Position_Height, 720);
    EXPECT_FALSE(s.Full_Screen);
}

}  // namespace
}  // namespace kx::test

namespace kx::test {
namespace {

TEST(FileMenu, SaveWithoutDialogWritesTheChosenCarFile) {
    GuiRig rig;
    TForm_Kalmir window(*rig.tool);
    // With dialogs off, the path and file name in the settings are used without asking.
    rig.tool->settings.Show_Dialogs = false;
    rig.tool->settings.CFG_File_Path = (rig.dir.path() / "Config").string();
    rig.tool->settings.CFG_File_Name = "AB123.cfg";
    QAction* save = nullptr;
    // Searches every action by name; if two had this name, the last one found would be taken.
    for (QAction* a : window.findChildren<QAction*>()) {
        if (a->objectName() == QLatin1String("Button_CFG_Save")) {
            save = a;
        }
    }
    ASSERT_NE(save, nullptr);
    save->trigger();
    // The test never creates the Config folder, so the save has to make it.
    EXPECT_TRUE(std::filesystem::exists(rig.dir.path() / "Config" / "AB123.cfg"));
}

// A loaded file passes the rules of an edit; the window says what moved, as the command line does.
TEST(FileMenu, LoadBringsValuesWithinTheirLimitsAndShowsWhatMoved) {
    GuiRig rig;
    TForm_Kalmir window(*rig.tool);
    rig.tool->settings.Show_Dialogs = false;
    rig.tool->settings.CFG_File_Path = (rig.dir.path() / "Config").string();
    rig.tool->settings.CFG_File_Name = "AB123.cfg";
    // Two CRLF lines; PG_Delay 300 lies outside its limits and is brought to 60, while PG_Temper
    // 40 stays.
    const std::string file = "PG_Delay 300 {}\r\nPG_Temper 40 {}\r\n";
    rig.dir.write("Config/AB123.cfg", file);
    auto* load = window.findChild<QAction*>(QStringLiteral("Button_CFG_Load"));
    ASSERT_NE(load, nullptr);
    load->trigger();
    // 200 ms on the fake clock lets the load and its message run.
    rig.host.advance(200);
    EXPECT_EQ(rig.tool->configuration.PG_Delay, 60);
    EXPECT_EQ(rig.tool->configuration.PG_Temper, 40);
    auto& messages = rig.tool->messages;
    ASSERT_TRUE(messages.shown);
    EXPECT_EQ(messages.MessageKind, 4);
    EXPECT_NE(messages.MessageText.find("PG_Delay 300 \u2192 60"), std::string::npos)
        << messages.MessageText;
    // The user's file stays as it was.
    EXPECT_EQ(rig.dir.read("Config/AB123.cfg"), file);
}

}  // namespace
}  // namespace kx::test

namespace kx::test {
namespace {

// The thresholds read as the live panel reads: in degC, bar and V with the unit beside them,
// never the kept tenths or hundredths. An edit in that unit is kept in the settings' own steps,
// and the figures nobody touched are written back exactly as they were read.
TEST(ErrorsPage, ThresholdsShowInTheLivePanelsUnitAndKeepTheirFigures) {
    GuiRig rig;
    TForm_Kalmir window(*rig.tool);
    // Gives the spin box's text, or "(no field)" when the box is missing, so a missing widget
    // fails the comparison instead of being dereferenced.
    const auto shown = [&](const char* name) {
        const auto* box = window.findChild<QAbstractSpinBox*>(QString::fromLatin1(name));
        return (box != nullptr ? box->text() : QStringLiteral("(no field)")).toStdString();
    };
    const auto edit = [&](const char* name) {
        return window.findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
    };
    const QString degrees = captionOf(*rig.tool, "Dim_Degree_Short");
    const QString bar = captionOf(*rig.tool, "Dim_Bar_Long");
    const QString volt = captionOf(*rig.tool, "Dim_Volt_Short");
    // The units are the language's texts, not their keys.
    EXPECT_TRUE(degrees.startsWith(QChar(0xB0))) << degrees.toStdString();
    EXPECT_EQ(bar, QStringLiteral("bar"));
    EXPECT_EQ(volt, QStringLiteral("v"));
    struct Shown {
        const char* edit;
        QString text;
    };
    // Defaults of the LPG set: 500, 200, 40 and 1460 kept.
    for (const Shown& c : {Shown{"SpinEdit_ERR_Range_1_1", "50.0 " + degrees},
                           Shown{"SpinEdit_ERR_Range_2_2", "20.0 " + degrees},
                           Shown{"SpinEdit_ERR_Range_4_3", "0.40 " + bar},
                           Shown{"SpinEdit_ERR_Range_6_4", "14.60 " + volt}}) {
        // Kept 500 tenths read as 50.0, 40 hundredths as 0.40 and 1460 hundredths as 14.60, each
        // with its unit.
        EXPECT_EQ(shown(c.edit), c.text.toStdString()) << c.edit;
    }

    ASSERT_NE(edit("SpinEdit_ERR_Range_1_2"), nullptr);
    ASSERT_NE(edit("SpinEdit_ERR_Range_4_2"), nullptr);
    // 75.5 degC is kept as 755 tenths and 0.29 bar as 29 hundredths.
    edit("SpinEdit_ERR_Range_1_2")->setValue(75.5);
    edit("SpinEdit_ERR_Range_4_2")->setValue(0.29);
    const auto& ranges = rig.tool->diagnosticRanges.ranges;
    EXPECT_EQ(ranges[0].lpg[1], 755);
    EXPECT_EQ(ranges[3].lpg[1], 29);
    EXPECT_EQ(shown("SpinEdit_ERR_Range_1_2"), ("75.5 " + degrees).toStdString());

    KeyValueTable file;
    // Saving to a table shows both edits in their kept steps and the untouched 500 and 1460
    // exactly as read.
    diagnosticRangesSection(rig.tool->diagnosticRanges).save(file, {});
    std::string value;
    for (const auto& [key, kept] : {std::pair{"Diagnostics_1_Range_LPG_2", "755"},
                                    std::pair{"Diagnostics_4_Range_LPG_2", "29"},
                                    std::pair{"Diagnostics_1_Range_LPG_1", "500"},
                                    std::pair{"Diagnostics_6_Range_LPG_4", "1460"}}) {
        ASSERT_TRUE(file.ReadString(key, value)) << key;
        EXPECT_EQ(value, kept) << key;
    }

    // Defaults put range 1, LPG 2 back to 700 tenths, shown as 70.0.
    window.findChild<QPushButton*>(QStringLiteral("Button_ERR_Default"))->click();
    EXPECT_EQ(ranges[0].lpg[1], 700);
    EXPECT_EQ(shown("SpinEdit_ERR_Range_1_2"), ("70.0 " + degrees).toStdString());
}

TEST(DefaultMenu, ConfigurationDefaultsOnlyAfterYesAndThenWrittenToTheController) {
    GuiRig rig;
    TForm_Kalmir window(*rig.tool);
    auto* entry = window.findChild<QAction*>(QStringLiteral("Menu_Default_Label_About_F2"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->isEnabled());
    auto& c = rig.tool->configuration;
    auto& messages = rig.tool->messages;

    // A value other than the default, so the test can tell whether defaults were applied: No
    // leaves 70, Yes gives 30.
    c.PG_Temper = 70;
    entry->trigger();
    rig.host.advance(200);
    ASSERT_TRUE(messages.shown);
    EXPECT_EQ(messages.MessageKind, 14);
    // Answering No and waiting 300 ms leaves the configuration as it was.
    messages.answer(MessageButton::No);
    rig.host.advance(300);
    EXPECT_EQ(c.PG_Temper, 70);

    rig.tool->run.ControllerConnected = true;
    // Stubbed to return false before the second trigger, with the controller marked connected.
    rig.tool->sequencer.prepareNameChange = [] { return false; };
    entry->trigger();
    rig.host.advance(200);
    messages.answer(MessageButton::Yes);
    EXPECT_EQ(c.PG_Temper, 30);
    // With "save and load everything" on (the default) the write covers everything.
    EXPECT_EQ(rig.tool->sequencer.PendingOperation, Op::TransmitEverything);
    // The page shows the defaults.
    EXPECT_EQ(window.findChild<QSpinBox*>(QStringLiteral("UpDown_CFG_PG_Temper"))->value(), 30);
}

}  // namespace
}  // namespace kx::test
