/*
 * Shows the exchange fault log in a non-modal dialog that stays on top, and lets the user start
 * and stop the link's Connect, Sending and CheckTx timers. The window owns two timers made by the
 * tool's timer host. The refresh timer copies the exchange mirror's frame texts into the log, has
 * the log write and compare timer states, and redraws the timer fields. The save timer writes the
 * collected lines at a period the user picks. The log's signals drive the rest: a first report
 * shows the window, a started report stops both timers, and each change redraws and may restart
 * the refresh.
 */
#include "gui/t_form_kz_error.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <optional>
#include <utility>

namespace kx {
namespace {

constexpr int RefreshIntervalMs = 1;
// Used both as the save timer's first interval and as the spin box's starting value, so the two
// agree until the user edits the period.
constexpr int DefaultSavePeriodMs = 10;

// A fixedWidth of 0 or less leaves the width to the layout.
QLineEdit* makeField(QWidget* parent, const char* name, int fixedWidth = 0) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setReadOnly(true);
    if (fixedWidth > 0) {
        edit->setFixedWidth(fixedWidth);
    }
    return edit;
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::fromUtf8(name));
    return button;
}

// The refresh runs every millisecond: touch a field only when its text changes, or the window
// repaints all the time.
void setText(QLineEdit* field, const QString& text) {
    if (field->text() != text) {
        field->setText(text);
    }
}

// Lets the log's std::string fields go through the same compare-before-set path.
void setText(QLineEdit* field, const std::string& text) {
    setText(field, QString::fromStdString(text));
}

// "True" on white, "False" on red with white text; nothing while no state was shown yet.
void showTimerState(QLineEdit* field, std::optional<bool> state) {
    // An empty optional gives an empty text, so "no state yet" and a state are told apart by text
    // alone.
    const QString text =
        !state ? QString() : (*state ? QStringLiteral("True") : QStringLiteral("False"));
    // The text decides the colours, so an unchanged text means nothing to do.
    if (field->text() == text) {
        return;
    }
    field->setText(text);
    // Back to the default palette, so a field that was red before a reset shows plain again.
    if (!state) {
        field->setPalette(QPalette());
        return;
    }
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, *state ? QColor(Qt::white) : QColor(Qt::red));
    palette.setColor(QPalette::Text, *state ? QColor(Qt::black) : QColor(Qt::white));
    field->setPalette(palette);
}

}  // namespace

