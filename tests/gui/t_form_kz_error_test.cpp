/*
 * Tests the fault window, built straight on a GUI rig with exchange-fault logging switched on.
 * Faults are caused by sending a request and moving the clock past the reply timeout. The tool's
 * fault log then records lines and notifies its observers, and the first report opens the window.
 * The tests cover the names and defaults of the controls, the first report, Clear, and the Save
 * and refresh timers with their "Apply" and "Save" buttons. They also cover the TxRx copy of the
 * wire, the buttons that switch the link timers and the send guard. Last, they check that hiding,
 * closing or destroying the window leaves the log working.
 */
#include "gui/t_form_kz_error.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <filesystem>
#include <memory>

#include "gui_rig.h"

namespace kx::test {
namespace {

// The request every lost-reply case sends, and the frame whose reply the refresh test feeds back.
const std::vector<std::uint8_t> kLiveRequest{26, 35, 35, 35};

class FaultWindowTest : public ::testing::Test {
protected:
    // Logging is switched on before any test body runs, so a reply timeout becomes fault lines and
    // not only a silent retry.
    FaultWindowTest() { rig.ex().LogExchangeFaults = true; }

    // A request that is never answered: the reply timeout reports a fault.
    void loseAReply() {
        // The 5 given here is the value the refresh later shows in the Tx count field.
        rig.sendFrame(kLiveRequest, 5);
        // Moving the clock by exactly the reply timeout is enough to report the request as lost.
        rig.host.advance(FrameExchange::ReplyTimeoutMs);
    }
    template <typename T = QWidget>
    T* named(const char* name) {
        return child<T>(*window, name);
    }
    QListWidget* list() { return named<QListWidget>("ListBox_KzErr"); }
    // The log writes its lines to this file, and Clear deletes it.
    bool faultFileExists() { return std::filesystem::exists(rig.tool->faultLog.file()); }

