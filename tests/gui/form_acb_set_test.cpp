// The autocalibration settings window, offscreen: typing a script with the editor's buttons,
// the step rows, the step values and the settings file.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "gui/form_acb_set.h"
#include "gui_rig.h"

namespace kx::test {
namespace {

// Every test starts from a created tool whose configuration has four cylinders. That is why the
// cylinder spin box tops out at 4 and scripts are read back through autocalScripts for 4.
struct AcbSetRig : GuiRig {
    AcbSetRig() {
        create();
        tool->configuration.Inject_Num = 4;
    }
    // The ASSERTs abort only this helper and not the calling test. A missing or disabled button is
    // reported by its name, and the click is skipped.
    void click(const Form_ACB_Set& w, const char* name) {
        QPushButton* b = child<QPushButton>(w, name);
        ASSERT_NE(b, nullptr) << name;
        ASSERT_TRUE(b->isEnabled()) << name;
        b->click();
    }
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's choice. The
    // signal is emitted by hand so the window reacts as if the type had been picked.
    void chooseType(Form_ACB_Set& w, AutocalScriptType type) {
        auto* combo = child<QComboBox>(w, "ComboBox_ACB_Script");
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(static_cast<int>(type));
        emit combo->activated(static_cast<int>(type));
    }
    // Reads the key back from the settings file on disk. If the file cannot be loaded, the result
    // is an empty string and the comparison simply fails.
    std::string iniValue(const char* key) const {
        KeyValueTable table;
        std::string value;
        if (table.LoadTable(tool->paths.SettingsFileName())) {
            table.ReadString(key, value);
        }
        return value;
    }
};

TEST(FormAcbSet, TypingOnePlusTwoPlusAndSavingStoresOnePlusTwo) {
    AcbSetRig rig;
    Form_ACB_Set w(*rig.tool);
    w.present();
    // Only the Another type takes edits; the next test shows the buttons resting for a built-in
    // type.
    rig.chooseType(w, AutocalScriptType::Another);
    rig.click(w, "Button_ACB_SCR_Clear_All");
    EXPECT_EQ(w.editedText(), "");
    // An empty text: only a cylinder can start it.
    EXPECT_FALSE(child<QPushButton>(w, "Button_ACB_SCR_Add_Plius")->isEnabled());

    auto* cylinder = child<QSpinBox>(w, "UpDown_ACB_SCR_Inject");
    ASSERT_NE(cylinder, nullptr);
    EXPECT_EQ(cylinder->maximum(), 4);
    cylinder->setValue(1);
    rig.click(w, "Button_ACB_SCR_Add_Symbol");
    // Cylinder 1 is in the text now: it cannot be added twice.
    EXPECT_FALSE(child<QPushButton>(w, "Button_ACB_SCR_Add_Symbol")->isEnabled());
    // After a plus, the plus button rests until another cylinder follows, so two pluses never
    // stand side by side in the text.
    rig.click(w, "Button_ACB_SCR_Add_Plius");
    EXPECT_FALSE(child<QPushButton>(w, "Button_ACB_SCR_Add_Plius")->isEnabled());
    cylinder->setValue(2);
    rig.click(w, "Button_ACB_SCR_Add_Symbol");
    rig.click(w, "Button_ACB_SCR_Add_Plius");
    EXPECT_EQ(w.editedText(), "1+2+");
    EXPECT_EQ(child<QLabel>(w, "Label_ACB_SCR")->text(), QStringLiteral("1+2+"));
    // Two step rows, captioned with their cylinders.
    EXPECT_TRUE(child<QPushButton>(w, "Button_ACB_Step_2")->isVisibleTo(&w));
    EXPECT_FALSE(child<QPushButton>(w, "Button_ACB_Step_3")->isVisibleTo(&w));
    EXPECT_EQ(child<QPushButton>(w, "Button_ACB_Step_2")->text(), QStringLiteral("2"));

    // Saving drops the trailing plus. The edited 1+2+ is stored as 1+2 both under ACB_Script_4 and
    // in autocalScripts for 4 cylinders, and the type is written as ANOTHER.
    rig.click(w, "Button_ACB_Save");
    EXPECT_EQ(rig.iniValue("ACB_Script_4"), "1+2");
    EXPECT_EQ(rig.iniValue("ACB_SCR_Type"), "ANOTHER");
    EXPECT_EQ(rig.tool->autocalScripts.text(4), "1+2");
}

TEST(FormAcbSet, ABuiltInScriptIsShownButNotEdited) {
    AcbSetRig rig;
    // A built-in type is chosen by its settings name. On four cylinders its script reads 1234 and
    // its pause is fixed at 10.
    rig.tool->settings.ACB_SCR_Type = "High R.P.M. calibration";
    Form_ACB_Set w(*rig.tool);
    w.present();
    EXPECT_EQ(child<QLabel>(w, "Label_ACB_SCR")->text(), QStringLiteral("1234"));
    for (const char* name : {"Button_ACB_SCR_Add_Plius", "Button_ACB_SCR_Add_Symbol",
                             "Button_ACB_SCR_Clear_All", "Button_ACB_SCR_Clear_Symbol"}) {
        EXPECT_FALSE(child<QPushButton>(w, name)->isEnabled()) << name;
    }
    EXPECT_FALSE(child<QSpinBox>(w, "UpDown_ACB_Pause")->isEnabled());
    EXPECT_EQ(child<QSpinBox>(w, "UpDown_ACB_Pause")->value(), 10);
}

// An open window follows a configuration of another cylinder count; an edit in progress stays
// while the count does.
TEST(FormAcbSet, AnOpenWindowFollowsTheCylinderCountOfTheConfiguration) {
    AcbSetRig rig;
    rig.tool->settings.ACB_SCR_Type = "Fast calibration";
    rig.tool->configuration.Inject_Num = 6;
    Form_ACB_Set w(*rig.tool);
    w.present();
    // On six cylinders the fast script pairs the cylinders as 14+25+36. After the count drops to 4
    // and configurationChanged fires, the label must equal the built-in fast script for 4, and the
    // spin box maximum follows.
    EXPECT_EQ(child<QLabel>(w, "Label_ACB_SCR")->text(), QStringLiteral("14+25+36"));
    rig.tool->configuration.Inject_Num = 4;
    rig.tool->configurationChanged.notify();
    EXPECT_EQ(child<QLabel>(w, "Label_ACB_SCR")->text().toStdString(),
              builtInScript(AutocalScriptType::Fast, 4).text);
    EXPECT_EQ(child<QSpinBox>(w, "UpDown_ACB_SCR_Inject")->maximum(), 4);

    rig.chooseType(w, AutocalScriptType::Another);
    rig.click(w, "Button_ACB_SCR_Clear_All");
    // The count is still 4, so this notification must leave the cleared edit as it is.
    rig.tool->configurationChanged.notify();
    EXPECT_EQ(w.editedText(), "");
}

TEST(FormAcbSet, TheSelectedStepsValuesAreEditedAndKept) {
    AcbSetRig rig;
    Form_ACB_Set w(*rig.tool);
    w.present();
    rig.chooseType(w, AutocalScriptType::Another);
    rig.click(w, "Button_ACB_Step_3");
    // Step 3 of the Another script on four cylinders starts from the fast values, as the inline
    // comment below notes.
    auto* pause = child<QSpinBox>(w, "UpDown_ACB_Pause");
    auto* compare = child<QSpinBox>(w, "UpDown_ACB_Compar_Range");
    EXPECT_EQ(pause->value(), 4);  // the fast value of step 3 on 4 cylinders
    EXPECT_EQ(compare->minimum(), 5);
    EXPECT_EQ(compare->maximum(), 1000);
    EXPECT_EQ(compare->singleStep(), 5);
    // The spin box holds seconds while the step stores milliseconds. A pause of 6 becomes 6000 in
    // steps[2], where index 2 is step 3, and step 1 keeps its 2000.
    pause->setValue(6);
    compare->setValue(125);
    const auto steps = rig.tool->autocalScripts.steps(4);
    EXPECT_EQ(steps[2], (ScriptStepValues{6000, 4000, 125}));
    EXPECT_EQ(steps[0], (ScriptStepValues{2000, 2000, 300}));

    // Back to the first step and again to the third: the edited values are shown.
    rig.click(w, "Button_ACB_Step_1");
    EXPECT_EQ(pause->value(), 2);
    rig.click(w, "Button_ACB_Step_3");
    EXPECT_EQ(pause->value(), 6);
}

}  // namespace
}  // namespace kx::test
