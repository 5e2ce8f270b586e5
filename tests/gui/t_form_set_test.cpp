/*
 * Checks the settings window as a view over the tool's Settings_Class. Each time the window is
 * shown, it reloads check boxes, spin boxes, radio buttons and the skin list from the settings
 * without emitting anything. Each user change writes the matching field at once and emits the
 * signal that lets other windows act. Tables pair control names with member pointers, so the flag
 * and number tests can loop over them. A derived fixture records every emitted signal as a label
 * in seen, and the font and file tests follow a change through the settings to the file written
 * when the tool is destroyed.
 */
#include "gui/t_form_set.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "gui/scheme_colours.h"
#include "gui_rig.h"
#include "shell/settings_io.h"

namespace kx::test {
namespace {

// Pairs a control's object name with the bool member of Settings_Class it edits, read and written
// through the .* operator.
struct FlagControl {
    const char* name;
    bool Settings_Class::*field;
};

// Every check box of the window and the flag it edits.
const FlagControl kFlags[] = {
    {"CheckBox_SaveLoadData", &Settings_Class::Save_Load_Data},
    {"CheckBox_Transmit_Now", &Settings_Class::Transmit_Now},
    {"CheckBox_Show_Tools", &Settings_Class::GEN_Tools_Show},
    {"Label_English_Menu", &Settings_Class::English_Menu},
    {"CheckBox_checkPassword", &Settings_Class::CheckPassword},
    {"CheckBox_GEN_Averaging", &Settings_Class::GEN_Averaging},
    {"Turn_On_Off", &Settings_Class::Colors_ON},
    {"Colors_Text_Font", &Settings_Class::Colors_OFF},
    {"Label_Skinned", &Settings_Class::Skin_On},
    {"Logo", &Settings_Class::Logo_ON},
    {"Label_F1_Design_Editor", &Settings_Class::DesignEditorOn},
};

// The same pairing for a spin box, plus the limits its spinner must enforce.
struct NumberControl {
    const char* name;
    int Settings_Class::*field;
    int minimum;
    int maximum;
};

const NumberControl kNumbers[] = {
    {"SpinEdit_Reply_Delay", &Settings_Class::Reply_Delay, 1, 999},
    {"SpinEdit_GEN_Averaging_Num", &Settings_Class::GEN_Averaging_Num, 1, 100},
};

class SettingsWindowTest : public ::testing::Test {
  protected:
    SettingsWindowTest() {
        // The design editor is only offered in service mode.
        settings().ShowExchange = true;
        window = std::make_unique<TForm_SET>(*rig.tool);
    }

