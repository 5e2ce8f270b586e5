// The adjustment test's window, offscreen: a column per cylinder with its values, the manual
// factors, and a Start that asks for confirmation before the run begins.
#include "gui/form_adj.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "gui_rig.h"

namespace kx::test {
namespace {

TEST(FormAdj, ShowsOneColumnPerCylinderWithItsValues) {
    struct Case {
        int cylinders, fontSize;
    };
    // Each case pairs a cylinder count with the point size the factor labels must get. Fewer
    // columns get larger text, and 3 and 4 cylinders both use 24.
    const Case cases[] = {{4, 24}, {5, 22}, {6, 20}, {8, 18}, {3, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cylinders);
        GuiRig rig;
        rig.create();
        Tool& t = *rig.tool;
        t.configuration.Inject_Num = c.cylinders;
        // Arrays are zero-based while widget names count from 1. So InjectorFactor[1] is shown in
        // Label_ADJ_Factor_2, and PetrolPetrolTime[0] in Label_ADJ_Petrol_1.
        t.adjustment.InjectorFactor[1] = 119;
        t.adjustment.PetrolPetrolTime[0] = 270;
        t.adjustment.PetrolGasTime[0] = 275;
        Form_ADJ w(t);
        w.show();
        w.redrawNow();
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Adjustment"));
        // Labels exist only for configured cylinders. With 5 cylinders, Label_ADJ_Factor_1 to 5
        // are found and 6 to 8 are absent.
        for (int k = 1; k <= 8; ++k) {
            const std::string n = std::to_string(k);
            auto* factor = child<QLabel>(w, ("Label_ADJ_Factor_" + n).c_str());
            EXPECT_EQ(factor != nullptr, k <= c.cylinders) << k;
        }
        auto* factor2 = child<QLabel>(w, "Label_ADJ_Factor_2");
        ASSERT_NE(factor2, nullptr);
        // The raw factor 119 is shown as 0.93 in the label and as 93 in the spin box. A time of
        // 270 is shown as 2.70.
        EXPECT_EQ(factor2->text(), QStringLiteral("0.93"));
        EXPECT_EQ(factor2->font().pointSize(), c.fontSize);
        EXPECT_EQ(child<QSpinBox>(w, "UpDown_ADJ_2")->value(), 93);
        EXPECT_EQ(child<QLabel>(w, "Label_ADJ_Petrol_1")->text(), QStringLiteral("2.70"));
        EXPECT_EQ(child<QLabel>(w, "Label_ADJ_Gas_1")->text(), QStringLiteral("2.75"));
        // Columns fill the panel side by side.
        auto* first = child<QLabel>(w, "Label_ADJ_Petrol_Light_1");
        auto* last =
            child<QLabel>(w, ("Label_ADJ_Petrol_Light_" + std::to_string(c.cylinders)).c_str());
        ASSERT_NE(last, nullptr);
        // The first column's right edge must lie left of the last column's left edge, and the last
        // column must stay within Panel_ADJ's width.
        EXPECT_LT(first->geometry().right(), last->geometry().left() + (c.cylinders == 1 ? 1 : 0));
        EXPECT_LE(last->geometry().right(), child<QWidget>(w, "Panel_ADJ")->width());
    }
}

TEST(FormAdj, ManualFactorsFollowTheUpDownAndC) {
    GuiRig rig;
    rig.create();
    Tool& t = *rig.tool;
    t.configuration.Inject_Num = 4;
    Form_ADJ w(t);
    w.show();
    w.redrawNow();
    // Setting 93 on the third spin box stores 119 in InjectorFactor[2], the same pairing the first
    // test reads the other way round. The label shows the new value only after redrawNow.
    child<QSpinBox>(w, "UpDown_ADJ_3")->setValue(93);
    EXPECT_EQ(t.adjustment.InjectorFactor[2], 119);
    w.redrawNow();
    EXPECT_EQ(child<QLabel>(w, "Label_ADJ_Factor_3")->text(), QStringLiteral("0.93"));
    // C sets that cylinder's raw factor to 128. Test_Clear then sets every factor back to
    // NeutralFactors, here also undoing the setPercent on index 1.
    child<QPushButton>(w, "Button_ADJ_C_3")->click();
    EXPECT_EQ(t.adjustment.InjectorFactor[2], 128);
    t.adjustment.setPercent(1, 110);
    child<QPushButton>(w, "Button_ADJ_Test_Clear")->click();
    EXPECT_EQ(t.adjustment.InjectorFactor, NeutralFactors);
}

TEST(FormAdj, StartAsksForConfirmationAndClosingEndsTheRun) {
    GuiRig rig;
    rig.create();
    Tool& t = *rig.tool;
    t.configuration.Inject_Num = 4;
    Form_ADJ w(t);
    w.show();
    w.redrawNow();
    auto* start = child<QPushButton>(w, "Button_ADJ_StartStop");
    auto* prompt = child<QLabel>(w, "Label_ADJ_Prompt");
    ASSERT_NE(start, nullptr);
    // Without a controller there is nothing to start.
    EXPECT_FALSE(start->isEnabled());
    // Transmitt rests as well while no controller is connected.
    EXPECT_FALSE(child<QPushButton>(w, "Button_ADJ_Test_Transmitt")->isEnabled());
    EXPECT_TRUE(prompt->text().startsWith(QStringLiteral("For run adjustment push button")));

    // A controller with its engine running.
    t.run.ControllerConnected = true;
    t.liveData.extras.statusB = 0xC0;
    w.redrawNow();
    ASSERT_TRUE(start->isEnabled());
    EXPECT_EQ(start->text(), QStringLiteral("&Start"));
    start->click();
    // Advancing virtual time lets the work started by the click run before the checks.
    rig.host.advance(100);
    // The confirmation of kind 13 first: nothing runs yet and the button is up.
    EXPECT_TRUE(t.messages.shown);
    EXPECT_EQ(t.messages.MessageKind, 13);
    EXPECT_FALSE(t.adjustment.running());
    // Only a redraw brings the button in line with the state. It stays unchecked while the
    // confirmation is still open.
    w.redrawNow();
    EXPECT_FALSE(start->isChecked());
    // Answering Ok starts the run. While it runs, Clear and the factor spin boxes are disabled and
    // the progress bar has a maximum above 1.
    t.messages.answer(MessageButton::Ok);
    EXPECT_TRUE(t.adjustment.running());
    w.redrawNow();
    EXPECT_TRUE(start->isChecked());
    EXPECT_EQ(start->text(), QStringLiteral("&Stop"));
    EXPECT_FALSE(child<QPushButton>(w, "Button_ADJ_Test_Clear")->isEnabled());
    EXPECT_FALSE(child<QSpinBox>(w, "UpDown_ADJ_1")->isEnabled());
    EXPECT_EQ(prompt->text(), QStringLiteral("Wait"));
    EXPECT_GT(child<QProgressBar>(w, "Gauge_ADJ_Process")->maximum(), 1);

    // Closing the window ends a running test and clears AdjustmentTestActive.
    w.close();
    EXPECT_FALSE(t.adjustment.running());
    EXPECT_FALSE(t.run.AdjustmentTestActive);
}

}  // namespace
}  // namespace kx::test
