// The OBD page and its windows on a tool connected to the simulated controller's OBD module.
#include "gui/obd_page.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QTest>
#include <functional>
#include <memory>

#include "../scenarios/sim_tool_rig.h"
#include "gui/t_form_kalmir.h"
#include "gui/t_form_obd_detals.h"
#include "gui/t_form_obd_errors.h"
#include "gui/t_form_obd_set.h"
#include "gui_rig.h"
#include "obd/obd_details.h"
#include "obd/obd_scan_file.h"

namespace kx::test {
namespace {

sim::SimConfig obdController() {
    sim::SimConfig c = SimToolRig::withVersion("5.75");
    c.name = "Duvel4OBD";
    return c;
}

// The main window on a tool whose controller has an OBD scanner; the OBD page is selected.
struct ObdPageRig : SimToolRig {
    ObdPageRig() : SimToolRig(obdController()) {
        shipTemperatureTable();
        std::filesystem::copy_file(std::filesystem::path(KX_DATA_DIR) / "DTC.txt",
                                   dir.path() / "DTC.txt");
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->settings.Save_Load_Data = false;
        window = std::make_unique<TForm_Kalmir>(*tool);
        tool->askUser = [this](const std::string& key, bool, std::function<void(bool)> answered) {
            asked.push_back(key);
            if (answered) {
                answered(answerYes);
            }
        };
        tool->afterFormsStart();
        window->selectPage(TForm_Kalmir::ObdPageIndex);
    }
    ~ObdPageRig() { window.reset(); }
    bool runUntil(const std::function<bool()>& done, std::int64_t limitMs = 60000) {
        for (std::int64_t t = 0; t < limitMs && !done(); t += 20) {
            host.advance(20);
        }
        return done();
    }
    ObdPage& page() { return *window->obdPage(); }
    template <typename T = QWidget>
    T* named(const char* name) {
        return child<T>(page(), name);
    }
    QString valueOf(int k) {
        return named<QPushButton>(("Button_OBD_Value_" + std::to_string(k)).c_str())->text();
    }

