// The autocalibration panel, offscreen: what it offers and shows before and during a run.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "gui/acb_panel.h"
#include "gui_rig.h"

namespace kx::test {
namespace {

TEST(AcbPanel, ShowsTheRunAndItsStopButtonAndOffersStartOnlyWithAController) {
    GuiRig rig;
    Tool& t = *rig.tool;
    QWidget host;
    host.resize(650, 72);
    AcbPanel panel(t, &host);
    panel.redrawNow();
    auto* button = child<QPushButton>(panel, "Button_ACB_StartStop");
    auto* prompt = child<QLabel>(panel, "Label_ACB_Prompt");
    auto* script = child<QComboBox>(panel, "ComboBox_ACB_Script");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(prompt, nullptr);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->count(), AutocalScriptTypeCount);
    EXPECT_EQ(script->currentText(), QStringLiteral("Fast calibration"));
    // No controller: nothing to start, and the prompt says why.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(prompt->text(), QStringLiteral("No connection with the ECU."));

    // A run under way: Stop, the script fixed, the run's prompt.
    ASSERT_TRUE(t.autocal.start(builtInScript(AutocalScriptType::Fast, 4)));
    panel.redrawNow();
    EXPECT_EQ(button->text(), QStringLiteral("&Stop"));
    EXPECT_TRUE(button->isChecked());
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(script->isEnabled());
    EXPECT_EQ(prompt->text(), QStringLiteral("Wait"));

    // Stop ends it through the stop program; the button cannot be pressed again meanwhile.
    button->click();
    panel.redrawNow();
    EXPECT_TRUE(t.autocal.stopping());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(t.autocal.promptColours(), Autocalibration::PromptColours::Failure);
}

TEST(AcbPanel, LeavesTheAdjustmentTestToItsOwnWindow) {
    GuiRig rig;
    Tool& t = *rig.tool;
    t.configuration.Inject_Num = 4;
    t.run.ControllerConnected = true;
    t.liveData.extras.statusB = 0xC0;
    QWidget host;
    host.resize(650, 72);
    AcbPanel panel(t, &host);
    ASSERT_TRUE(t.startAdjustment());
    panel.redrawNow();
    auto* button = child<QPushButton>(panel, "Button_ACB_StartStop");
    auto* prompt = child<QLabel>(panel, "Label_ACB_Prompt");
    // The engine is busy: nothing to start or stop here, and the run's prompt is not shown.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(t.autocal.prompt(), "Wait");
    EXPECT_NE(prompt->text(), QStringLiteral("Wait"));
    t.adjustment.windowClosed();
    panel.redrawNow();
    EXPECT_TRUE(button->isEnabled());
}

}  // namespace
}  // namespace kx::test
