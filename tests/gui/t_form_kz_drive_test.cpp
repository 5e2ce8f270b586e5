/*
 * Tests the test-drive window that the main window owns, driving it with simulated replies and a
 * clock the rig controls. A reply writes an rpm into the tool's live data and then fires the
 * reply-decoded signal. The window draws only when the host clock passes a redraw interval, so the
 * tests advance time before reading labels. The tests check that the program font reaches the
 * captions but the two read-outs keep their own size and colour. They also time a run, switch it
 * to road-speed mode, take the start rpm with "Set", follow a spin-box edit and close the window.
 */
#include "gui/t_form_kz_drive.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "gui/t_form_kalmir.h"
#include "gui_rig.h"

namespace kx::test {
namespace {

// Builds the main window on the rig's tool and takes its drive window from it.
struct DriveRig : GuiRig {
    TForm_Kalmir main{*tool};
    // Members initialise in declaration order, so main must stay above window, because this
    // initialiser calls main.
    TForm_KZ_Drive* window = main.driveWindow();

    // Stands in for a decoded reply. The rpm is written before notify so that observers read the
    // new value.
    void reply(int rpm) {
        tool->liveData.live.Rpm = rpm;
        tool->liveData.replyDecoded.notify();
    }
    // Moves the clock by exactly one pacing interval, so one paced redraw becomes due.
    void redraw() { host.advance(RedrawPacer::IntervalMs); }
    template <typename T = QWidget>
    T* control(const char* name) {
        // The failure carries the control's name and does not stop the test, so the other checks
        // still run.
        auto* widget = child<T>(*window, name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Shorthand for reading a label's current caption.
    QString text(const char* label) { return control<QLabel>(label)->text(); }
};

// The program's font reaches the captions in full; the two large read-outs take only its family
// and keep their size and colour.
TEST(TForm_KZ_Drive, TakesTheProgramFontButTheReadOutsKeepTheirSizeAndColour) {
    DriveRig rig;
    ASSERT_NE(rig.window, nullptr);
    rig.tool->settings.Language_FontName = "Courier";
    rig.tool->settings.Font_Size = 13;
    rig.tool->settings.Font_Color = 0x0000FF;  // red, stored blue-green-red
    rig.window->present();

    QLabel* caption = rig.control<QLabel>("Label_Drive_Time");
    EXPECT_EQ(caption->font().family(), QStringLiteral("Courier"));
    EXPECT_EQ(caption->font().pointSize(), 13);
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    for (const char* name : {"Label_Drive_Current_Time", "Label_Drive_RPM_Current"}) {
        SCOPED_TRACE(name);
        QLabel* readOut = rig.control<QLabel>(name);
        EXPECT_EQ(readOut->font().family(), QStringLiteral("Courier"));
        // A pixel size above 20 shows the read-out kept its own large size instead of the
        // program's 13 points.
        EXPECT_GT(readOut->font().pixelSize(), 20);
        // The read-outs keep their own colour even though the program colour is red.
        EXPECT_NE(readOut->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    }
}

TEST(TForm_KZ_Drive, OpensFromTheToolsMenuOnTopOfTheMainWindowAndTimesARun) {
    DriveRig rig;
    ASSERT_NE(rig.window, nullptr);
    // Replies before the window opens do not reach it.
    rig.reply(2500);
    // The window is not open yet, so the test-drive core has taken no rpm and still shows 0.
    EXPECT_EQ(rig.tool->testDrive.shownRpm(), 0);

    auto* entry = rig.main.findChild<QAction*>(QStringLiteral("Button_OSC_Test_Drive"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Test drive"));
    entry->trigger();
    EXPECT_TRUE(rig.window->isVisible());
    EXPECT_EQ(rig.window->parentWidget(), &rig.main);
    EXPECT_TRUE(rig.window->windowFlags().testFlag(Qt::Tool));
    EXPECT_EQ(rig.window->windowTitle(), QStringLiteral("Test drive"));
    EXPECT_TRUE(rig.tool->testDrive.windowActive());

    rig.reply(1700);
    rig.reply(2100);
    // The read-out shows time in seconds to one decimal, so the 1230 ms advance between replies
    // shows as "1.2".
    rig.host.advance(1230);
    rig.reply(4100);
    rig.redraw();
    EXPECT_EQ(rig.text("Label_Drive_Current_Time"), QStringLiteral("1.2"));
    EXPECT_EQ(rig.text("Label_Drive_RPM_Current"), QStringLiteral("4100"));
    // The time panel turns this colour once a run has finished.
    const QColor finished(255, 140, 140);
    EXPECT_EQ(rig.control<QFrame>("Panel_Drive_Time")->palette().color(QPalette::Window), finished);
    EXPECT_EQ(rig.control<QLabel>("Label_Drive_Current_Time")->palette().color(QPalette::WindowText),
              QColor(0, 255, 255));

    // A click on the road-speed caption switches the mode: no time until "Set".
    QTest::mouseClick(rig.control<QLabel>("Label_Drive_Speed"), Qt::LeftButton);
    rig.redraw();
    EXPECT_TRUE(rig.control<QRadioButton>("RadioButton_Drive_Speed")->isChecked());
    EXPECT_FALSE(rig.control<QFrame>("Panel_Drive_Time")->isEnabled());
    EXPECT_FALSE(rig.control<QSpinBox>("SpinEdit_Drive_RPM_From")->isEnabled());
    auto* set = rig.control<QPushButton>("Button_Drive_Set");
    ASSERT_TRUE(set->isEnabled());
    // "Set" takes the rpm of the latest reply, 2400, as the start value. The time panel comes back
    // on and the end value becomes 4000.
    rig.reply(2400);
    set->click();
    rig.redraw();
    EXPECT_TRUE(rig.control<QFrame>("Panel_Drive_Time")->isEnabled());
    EXPECT_EQ(rig.control<QSpinBox>("SpinEdit_Drive_RPM_From")->value(), 2400);
    EXPECT_EQ(rig.control<QSpinBox>("SpinEdit_Drive_RPM_To")->value(), 4000);

    // An edit of a spin box goes through the rules; the window shows their outcome.
    rig.control<QSpinBox>("SpinEdit_Drive_Speed_To")->setValue(90);
    // The new end rpm comes from the rules in the tool, and the window shows it only after the
    // next paced redraw.
    rig.redraw();
    EXPECT_EQ(rig.control<QSpinBox>("SpinEdit_Drive_RPM_To")->value(), 3600);

    rig.window->close();
    // Closing the window clears the flag, and replies after it no longer update the rpm shown.
    EXPECT_FALSE(rig.tool->testDrive.windowActive());
    rig.reply(3000);
    // The shown rpm stays at 2400, the last value taken while the window was open.
    EXPECT_EQ(rig.tool->testDrive.shownRpm(), 2400);
}

}  // namespace
}  // namespace kx::test