    std::unique_ptr<TForm_Kalmir> window;
    std::vector<std::string> asked;
    bool answerYes = true;
};

int redPixels(const QImage& image) {
    int n = 0;
    for (int y = 1; y < image.height() - 1; ++y) {
        for (int x = 1; x < image.width() - 1; ++x) {
            const QColor c = image.pixelColor(x, y);
            n += c.red() > 200 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
        }
    }
    return n;
}

TEST(ObdPage, FillsItsRowsFromTheModule) {
    ObdPageRig rig;
    ObdScanner& s = rig.tool->obd.scanner;
    ASSERT_TRUE(rig.runUntil([&] { return s.codeReadings() > 0 && s.row(3).history.size() > 5; }));
    rig.page().redrawNow();
    // Row 3 is the engine speed: caption with its unit, value, raw value and a drawn history.
    EXPECT_TRUE(rig.named<QGroupBox>("GroupBox_OBD_Row_3")->title().startsWith("Engine RPM"))
        << rig.named<QGroupBox>("GroupBox_OBD_Row_3")->title().toStdString();
    EXPECT_NEAR(rig.valueOf(3).toInt(), 800, 50);
    EXPECT_EQ(rig.named<QLabel>("Label_OBD_Raw_3")->text().toLongLong(),
              static_cast<long long>(obdRawValue(0x0C, s.row(3).bytes)));
    EXPECT_GT(redPixels(rig.page().historyImage(3)), 0);
    // The rows of the fuel trims have no scan box; the module's state is shown.
    EXPECT_FALSE(rig.named<QWidget>("CheckBox_OBD_Scan_1")->isVisibleTo(&rig.page()));
    EXPECT_TRUE(rig.named<QLabel>("Label_OBD_Connect_Bus")->text().contains("ISO 15765-4"));
    for (int k = 1; k <= 8; ++k) {
        EXPECT_FALSE(rig.valueOf(k).isEmpty()) << "row " << k;
    }
}

// The page draws at its own pace: a status block only marks it, and it draws from the latest
// values at most once per redraw interval.
TEST(ObdPage, DrawsAtItsPaceNotOncePerReply) {
    ObdPageRig rig;
    ObdScanner& s = rig.tool->obd.scanner;
    ASSERT_TRUE(rig.runUntil([&] { return s.codeReadings() > 0; }));
    int blocks = 0;
    int drawnDuringBlock = 0;
    int atBlock = 0;
    rig.links += s.blockDecoded.connect([&] {
        ++blocks;
        atBlock = rig.page().drawCount();
    });
    // Runs after the page heard of the change: the page has only marked itself.
    rig.links += s.changed.connect([&] { drawnDuringBlock += rig.page().drawCount() - atBlock; });
    const int drawsBefore = rig.page().drawCount();
    constexpr std::int64_t RunMs = 4000;
    rig.host.advance(RunMs);
    EXPECT_GT(blocks, 10);
    EXPECT_EQ(drawnDuringBlock, 0);
    const int draws = rig.page().drawCount() - drawsBefore;
    EXPECT_GT(draws, 0);
    EXPECT_LE(draws, RunMs / RedrawPacer::IntervalMs + 1);
    rig.links.clear();
}

TEST(ObdPage, ChoosingAnotherPidForARow) {
    ObdPageRig rig;
    ObdScanner& s = rig.tool->obd.scanner;
    ASSERT_TRUE(rig.runUntil([&] { return s.codeReadings() > 0; }));
    rig.named<QPushButton>("Button_OBD_Value_4")->click();
    EXPECT_TRUE(s.row(4).editing);
    rig.page().redrawNow();
    EXPECT_TRUE(rig.named<QWidget>("Panel_OBD_Commands")->isVisibleTo(&rig.page()));
    auto* commands = rig.named<QComboBox>("ComboBox_OBD_Commands");
    const int speed = commands->findText(QStringLiteral("Vehicle speed"));
    ASSERT_GE(speed, 0);
    commands->setCurrentIndex(speed);
    emit commands->activated(speed);
    EXPECT_EQ(s.row(4).pid, 0x0D);
    EXPECT_FALSE(s.row(4).editing);
    EXPECT_EQ(rig.tool->obd.settings.scanPid[3], 0x0D);
    rig.page().redrawNow();
    EXPECT_FALSE(rig.named<QWidget>("Panel_OBD_Commands")->isVisibleTo(&rig.page()));
    EXPECT_TRUE(rig.named<QGroupBox>("GroupBox_OBD_Row_4")->title().startsWith("Vehicle speed"));
}

TEST(ObdErrorsWindow, ReadsAndClearsAfterConfirmation) {
    ObdPageRig rig;
    ObdScanner& s = rig.tool->obd.scanner;
    ASSERT_TRUE(rig.runUntil([&] { return s.codeReadings() > 0; }));
    rig.named<QPushButton>("Button_OBD_Errors_Detals")->click();
    TForm_OBD_Errors& window = *rig.page().errorsWindow();
    auto* memo = child<QPlainTextEdit>(window, "Memo_Err");
    EXPECT_TRUE(memo->toPlainText().contains("P0133")) << memo->toPlainText().toStdString();
    EXPECT_TRUE(memo->toPlainText().contains("P0301"));
    EXPECT_TRUE(memo->toPlainText().contains("Misfire detected in cylinder 1"));

    // No: nothing is cleared.
    rig.answerYes = false;
    child<QPushButton>(window, "Button_ERR_Clear")->click();
    ASSERT_EQ(rig.asked, std::vector<std::string>{"Are you sure?"});
    const int cleared = s.codeClearings();
    rig.host.advance(5000);
    EXPECT_EQ(s.codeClearings(), cleared);
    EXPECT_EQ(rig.controller().obd().car().codes.size(), 2u);

    // Yes: cleared, read back, none left.
    rig.answerYes = true;
    const int readings = s.codeReadings();
    child<QPushButton>(window, "Button_ERR_Clear")->click();
    ASSERT_TRUE(rig.runUntil([&] { return s.codeReadings() > readings; }));
    EXPECT_EQ(s.codeClearings(), cleared + 1);
    EXPECT_TRUE(rig.controller().obd().car().codes.empty());
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("DTC Not errors"));