// Both timers are built before the constructor body runs, so the handlers set below always find
// them.
TForm_KZ_Error::TForm_KZ_Error(Tool& tool, QWidget* parent)
    : QDialog(parent),
      tool_(tool),
      refreshTimer_(tool.timerHost().createTimer("Timer_KzErr_Refresh", RefreshIntervalMs)),
      saveTimer_(tool.timerHost().createTimer("Timer_KzErr_Save", DefaultSavePeriodMs)) {
    setObjectName(QStringLiteral("TForm_KZ_Error"));
    setWindowTitle(QStringLiteral("Exchange faults"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(false);
    buildControls();

    refreshTimer_->setHandler([this] { onRefreshTick(); });
    // Passes true to writeCollected; the refresh tick calls the same method with no argument.
    saveTimer_->setHandler([this] { tool_.faultLog.writeCollected(true); });

    ExchangeFaultLog& log = tool_.faultLog;
    // Syncs the Check Tx box with the CheckTx timer before showing; setChecked does not emit
    // clicked, so this does not start or stop that timer.
    links_ += log.firstReport.connect([this] {
        checkTxBox_->setChecked(tool_.timer(TimerId::CheckTx).isActive());
        show();
        raise();
    });
    // Unchecking Save also emits toggled, which stops the save timer a second time; the button is
    // then up for the next report.
    links_ += log.reportStarted.connect([this] {
        stopTimers();
        saveButton_->setChecked(false);
    });
    links_ += log.changed.connect([this] {
        refreshView();
        // A finished report restarts the refresh while "Apply" is down.
        startRefreshIfApplied();
    });
    // Fills the list and fields once, before the window is first shown.
    refreshView();
}

// The subscriptions go before the timers stop, so no log signal runs a lambda that reaches this
// window during teardown.
TForm_KZ_Error::~TForm_KZ_Error() {
    links_.clear();
    stopTimers();
}

void TForm_KZ_Error::buildControls() {
    auto* layout = new QVBoxLayout(this);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("ListBox_KzErr"));
    list_->setMinimumSize(420, 220);
    layout->addWidget(list_, 1);

    auto* fields = new QGridLayout;
    txByte_ = makeField(this, "Edit_Tx_byte", 40);
    txBuf_ = makeField(this, "Edit_Tx_buf");
    rxByte_ = makeField(this, "Edit_Rx_byte", 40);
    rxBuf_ = makeField(this, "Edit_Rx_buf");
    fields->addWidget(new QLabel(QStringLiteral("Tx"), this), 0, 0);
    fields->addWidget(txByte_, 0, 1);
    fields->addWidget(txBuf_, 0, 2, 1, 3);
    fields->addWidget(new QLabel(QStringLiteral("Rx"), this), 1, 0);
    fields->addWidget(rxByte_, 1, 1);
    fields->addWidget(rxBuf_, 1, 2, 1, 3);

    connectTimer_ = makeField(this, "Edit_KzErr_ConnectTimer", 50);
    sendingTimer_ = makeField(this, "Edit_KzErr_SendingTimer", 50);
    sendingInterval_ = makeField(this, "Edit_KzErr_SendingTimerData", 50);
    auto* timers = new QHBoxLayout;
    timers->addWidget(new QLabel(QStringLiteral("Connect"), this));
    timers->addWidget(connectTimer_);
    timers->addSpacing(8);
    timers->addWidget(new QLabel(QStringLiteral("Sending"), this));
    timers->addWidget(sendingTimer_);
    timers->addWidget(new QLabel(QStringLiteral("Interval"), this));
    timers->addWidget(sendingInterval_);
    timers->addStretch(1);
    fields->addLayout(timers, 2, 0, 1, 5);
    fields->setColumnStretch(2, 1);
    layout->addLayout(fields);

    auto* actions = new QHBoxLayout;
    auto* clear = makeButton(this, "Button_KzErr_Clear", "Clear");
    applyButton_ = makeButton(this, "Button_KzErr_Apply", "Apply");
    // Apply starts down, so the refresh runs as soon as the window is shown.
    applyButton_->setCheckable(true);
    applyButton_->setChecked(true);
    txRxBox_ = new QCheckBox(QStringLiteral("TxRx"), this);
    txRxBox_->setObjectName(QStringLiteral("CheckBox_KzErr_TxRx"));
    txRxBox_->setChecked(true);
    saveButton_ = makeButton(this, "Button_KzErr_Save", "Save");
    saveButton_->setCheckable(true);
    savePeriod_ = new QSpinBox(this);
    savePeriod_->setObjectName(QStringLiteral("SpinEdit_KzErr_Save"));
    // At least 1 ms, so the save timer never gets a zero interval from the box.
    savePeriod_->setRange(1, 60000);
    savePeriod_->setValue(DefaultSavePeriodMs);
    savePeriod_->setSuffix(QStringLiteral(" ms"));
    for (QWidget* w :
         std::initializer_list<QWidget*>{clear, applyButton_, txRxBox_, saveButton_, savePeriod_}) {
        actions->addWidget(w);
    }
    actions->addStretch(1);
    layout->addLayout(actions);

    auto* switches = new QHBoxLayout;
    struct TimerButton {
        const char* name;
        const char* text;
        bool connect;
        bool sending;
        bool start;
    };
    // Each entry says which of the Connect and Sending timers a button touches and whether it
    // starts or stops them; for example "Cf + Sf" stops both, "St" starts only Sending.
    const TimerButton timerButtons[] = {
        {"Button_KzErr_Ct", "Ct", true, false, true},
        {"Button_KzErr_Cf", "Cf", true, false, false},
        {"Button_KzErr_St", "St", false, true, true},
        {"Button_KzErr_Sf", "Sf", false, true, false},
        {"Button_KzErr_CtSt", "Ct + St", true, true, true},
        {"Button_KzErr_CfSf", "Cf + Sf", true, true, false},
    };
    for (const auto& entry : timerButtons) {
        auto* button = makeButton(this, entry.name, entry.text);
        button->setMaximumWidth(64);
        // The entry is captured by value, since the table is a local array that is gone once
        // buildControls returns.
        connect(button, &QPushButton::clicked, this, [this, entry] {
            for (const auto& [wanted, id] : {std::pair{entry.connect, TimerId::Connect},
                                             std::pair{entry.sending, TimerId::Sending}}) {
                if (!wanted) {
                    continue;
                }
                if (entry.start) {
                    tool_.timer(id).start();
                } else {
                    tool_.timer(id).stop();
                }
            }
        });
        switches->addWidget(button);
    }
    checkTxBox_ = new QCheckBox(QStringLiteral("Check Tx"), this);
    checkTxBox_->setObjectName(QStringLiteral("CheckBox_KzErr_CheckTx"));
    switches->addWidget(checkTxBox_);
    switches->addStretch(1);
    layout->addLayout(switches);

    connect(clear, &QPushButton::clicked, this, [this] { tool_.faultLog.clear(); });
    connect(applyButton_, &QPushButton::toggled, this, [this](bool down) {
        if (down) {
            startRefreshIfApplied();
        } else {
            refreshTimer_->stop();
        }
    });
    // Pressing Save reads the period at that moment; the spin box only changes a running timer,
    // through the handler below.
    connect(saveButton_, &QPushButton::toggled, this, [this](bool down) {
        if (down) {
            saveTimer_->setInterval(savePeriod_->value());
            saveTimer_->start();
        } else {
            saveTimer_->stop();
        }
    });
    connect(savePeriod_, &QSpinBox::valueChanged, this, [this](int ms) {
        if (saveTimer_->isActive()) {
            saveTimer_->setInterval(ms);
        }
    });
    // Uses clicked rather than toggled, so only the user's clicks start or stop CheckTx, not the
    // programmatic setChecked in the firstReport handler.
    connect(checkTxBox_, &QCheckBox::clicked, this, [this](bool on) {
        if (on) {
            tool_.timer(TimerId::CheckTx).start();
        } else {
            tool_.timer(TimerId::CheckTx).stop();
        }
    });
}

// Runs every refresh tick: the frame texts are copied only while TxRx is checked, and otherwise
// the last copied texts stay in the log.
void TForm_KZ_Error::onRefreshTick() {
    ExchangeFaultLog& log = tool_.faultLog;
    if (txRxBox_->isChecked()) {
        const ExchangeMirror& mirror = tool_.exchange.mirror();
        log.txCountText = mirror.txCount;
        log.txBytesText = mirror.txBytes;
        log.rxCountText = mirror.rxCount;
        log.rxBytesText = mirror.rxBytes;
    }
    log.writeCollected();
    // The timer fields are redrawn here on every tick; the list and frame fields are redrawn by
    // refreshView.
    log.compareTimerStates(tool_.exchange.snapshot());
    refreshTimerFields();
}

// Needs Apply down, the window visible and the timer idle; a running timer is left alone instead
// of being started again.
void TForm_KZ_Error::startRefreshIfApplied() {
    // The 1 ms refresh only makes sense while someone can see it.
    if (applyButton_->isChecked() && isVisible() && !refreshTimer_->isActive()) {
        refreshTimer_->start();
    }
}

void TForm_KZ_Error::stopTimers() {
    refreshTimer_->stop();
    saveTimer_->stop();
}

// The interval field is filled only while there is a sending-timer state to show, and is empty
// otherwise.
void TForm_KZ_Error::refreshTimerFields() {
    const ExchangeFaultLog& log = tool_.faultLog;
    showTimerState(connectTimer_, log.shownConnectTimer());
    showTimerState(sendingTimer_, log.shownSendingTimer());
    setText(sendingInterval_,
            log.shownSendingTimer() ? QString::number(log.shownSendingInterval()) : QString());
}

void TForm_KZ_Error::refreshView() {
    const ExchangeFaultLog& log = tool_.faultLog;
    const auto& lines = log.windowLines();
    // The log only appends or starts over, so the list is extended rather than rebuilt on every
    // refresh tick.
    int shown = list_->count();
    const bool stale =
        static_cast<std::size_t>(shown) > lines.size() ||
        (shown > 0 && list_->item(shown - 1)->text() != QString::fromStdString(lines[shown - 1]));
    if (stale) {
        list_->clear();
        shown = 0;
    }
    for (std::size_t i = static_cast<std::size_t>(shown); i < lines.size(); ++i) {
        list_->addItem(QString::fromStdString(lines[i]));
    }
    // Scrolls only when lines were added, so an idle tick leaves the user's scroll position alone.
    if (static_cast<std::size_t>(shown) < lines.size()) {
        list_->scrollToBottom();
    }

    setText(txByte_, log.txCountText);
    setText(txBuf_, log.txBytesText);
    setText(rxByte_, log.rxCountText);
    setText(rxBuf_, log.rxBytesText);
    refreshTimerFields();
}

// The base class runs first, so isVisible() is already true when startRefreshIfApplied checks it.
void TForm_KZ_Error::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    refreshView();
    startRefreshIfApplied();
}

void TForm_KZ_Error::hideEvent(QHideEvent* event) {
    stopTimers();
    // Save is released on hide, so a shown window always starts with saving off.
    saveButton_->setChecked(false);
    QDialog::hideEvent(event);
}

// Stops the timers without releasing Save; a close that hides the window also reaches hideEvent.
void TForm_KZ_Error::closeEvent(QCloseEvent* event) {
    stopTimers();
    QDialog::closeEvent(event);
}

}  // namespace kx