    // rig must be declared before window: the window's initialiser reads rig.tool, and destruction
    // in reverse order removes the window while the tool still exists.
    GuiRig rig;
    std::unique_ptr<TForm_KZ_Error> window = std::make_unique<TForm_KZ_Error>(*rig.tool);
};

TEST_F(FaultWindowTest, EveryNamedControlExists) {
    const char* names[] = {
        "ListBox_KzErr",
        "Edit_Tx_byte",
        "Edit_Tx_buf",
        "Edit_Rx_byte",
        "Edit_Rx_buf",
        "Edit_KzErr_ConnectTimer",
        "Edit_KzErr_SendingTimer",
        "Edit_KzErr_SendingTimerData",
        "Button_KzErr_Clear",
        "Button_KzErr_Apply",
        "Button_KzErr_Save",
        "SpinEdit_KzErr_Save",
        "CheckBox_KzErr_TxRx",
        "CheckBox_KzErr_CheckTx",
        "Button_KzErr_Ct",
        "Button_KzErr_Cf",
        "Button_KzErr_St",
        "Button_KzErr_Sf",
        "Button_KzErr_CtSt",
        "Button_KzErr_CfSf",
    };
    for (const char* name : names) {
        // Exactly one match per name, so a duplicated object name also fails.
        EXPECT_EQ(window->findChildren<QWidget*>(QString::fromUtf8(name)).size(), 1) << name;
    }
    EXPECT_EQ(window->objectName(), "TForm_KZ_Error");
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // By default "Apply" is down and TxRx is ticked, Save is up, and the save period starts at 10
    // with a minimum of 1.
    EXPECT_TRUE(named<QPushButton>("Button_KzErr_Apply")->isChecked());
    EXPECT_TRUE(named<QCheckBox>("CheckBox_KzErr_TxRx")->isChecked());
    EXPECT_FALSE(named<QPushButton>("Button_KzErr_Save")->isChecked());
    EXPECT_EQ(named<QSpinBox>("SpinEdit_KzErr_Save")->minimum(), 1);
    EXPECT_EQ(named<QSpinBox>("SpinEdit_KzErr_Save")->value(), 10);
}

TEST_F(FaultWindowTest, FirstReportOpensTheWindowWithTheFaultLines) {
    EXPECT_FALSE(window->isVisible());
    loseAReply();
    EXPECT_TRUE(window->isVisible());
    ASSERT_GT(list()->count(), 0);
    const auto& lines = rig.tool->faultLog.windowLines();
    // The list mirrors the log's window lines one to one and in the same order.
    ASSERT_EQ(static_cast<std::size_t>(list()->count()), lines.size());
    EXPECT_EQ(list()->item(0)->text().toStdString(), lines.front());
    // The Tx fields show the texts that the log kept with the report.
    EXPECT_EQ(named<QLineEdit>("Edit_Tx_byte")->text().toStdString(),
              rig.tool->faultLog.txCountText);
    EXPECT_EQ(named<QLineEdit>("Edit_Tx_buf")->text().toStdString(),
              rig.tool->faultLog.txBytesText);
}

TEST_F(FaultWindowTest, ClearEmptiesTheListAndDeletesTheFile) {
    loseAReply();
    ASSERT_GT(list()->count(), 0);
    ASSERT_TRUE(faultFileExists());

    // Clear empties the list, deletes the fault file and blanks all four wire fields.
    named<QPushButton>("Button_KzErr_Clear")->click();
    EXPECT_EQ(list()->count(), 0);
    EXPECT_FALSE(faultFileExists());
    for (const char* name : {"Edit_Tx_byte", "Edit_Tx_buf", "Edit_Rx_byte", "Edit_Rx_buf"}) {
        EXPECT_TRUE(named<QLineEdit>(name)->text().isEmpty()) << name;
    }

    // New lines after a clear are shown from the start, not appended to stale ones.
    loseAReply();
    // After a clear the list matches the log again, from its first line.
    ASSERT_EQ(static_cast<std::size_t>(list()->count()), rig.tool->faultLog.windowLines().size());
    EXPECT_EQ(list()->item(0)->text().toStdString(), rig.tool->faultLog.windowLines().front());
}

TEST_F(FaultWindowTest, AReportReleasesSaveAndRestartsTheRefresh) {
    window->show();
    // Pressing Save starts the save timer. The refresh timer is already running because "Apply" is
    // down by default.
    named<QPushButton>("Button_KzErr_Save")->click();
    ASSERT_TRUE(window->saveTimer().isActive());
    ASSERT_TRUE(window->refreshTimer().isActive());

    loseAReply();
    // A report lets Save back up and stops its timer, but refresh keeps running while "Apply" is
    // down.
    EXPECT_FALSE(named<QPushButton>("Button_KzErr_Save")->isChecked());
    EXPECT_FALSE(window->saveTimer().isActive());
    EXPECT_TRUE(window->refreshTimer().isActive());  // "Apply" is still down
}

TEST_F(FaultWindowTest, SaveWritesTheFileAtTheChosenPeriod) {
    window->show();
    // Clicking "Apply" releases it and stops the refresh, so only the save timer writes the file.
    named<QPushButton>("Button_KzErr_Apply")->click();  // keep the refresh out of the file
    ASSERT_FALSE(window->refreshTimer().isActive());
    named<QSpinBox>("SpinEdit_KzErr_Save")->setValue(25);
    named<QPushButton>("Button_KzErr_Save")->click();

    // With a 25 ms period, nothing is written at 24 ms and the file appears at 25 ms.
    rig.host.advance(24);
    EXPECT_FALSE(faultFileExists());
    rig.host.advance(1);
    EXPECT_TRUE(faultFileExists());

    // A second click releases Save and stops its timer.
    named<QPushButton>("Button_KzErr_Save")->click();
    EXPECT_FALSE(window->saveTimer().isActive());
}

TEST_F(FaultWindowTest, RefreshCopiesTheWireWhileTxRxIsTicked) {
    // ShowExchange makes the exchange keep a mirror of the wire, which the refresh copies into the
    // fields.
    rig.ex().ShowExchange = true;
    window->show();
    // The refresh runs every millisecond, so a single 1 ms step is enough to see its copy.
    ASSERT_EQ(window->refreshTimer().interval(), 1);
    rig.sendFrame(kLiveRequest, 5);
    rig.port.feed(frameWithChecksum({26, 35, 7, 8}));
    rig.host.advance(1);
    EXPECT_EQ(named<QLineEdit>("Edit_Tx_byte")->text(), "5");
    EXPECT_EQ(named<QLineEdit>("Edit_Rx_buf")->text().toStdString(), rig.ex().mirror().rxBytes);

    // With TxRx unticked the refresh no longer copies the wire, so the fields cleared with the log
    // stay empty.
    named<QCheckBox>("CheckBox_KzErr_TxRx")->click();
    rig.tool->faultLog.clear();
    rig.host.advance(5);
    EXPECT_TRUE(named<QLineEdit>("Edit_Tx_byte")->text().isEmpty());
}

TEST_F(FaultWindowTest, TimerButtonsSwitchTheLinkTimersAndTheFieldsFollow) {
    struct Case {
        const char* button;
        bool connect;
        bool sending;
    };
    // The buttons act on the current state, so each row depends on the one before it. Ct starts
    // connect only, and St then adds sending. Cf stops connect but leaves sending running, and Sf
    // stops sending too. CtSt starts both timers and CfSf stops both.
    const Case cases[] = {
        {"Button_KzErr_Ct", true, false},  {"Button_KzErr_St", true, true},
        {"Button_KzErr_Cf", false, true},  {"Button_KzErr_Sf", false, false},
        {"Button_KzErr_CtSt", true, true}, {"Button_KzErr_CfSf", false, false},
    };
    window->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        named<QPushButton>(c.button)->click();
        EXPECT_EQ(rig.tool->timer(TimerId::Connect).isActive(), c.connect);
        EXPECT_EQ(rig.tool->timer(TimerId::Sending).isActive(), c.sending);

        // The fields follow the timers only at the next 1 ms refresh.
        rig.host.advance(1);
        auto* connectField = named<QLineEdit>("Edit_KzErr_ConnectTimer");
        EXPECT_EQ(connectField->text(), c.connect ? "True" : "False");
        // A stopped timer shows "False" in white on red, and a running one shows "True" in black
        // on white.
        EXPECT_EQ(connectField->palette().color(QPalette::Base),
                  c.connect ? QColor(Qt::white) : QColor(Qt::red));
        EXPECT_EQ(connectField->palette().color(QPalette::Text),
                  c.connect ? QColor(Qt::black) : QColor(Qt::white));
        EXPECT_EQ(named<QLineEdit>("Edit_KzErr_SendingTimer")->text(),
                  c.sending ? "True" : "False");
        EXPECT_EQ(named<QLineEdit>("Edit_KzErr_SendingTimerData")->text(),
                  QString::number(rig.tool->timer(TimerId::Sending).interval()));
    }
    // Each change of state was logged as such.
    bool connectChange = false;
    // A switch of the connect timer adds this line to the log.
    for (const auto& line : rig.tool->faultLog.windowLines()) {
        connectChange = connectChange || line == "Changes of a condition of the CONNECT timer";
    }
    EXPECT_TRUE(connectChange);
}

TEST_F(FaultWindowTest, CheckTxSwitchesTheSendGuard) {
    auto* box = named<QCheckBox>("CheckBox_KzErr_CheckTx");
    box->click();
    // The box starts and stops the CheckTx timer directly.
    EXPECT_TRUE(rig.tool->timer(TimerId::CheckTx).isActive());
    box->click();
    EXPECT_FALSE(rig.tool->timer(TimerId::CheckTx).isActive());

    // The first report shows the guard as it is.
    rig.tool->timer(TimerId::CheckTx).start();
    // The first report ticks the box to match a guard timer that was started behind the window's
    // back.
    loseAReply();
    EXPECT_TRUE(box->isChecked());
}

TEST_F(FaultWindowTest, HidingOrClosingStopsTheTimers) {
    // Runs once with hide and once with close, because both must stop the two timers and let Save
    // back up.
    for (const bool closeIt : {false, true}) {
        SCOPED_TRACE(closeIt);
        window->show();
        named<QPushButton>("Button_KzErr_Save")->click();
        ASSERT_TRUE(window->refreshTimer().isActive());
        ASSERT_TRUE(window->saveTimer().isActive());
        if (closeIt) {
            window->close();
        } else {
            window->hide();
        }
        EXPECT_FALSE(window->refreshTimer().isActive());
        EXPECT_FALSE(window->saveTimer().isActive());
        EXPECT_FALSE(named<QPushButton>("Button_KzErr_Save")->isChecked());
    }
}

TEST_F(FaultWindowTest, AGoneWindowLeavesTheLogAndItsObserversWorking) {
    int changes = 0;
    // The first window is destroyed before the counter connects, so a fresh window is built on a
    // log that already has an extra observer.
    window.reset();
    auto counting = rig.tool->faultLog.changed.connect([&] { ++changes; });
    window = std::make_unique<TForm_KZ_Error>(*rig.tool);
    loseAReply();
    EXPECT_GT(changes, 0);
    EXPECT_GT(list()->count(), 0);

    window.reset();
    const int before = changes;
    // With no window left, the log still reports to the counter, and its firstReport is empty
    // after the report.
    loseAReply();  // must not reach the destroyed window
    EXPECT_GT(changes, before);
    EXPECT_TRUE(rig.tool->faultLog.firstReport.empty());
}

}  // namespace
}  // namespace kx::test
