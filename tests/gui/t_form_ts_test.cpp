/*
 * Tests the service-interval window TForm_TS against a GuiRig tool whose controller counts as
 * connected. The fixture sets the service time and speed in the tool's configuration before it
 * builds the window. Each test finds widgets by object name and drives them. It then checks the
 * widgets, the tool's configuration or its connection state. The tests cover the control set, the
 * coupling of hours and mileage, the block-gas label, the hover help, and the buttons following
 * the connection.
 */
#include "gui/t_form_ts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <memory>

#include "gui/scheme_colours.h"
#include "gui_rig.h"

namespace kx::test {
namespace {

class ServiceWindowTest : public ::testing::Test {
  protected:
    // The controller flag, the interval connection and both configuration values are set before
    // the window is made, and the tests expect the spin boxes to show 200 hours and a mileage of
    // 4000 (200 × 20) straight after construction.
    ServiceWindowTest() {
        rig.tool->run.ControllerConnected = true;
        rig.tool->connectServiceInterval(service);
        rig.tool->configuration.Service_Time = 200;
        rig.tool->configuration.Service_Time_Speed = 20;
        window = std::make_unique<TForm_TS>(*rig.tool, service);
        window->present();
    }
    // Finds a child of the window by object name and type; EveryNamedControlExists expects a
    // non-null result for each listed name.
    template <typename T = QWidget>
    T* named(const char* name) {
        return child<T>(*window, name);
    }

    GuiRig rig;
    // Declared after rig, so rig.tool already exists when the control is built from its
    // service-interval parts; window comes last and is made in the constructor body.
    ServiceIntervalControl service{rig.tool->serviceIntervalParts()};
    std::unique_ptr<TForm_TS> window;
};

TEST_F(ServiceWindowTest, EveryNamedControlExists) {
    const char* names[] = {
        "UpDown_CFG_ST_Set",    "Edit_CFG_ST_Set",           "Label_CFG_ST_Remains",
        "UpDown_CFG_ST_Speed",  "Edit_CFG_ST_Speed",         "UpDown_CFG_ST_Mileage",
        "Edit_CFG_ST_Mileage",  "CheckBox_CFG_ST_Block_Gas", "Label_CFG_ST_Block_Gas",
        "Button_CFG_ST_Set",    "Button_CFG_ST_Clr",         "Button_CFG_ST_Refresh",
        "Label_TS_Help",        "Label_CFG_ST_Set",          "Label_CFG_ST_Speed",
        "Label_CFG_ST_Mileage",
    };
    for (const char* name : names) {
        EXPECT_NE(named(name), nullptr) << name;
    }
    EXPECT_EQ(window->windowTitle(),
              QString::fromStdString(rig.tool->text("GroupBox_CFG_Service_Time")));
    EXPECT_TRUE(named<QLineEdit>("Edit_CFG_ST_Set")->isReadOnly());
    EXPECT_EQ(named<QSpinBox>("UpDown_CFG_ST_Speed")->minimum(), 0);
    EXPECT_EQ(named<QSpinBox>("UpDown_CFG_ST_Mileage")->singleStep(), 100);
}

// Mileage is the hours times the configured speed of 20: 200 h gives 4000, a mileage of 5000 gives
// 250 h, and 100 h gives 2000.
TEST_F(ServiceWindowTest, SetPointAndMileageFollowEachOther) {
    auto* setPoint = named<QSpinBox>("UpDown_CFG_ST_Set");
    auto* mileage = named<QSpinBox>("UpDown_CFG_ST_Mileage");
    EXPECT_EQ(setPoint->value(), 200);
    EXPECT_EQ(mileage->value(), 4000);
    mileage->setValue(5000);
    EXPECT_EQ(setPoint->value(), 250);
    setPoint->setValue(100);
    EXPECT_EQ(mileage->value(), 2000);

    // Set copies the set point into the remaining hours, shown with two decimals; Clear zeroes
    // both the spin box and the remaining hours.
    named<QPushButton>("Button_CFG_ST_Set")->click();
    EXPECT_EQ(named<QLabel>("Label_CFG_ST_Remains")->text(), "Remains, h 100.00");
    named<QPushButton>("Button_CFG_ST_Clr")->click();
    EXPECT_EQ(setPoint->value(), 0);
    EXPECT_EQ(named<QLabel>("Label_CFG_ST_Remains")->text(), "Remains, h 0.00");
}

TEST_F(ServiceWindowTest, BlockLabelTogglesTheBoxAndHoverShowsHelp) {
    auto* box = named<QCheckBox>("CheckBox_CFG_ST_Block_Gas");
    auto* label = named<QLabel>("Label_CFG_ST_Block_Gas");
    const QPointF at(2, 2);
    // A single left-button release at (2, 2) inside the label toggles the box without any press
    // being sent.
    QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(label, &release);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(rig.tool->configuration.Service_Time_Block);
    // The check reaches the tool's configuration as well as the box, and the box is recoloured.
    EXPECT_EQ(box->palette().color(QPalette::Window), schemeColour(55));

    // Entering a caption label puts its help text into Label_TS_Help and fills the label's
    // background; leaving clears the fill again.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(named("Label_CFG_ST_Set"), &enter);
    EXPECT_EQ(named<QLabel>("Label_TS_Help")->text(),
              "Time to technical services (TS) in hours at work on a gas");
    EXPECT_TRUE(named("Label_CFG_ST_Set")->autoFillBackground());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(named("Label_CFG_ST_Set"), &leave);
    EXPECT_FALSE(named("Label_CFG_ST_Set")->autoFillBackground());
}

TEST_F(ServiceWindowTest, ButtonsWaitForAController) {
    const char* buttons[] = {"Button_CFG_ST_Set", "Button_CFG_ST_Clr", "Button_CFG_ST_Refresh"};
    for (const char* b : buttons) {
        EXPECT_TRUE(named<QPushButton>(b)->isEnabled()) << b;
    }
    // The buttons follow the connection state both ways, not only when the window is built.
    rig.tool->connection.enterDisconnectedState();
    for (const char* b : buttons) {
        EXPECT_FALSE(named<QPushButton>(b)->isEnabled()) << b;
    }
    rig.tool->connection.enterConnectedState();
    for (const char* b : buttons) {
        EXPECT_TRUE(named<QPushButton>(b)->isEnabled()) << b;
    }
}

}  // namespace
}  // namespace kx::test