    template <typename T = QWidget>
    T* named(const char* name) {
        // Records a failure that names any missing control before returning the pointer.
        T* widget = child<T>(*window, name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    Settings_Class& settings() { return rig.tool->settings; }
    // Shows the window afresh, as the user opening it again would.
    void reopen() {
        // Hiding first lets show take effect again; the tests below rely on the window reloading
        // from the settings at that point.
        window->hide();
        window->show();
    }
    QColor replyDelayColour() {
        return named<QSpinBox>("SpinEdit_Reply_Delay")->palette().color(QPalette::Base);
    }

    GuiRig rig;
    std::unique_ptr<TForm_SET> window;
};

TEST_F(SettingsWindowTest, EveryNamedControlExistsOnce) {
    const char* names[] = {
        "GroupBox_Config_Files",
        "CheckBox_SaveLoadData",
        "CheckBox_Transmit_Now",
        "CheckBox_Show_Tools",
        "Label_English_Menu",
        "CheckBox_checkPassword",
        "GroupBox_Reply_Delay",
        "SpinEdit_Reply_Delay",
        "GroupBox_GEN_Averaging",
        "CheckBox_GEN_Averaging",
        "SpinEdit_GEN_Averaging_Num",
        "GroupBox_Color",
        "Turn_On_Off",
        "Colors_Text_Font",
        "Button_Color",
        "Button_Font",
        "GroupBox_Skins",
        "Label_Skinned",
        "ComboBox_Skins",
        "GroupBox_ACB_Script",
        "TabSheet_ACB_AutoCalibration",
        "TabSheet_ACB_Adjustment",
        "Button_ACB_Script",
        "GroupBox_Design",
        "Logo",
        "Label_F1_Design_Editor",
        "GroupBox_IND",
        "Label_IND_Left",
        "Label_IND_Right",
    };
    // Counting with findChildren catches a name used twice as well as one that is missing.
    for (const char* name : names) {
        EXPECT_EQ(window->findChildren<QWidget*>(QString::fromUtf8(name)).size(), 1) << name;
    }
    EXPECT_EQ(window->objectName(), "TForm_SET");
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->layout()->sizeConstraint(), QLayout::SetFixedSize);
    EXPECT_FALSE(window->windowTitle().isEmpty());
    // Each flag control also needs a caption.
    for (const auto& [name, field] : kFlags) {
        EXPECT_FALSE(named<QCheckBox>(name)->text().isEmpty()) << name;
    }
}

TEST_F(SettingsWindowTest, ShowingTakesEveryFlagFromTheSettings) {
    // Running both values catches a box stuck in either state, and the settings check confirms
    // that showing does not write the flags back.
    for (const bool on : {false, true}) {
        for (const auto& [name, field] : kFlags) {
            settings().*field = on;
        }
        reopen();
        for (const auto& [name, field] : kFlags) {
            EXPECT_EQ(named<QCheckBox>(name)->isChecked(), on) << name;
            EXPECT_EQ(settings().*field, on) << name;
        }
    }
}

TEST_F(SettingsWindowTest, ShowingTakesNumbersAndChoicesFromTheSettings) {
    window->show();
    // These settings change while the window is already open; 60 is the value it loaded when it
    // was shown.
    settings().Reply_Delay = 120;
    settings().GEN_Averaging_Num = 7;
    settings().IND_Location = true;
    settings().ScriptTargetAutocal = false;
    // Not shown until the window is opened again.
    EXPECT_EQ(named<QSpinBox>("SpinEdit_Reply_Delay")->value(), 60);

    reopen();
    // After reopening, the new numbers appear, and IND_Location true selects the right-hand
    // indicator button.
    EXPECT_EQ(named<QSpinBox>("SpinEdit_Reply_Delay")->value(), 120);
    EXPECT_EQ(named<QSpinBox>("SpinEdit_GEN_Averaging_Num")->value(), 7);
    EXPECT_TRUE(named<QRadioButton>("Label_IND_Right")->isChecked());
    EXPECT_FALSE(named<QRadioButton>("Label_IND_Left")->isChecked());
    // The script choice always starts at autocalibration.
    EXPECT_TRUE(named<QRadioButton>("TabSheet_ACB_AutoCalibration")->isChecked());
    EXPECT_TRUE(settings().ScriptTargetAutocal);

    settings().IND_Location = false;
    reopen();
    EXPECT_TRUE(named<QRadioButton>("Label_IND_Left")->isChecked());
}

TEST_F(SettingsWindowTest, EachCheckBoxWritesItsFlagAtOnce) {
    window->show();
    for (const auto& [name, field] : kFlags) {
        auto* box = named<QCheckBox>(name);
        // Two clicks per box check both directions and leave the flag as it started.
        for (int click = 0; click < 2; ++click) {
            box->click();
            EXPECT_EQ(settings().*field, box->isChecked()) << name << " click " << click;
        }
        // The skin box disables itself on a click, so skinSwitchDone gives it back before the loop
        // moves on.
        if (field == &Settings_Class::Skin_On) {
            window->skinSwitchDone();  // the box waits for the skin change
        }
    }
}

TEST_F(SettingsWindowTest, SpinFieldsWriteAtOnceWithinTheirLimits) {
    window->show();
    for (const auto& [name, field, minimum, maximum] : kNumbers) {
        auto* spin = named<QSpinBox>(name);
        EXPECT_EQ(spin->minimum(), minimum) << name;
        EXPECT_EQ(spin->maximum(), maximum) << name;

        spin->setValue(minimum + 1);
        EXPECT_EQ(settings().*field, minimum + 1) << name;
        // Out-of-range values, including 0 and negatives, must end within the limits, which
        // QSpinBox enforces by clamping.
        for (const int outside : {minimum - 1, 0, -5, maximum + 1, 100000}) {
            spin->setValue(outside);
            EXPECT_GE(settings().*field, minimum) << name << " " << outside;
            EXPECT_LE(settings().*field, maximum) << name << " " << outside;
        }

        // Typed text beyond the limit is refused as well.
        spin->setValue(minimum + 1);
        // The spin box's own line edit is used to type past the limit, and interpretText commits
        // that text as if editing had finished.
        auto* text = spin->findChild<QLineEdit*>();
        ASSERT_NE(text, nullptr) << name;
        text->setText(QString::number(maximum + 1));
        spin->interpretText();
        EXPECT_LE(settings().*field, maximum) << name;
    }
}

TEST_F(SettingsWindowTest, ReplyDelayGovernsTheNextExchangeAtOnce) {
    window->show();
    // The spin box writes Reply_Delay at once, and the exchange reads it when the next frame
    // finishes.
    named<QSpinBox>("SpinEdit_Reply_Delay")->setValue(250);
    // The next frame finished waits that long before it goes out.
    rig.ex().FinishFrame();
    EXPECT_EQ(rig.ex().sendingTimer().interval(), 250);
}

TEST_F(SettingsWindowTest, ReplyDelayIsMarkedAwayFromSixty) {
    window->show();
    // The unmarked colour is read at the default of 60, before any change.
    const QColor usual = replyDelayColour();
    auto* delay = named<QSpinBox>("SpinEdit_Reply_Delay");
    ASSERT_EQ(delay->value(), 60);

    delay->setValue(61);
    const QColor marked = replyDelayColour();
    EXPECT_NE(marked, usual);
    // The marked colour comes from the scheme when it defines one, otherwise from a fixed BGR
    // value converted by colourFromBgr.
    EXPECT_EQ(marked, schemeColour(55).isValid() ? schemeColour(55) : colourFromBgr(0xB0B0FF));
    delay->setValue(60);
    EXPECT_EQ(replyDelayColour(), usual);

    // A value from the settings is marked when shown.
    settings().Reply_Delay = 75;
    reopen();
    EXPECT_EQ(replyDelayColour(), marked);
}

TEST_F(SettingsWindowTest, AveragingCountIsUsableOnlyWithAveraging) {
    std::vector<bool> panelButton;
    auto listening = window->averagingChanged.connect([&](bool on) { panelButton.push_back(on); });
    settings().GEN_Averaging = false;
    window->show();
    auto* count = named<QSpinBox>("SpinEdit_GEN_Averaging_Num");
    // Because the window loads with averaging off, the count starts disabled.
    EXPECT_FALSE(count->isEnabled());

    named<QCheckBox>("CheckBox_GEN_Averaging")->click();
    EXPECT_TRUE(count->isEnabled());
    named<QCheckBox>("CheckBox_GEN_Averaging")->click();
    EXPECT_FALSE(count->isEnabled());
    // The recorded values show that the signal carries the new averaging state on each click.
    EXPECT_EQ(panelButton, (std::vector<bool>{true, false}));
}

TEST_F(SettingsWindowTest, DesignEditorIsOfferedOnlyInServiceMode) {
    for (const bool service : {false, true}) {
        // Reopening applies ShowExchange, because the window reads it when shown rather than when
        // it changes.
        settings().ShowExchange = service;
        reopen();
        EXPECT_EQ(named<QCheckBox>("Label_F1_Design_Editor")->isEnabled(), service);
    }
}

// Each change reaches the window that acts on it; showing the settings acts on nothing.
class SettingsWindowEffectsTest : public SettingsWindowTest {
  protected:
    // Each signal appends a fixed label, or one built from its argument, so a test can compare the
    // sequence that one action emits.
    SettingsWindowEffectsTest() {
        auto& w = *window;
        const auto note = [this](const char* what) {
            return [this, what] { seen.push_back(what); };
        };
        links += w.toolsLayoutChanged.connect(note("tools layout"));
        links += w.toolsWindowShown.connect([this](bool on) {
            seen.push_back(on ? "tools shown" : "tools closed");
        });
        links += w.menuLanguageChanged.connect(note("menus"));
        links += w.averagingChanged.connect([this](bool) { seen.push_back("averaging"); });
        links += w.colourSchemeChanged.connect(note("colours"));
        links += w.openColourScheme.connect(note("colour window"));
        links += w.skinSwitched.connect([this](bool) { seen.push_back("skin switched"); });
        links += w.skinChosen.connect([this](const std::string& name) { seen.push_back("skin " + name); });
        links += w.openScriptWindow.connect([this](bool autocal) {
            seen.push_back(autocal ? "script autocal" : "script adjustment");
        });
        links += w.designEditorChanged.connect(note("design editor"));
        links += w.indicatorSideChanged.connect(note("indicators"));
        links += w.refitFonts.connect(note("refit"));
    }
    std::vector<std::string> seen;
    Connections links;
};

TEST_F(SettingsWindowEffectsTest, EachControlRunsItsEffect) {
    struct Case {
        const char* control;
        std::vector<std::string> expected;
    };
    // Tools start hidden, so the first click on Show_Tools reports shown and the second click,
    // below, reports closed.
    settings().GEN_Tools_Show = false;
    window->show();
    const Case cases[] = {
        {"CheckBox_SaveLoadData", {}},
        {"CheckBox_Transmit_Now", {"tools layout"}},
        {"CheckBox_Show_Tools", {"tools shown"}},
        {"Label_English_Menu", {"menus"}},
        {"CheckBox_checkPassword", {}},
        {"CheckBox_GEN_Averaging", {"averaging"}},
        {"Turn_On_Off", {"colours"}},
        {"Colors_Text_Font", {"colours"}},
        {"Button_Color", {"colour window"}},
        {"Logo", {}},
        {"Label_F1_Design_Editor", {"design editor"}},
        {"Label_IND_Right", {"indicators"}},
    };
    // An empty expected list means the control changes its setting without emitting any signal.
    for (const auto& [control, expected] : cases) {
        seen.clear();
        named<QAbstractButton>(control)->click();
        EXPECT_EQ(seen, expected) << control;
    }
    seen.clear();
    named<QCheckBox>("CheckBox_Show_Tools")->click();
    EXPECT_EQ(seen, (std::vector<std::string>{"tools closed"}));
    // None of these controls queues a deferred event.
    EXPECT_EQ(rig.tool->deferred.size(), 0U);
}

TEST_F(SettingsWindowEffectsTest, ShowingRunsNoEffect) {
    // Every flag is flipped and other fields are changed, so a reload that emitted signals would
    // be caught; reopening twice also covers a second show.
    for (const auto& [name, field] : kFlags) {
        settings().*field = !(settings().*field);
    }
    settings().Reply_Delay = 300;
    settings().IND_Location = true;
    settings().Skin_Data = "Other";
    reopen();
    reopen();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(rig.tool->deferred.size(), 0U);
}

TEST_F(SettingsWindowEffectsTest, SkinSwitchWaitsForTheDeferredChange) {
    window->show();
    auto* box = named<QCheckBox>("Label_Skinned");
    // The skin starts on, so the click switches it off.
    ASSERT_TRUE(settings().Skin_On);

    box->click();
    EXPECT_FALSE(settings().Skin_On);
    EXPECT_EQ(seen, (std::vector<std::string>{"skin switched"}));
    EXPECT_FALSE(box->isEnabled());
    // Applying the skin is deferred: a SkinApply event waits on the tool's event timer, set to
    // SkinApplyDelayMs, while the box stays disabled.
    EXPECT_TRUE(rig.tool->deferred.waiting(DeferredEvent::SkinApply));
    EXPECT_EQ(rig.tool->timer(TimerId::Event).interval(), TForm_SET::SkinApplyDelayMs);

    window->skinSwitchDone();
    EXPECT_TRUE(box->isEnabled());
    // Opening the window again also gives the box back.
    box->click();
    reopen();
    EXPECT_TRUE(box->isEnabled());
}

TEST_F(SettingsWindowEffectsTest, ChoosingAnotherSkinSelectsItLater) {
    // The names carry spaces: the list shows them trimmed, while the settings and the skinChosen
    // signal get the untrimmed name, hence two spaces in the recorded label.
    window->setSkinNames({" Air ", " Steel ", " Sand "});
    window->show();
    auto* list = named<QComboBox>("ComboBox_Skins");
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentText(), "Air");

