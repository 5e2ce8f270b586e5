/*
 * Checks the configuration page against the tool's configuration record. It covers spin boxes that
 * store raw positions while their paired edits show scaled text, and the firmware versions that
 * hide or show controls and whole groups. Also covered are coupled and clamped fields, the
 * transmit-now debouncer and its locking of controls of other codes, factory-value colouring,
 * injector and gas type presets, and the read-only car and live data. ConfigPageRig sets the
 * firmware before building the page, records every code the debouncer sends and finds UpDown_CFG_
 * and Edit_CFG_ widgets by field name. A firmware change reaches the page only through
 * firmwareChanged, and a direct edit of the record reaches the widgets only through showRecord.
 */
#include "gui/config_page.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QHideEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gui/scheme_colours.h"
#include "gui_rig.h"
#include "support/case_names.h"

namespace kx::test {
namespace {

// The page in a panel of the page region's size, on a tool whose marking is visible.
struct ConfigPageRig : GuiRig {
    QWidget panel;
    std::unique_ptr<ConfigPage> page;
    // Every code the debouncer asked to send, in order, which lets tests compare exact send
    // sequences.
    std::vector<int> sent;
    Connections links;

    // The firmware is set and the send listener connected before the page is built, so the page's
    // first layout already uses that version and no send goes unrecorded.
    explicit ConfigPageRig(int firmware = 470) {
        panel.setObjectName(QStringLiteral("Panel_CFG"));
        panel.resize(658, 554);
        tool->settings.Skin_On = false;
        tool->connection.FirmwareVersion = firmware;
        links += tool->transmitNow.sendRequested.connect([this](int code) { sent.push_back(code); });
        page = std::make_unique<ConfigPage>(*tool, &panel);
    }
    Configuration_Class& record() { return tool->configuration; }
    QSpinBox* upDown(const std::string& name) {
        auto* box = child<QSpinBox>(panel, ("UpDown_CFG_" + name).c_str());
        EXPECT_NE(box, nullptr) << name;
        return box;
    }
    QString editText(const std::string& name) {
        auto* edit = child<QLineEdit>(panel, ("Edit_CFG_" + name).c_str());
        EXPECT_NE(edit, nullptr) << name;
        // Returns an empty QString when the edit is missing, so the comparison fails instead of
        // dereferencing null.
        return edit != nullptr ? edit->text() : QString();
    }
    // A controller is there (its name matches the file: operations are not detoured).
    void connect() {
        tool->run.ControllerConnected = true;
        tool->sequencer.prepareNameChange = [] { return false; };
        // firmwareChanged is called so the page re-evaluates which buttons a connected controller
        // enables.
        page->firmwareChanged();
    }
    void transmitting() {
        // Transmit_Now together with a connected controller is what lets edits reach the
        // debouncer.
        tool->settings.Transmit_Now = true;
        tool->run.ControllerConnected = true;
    }
};

struct ScaledCase {
    // The control is the widget name suffix, and the key is the record field name, which may
    // differ (BO_Press_High stores Blow_Off_Press_High). The position is the spin value, and shown
    // is the text expected in the paired edit.
    const char* control;
    const char* key;
    int position;
    const char* shown;
};

class ConfigPageScaledTest : public testing::TestWithParam<ScaledCase> {};

TEST_P(ConfigPageScaledTest, ArrowPositionIsTheStoredValueAndTheEditShowsItScaled) {
    const auto& p = GetParam();
    ConfigPageRig rig;
    rig.upDown(p.control)->setValue(p.position);
    // The record holds the spin position itself: for example, PG_Pressure 8 is stored as 8 and
    // shown as "0.8", while Infl_Turbo -30 shows "-0.30".
    EXPECT_EQ(numberOf(rig.record(), *findField(p.key)), p.position);
    EXPECT_EQ(rig.editText(p.control), QString::fromUtf8(p.shown));
}

INSTANTIATE_TEST_SUITE_P(
    ConfigPage, ConfigPageScaledTest,
    testing::Values(ScaledCase{"PG_Pressure", "PG_Pressure", 8, "0.8"},
                    ScaledCase{"PG_RPM", "PG_RPM", 1200, "1200"},
                    ScaledCase{"Pressure_1_Bar", "Pressure_1_Bar", 1400, "1.400"},
                    ScaledCase{"Supp_DiffPress", "Supp_DiffPress", 150, "1.50"},
                    ScaledCase{"Petrol_Filter", "Petrol_Filter", 1500, "1.500"},
                    ScaledCase{"BO_Press_High", "Blow_Off_Press_High", 40, "4.0"},
                    ScaledCase{"Infl_Turbo", "Infl_Turbo", -30, "-0.30"},
                    ScaledCase{"PG_Preheating", "PG_Preheating_ms", 12, "12"}),
    test::caseNames([](const ScaledCase& c) { return test::caseName(c.control); }));

TEST(ConfigPage, CursorKeyMovesByOnePositionNotByTheStep) {
    ConfigPageRig rig;
    auto* rpm = rig.upDown("PG_RPM");
    ASSERT_EQ(rpm->singleStep(), 100);
    // The Up key moves the stored value by one, from 600 to 601, although singleStep is 100.
    // stepUp then moves by the full step, to 701.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(rpm, &up);
    EXPECT_EQ(rig.record().PG_RPM, 601);
    rpm->stepUp();
    EXPECT_EQ(rig.record().PG_RPM, 701);
}

TEST(ConfigPage, CoupledPressureFollowsOnThePage) {
    ConfigPageRig rig;
    ASSERT_EQ(rig.record().PG_Pressure, 6);
    // The two pressures stay at least one position apart: raising GP to 6 pushes PG from 6 to 7,
    // and lowering PG to 3 pulls GP down to 2. Both widgets and edits follow.
    rig.upDown("GP_Pressure")->setValue(6);
    EXPECT_EQ(rig.record().PG_Pressure, 7);
    EXPECT_EQ(rig.upDown("PG_Pressure")->value(), 7);
    EXPECT_EQ(rig.editText("PG_Pressure"), "0.7");
    rig.upDown("PG_Pressure")->setValue(3);
    EXPECT_EQ(rig.record().GP_Pressure, 2);
    EXPECT_EQ(rig.editText("GP_Pressure"), "0.2");
}

TEST(ConfigPage, FactorArrowsJumpTheDeadBandAndFollowTheSupport) {
    ConfigPageRig rig;
    auto* factor = rig.upDown("Infl_TempGas_S");
    // Stepping up from 0 lands on 5, so positions 1 to 4 are never offered.
    factor->setValue(0);
    factor->stepUp();
    EXPECT_EQ(rig.record().Infl_TempGas_S, 5);
    EXPECT_EQ(factor->value(), 5);
    factor->setValue(70);
    // A support of 10 cuts the factor from 70 to 60 and narrows its range to ±62.
    rig.upDown("Supp_TempGas")->setValue(10);
    EXPECT_EQ(rig.record().Infl_TempGas_S, 60);
    EXPECT_EQ(factor->maximum(), 62);
    EXPECT_EQ(factor->minimum(), -62);
}

struct GateCase {
    const char* control;
    int without;
    int with;
};

class ConfigPageGateTest : public testing::TestWithParam<GateCase> {};

TEST_P(ConfigPageGateTest, HiddenWithoutTheFeatureShownWithIt) {
    const auto& p = GetParam();
    // The page is built on the version without the feature, then switched. Some cases show the
    // control on the lower version, where the newer wiring takes the codes.
    ConfigPageRig rig(p.without);
    auto* control = child(rig.panel, p.control);
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(control->isHidden());
    rig.tool->connection.FirmwareVersion = p.with;
    rig.page->firmwareChanged();
    EXPECT_FALSE(control->isHidden());
}

TEST(ConfigPage, GroupWithoutAnyControlOfTheFirmwareIsHidden) {
    ConfigPageRig rig(470);
    // The Turbo group is hidden at 470 because none of its controls exist there, and it appears at
    // 570.
    EXPECT_TRUE(child(rig.panel, "GroupBox_CFG_Turbo")->isHidden());
    rig.tool->connection.FirmwareVersion = 570;
    rig.page->firmwareChanged();
    EXPECT_FALSE(child(rig.panel, "GroupBox_CFG_Turbo")->isHidden());
}

INSTANTIATE_TEST_SUITE_P(ConfigPage, ConfigPageGateTest,
                         testing::Values(GateCase{"UpDown_CFG_Infl_Turbo", 470, 570},
                                         GateCase{"CheckBox_CFG_BO_On", 449, 456},
                                         GateCase{"UpDown_CFG_RPM_Sensitiv", 405, 410},
                                         GateCase{"RadioButton_CFG_CNG", 410, 420},
                                         // Only the longer parameter list has them.
                                         GateCase{"UpDown_CFG_Infl_CollPress_B2", 350, 450},
                                         GateCase{"Button_CFG_Infl_CollPress_Clear", 180, 250},
                                         // The yellow wire takes over their codes.
                                         GateCase{"UpDown_CFG_RPM_CollPress_1", 452, 450},
                                         GateCase{"UpDown_CFG_Level_Etalon", 406, 407}),
                         test::caseNames([](const GateCase& c) {
                             return test::caseName(c.control);
                         }));

TEST(ConfigPage, ManifoldFactorsStaySendableAndTheButtonsSetTheWholeFamily) {
    ConfigPageRig rig(450);
    rig.transmitting();
    auto* factor = rig.upDown("Infl_CollPress_S1");
    rig.upDown("Supp_CollPress")->setValue(100);
    factor->setValue(90);
    EXPECT_EQ(rig.record().Infl_CollPress_S1, 90);
    // A small support leaves less room: every factor is brought back into its byte.
    rig.upDown("Supp_CollPress")->setValue(5);
    EXPECT_LT(rig.record().Infl_CollPress_S1, 90);
    EXPECT_EQ(rig.record().Infl_CollPress_S1 % 5, 0);
    EXPECT_LE(factor->maximum(), 95);
    EXPECT_EQ(factor->value(), rig.record().Infl_CollPress_S1);
    // Advancing 2000 ms lets the sends caused by these edits go out, and clearing the list leaves
    // only what the buttons cause.
    rig.host.advance(2000);
    rig.sent.clear();

    child<QPushButton>(rig.panel, "Button_CFG_Infl_CollPress_Clear")->click();
    for (const int v : {rig.record().Infl_CollPress_B0, rig.record().Infl_CollPress_S3}) {
        EXPECT_EQ(v, 0);
    }
    EXPECT_EQ(rig.editText("Infl_CollPress_B3"), "0.00");
    rig.upDown("Supp_CollPress")->setValue(40);
    // With support 40, the default button sets B2 to 20. The whole family goes out under the
    // single code 137 once 700 ms have passed.
    child<QPushButton>(rig.panel, "Button_CFG_Infl_CollPress_Default")->click();
    EXPECT_EQ(rig.record().Infl_CollPress_B2, 20);
    rig.host.advance(700);
    EXPECT_EQ(rig.sent, std::vector<int>{137});
}

TEST(ConfigPage, FullGasCylinderIsEditedInItsPageUnitAndSentByItsButtons) {
    ConfigPageRig rig(407);
    rig.record().Level_Type = "SOFTWARE";
    rig.page->showRecord();
    // After showRecord, the software sensor's reference reads position 240, shown as "24.0".
    EXPECT_EQ(rig.upDown("Level_Etalon")->value(), 240);  // 1288 raw
    EXPECT_EQ(rig.editText("Level_Etalon"), "24.0");
    rig.upDown("Level_Etalon")->setValue(500);
    // The record holds a raw value, and levelEtalonPosition turns it back into the 500 set on the
    // spin box.
    EXPECT_EQ(levelEtalonPosition(rig.record().Level_Etalon), 500);
    EXPECT_EQ(rig.editText("Level_Etalon"), "50.0");

    // The buttons ask the controller: only while one is connected.
    auto* set = child<QPushButton>(rig.panel, "Button_CFG_LevelSensor_Set");
    EXPECT_FALSE(set->isEnabled());
    rig.connect();
    ASSERT_TRUE(set->isEnabled());
    set->click();
    EXPECT_EQ(rig.tool->sequencer.PendingOperation, 154);
    // PendingOperation is reset to 0, so the check after Clr proves that Clr queued operation 154
    // itself.
    rig.tool->sequencer.PendingOperation = 0;
    child<QPushButton>(rig.panel, "Button_CFG_LevelSensor_Clr")->click();
    EXPECT_EQ(rig.record().Level_Etalon, 0);
    EXPECT_EQ(rig.editText("Level_Etalon"), "0.0");
    EXPECT_EQ(rig.tool->sequencer.PendingOperation, 154);

    // Another sensor type: the reference is not the fitter's to set.
    child<QComboBox>(rig.panel, "ComboBox_CFG_Level_Type")->setCurrentText("RESERVE");
    // Under RESERVE, both the reference spin box and the Set button are disabled.
    EXPECT_FALSE(rig.upDown("Level_Etalon")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(rig.panel, "Button_CFG_LevelSensor_Set")->isEnabled());
}

TEST(ConfigPage, FifthInputIsCaptionedPowerOrLambdaByFirmware) {
    ConfigPageRig rig(450);
    auto* box = child<QGroupBox>(rig.panel, "GroupBox_CFG_Power");
    EXPECT_EQ(box->title(), "Power");
    // At 450 the group is titled "Power" and at 410 "Lambda", each after firmwareChanged.
    rig.tool->connection.FirmwareVersion = 410;
    rig.page->firmwareChanged();
    EXPECT_EQ(box->title(), "Lambda");
}

TEST(ConfigPage, InjectorPictureStandsInForTheTimingWhileTheListIsOpen) {
    ConfigPageRig rig(450);
    const auto folder = rig.tool->paths.injectorPicturesFolder();
    std::filesystem::create_directories(folder);
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // A picture file named after the list entry is put in the injector pictures folder so that
    // hovering over KEIHIN finds it.
    ASSERT_TRUE(image.save(QString::fromStdString((folder / "KEIHIN.jpg").string())));

    auto* list = child<QComboBox>(rig.panel, "ComboBox_CFG_Inject_Type");
    auto* picture = child<QLabel>(rig.panel, "Image_CFG_Injector");
    ASSERT_NE(picture, nullptr);
    auto hover = [&](const char* name) {
        // Hovering is simulated by emitting the view's entered signal with the index of the named
        // item.
        emit list->view()->entered(list->model()->index(list->findText(name), 0));
    };
    hover("KEIHIN");
    EXPECT_FALSE(picture->isHidden());
    EXPECT_TRUE(rig.upDown("Inject_PWM_Freq")->isHidden());
    // No picture for this one: the controls come back, without an error.
    hover("ZAVOLI");
    EXPECT_TRUE(picture->isHidden());
    EXPECT_FALSE(rig.upDown("Inject_PWM_Freq")->isHidden());
    hover("KEIHIN");
    // A hide event on the list's view stands for the list closing. It puts the timing controls
    // back even while a picture entry was last hovered.
    QHideEvent closed;
    QApplication::sendEvent(list->view(), &closed);
    EXPECT_TRUE(picture->isHidden());
    EXPECT_FALSE(rig.upDown("Inject_Start")->isHidden());
}

TEST(ConfigPage, EmergencyStartCounterIsClearedThroughTheControlWord) {
    ConfigPageRig rig(450);
    auto* clear = child<QPushButton>(rig.panel, "Button_CFG_GAS_Accident_Current");
    ASSERT_NE(clear, nullptr);
    EXPECT_FALSE(clear->isEnabled());  // nothing to ask without a controller
    // Without a controller, clearEmergencyStartCounter returns false and leaves the control word
    // at 0.
    EXPECT_FALSE(rig.tool->clearEmergencyStartCounter());
    EXPECT_EQ(rig.tool->controlWord.value(), 0);
    rig.connect();
    ASSERT_TRUE(clear->isEnabled());
    clear->click();
    EXPECT_EQ(rig.tool->controlWord.value(), 2);
    EXPECT_EQ(rig.tool->sequencer.PendingOperation, Op::WriteControlWord);
    // The command goes out until the controller acknowledged it, then never again.
    EXPECT_EQ(rig.tool->requests.controlWord(), 2);
    EXPECT_EQ(rig.tool->requests.controlWord(), 2);
    rig.tool->controlWord.acknowledged();
    EXPECT_EQ(rig.tool->controlWord.value(), 0);
    EXPECT_EQ(rig.tool->requests.controlWord(), 0);
}

TEST(ConfigPage, LevelListOffersTheSoftwareSensorOnlyWithItsFirmware) {
    ConfigPageRig rig(406);
    auto* list = child<QComboBox>(rig.panel, "ComboBox_CFG_Level_Type");
    ASSERT_NE(list, nullptr);
    // SOFTWARE is missing from the level list at 406 and appears at 407 after firmwareChanged.
    EXPECT_EQ(list->findText("SOFTWARE"), -1);
    rig.tool->connection.FirmwareVersion = 407;
    rig.page->firmwareChanged();
    EXPECT_NE(list->findText("SOFTWARE"), -1);
}

TEST(ConfigPage, FillingNeverReachesTheDebouncer) {
    ConfigPageRig rig;
    rig.transmitting();
    rig.record().PG_Temper = 50;
    rig.record().Inject_Type = "KEIHIN";
    rig.record().LPG_on = false;
    // showRecord and firmwareChanged both fill the widgets. Even after 3000 ms, neither one queues
    // a send or leaves a waiting code, and pagesBeingFilled is clear afterwards.
    rig.page->showRecord();
    rig.tool->connection.FirmwareVersion = 570;
    rig.page->firmwareChanged();
    rig.host.advance(3000);
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(rig.tool->transmitNow.waitingCode(), 0);
    EXPECT_EQ(rig.upDown("PG_Temper")->value(), 50);
    EXPECT_FALSE(rig.tool->pagesBeingFilled);

    // A user edit does, with its field's code.
    rig.upDown("PG_Temper")->setValue(55);
    rig.host.advance(700);
    EXPECT_EQ(rig.sent, std::vector<int>{65});
}

TEST(ConfigPage, NothingIsSentWhileAReadIsUnderWay) {
    ConfigPageRig rig;
    rig.transmitting();
    rig.tool->run.ConfigurationReading = true;
    // While a read is under way, the edit still updates the record, but nothing is sent even after
    // 2000 ms.
    rig.upDown("PG_Temper")->setValue(55);
    rig.host.advance(2000);
    EXPECT_TRUE(rig.sent.empty());
    EXPECT_EQ(rig.record().PG_Temper, 55);
}

TEST(ConfigPage, ControlsOfOtherCodesWaitForTheSend) {
    ConfigPageRig rig;
    rig.transmitting();
    rig.upDown("GP_Pressure")->setValue(4);
    // A waiting code locks controls of other codes such as PG_Temper, while the coupled
    // PG_Pressure stays enabled.
    EXPECT_EQ(rig.tool->transmitNow.waitingCode(), 66);
    EXPECT_FALSE(rig.upDown("PG_Temper")->isEnabled());
    EXPECT_TRUE(rig.upDown("PG_Pressure")->isEnabled());
    // 700 ms of debounce, a further 1000 ms, and 10 ms to pass both: the send has gone out and the
    // lock is lifted.
    rig.host.advance(700 + 1000 + 10);
    EXPECT_EQ(rig.sent, std::vector<int>{66});
    EXPECT_TRUE(rig.upDown("PG_Temper")->isEnabled());
}

TEST(ConfigPage, AControlStaysEditableWhileItsOwnChangeWaitsToBeSent) {
    // Controls whose change goes out with another field's code.
    const struct {
        const char* control;
        int position;
        int code;
        const char* other;  // a control of another code, locked meanwhile
    } cases[] = {{"BO_Gas_Pulse", 150, 170, "PG_Temper"},
                 {"Inject_PWM_Freq", 1000, 73, "PG_Temper"},
                 {"GP_Pressure", 4, 66, "BO_Gas_Pulse"}};
    for (const auto& c : cases) {
        // Each case gets a fresh rig at firmware 864. The ANOTHER injector type and
        // Blow_Off_Mode_ON make the case's controls editable, and the 2000 ms advance lets the
        // sends of this setup pass first.
        ConfigPageRig rig(864);
        rig.transmitting();
        child<QComboBox>(rig.panel, "ComboBox_CFG_Inject_Type")->setCurrentText("ANOTHER");
        rig.record().Blow_Off_Mode_ON = true;
        rig.page->showRecord();
        rig.host.advance(2000);
        rig.upDown(c.control)->setValue(c.position);
        // The waiting code is not the one the control's name suggests, yet the control stays
        // enabled while the other control is locked.
        EXPECT_EQ(rig.tool->transmitNow.waitingCode(), c.code) << c.control;
        EXPECT_TRUE(rig.upDown(c.control)->isEnabled()) << c.control;
        EXPECT_FALSE(rig.upDown(c.other)->isEnabled()) << c.control;
    }
}

TEST(ConfigPage, NonFactoryValuesShowColour55) {
    ConfigPageRig rig;
    auto base = [&](const char* edit) {
        return child<QLineEdit>(rig.panel, edit)->palette().color(QPalette::Base);
    };
    const QColor changed = schemeColour(55);
    ASSERT_TRUE(changed.isValid());
    EXPECT_NE(base("Edit_CFG_PG_Temper"), changed);
    // Setting 35 colours the edit's base with scheme colour 55, and going back to 30 removes the
    // colour. A check box shows the same colour in its Window role instead of Base.
    rig.upDown("PG_Temper")->setValue(35);
    EXPECT_EQ(base("Edit_CFG_PG_Temper"), changed);
    rig.upDown("PG_Temper")->setValue(30);
    EXPECT_NE(base("Edit_CFG_PG_Temper"), changed);

    auto* buzzer = child<QCheckBox>(rig.panel, "CheckBox_CFG_GP_Buzzer");
    buzzer->setChecked(false);
    EXPECT_FALSE(rig.record().GP_Buzzer);
    EXPECT_EQ(buzzer->palette().color(QPalette::Window), changed);
}

TEST(ConfigPage, InjectorTypeDecidesTheTimingControls) {
    ConfigPageRig rig(450);
    auto* type = child<QComboBox>(rig.panel, "ComboBox_CFG_Inject_Type");
    // KEIHIN sets Inject_Period to 528, fills the frequency and duty edits, and disables
    // Inject_Start.
    type->setCurrentText("KEIHIN");
    EXPECT_EQ(rig.record().Inject_Period, 528);
    EXPECT_EQ(rig.editText("Inject_PWM_Freq"), "30.30");
    EXPECT_EQ(rig.editText("Inject_PWM_DutyCycle"), "30");
    EXPECT_FALSE(rig.upDown("Inject_Start")->isEnabled());

    type->setCurrentText("ANOTHER");
    EXPECT_TRUE(rig.upDown("Inject_Start")->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(rig.panel, "CheckBox_CFG_Inject_Auto")->isChecked());
    // Under ANOTHER, a duty of 25 % is stored as 25 × 1120 / 100 = 280, while the edit keeps
    // showing 25.
    rig.upDown("Inject_PWM_DutyCycle")->setValue(25);
    EXPECT_EQ(rig.record().Inject_Duty, 25 * 1120 / 100);
    EXPECT_EQ(rig.editText("Inject_PWM_DutyCycle"), "25");
}

TEST(ConfigPage, GasTypePresetsTheFactorsAndTheSoundThresholds) {
    ConfigPageRig rig;
    std::pair<int, int> thresholds{0, 0};
    // Listens to gasThresholdsChanged, the signal that carries the pressure thresholds to the
    // sound settings in the main window test.
    auto listening =
        rig.page->gasThresholdsChanged.connect([&](int low, int high) { thresholds = {low, high}; });
    // CNG clears LPG_on, sets both temperature factors to 20 and announces 100 and 300. LPG sets B
    // to 10 and announces 70 and 200.
    child<QRadioButton>(rig.panel, "RadioButton_CFG_CNG")->setChecked(true);
    EXPECT_FALSE(rig.record().LPG_on);
    EXPECT_EQ(rig.record().Infl_TempGas_S, 20);
    EXPECT_EQ(rig.upDown("Infl_TempGas_B")->value(), 20);
    EXPECT_EQ(thresholds, std::make_pair(100, 300));
    child<QRadioButton>(rig.panel, "RadioButton_CFG_LPG")->setChecked(true);
    EXPECT_EQ(rig.record().Infl_TempGas_B, 10);
    EXPECT_EQ(thresholds, std::make_pair(70, 200));
}

TEST(ConfigPage, MapSensorListFollowsTheScale) {
    ConfigPageRig rig;
    auto* list = child<QComboBox>(rig.panel, "ComboBox_CFG_Map_Type");
    // 1400 matches no named sensor, so the list shows ANOTHER. Picking MAP 4 Bar + Tgas writes
    // that sensor's scale, 1316, shown as "1.316".
    rig.upDown("Pressure_1_Bar")->setValue(1400);
    EXPECT_EQ(list->currentText(), "ANOTHER");
    list->setCurrentText("MAP 4 Bar + Tgas");
    EXPECT_EQ(rig.record().Pressure_1_Bar, 1316);
    EXPECT_EQ(rig.editText("Pressure_1_Bar"), "1.316");
}

TEST(ConfigPage, RendersWithEveryGroupReachable) {
    ConfigPageRig rig;
    rig.panel.show();
    auto* tabs = rig.page->groups();
    // The page has four tabs, each a QScrollArea of group boxes.
    ASSERT_EQ(tabs->count(), 4);
    const QString dir = QString::fromStdString(rig.dir.path().string());
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        auto* scroll = qobject_cast<QScrollArea*>(tabs->widget(i));
        ASSERT_NE(scroll, nullptr);
        const auto boxes = scroll->findChildren<QGroupBox*>();
        EXPECT_FALSE(boxes.isEmpty());
        for (QGroupBox* box : boxes) {
            if (box->isHidden()) {
                continue;  // nothing of it on this firmware
            }
            // Each group that is not hidden is scrolled into view, and events are processed before
            // its visible region is checked, so every group is reachable by scrolling.
            scroll->ensureWidgetVisible(box);
            QApplication::processEvents();
            EXPECT_FALSE(box->visibleRegion().isEmpty()) << box->objectName().toStdString();
        }
        scroll->ensureVisible(0, 0);
        const QString file = dir + "/" + scroll->objectName() + ".png";
        EXPECT_TRUE(rig.panel.grab().save(file)) << file.toStdString();
        // When KX_CONFIG_PAGE_PNG names a folder, the top and bottom of each tab are also saved
        // there for inspection.
        if (const char* out = std::getenv("KX_CONFIG_PAGE_PNG")) {
            rig.panel.grab().save(QString::fromUtf8(out) + "/" + scroll->objectName() + ".png");
            scroll->ensureVisible(0, scroll->widget()->height());
            rig.panel.grab().save(QString::fromUtf8(out) + "/" + scroll->objectName() +
                                  "_end.png");
            scroll->ensureVisible(0, 0);
        }
    }
    // selectFirstGroup brings the page back to tab 0 after the loop left it on the last tab.
    rig.page->selectFirstGroup();
    EXPECT_EQ(tabs->currentIndex(), 0);
}

}  // namespace
}  // namespace kx::test

