/*
 * Tests the floating indicator windows that the main window opens for its live readouts. A press
 * on a readout opens one window that redraws from each decoded reply and keeps a bounded trend
 * line. A resized window's height is set from its width only after a settle delay on the rig's
 * host clock. A window closed by the user drops its keys from the settings file at once, while one
 * still open at exit is saved with its geometry and restored onto the screen at the next start.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <memory>

#include "gui/captions.h"
#include "gui/t_form_ico.h"
#include "gui/t_form_kalmir.h"
#include "gui_rig.h"
#include "shell/key_value_table.h"

namespace kx::test {
namespace {

// Sends only a press, with no release, at (3, 3) in the widget's own coordinates; the tests count
// on the press alone to act.
void leftClick(QWidget* w) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Returns "(none)" when the file cannot be loaded or the key is missing, so a missing key can be
// checked like any other value.
std::string keyValue(const std::filesystem::path& file, const std::string& key) {
    KeyValueTable table;
    std::string value;
    if (!table.LoadTable(file) || !table.ReadString(key, value)) {
        return "(none)";
    }
    return value;
}

TEST(FloatingIndicators, AReadoutOpensOneWindowThatFollowsTheLiveValues) {
    GuiRig rig;
    TForm_Kalmir window(*rig.tool);
    FloatingWindows* floating = window.floatingWindows();
    auto* rpm = window.findChild<QWidget*>(QStringLiteral("Panel_GEN_RPM"));
    leftClick(rpm);
    // The label lies on the same readout as the panel, so this second press must not open a second
    // window; the child count below checks that.
    leftClick(window.findChild<QWidget*>(QStringLiteral("Label_GEN_RPM")));
    ASSERT_NE(floating->window(1), nullptr);
    EXPECT_TRUE(floating->window(1)->isVisible());
    EXPECT_EQ(window.findChildren<TForm_ICO*>().size(), 1);
    EXPECT_TRUE(rig.tool->floatingIndicators.anyOpen());
    EXPECT_EQ(floating->window(1)->windowTitle(), captionOf(*rig.tool, "Label_GEN_RPM"));

    // Every reply adds a point; the line keeps the last 50.
    for (int i = 0; i < 60; ++i) {
        // Each notify stands for one decoded reply; 60 replies are more than the trend holds, so
        // the count check shows the oldest points are dropped.
        rig.tool->liveData.live.Rpm = 1000 + i;
        rig.tool->liveData.decoded.notify();
    }
    floating->redrawNow();
    EXPECT_EQ(floating->window(1)->trend().count(), TrendPoints);
    EXPECT_EQ(floating->window(1)->digitsText(),
              QString::fromStdString(rig.tool->liveData.panelView().rpm.text));
    // Other windows stay closed and take nothing.
    EXPECT_EQ(floating->window(2), nullptr);
}

TEST(FloatingIndicators, HeightFollowsTheWidthOnceTheResizeSettles) {
    GuiRig rig;
    TForm_Kalmir window(*rig.tool);
    TForm_ICO* w = window.floatingWindows()->open(9);
    ASSERT_EQ(w->size(), QSize(IndicatorWidth, IndicatorHeight));
    w->resize(320, 130);
    // After 99 units the height is still untouched; one more unit settles the resize, and a width
    // of 320 gives 320 * 3 / 4 = 240.
    rig.host.advance(99);
    EXPECT_EQ(w->height(), 130);
    rig.host.advance(1);
    EXPECT_EQ(w->size(), QSize(320, 240));
    // The digit panel takes 55 percent of the height: 240 * 55 / 100 = 132.
    EXPECT_EQ(w->findChild<QWidget*>(QStringLiteral("Panel_ICO_Dig"))->height(), 240 * 55 / 100);
}

TEST(FloatingIndicators, ClosedByTheUserForgottenAtOnceOpenAtExitRestoredOnTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    std::filesystem::path settingsFile;
    std::string savedFile;
    {
        GuiRig rig;
        rig.create();
        settingsFile = rig.tool->paths.SettingsFileName();
        {
            KeyValueTable table;
            // Keys for window 1 are written first, so its close by the user can be seen to remove
            // them.
            table.SetKey("Form_ICO_Flag_1", "True", {});
            table.SetKey("Form_ICO_Left_1", "5", {});
            ASSERT_TRUE(table.SaveTable(settingsFile));
        }
        auto window = std::make_unique<TForm_Kalmir>(*rig.tool);
        window->floatingWindows()->open(1);
        TForm_ICO* pressure = window->floatingWindows()->open(9);
        pressure->close();
        // A window the user closed leaves the file at once.
        EXPECT_EQ(keyValue(settingsFile, "Form_ICO_Flag_1"), "True");
        window->floatingWindows()->window(1)->close();
        EXPECT_EQ(keyValue(settingsFile, "Form_ICO_Flag_1"), "(none)");
        EXPECT_EQ(keyValue(settingsFile, "Form_ICO_Left_1"), "(none)");

        // Open at exit: remembered where it stands, even far off the screen.
        TForm_ICO* diff = window->floatingWindows()->open(9);
        // Places the window 500 pixels past the bottom-right corner of the available screen area.
        diff->setGeometry(screen.right() + 500, screen.bottom() + 500, 200, 150);
        // Shutting down closes nothing the user would miss: the settings are written then.
        window->close();
        // The system may close every window as the program ends: that is no user's close.
        diff->close();
        // Deleting the main window is what writes the settings checked below.
        window.reset();
        EXPECT_EQ(keyValue(settingsFile, "Form_ICO_Flag_9"), "True");
        EXPECT_EQ(keyValue(settingsFile, "Form_ICO_Width_9"), "200");
        EXPECT_EQ(keyValue(settingsFile, "Form_ICO_Flag_1"), "(none)");
        savedFile = rig.dir.read(settingsFile.filename());
    }

    GuiRig next;
    // The saved file is copied into a fresh rig to stand for the next start of the program.
    next.dir.write(settingsFile.filename(), savedFile);
    next.create();
    TForm_Kalmir window(*next.tool);
    window.floatingWindows()->restore();
    TForm_ICO* restored = window.floatingWindows()->window(9);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(window.floatingWindows()->window(1), nullptr);
    EXPECT_TRUE(screen.contains(restored->geometry())) << restored->geometry().x();
    EXPECT_EQ(restored->width(), 200);
    // The window keeps its width of 200 and is pulled back until its bottom-right corner meets the
    // screen's.
    EXPECT_EQ(restored->geometry().bottomRight(), screen.bottomRight());
}

}  // namespace
}  // namespace kx::test