    // Read asks the car again.
    rig.controller().obd().car().codes = {{0x42, 0x00}};
    child<QPushButton>(window, "Button_ERR_Read")->click();
    ASSERT_TRUE(rig.runUntil([&] { return s.codeReadings() > readings + 1; }));
    EXPECT_TRUE(memo->toPlainText().contains("C0200")) << memo->toPlainText().toStdString();
}

// A scan file replayed on the page: its rows, and a hostile file refused with the rows kept.
TEST(ObdPage, ReplaysAScanFileAndRefusesAHostileOne) {
    ObdPageRig rig;
    ObdScanner& s = rig.tool->obd.scanner;
    ASSERT_TRUE(rig.runUntil([&] { return s.codeReadings() > 0; }));
    std::vector<std::vector<std::uint16_t>> samples;
    for (std::uint16_t i = 0; i < 150; ++i) {
        samples.push_back({static_cast<std::uint16_t>(128 + i % 20), static_cast<std::uint16_t>(3000 + 10 * i),
                           static_cast<std::uint16_t>(90)});
    }
    rig.dir.write("drive.obd", obdScanBytes({0x06, 0x0C, 0x05}, samples));
    rig.dir.write("hostile.obd", std::string("\x09\x00\x0C\x00", 4));
    QString next;
    rig.page().chooseFile = [&](ObdPage::FileChoice, const QString&) { return next; };

    next = QString::fromStdString((rig.dir.path() / "hostile.obd").string());
    rig.page().openScanFile(true);
    EXPECT_EQ(rig.asked, std::vector<std::string>{"File is corrupt"});
    EXPECT_FALSE(s.replaying());
    EXPECT_FALSE(rig.named<QPushButton>("Button_OBD_File_Open")->isChecked());

    next = QString::fromStdString((rig.dir.path() / "drive.obd").string());
    rig.page().openScanFile(true);
    ASSERT_TRUE(s.replaying());
    EXPECT_EQ(s.rowCount(), 3);
    auto* track = rig.named<QSlider>("TrackBar_OBD_OSC");
    EXPECT_TRUE(track->isEnabled());
    EXPECT_EQ(track->maximum(), (1 + 3 + 450 - 3 - 1) / 3);
    EXPECT_EQ(rig.valueOf(3), QStringLiteral("50"));  // 90 − 40 °C
    EXPECT_EQ(rig.valueOf(2), QStringLiteral("750"));
    track->setValue(20);
    rig.page().redrawNow();
    EXPECT_EQ(rig.valueOf(2), QStringLiteral("800"));  // sample 20: 3200 / 4
    // Live blocks leave the replayed rows alone.
    rig.host.advance(2000);
    rig.page().redrawNow();
    EXPECT_EQ(rig.valueOf(2), QStringLiteral("800"));
    rig.page().openScanFile(false);
    EXPECT_FALSE(s.replaying());
    EXPECT_EQ(s.rowCount(), 8);
}

// Opening the settings window shows stored values outside the controls' ranges clamped and
// writes nothing; only a change by the user is written. The range and the sensitivity arrive in
// parameter 175 (sent with 174), the idle run in 176 alone.
TEST(ObdSettingsWindow, ShowsStoredValuesClampedAndWritesOnlyUserChanges) {
    ObdPageRig rig;
    Tool& t = *rig.tool;
    ASSERT_TRUE(rig.runUntil([&] { return t.obd.scanner.codeReadings() > 0; }));
    struct Case {
        const char* key;
        const char* control;
        std::int32_t Configuration_Class::*field;
        std::int32_t stored;
        double shown;
        double stepTo;
        std::int32_t written;
        int parameter;
    };
    const Case cases[] = {
        {"OBD_Range", "UpDown_OBD_Range", &Configuration_Class::OBD_Range, 0, 1, 7, 7, 175},
        {"OBD_Sensitiv", "UpDown_OBD_Sensitivity", &Configuration_Class::OBD_Sensitiv, 99, 5.0,
         3.1, 31, 175},
        {"OBD_Idle_Run", "UpDown_OBD_Idle_Run", &Configuration_Class::OBD_Idle_Run, 0, 0.1, 2.5,
         25, 176},
    };
    TForm_OBD_SET& window = *rig.page().settingsWindow();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        t.configuration.*c.field = c.stored;
        const auto before175 = rig.controller().parameter(175);
        const auto before176 = rig.controller().parameter(176);
        window.show();
        window.load();
        rig.host.advance(2000);
        QWidget* control = child<QWidget>(window, c.control);
        const double shown = qobject_cast<QSpinBox*>(control) != nullptr
                                 ? qobject_cast<QSpinBox*>(control)->value()
                                 : qobject_cast<QDoubleSpinBox*>(control)->value();
        EXPECT_DOUBLE_EQ(shown, c.shown);
        EXPECT_EQ(t.configuration.*c.field, c.stored) << "showing a value changes nothing";
        EXPECT_EQ(rig.controller().parameter(175), before175);
        EXPECT_EQ(rig.controller().parameter(176), before176);

        if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            spin->setValue(static_cast<int>(c.stepTo));
        } else {
            qobject_cast<QDoubleSpinBox*>(control)->setValue(c.stepTo);
        }
        EXPECT_EQ(t.configuration.*c.field, c.written);
        const int other = c.parameter == 175 ? 176 : 175;
        const auto otherBefore = rig.controller().parameter(other);
        ASSERT_TRUE(rig.runUntil(
            [&] { return rig.controller().parameter(c.parameter) != (c.parameter == 175 ? before175 : before176); }));
        EXPECT_EQ(rig.controller().parameter(other), otherBefore);
        window.hide();
    }
    // The trim choice: "Long trim" clears the short flag and sets the long one.
    window.show();
    child<QRadioButton>(window, "RadioButton_OBD_Short_Long_ON")->click();
    EXPECT_TRUE(t.configuration.OBD_Short_Trim_ON);
    EXPECT_TRUE(t.configuration.OBD_Long_Trim_ON);
    child<QRadioButton>(window, "RadioButton_OBD_Long_ON")->click();
    EXPECT_FALSE(t.configuration.OBD_Short_Trim_ON);
    EXPECT_TRUE(t.configuration.OBD_Long_Trim_ON);
}