    list->setCurrentIndex(list->findText("Steel"));
    EXPECT_EQ(settings().Skin_Data, " Steel ");
    EXPECT_EQ(seen, (std::vector<std::string>{"skin  Steel "}));
    // The choice queues a ColourScheme event on the event timer at SkinChoiceDelayMs instead of
    // acting at once.
    EXPECT_TRUE(rig.tool->deferred.waiting(DeferredEvent::ColourScheme));
    EXPECT_EQ(rig.tool->timer(TimerId::Event).interval(), TForm_SET::SkinChoiceDelayMs);

    // The skin in use is listed even when the skin component does not offer it.
    settings().Skin_Data = " Retired ";
    reopen();
    // The unlisted skin in use is added as a fourth entry and selected.
    EXPECT_EQ(list->count(), 4);
    EXPECT_EQ(list->currentData().toString(), " Retired ");
}

TEST_F(SettingsWindowEffectsTest, ScriptButtonOpensTheChosenScriptAndCloses) {
    for (const char* target : {"TabSheet_ACB_AutoCalibration", "TabSheet_ACB_Adjustment"}) {
        seen.clear();
        reopen();
        named<QRadioButton>(target)->click();
        named<QPushButton>("Button_ACB_Script")->click();
        // The script button hides the window, stores which target was chosen and emits
        // openScriptWindow with true for autocalibration.
        EXPECT_FALSE(window->isVisible()) << target;
        const bool autocal = std::string(target) == "TabSheet_ACB_AutoCalibration";
        EXPECT_EQ(settings().ScriptTargetAutocal, autocal);
        EXPECT_EQ(seen,
                  (std::vector<std::string>{autocal ? "script autocal" : "script adjustment"}));
    }
}

// The font choice, with and without a maximised main window.
class FontChoiceTest : public SettingsWindowEffectsTest {
  protected:
    // A font that differs from the application default in family, size, bold and underline, so a
    // round trip shows which parts are kept.
    QFont someFont() {
        QFont font = QApplication::font();
        font.setFamily(QStringLiteral("DejaVu Sans"));
        font.setPointSize(14);
        font.setBold(true);
        font.setUnderline(true);
        return font;
    }
};

TEST_F(FontChoiceTest, FontAndColourRoundTripThroughTheSettings) {
    const QFont font = someFont();
    // With 0x12, 0x34 and 0x56 as red, green and blue, the stored value is 0x563412, with red in
    // the low byte.
    storeFontChoice(settings(), font, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(settings().Language_FontName, font.family().toStdString());
    EXPECT_EQ(settings().Font_Size, 14);
    EXPECT_EQ(settings().Font_Style, (FontStyle{true, false, true, false}));
    EXPECT_EQ(settings().Font_Color, 0x563412U);  // 00BBGGRR

    // Reading back rebuilds the font from the stored family, size and style, and the colour from
    // the stored value.
    const QFont back = settingsFont(settings());
    EXPECT_EQ(back.family(), font.family());
    EXPECT_EQ(back.pointSize(), 14);
    EXPECT_TRUE(back.bold());
    EXPECT_TRUE(back.underline());
    EXPECT_FALSE(back.italic());
    EXPECT_EQ(settingsFontColour(settings()), QColor(0x12, 0x34, 0x56));

    // Size 0 keeps the platform size; a system colour leaves the palette's own.
    settings().Font_Size = 0;
    settings().Font_Color = 0xFF000008;
    EXPECT_EQ(settingsFont(settings()).pointSize(), QApplication::font().pointSize());
    EXPECT_FALSE(settingsFontColour(settings()).isValid());
    // An invalid colour from a dialog keeps the stored one.
    storeFontChoice(settings(), font, QColor());
    EXPECT_EQ(settings().Font_Color, 0xFF000008U);
}

TEST_F(FontChoiceTest, FontButtonOpensTheDialogPresetFromTheSettings) {
    settings().Font_Color = 0x0000FF;  // red
    settings().Font_Size = 13;
    window->show();
    named<QPushButton>("Button_Font")->click();
    // The dialog is a child of the window, so findChild reaches it while it is open.
    auto* dialog = window->findChild<FontChoiceDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->chosenColour(), QColor(Qt::red));
    EXPECT_EQ(dialog->chosenFont().pointSize(), 13);

    // Cancel stores nothing.
    dialog->reject();
    EXPECT_EQ(settings().Font_Size, 13);
    EXPECT_TRUE(seen.empty());

    // A second click may leave the rejected dialog among the children, so the visible one is
    // taken.
    named<QPushButton>("Button_Font")->click();
    const auto dialogs = window->findChildren<FontChoiceDialog*>();
    FontChoiceDialog* second = nullptr;
    for (auto* candidate : dialogs) {
        if (candidate->isVisible()) {
            second = candidate;
        }
    }
    ASSERT_NE(second, nullptr);
    second->setChosenFont(someFont());
    second->setChosenColour(QColor(Qt::blue));
    second->accept();
    EXPECT_EQ(settings().Font_Size, 14);
    EXPECT_TRUE(settings().Font_Style.Bold);
    // Blue is stored as 0xFF0000 in the same byte order, and a single refit signal follows the
    // accepted choice.
    EXPECT_EQ(settings().Font_Color, 0xFF0000U);
    EXPECT_EQ(seen, (std::vector<std::string>{"refit"}));
    // The window itself takes the new font and colour.
    EXPECT_EQ(window->font().pointSize(), 14);
    EXPECT_EQ(window->palette().color(QPalette::WindowText), QColor(Qt::blue));
}

TEST_F(FontChoiceTest, MaximisedMainWindowIsRestoredAndRefittedLater) {
    QWidget main;
    // Parented to main so the window can see that the main window is maximised; as its Qt parent,
    // main deletes it.
    auto* options = new TForm_SET(*rig.tool, &main);
    links += options->refitFonts.connect([this] { seen.push_back("refit"); });

    main.showMaximized();
    ASSERT_TRUE(main.isMaximized());
    // With main maximised, the choice is stored at once but the refit waits: main is restored, and
    // FitLiveFonts and Maximise events are queued instead of refitFonts being emitted.
    options->applyFontChoice(someFont(), QColor(Qt::black));
    EXPECT_FALSE(main.isMaximized());
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(rig.tool->deferred.waiting(DeferredEvent::FitLiveFonts));
    EXPECT_TRUE(rig.tool->deferred.waiting(DeferredEvent::Maximise));
    EXPECT_EQ(settings().Font_Size, 14);

    // Not maximised: refitted at once, nothing queued.
    rig.host.advance(2 * TForm_SET::FontRefitDelayMs);
    ASSERT_EQ(rig.tool->deferred.size(), 0U);
    options->applyFontChoice(someFont(), QColor(Qt::black));
    EXPECT_EQ(seen, (std::vector<std::string>{"refit"}));
    EXPECT_EQ(rig.tool->deferred.size(), 0U);
}

// The value on a key's line of the settings file ("Key  value {comment}").
std::string fileValue(const std::string& text, const std::string& key) {
    // Only the first two whitespace-separated words of each line count, so a one-word line is
    // skipped; an absent key yields the marker (missing), which matches no expected value.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        std::string value;
        if (words >> first >> value && first == key) {
            return value;
        }
    }
    return "(missing)";
}

TEST(SettingsWindowFileTest, ChangesReachTheSettingsFileAtExit) {
    // A fresh tool in its own directory, which has no settings file until the tool is destroyed.
    ToolRig rig("KALMIR 5");
    rig.create();
    ASSERT_FALSE(std::filesystem::exists(rig.tool->paths.SettingsFileName()));
    {
        TForm_SET window(*rig.tool);
        window.show();
        child<QSpinBox>(window, "SpinEdit_Reply_Delay")->setValue(120);
        child<QCheckBox>(window, "CheckBox_SaveLoadData")->click();
        child<QRadioButton>(window, "Label_IND_Right")->click();
        // Set directly through storeFontChoice, red must appear by name in the file.
        storeFontChoice(rig.tool->settings, QApplication::font(), QColor(Qt::red));
    }
    rig.tool->destroy();

    const std::string text = rig.dir.read(rig.tool->paths.SettingsFileName().filename());
    EXPECT_EQ(fileValue(text, "Reply_Delay"), "120") << text;
    // One click gives False, so Save_Load_Data starts true for a new tool.
    EXPECT_EQ(fileValue(text, "Save_Load_Data"), "False") << text;
    EXPECT_EQ(fileValue(text, "IND_Location"), "True") << text;
    EXPECT_EQ(fileValue(text, "Font_Color"), "clRed") << text;

    // Reading the file into a fresh Settings_Class confirms that each value round-trips, with red
    // coming back as 0x0000FF in BGR order.
    Settings_Class reread;
    LoadSettings(reread, rig.tool->paths, "");
    EXPECT_EQ(reread.Reply_Delay, 120);
    EXPECT_FALSE(reread.Save_Load_Data);
    EXPECT_TRUE(reread.IND_Location);
    EXPECT_EQ(reread.Font_Color, 0x0000FFU);
}

}  // namespace
}  // namespace kx::test
