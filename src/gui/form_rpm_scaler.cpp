/*
 * Window for the automatic prescaler set-up, a front end to the tool's shared RpmScaler. The spin
 * box writes the target speed straight into the scaler, and the checkable button starts or stops
 * it. Changes of the scaler, the RPM sweep or the connection mark a RedrawPacer, which later calls
 * refreshView. refreshView mirrors the scaler's stage in the comment's colour and in the button,
 * with filling_ set so its setChecked does not start or stop the scaler. Hiding the window stops
 * the scaler.
 */
#include "gui/form_rpm_scaler.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/captions.h"

namespace kx {
namespace {

QLineEdit* readout(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignRight);
    return edit;
}

}  // namespace

Form_RPM_Scaler::Form_RPM_Scaler(Tool& tool, QWidget* parent) : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("Form_RPM_Scaler"));
    setWindowTitle(captionOf(tool_, "Form_RPM_Scaler"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    comment_ = new QLabel(this);
    comment_->setObjectName(QStringLiteral("Label_RPM_Comment"));
    comment_->setWordWrap(true);
    comment_->setMinimumWidth(300);
    layout->addWidget(comment_);
    auto* form = new QFormLayout;
    target_ = new QSpinBox(this);
    target_->setObjectName(QStringLiteral("UpDown_RPM_Scaler_Target"));
    // Target speed from 400 to 2000, in steps of 10.
    target_->setRange(400, 2000);
    target_->setSingleStep(10);
    target_->setKeyboardTracking(false);
    form->addRow(captionOf(tool_, "Label_RPM_RPM"), target_);
    speed_ = readout(this, "Edit_RPM_Scaler_Current");
    form->addRow(captionOf(tool_, "Label_RPM_Current"), speed_);
    prescaler_ = readout(this, "Edit_RPM_Scaler_Prescaler");
    form->addRow(captionOf(tool_, "Label_RPM_Prescaler"), prescaler_);
    threshold_ = readout(this, "Edit_RPM_Scaler_Sensitiv");
    form->addRow(captionOf(tool_, "Label_RPM_Sensitiv"), threshold_);
    layout->addLayout(form);
    start_ = new QPushButton(captionOf(tool_, "Button_RPM_Start"), this);
    start_->setObjectName(QStringLiteral("Button_RPM_Scaler_Start"));
    start_->setCheckable(true);
    layout->addWidget(start_);

    connect(target_, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int rpm) { tool_.rpmScaler.targetRpm = rpm; });
    connect(start_, &QPushButton::toggled, this, [this](bool down) {
        if (filling_) {
            return;
        }
        // A press while disconnected starts nothing; the refresh that follows sets the button back
        // from the scaler's state.
        if (down && tool_.run.ControllerConnected) {
            tool_.rpmScaler.start();
        } else if (!down) {
            tool_.rpmScaler.stop();
        }
        refreshView();
    });
    // Created after the controls exist, since refreshView, which it calls, writes to all of them.
    pacer_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Form_RPM_Scaler redraw",
                                           [this] { refreshView(); });
    links_ += tool_.rpmScaler.changed.connect([this] { pacer_->mark(); });
    links_ += tool_.rpmSweep.changed.connect([this] { pacer_->mark(); });
    links_ += tool_.connection.viewChanged.connect([this] { pacer_->mark(); });
    refreshView();
}

Form_RPM_Scaler::~Form_RPM_Scaler() = default;

void Form_RPM_Scaler::refreshView() {
    filling_ = true;
    const RpmScaler& s = tool_.rpmScaler;
    using Stage = RpmScaler::Stage;
    target_->setValue(s.targetRpm);
    target_->setEnabled(!s.running());
    comment_->setText(captionOf(tool_, s.commentKey()));
    // The comment turns red in the Bad stage, green in the Good stage, and keeps the default
    // colour otherwise.
    comment_->setStyleSheet(s.stage() == Stage::Bad    ? QStringLiteral("color: red;")
                            : s.stage() == Stage::Good ? QStringLiteral("color: green;")
                                                       : QString());
    speed_->setText(QString::number(tool_.rpmSweep.currentSpeed()));
    prescaler_->setText(QString::fromStdString(tool_.configuration.RPM_Source));
    threshold_->setText(QString::fromStdString(rpmVoltsText(tool_.configuration.RPM_Sensitiv)));
    // During Restoring the button shows up and, through the check below, is disabled, so the
    // restore cannot be interrupted or restarted.
    const bool down = s.running() && s.stage() != Stage::Restoring;
    start_->setChecked(down);
    start_->setText(captionOf(tool_, down ? "Button_RPM_Stop" : "Button_RPM_Start"));
    // A running scaler keeps the button enabled even when disconnected, so it can still be
    // stopped.
    start_->setEnabled(s.stage() != Stage::Restoring &&
                       (tool_.run.ControllerConnected || s.running()));
    filling_ = false;
}

void Form_RPM_Scaler::hideEvent(QHideEvent* event) {
    // Closing the window interrupts the set-up: the factory values go back.
    tool_.rpmScaler.stop();
    QDialog::hideEvent(event);
}

}  // namespace kx