// Where a button's caption ends: its indicator, the spacing and the text.
int captionEnd(const QAbstractButton& button, bool radio) {
    const QStyle& style = *button.style();
    const int indicator = style.pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth
                                                  : QStyle::PM_IndicatorWidth,
                                            nullptr, &button);
    const int spacing = style.pixelMetric(radio ? QStyle::PM_RadioButtonLabelSpacing
                                                : QStyle::PM_CheckBoxLabelSpacing,
                                          nullptr, &button);
    return indicator + spacing + button.fontMetrics().horizontalAdvance(button.text());
}

// Where a fitter clicks to choose by a caption: the middle of the caption's text, right of the
// button's indicator.
QPoint captionPoint(const QAbstractButton& button, bool radio) {
    return {captionEnd(button, radio) - button.fontMetrics().horizontalAdvance(button.text()) / 2,
            button.height() / 2};
}

// Clicking the caption of a trim choice chooses it and stores it; clicking the caption of the
// loop and write boxes toggles them.
TEST(ObdSettingsWindow, ClickingACaptionChoosesItsButton) {
    ObdPageRig rig;
    Tool& t = *rig.tool;
    ASSERT_TRUE(rig.runUntil([&] { return t.obd.scanner.codeReadings() > 0; }));
    TForm_OBD_SET& window = *rig.page().settingsWindow();
    window.show();
    struct Radio {
        const char* name;
        bool shortOn, longOn;
    };
    const Radio radios[] = {{"RadioButton_OBD_Long_ON", false, true},
                            {"RadioButton_OBD_Short_Long_ON", true, true},
                            {"RadioButton_OBD_Short_ON", true, false}};
    for (const Radio& r : radios) {
        SCOPED_TRACE(r.name);
        auto* radio = child<QRadioButton>(window, r.name);
        ASSERT_FALSE(radio->text().isEmpty()) << "the caption is the button's own";
        EXPECT_LE(captionEnd(*radio, true), radio->width()) << "the whole caption can be clicked";
        ASSERT_FALSE(radio->isChecked());
        QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, captionPoint(*radio, true));
        EXPECT_TRUE(radio->isChecked());
        EXPECT_EQ(t.configuration.OBD_Short_Trim_ON, r.shortOn);
        EXPECT_EQ(t.configuration.OBD_Long_Trim_ON, r.longOn);
    }
    for (const char* name : {"CheckBox_OBD_SET_Complex_Loop", "CheckBox_OBD_SET_Write_Always"}) {
        SCOPED_TRACE(name);
        auto* box = child<QCheckBox>(window, name);
        ASSERT_FALSE(box->text().isEmpty());
        EXPECT_LE(captionEnd(*box, false), box->width());
        const bool was = box->isChecked();
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, captionPoint(*box, false));
        EXPECT_NE(box->isChecked(), was);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, captionPoint(*box, false));
        EXPECT_EQ(box->isChecked(), was);
    }
    window.hide();
}