namespace kx::test {
namespace {

TEST(ConfigPageCarNumber, TypedNumberNamesTheFileAndHostileNamesAreRefused) {
    GuiRig rig;
    QWidget panel;
    panel.resize(658, 530);
    ConfigPage page(*rig.tool, &panel);
    auto* edit = panel.findChild<QLineEdit*>(QStringLiteral("Edit_CFG_Car_Num"));
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->isReadOnly());
    edit->setText(QStringLiteral("AB12"));
    // setText does not emit textEdited, so the signal is raised by hand to act like typing.
    emit edit->textEdited(edit->text());
    EXPECT_EQ(rig.tool->settings.CFG_File_Name, "AB12.cfg");
    // "../x" is refused: the file name stays AB12.cfg and the edit no longer shows the rejected
    // text.
    edit->setText(QStringLiteral("../x"));
    emit edit->textEdited(edit->text());
    EXPECT_EQ(rig.tool->settings.CFG_File_Name, "AB12.cfg");
    EXPECT_NE(edit->text(), QStringLiteral("../x"));
}

}  // namespace
}  // namespace kx::test

namespace kx::test {
namespace {

TEST(ConfigPageCarData, ControllerDataShownReadOnlyInTheirUnits) {
    GuiRig rig;
    QWidget panel;
    panel.resize(658, 530);
    ConfigPage page(*rig.tool, &panel);
    // 6000 minutes shows as "100.00" hours in a read-only edit. The program date is passed through
    // as stored.
    rig.tool->configuration.Work_Gas = 6000;  // minutes
    rig.tool->configuration.Program_Date = "2015.10.23";
    page.showRecord();
    auto* hours = panel.findChild<QLineEdit*>(QStringLiteral("Edit_CFG_Work_Gas"));
    ASSERT_NE(hours, nullptr);
    EXPECT_TRUE(hours->isReadOnly());
    EXPECT_EQ(hours->text(), QStringLiteral("100.00"));
    EXPECT_EQ(panel.findChild<QLineEdit*>(QStringLiteral("Edit_CFG_Program_Date"))->text(),
              QStringLiteral("2015.10.23"));
}

}  // namespace
}  // namespace kx::test

