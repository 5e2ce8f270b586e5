/*
 * Checks the colour lookups that widgets paint with, the colour window, the sound window, the
 * autocalibration script alert and the main window's wiring of both windows, all on a rig tool.
 * The fixture clears Colors_OFF, writes two short wave files into the rig's Sound folder and
 * routes the tool's sound output to a recorder, so playback and alerts are counted rather than
 * heard. Tests change the scheme and settings directly on the tool, then read the result back
 * through widgets or the lookups.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <memory>

#include "gui/acb_panel.h"
#include "gui/scheme_colours.h"
#include "gui/t_form_color.h"
#include "gui/t_form_kalmir.h"
#include "gui/t_form_sound.h"
#include "gui_rig.h"

namespace kx::test {
namespace {

// Keeps the bare file name of each played path, in call order, and counts attention calls. stop
// does nothing, so the tests can only observe play and attention.
struct RecordingSound : SoundOut {
    std::vector<std::string> played;
    int alerts = 0;
    void play(const std::filesystem::path& file) override {
        // Only the last path component is kept, so expectations such as "Beep.wav" hold whatever
        // folder the sound service resolves.
        played.push_back(file.filename().string());
    }
    void stop() override {}
    void attention() override { ++alerts; }
};

class AppearanceWindowsTest : public ::testing::Test {
protected:
    AppearanceWindowsTest() {
        rig.tool->settings.Colors_OFF = false;
        // Only a four-byte RIFF header is written. The files need to exist for the sound window's
        // file list and for play, and the recorder never opens them.
        rig.dir.write("Sound/Beep.wav", "RIFF");
        rig.dir.write("Sound/Welcome.wav", "RIFF");
        rig.tool->sounds.setOutput(&out);
    }
    GuiRig rig;
    RecordingSound out;
    // Members are built in declaration order, so this one is built after rig, whose tool's scheme
    // and settings it takes.
    SchemeInUse scheme{rig.tool->colourScheme, rig.tool->settings};
};

TEST_F(AppearanceWindowsTest, WindowsPaintWithTheToolsSchemeAndItsSwitches) {
    ColourScheme& s = rig.tool->colourScheme;
    // An on colour of 0x0000FF comes back as pure red, so stored values keep red in the lowest
    // byte. The colour window test relies on this when QColor(1, 2, 3) is stored as 0x030201.
    s.set(22, true, 0x0000FF);
    EXPECT_EQ(schemeColour(22), QColor(255, 0, 0));
    // With Colors_ON and Skin_On both cleared, schemeColour gives the off colour, while
    // schemeOnColour still gives the on colour.
    rig.tool->settings.Colors_ON = false;
    rig.tool->settings.Skin_On = false;
    EXPECT_EQ(schemeColour(22), QColor(0x80, 0x80, 0x80)) << "the off colour";
    EXPECT_EQ(schemeOnColour(22), QColor(255, 0, 0)) << "traces keep the on colour";
    // Once Colors_OFF is set, index 0 follows Font_Color instead of its scheme entry.
    rig.tool->settings.Colors_OFF = true;
    rig.tool->settings.Font_Color = 0x00FF00;
    EXPECT_EQ(schemeColour(0), QColor(0, 255, 0)) << "text takes the font colour";
    EXPECT_FALSE(schemeColour(109).isValid());
    // System colour codes are looked up in the application palette, not in the scheme.
    EXPECT_EQ(colourFromCode(ColourBtnFace), QApplication::palette().color(QPalette::Button));
}

TEST_F(AppearanceWindowsTest, TheColourWindowEditsEitherColourOfAnEntryAndResets) {
    TForm_Color window(*rig.tool);
    // The window is presented, hidden and presented again, so the count check below proves that
    // showing it again does not add the entries a second time.
    window.present();
    window.hide();
    window.present();
    auto* entries = child<QComboBox>(window, "ComboBox_Colors");
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->count(), ColourCount) << "each entry once, however often shown";
    EXPECT_EQ(entries->itemText(0), QStringLiteral("General: R.P.M."));

    int applied = 0;
    auto link = rig.tool->colourScheme.changed.connect([&] { ++applied; });
    // askColour takes the place of the colour dialog, so no modal window opens during the test.
    window.askColour = [](const QColor&) { return std::optional<QColor>(QColor(1, 2, 3)); };
    // No entry chosen yet: the button works on the first.
    child<QPushButton>(window, "Button_Color_ON")->click();
    EXPECT_EQ(rig.tool->colourScheme.On[0], 0x030201u);

    // Activating entry 12 makes it the entry the buttons edit.
    emit entries->activated(12);
    EXPECT_FALSE(child<QPushButton>(window, "Button_Color_OFF")->isEnabled())
        << "the skin decides the off colours";
    rig.tool->settings.Skin_On = false;
    // Skin_On is changed on the settings directly, so refresh is called before the off button is
    // expected to become usable.
    window.refresh();
    child<QPushButton>(window, "Button_Color_OFF")->click();
    EXPECT_EQ(rig.tool->colourScheme.Off[12], 0x030201u);
    // One notification for each accepted edit: one on colour and one off colour.
    EXPECT_EQ(applied, 2);

    window.askColour = [](const QColor&) { return std::optional<QColor>(); };
    child<QPushButton>(window, "Button_Color_ON")->click();
    EXPECT_EQ(rig.tool->colourScheme.On[12], 0x00FF00u) << "cancelled: nothing changes";

    // Unchecking the box clears Colors_ON and swaps which of the two buttons is enabled.
    child<QCheckBox>(window, "CheckBox_Colors")->setChecked(false);
    EXPECT_FALSE(rig.tool->settings.Colors_ON);
    EXPECT_FALSE(child<QPushButton>(window, "Button_Color_ON")->isEnabled());
    EXPECT_TRUE(child<QPushButton>(window, "Button_Color_OFF")->isEnabled());

    // Defaults are restored in both tables: On[0] returns to 0xFF0000 and Off[12] to 0x808080.
    child<QPushButton>(window, "Button_Default")->click();
    EXPECT_EQ(rig.tool->colourScheme.On[0], 0xFF0000u);
    EXPECT_EQ(rig.tool->colourScheme.Off[12], 0x808080u);
}

TEST_F(AppearanceWindowsTest, TheSoundWindowAssignsFilesAndThresholds) {
    TForm_Sound window(*rig.tool);
    window.present();
    auto* events = child<QListWidget>(window, "CheckListBox_Sound");
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events->count(), SoundEventCount);
    // Event 1 starts with a file and event 7 without one. With no event selected, Browse is
    // disabled and the threshold spin box is hidden.
    EXPECT_EQ(events->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(events->item(7)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(child<QPushButton>(window, "Button_Browse")->isEnabled());
    EXPECT_TRUE(child<QSpinBox>(window, "UpDown_AddParam")->isHidden());

    // A tick does not give a sound; only the file list does.
    events->item(7)->setCheckState(Qt::Checked);
    EXPECT_EQ(events->item(7)->checkState(), Qt::Unchecked);
    window.selectEvent(7);
    auto* files = child<QComboBox>(window, "ComboBox_Sound");
    EXPECT_EQ(files->itemText(0), QStringLiteral("(no sound)"));
    EXPECT_NE(files->findText(QStringLiteral("Beep.wav")), -1);
    // The typed name is taken only when editingFinished is emitted, so the signal is raised by
    // hand after setEditText.
    files->setEditText(QStringLiteral("Beep.wav"));
    emit files->lineEdit()->editingFinished();
    EXPECT_EQ(rig.tool->sounds.file(7), "Beep.wav");
    EXPECT_EQ(events->item(7)->checkState(), Qt::Checked);
    child<QPushButton>(window, "Button_Sound_Play")->click();
    EXPECT_EQ(out.played, (std::vector<std::string>{"Beep.wav"}));

    // A name that climbs out of the Sound folder is not kept: the event loses its file and its
    // tick.
    files->setEditText(QStringLiteral("../Beep.wav"));
    emit files->lineEdit()->editingFinished();
    EXPECT_EQ(rig.tool->sounds.file(7), "");
    EXPECT_EQ(events->item(7)->checkState(), Qt::Unchecked);

    // Unticking takes the sound away.
    events->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(rig.tool->sounds.file(1), "");

    // Event 8 has a threshold: spin positions from 50 to 200 are shown as hundredths, so 70 reads
    // "0.70" and 85 reads "0.85".
    window.selectEvent(8);
    auto* upDown = child<QSpinBox>(window, "UpDown_AddParam");
    EXPECT_FALSE(upDown->isHidden());
    EXPECT_EQ(upDown->minimum(), 50);
    EXPECT_EQ(upDown->maximum(), 200);
    EXPECT_EQ(upDown->value(), 70);
    EXPECT_EQ(child<QLineEdit>(window, "Edit_AddParam")->text(), QStringLiteral("0.70"));
    upDown->setValue(85);
    EXPECT_EQ(rig.tool->sounds.param(8), 85);
    EXPECT_EQ(child<QLineEdit>(window, "Edit_AddParam")->text(), QStringLiteral("0.85"));

    // The spin box of event 15 writes param(14).
    window.selectEvent(15);
    child<QSpinBox>(window, "UpDown_AddParam")->setValue(25);
    EXPECT_EQ(rig.tool->sounds.param(14), 25) << "the two lambda events share their time";

    child<QPushButton>(window, "Button_Default")->click();
    EXPECT_EQ(rig.tool->sounds.file(1), "New_Gas_Point_MAP.wav");
    EXPECT_EQ(events->item(1)->checkState(), Qt::Checked);
}

TEST_F(AppearanceWindowsTest, ChoosingAScriptTheControllerCannotRunGivesTheAlert) {
    QWidget host;
    AcbPanel panel(*rig.tool, &host);
    auto* script = child<QComboBox>(panel, "ComboBox_ACB_Script");
    ASSERT_NE(script, nullptr);
    // The item index is the enum value, so the combo's order has to match AutocalScriptType.
    emit script->activated(static_cast<int>(AutocalScriptType::Fast));
    EXPECT_EQ(out.alerts, 0);
    // No controller with that algorithm.
    emit script->activated(static_cast<int>(AutocalScriptType::Innovational));
    EXPECT_EQ(out.alerts, 1);
}

// Both windows are looked up as children of the main window by object name after their menu
// actions are triggered.
TEST_F(AppearanceWindowsTest, TheMainWindowOpensBothWindowsAndFollowsTheScheme) {
    TForm_Kalmir main(*rig.tool);
    auto* colourEntry = main.findChild<QAction*>(QStringLiteral("Color"));
    auto* soundEntry = main.findChild<QAction*>(QStringLiteral("Button_INI_Sound"));
    ASSERT_NE(colourEntry, nullptr);
    ASSERT_NE(soundEntry, nullptr);
    colourEntry->trigger();
    soundEntry->trigger();
    EXPECT_TRUE(main.findChild<TForm_Color*>(QStringLiteral("TForm_Color"))->isVisible());
    EXPECT_TRUE(main.findChild<TForm_Sound*>(QStringLiteral("TForm_Sound"))->isVisible());

    // A colour changed in the scheme reaches the readouts at once.
    rig.tool->colourScheme.set(0, true, 0x0000FF);
    // The repaint is driven by the changed notification, which the test raises after set.
    rig.tool->colourScheme.changed.notify();
    EXPECT_EQ(child<QLabel>(main, "Label_GEN_RPM")->palette().color(QPalette::WindowText),
              QColor(255, 0, 0));
    EXPECT_EQ(child<QLabel>(main, "Label_GEN_GAS")->palette().color(QPalette::WindowText),
              QColor(0, 0x80, 0));
    // The autocalibration gauge and the "all gas" button take theirs too.
    rig.tool->colourScheme.set(100, true, 0x00FF00);
    rig.tool->colourScheme.set(53, true, 0xFF0000);
    rig.tool->colourScheme.changed.notify();
    EXPECT_EQ(main.findChild<QWidget*>(QStringLiteral("Gauge_ACB_Process"))
                  ->palette()
                  .color(QPalette::Highlight),
              QColor(0, 255, 0));
    // 0xFF0000 paints blue, by the same byte order as the scheme.
    EXPECT_EQ(main.findChild<QWidget*>(QStringLiteral("Button_Gas_Fors_All"))
                  ->palette()
                  .color(QPalette::ButtonText),
              QColor(0, 0, 255));

    // The gas type chosen on the configuration page sets the pressure alarms.
    auto* cng = child<QRadioButton>(main, "RadioButton_CFG_CNG");
    ASSERT_NE(cng, nullptr);
    // Choosing CNG on the configuration page sets PressDiffLow and PressDiffHigh to 100 and 300,
    // the thresholds the configuration page announces for CNG.
    cng->setChecked(true);
    EXPECT_EQ(rig.tool->sounds.param(SoundEvent::PressDiffLow), 100);
    EXPECT_EQ(rig.tool->sounds.param(SoundEvent::PressDiffHigh), 300);
}

}  // namespace
}  // namespace kx::test