// The details window: the last block's status word and bytes, and a request typed by hand whose
// answer is taken as a support bitmap.
TEST(ObdDetailsWindow, ShowsTheBlockAndSendsATypedRequest) {
    ObdPageRig rig;
    ObdScanner& s = rig.tool->obd.scanner;
    ASSERT_TRUE(rig.runUntil([&] { return s.codeReadings() > 0; }));
    TForm_OBD_Detals& window = *rig.page().settingsWindow()->detailsWindow();
    window.show();
    rig.host.advance(1000);
    window.redrawNow();
    EXPECT_EQ(child<QLabel>(window, "Label_OBD_Status")->text().toStdString(),
              obdDetailsStatus(s.lastBlock()));
    EXPECT_TRUE(child<QPlainTextEdit>(window, "Memo_OBD_Detals_Command")
                    ->toPlainText()
                    .contains("Transmit : 0C 04 05 14 0B 0A"));

    const int requests = rig.controller().obd().requestsSeen();
    auto* manual = child<QLineEdit>(window, "Edit_OBD_Manual_CMD");
    manual->setText(QStringLiteral("01 00"));
    emit manual->returnPressed();
    ASSERT_TRUE(rig.runUntil([&] { return rig.controller().obd().requestsSeen() > requests; }));
    EXPECT_EQ(rig.controller().obd().lastRequest(), "0100");
    window.hide();
}

// The details window logs each text request and the module's answer: with the loop box ticked
// they follow one another, without it a request starts the memo afresh; Clear empties it. The
// memo is drawn at the window's pace, never at the moment an answer comes.
TEST(ObdDetailsWindow, LogsEachTextRequestAndAnswer) {
    ObdPageRig rig;
    ObdScanner& s = rig.tool->obd.scanner;
    ASSERT_TRUE(rig.runUntil([&] { return s.codeReadings() > 0; }));
    TForm_OBD_Detals& window = *rig.page().settingsWindow()->detailsWindow();
    window.show();
    auto* memo = child<QPlainTextEdit>(window, "Memo_OBD_Detals_Event");
    auto* loop = child<QCheckBox>(window, "CheckBox_OBD_Detals_Loop");
    const auto logText = [&] {
        QStringList lines;
        for (const std::string& line : window.exchangeLog().lines()) {
            lines.push_back(QString::fromStdString(line));
        }
        return lines.join(QLatin1Char('\n'));
    };
    int answers = 0;
    int drawnAtAnswer = 0;
    rig.links += s.textReplyReceived.connect([&](const ObdTextReply&) {
        ++answers;
        drawnAtAnswer += memo->toPlainText() == logText() ? 1 : 0;
    });

    loop->setChecked(true);
    child<QPushButton>(window, "Button_OBD_Detals_Clear")->click();
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    auto* manual = child<QLineEdit>(window, "Edit_OBD_Manual_CMD");
    manual->setText(QStringLiteral("0100"));
    emit manual->returnPressed();
    ASSERT_TRUE(rig.runUntil([&] { return logText().contains(QStringLiteral("\nReceive : ")); }));
    window.redrawNow();
    const QString looped = memo->toPlainText();
    EXPECT_TRUE(looped.startsWith(
        QStringLiteral("Transmit :\nManual = 0100\nCode = 30 31 30 30\nReceive : ")))
        << looped.toStdString();
    EXPECT_TRUE(child<QLabel>(window, "Label_OBD_Event")
                    ->text()
                    .startsWith(QStringLiteral("Event countner = ")));

    // Without the loop the next request empties the memo first.
    loop->setChecked(false);
    rig.tool->readObdCodes();
    ASSERT_TRUE(rig.runUntil([&] {
        const QString log = logText();
        return log.startsWith(QStringLiteral("Transmit :\nEvent = 03\n")) &&
               log.contains(QStringLiteral("\nReceive : "));
    }));
    window.redrawNow();
    EXPECT_EQ(memo->toPlainText(), logText());
    EXPECT_FALSE(memo->toPlainText().contains(QStringLiteral("Manual")));
    // The queue as the request for the codes went out: that row first, maybe more behind it.
    const QString queue = child<QLabel>(window, "Label_OBD_Event")->text();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Event countner = \\d+ 61( [0-9A-F]{2})*$"))
                    .match(queue)
                    .hasMatch())
        << queue.toStdString();

    child<QPushButton>(window, "Button_OBD_Detals_Clear")->click();
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    EXPECT_GE(answers, 2);
    EXPECT_EQ(drawnAtAnswer, 0) << "an answer only marks the window";
    rig.links.clear();
    window.hide();
}

}  // namespace
}  // namespace kx::test