namespace kx::test {
namespace {

TEST(ConfigPageLevelMode, ShowsTheReportedModeWithItsHintAndNothingForOtherValues) {
    GuiRig rig;
    QWidget panel;
    ConfigPage page(*rig.tool, &panel);
    auto* label = panel.findChild<QLabel*>(QStringLiteral("Label_CFG_Level_Mode"));
    ASSERT_NE(label, nullptr);
    // Modes 1, 2, 4 and 8 each show their text with a tooltip. 0 and the combination 3 leave the
    // label and the tooltip empty.
    const std::pair<int, const char*> cases[] = {
        {1, "Mode_Level_Wait"}, {2, "Mode_Level_Etalon"}, {4, "Mode_Level_Pause"},
        {8, "Mode_Level_Work"}, {0, nullptr},             {3, nullptr}};
    for (const auto& [mode, key] : cases) {
        page.showLevelMode(mode);
        EXPECT_EQ(label->text().toStdString(), key != nullptr ? rig.tool->text(key) : "") << mode;
        EXPECT_EQ(label->toolTip().isEmpty(), key == nullptr) << mode;
    }
}

}  // namespace
}  // namespace kx::test

namespace kx::test {
namespace {

TEST(ConfigPageLive, ShowsSpeedPressuresAndTheLevelSensorBesideTheirSettings) {
    GuiRig rig;
    QWidget panel;
    ConfigPage page(*rig.tool, &panel);
    rig.tool->run.ControllerConnected = true;
    auto& extras = rig.tool->liveData.extras;
    auto& live = rig.tool->liveData.live;
    live.Rpm = 2350;
    live.PressManifold = 45;
    extras.levelSensorRaw = 512;
    extras.consumptionCounter = 112500000;  // 1.00000 after × 32 / 3.6e9
    auto* counter = panel.findChild<QLineEdit*>(QStringLiteral("Edit_CFG_Level_Current"));
    ASSERT_NE(counter, nullptr);

    // Speed is shown as given, manifold pressure 45 as "0.45", and the raw level reading 512 as
    // "2.50".
    page.showLive(rig.tool->liveData.panelView());
    EXPECT_EQ(panel.findChild<QLineEdit*>(QStringLiteral("Edit_CFG_GP_RPM_Current"))->text(),
              "2350");
    EXPECT_EQ(panel.findChild<QLineEdit*>(QStringLiteral("Edit_CFG_PressureCol"))->text(), "0.45");
    EXPECT_EQ(panel.findChild<QLineEdit*>(QStringLiteral("Edit_CFG_Level0"))->text(), "2.50");
    // The counter means something only for the software sensor.
    EXPECT_TRUE(counter->isHidden());
    // showLive is called again after the sensor type changes, because the counter's visibility is
    // decided there.
    rig.tool->configuration.Level_Type = "SOFTWARE";
    page.showLive(rig.tool->liveData.panelView());
    EXPECT_FALSE(counter->isHidden());
    EXPECT_EQ(counter->text(), "1.00000");
}

}  // namespace
}  // namespace kx::test
