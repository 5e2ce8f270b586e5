/*
 * Implements the RPM set-up window and its graph, both working on the shared RpmSweep held by the
 * tool. RpmGraph plots the measured speed for each threshold step, shades the selected run and a
 * right-button drag, and turns clicks into selectStep and selectBand calls on the sweep. Form_RPM
 * builds its controls once; after that, each sweep, configuration or connection change only marks
 * the RedrawPacer, which later calls refreshView to copy the sweep and configuration into the
 * widgets. While refreshView writes, it sets filling_, so the edit helpers and the start toggle
 * return early on the change signals its own setters raise.
 */
#include "gui/form_rpm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/named.h"
#include "config/configuration.h"
#include "config/parameter_edit.h"
#include "gui/captions.h"
#include "shell/cycle_ticks.h"

namespace kx {
namespace {

// Read-only, right-aligned field for a value the window only displays, capped at 70 pixels so the
// grid columns stay narrow.
QLineEdit* readout(QWidget* parent, const char* name) {
    auto* edit = named(new QLineEdit(parent), name);
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignRight);
    edit->setMaximumWidth(70);
    return edit;
}

// Wraps rpmVoltsText so threshold values reach the widgets as QString.
QString volts(int threshold) { return QString::fromStdString(rpmVoltsText(threshold)); }

// Step bands of the threshold axis: their first steps, and the last step.
constexpr int kAxisMarks[] = {1, 11, 20, 30, 40, 44, 54, 64, 73};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Graph

RpmGraph::RpmGraph(RpmSweep& sweep, QWidget* parent) : QWidget(parent), sweep_(sweep) {
    setObjectName(QStringLiteral("Image_RPM"));
    setMinimumSize(360, 180);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Built from the widget's current size on each call, so after a resize the mapping from steps to x
// positions follows the new width.
RpmGraphGeometry RpmGraph::geometry() const { return {width(), height()}; }

void RpmGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const RpmGraphGeometry g = geometry();
    const QFontMetrics fm(font());

    // The highest measured speed scales the vertical axis, so the curve's peak reaches the top; it
    // stays 0 while nothing is measured, and the speed scale and curve are then skipped.
    int highest = 0;
    for (const auto speed : sweep_.table) {
        highest = std::max<int>(highest, speed);
    }
    // The selected run and a band being dragged.
    auto shade = [&](int from, int to, const QColor& colour) {
        // Swapping lets a drag to the left shade the same cells as a drag to the right, e.g. 30 to
        // 20 becomes 20 to 30.
        if (from > to) {
            std::swap(from, to);
        }
        // Half a step width on each side makes the shade cover the whole cells of the first and
        // last step, not only the span between their centres.
        const double x0 = g.xOfStep(from) - g.stepWidth() / 2;
        const double x1 = g.xOfStep(to) + g.stepWidth() / 2;
        p.fillRect(QRectF(x0, g.top(), x1 - x0, g.bottom() - g.top()), colour);
    };
    if (const auto& run = sweep_.selectedRun()) {
        shade(run->first, run->last, QColor(200, 255, 200));
    }
    // dragFrom_ is 0 when no right-button drag is in progress.
    if (dragFrom_ > 0) {
        shade(dragFrom_, dragTo_, QColor(210, 225, 255));
    }

    // Axes, always; the speed scale only once a speed was measured.
    p.setPen(Qt::black);
    p.drawLine(QPointF(g.left(), g.top()), QPointF(g.left(), g.bottom()));
    p.drawLine(QPointF(g.left(), g.bottom()), QPointF(g.right(), g.bottom()));
    // Right edge of the last label drawn; each new label is compared with it so labels never
    // overlap.
    double labelsEnd = -1.0;
    for (const int step : kAxisMarks) {
        const double x = g.xOfStep(step);
        p.drawLine(QPointF(x, g.bottom()), QPointF(x, g.bottom() + 3));
        // A label that would run into the one before it is left out.
        const QString text = volts(rpmStepThreshold(step));
        const double w = fm.horizontalAdvance(text);
        // Centres the label on its tick, but keeps it inside the widget: a 30-pixel label at x =
        // 10 would start at -5 and is moved to 0.
        const double at = std::clamp(x - w / 2, 0.0, width() - w);
        if (at > labelsEnd + 4) {
            p.drawText(QPointF(at, height() - 2.0), text);
            labelsEnd = at + w;
        }
    }
    if (highest > 0) {
        p.setPen(QColor(220, 220, 220));
        // Ten grid lines at tenths of the highest speed, using integer division: with highest 3456
        // the lines sit at 345, 691, … 3456.
        for (int i = 1; i <= 10; ++i) {
            const double y = g.yOfSpeed(highest * i / 10, highest);
            p.drawLine(QPointF(g.left() + 1, y), QPointF(g.right(), y));
        }
        p.setPen(Qt::black);
        for (int i = 2; i <= 10; i += 2) {
            const double y = g.yOfSpeed(highest * i / 10, highest);
            // Labels go on every second grid line; the baseline is held at least one ascent from
            // the top, so the 100% label is not cut off.
            p.drawText(QPointF(2, std::max(y + fm.ascent() / 2.0, fm.ascent() + 1.0)),
                       QString::number(highest * i / 10));
        }
        // Antialiasing is on only for the curve and switched off afterwards, so the cursor lines
        // that follow stay crisp one-pixel lines.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 160), 1.5));
        QPointF last;
        bool haveLast = false;
        for (int step = 1; step <= RpmStepCount; ++step) {
            // Steps count from 1, so step n reads table entry n - 1; a speed of 0 means the step
            // was not measured and breaks the line, so the curve never bridges a gap.
            const int speed = sweep_.table[static_cast<std::size_t>(step - 1)];
            if (speed == 0) {
                haveLast = false;
                continue;
            }
            const QPointF point(g.xOfStep(step), g.yOfSpeed(speed, highest));
            if (haveLast) {
                p.drawLine(last, point);
            }
            p.drawEllipse(point, 2.5, 2.5);
            last = point;
            haveLast = true;
        }
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    // Dashed green line at the step being measured, drawn only while the sweep runs, is in phase 4
    // and has not been stopped.
    if (sweep_.running() && sweep_.phase() == 4 && !sweep_.stopped()) {
        p.setPen(QPen(QColor(0, 128, 0), 1, Qt::DashLine));
        const double x = g.xOfStep(sweep_.currentStep());
        p.drawLine(QPointF(x, g.top()), QPointF(x, g.bottom()));
    }
    // Red line at the sweep's cursor step, shown only when the cursor is above 0.
    if (sweep_.cursorStep() > 0) {
        p.setPen(QPen(Qt::red, 1));
        const double x = g.xOfStep(sweep_.cursorStep());
        p.drawLine(QPointF(x, g.top()), QPointF(x, g.bottom()));
    }
}

void RpmGraph::mousePressEvent(QMouseEvent* event) {
    const int step = geometry().stepAt(event->position().x());
    // A left click passes the step under the pointer to the sweep; a right press only starts a
    // local band with both ends on that step, and the sweep learns of it at release.
    if (event->button() == Qt::LeftButton) {
        sweep_.selectStep(step);
    } else if (event->button() == Qt::RightButton) {
        dragFrom_ = dragTo_ = step;
        update();
    }
}

void RpmGraph::mouseMoveEvent(QMouseEvent* event) {
    // The band follows the pointer only while a right-button drag is active.
    if (dragFrom_ > 0) {
        dragTo_ = geometry().stepAt(event->position().x());
        update();
    }
}

void RpmGraph::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && dragFrom_ > 0) {
        const int from = dragFrom_;
        // Cleared before selectBand so the drag shade is gone at the next paint; the band's far
        // end is taken from the release position, not from dragTo_.
        dragFrom_ = 0;
        sweep_.selectBand(from, geometry().stepAt(event->position().x()));
        update();
    }
}

// ---------------------------------------------------------------------------------------------
// Window

Form_RPM::Form_RPM(Tool& tool, QWidget* parent) : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("Form_RPM"));
    setWindowTitle(captionOf(tool_, "Form_RPM"));
    // Kept on top and non-modal so the main window stays usable while the sweep runs.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(false);
    buildControls();
    // Made after buildControls and before the connections, because the connected lambdas call
    // pacer_->mark(); several changes in a row collapse into one later refreshView.
    pacer_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Form_RPM redraw",
                                           [this] { refreshView(); });
    links_ += tool_.rpmSweep.changed.connect([this] { pacer_->mark(); });
    links_ += tool_.configurationChanged.connect([this] { pacer_->mark(); });
    links_ += tool_.connection.viewChanged.connect([this] { pacer_->mark(); });
    // The first fill happens at once instead of waiting for the pacer.
    refreshView();
}

Form_RPM::~Form_RPM() = default;

// The grid holds headings in row 0, the current values in row 1 and the cursor values in row 2;
// columns 5 to 8 hold the settings.
void Form_RPM::buildControls() {
    auto* layout = new QVBoxLayout(this);
    graph_ = new RpmGraph(tool_.rpmSweep, this);
    layout->addWidget(graph_, 1);
    prompt_ = named(new QLabel(this), "Label_RPM_Prompt");
    layout->addWidget(prompt_);

    auto* rows = new QGridLayout;
    auto label = [this](const char* key) { return named(new QLabel(captionOf(tool_, key), this), key); };
    rows->addWidget(label("Label_RPM_RPM"), 0, 1);
    rows->addWidget(label("Label_RPM_Sensitiv"), 0, 2);
    rows->addWidget(label("Label_RPM_Level_From"), 0, 3);
    rows->addWidget(label("Label_RPM_Level_To"), 0, 4);
    rows->addWidget(label("Label_RPM_Current"), 1, 0);
    currentRpm_ = readout(this, "Edit_RPM_Current");
    currentThreshold_ = readout(this, "Edit_RPM_Sensitiv");
    currentFrom_ = readout(this, "Edit_RPM_Sensitiv_From");
    currentTo_ = readout(this, "Edit_RPM_Sensitiv_To");
    rows->addWidget(currentRpm_, 1, 1);
    rows->addWidget(currentThreshold_, 1, 2);
    rows->addWidget(currentFrom_, 1, 3);
    rows->addWidget(currentTo_, 1, 4);
    rows->addWidget(label("Label_RPM_Selected"), 2, 0);
    cursorRpm_ = readout(this, "Edit_RPM_Cursor");
    cursorThreshold_ = readout(this, "Edit_RPM_Sensitiv_Cursor");
    cursorFrom_ = readout(this, "Edit_RPM_Cursor_From");
    cursorTo_ = readout(this, "Edit_RPM_Cursor_To");
    rows->addWidget(cursorRpm_, 2, 1);
    rows->addWidget(cursorThreshold_, 2, 2);
    rows->addWidget(cursorFrom_, 2, 3);
    rows->addWidget(cursorTo_, 2, 4);

    threshold_ = named(new QSpinBox(this), "UpDown_RPM_Sensitiv");
    threshold_->setRange(RpmThresholdMin, RpmThresholdMax);
    // Without keyboard tracking, valueChanged fires only when an entry is committed, so typing 123
    // does not first apply 1 and then 12 to the configuration.
    threshold_->setKeyboardTracking(false);
    rows->addWidget(threshold_, 1, 5);
    source_ = named(new QComboBox(this), "ComboBox_RPM_Source");
    // refreshView selects the item by text, so the configuration's RPM_Source shows only when it
    // matches one of these texts.
    for (const auto& text : rpmSourceList()) {
        source_->addItem(QString::fromStdString(text));
    }
    rows->addWidget(label("Label_RPM_Prescaler"), 0, 6);
    rows->addWidget(source_, 1, 6);
    rows->addWidget(label("Label_RPM_Filter"), 0, 7);
    filter_ = named(new QSpinBox(this), "UpDown_RPM_Filter");
    filter_->setRange(1, 255);
    filter_->setKeyboardTracking(false);
    rows->addWidget(filter_, 1, 7);
    autoFilter_ = named(new QCheckBox(captionOf(tool_, "Label_RPM_AutoFilter"), this),
                        "CheckBox_RPM_AutoFilter");
    rows->addWidget(autoFilter_, 2, 7);
    rows->addWidget(label("Label_RPM_Time"), 0, 8);
    changeTime_ = named(new QSpinBox(this), "UpDown_RPM_Timer");
    changeTime_->setRange(RpmChangeTimeMin, RpmChangeTimeMax);
    changeTime_->setSuffix(QStringLiteral(" ") + captionOf(tool_, "Label_RPM_Time_ms"));
    changeTime_->setKeyboardTracking(false);
    rows->addWidget(changeTime_, 1, 8);
    layout->addLayout(rows);

    auto* bottom = new QHBoxLayout;
    transmit_ = named(new QPushButton(captionOf(tool_, "Button_RPM_Transmitt"), this),
                      "Button_RPM_Transmitt");
    scaler_ = named(new QPushButton(captionOf(tool_, "Button_RPM_Scaler"), this),
                    "Button_RPM_Scaler");
    start_ = named(new QPushButton(captionOf(tool_, "Button_RPM_Start"), this), "Button_RPM_Start");
    start_->setCheckable(true);
    gauge_ = named(new QProgressBar(this), "Gauge_RPM_Diagnistics");
    gauge_->setTextVisible(false);
    remaining_ = named(new QLabel(this), "Edit_RPM_Countdown");
    remaining_->setMinimumWidth(40);
    remaining_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bottom->addWidget(transmit_);
    bottom->addWidget(scaler_);
    bottom->addWidget(start_);
    bottom->addWidget(gauge_, 1);
    bottom->addWidget(remaining_);
    layout->addLayout(bottom);

    connect(threshold_, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int v) { edit("RPM_Sensitiv", v); });
    // After the configuration changes, the source is sent to the controller at once by its own
    // send code, separate from the Transmit_Now handling in edit.
    connect(source_, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        editText("RPM_Source", text.toStdString());
        tool_.transmitParameter(parameterSendCode("RPM_Source"));
    });
    connect(filter_, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int v) { edit("RPM_Filter", v); });
    connect(autoFilter_, &QCheckBox::toggled, this, [this](bool on) {
        edit("RPM_AutoFilter", on ? 1 : 0);
        tool_.transmitParameter(parameterSendCode("RPM_AutoFilter"));
    });
    // The change time belongs to the sweep, not to the configuration, so it bypasses edit.
    connect(changeTime_, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int ms) { tool_.rpmSweep.setChangeTime(ms); });
    connect(transmit_, &QPushButton::clicked, this,
            [this] { tool_.sequencer.RequestOperation(Op::TransmitConfiguration); });
    // openScaler may be empty; the window closes either way.
    connect(scaler_, &QPushButton::clicked, this, [this] {
        if (openScaler) {
            openScaler();
        }
        close();
    });
    connect(start_, &QPushButton::toggled, this, [this](bool down) {
        // refreshView's setChecked raises toggled; without this guard a redraw would start or stop
        // the sweep.
        if (filling_) {
            return;
        }
        if (down) {
            tool_.startRpmSweep();
        } else {
            tool_.rpmSweep.stop();
        }
        // Redraws at once, so the button shows the sweep's real state even if the start did not
        // take.
        refreshView();
    });
}

void Form_RPM::edit(const char* key, std::int32_t value) {
    if (filling_) {
        return;
    }
    // Applies the integer edit for key, passing the firmware version, and returns the send codes
    // the change affects.
    const ParameterEdit e =
        applyParameterEdit(tool_.configuration, key, value, tool_.connection.FirmwareVersion);
    // Those codes are queued for transmission only when Transmit_Now is set and the configuration
    // is not being read from the controller.
    if (tool_.settings.Transmit_Now && !tool_.run.ConfigurationReading) {
        for (int code : e.codes) {
            tool_.transmitNow.changed(code);
        }
    }
    // Notifying marks this window's pacer too, through the connection made in the constructor.
    tool_.configurationChanged.notify();
}

void Form_RPM::editText(const char* key, const std::string& text) {
    if (filling_) {
        return;
    }
    const ParameterEdit e =
        applyParameterEdit(tool_.configuration, key, text, tool_.connection.FirmwareVersion);
    // On a refused text the configuration is left as it was, and the immediate refresh puts its
    // text back into the combo box.
    if (e.refused) {
        refreshView();  // the previous text comes back
        return;
    }
    tool_.configurationChanged.notify();
}

void Form_RPM::refreshView() {
    // Held true across every setter below so the change signals they raise do not write back.
    filling_ = true;
    const RpmSweep& sweep = tool_.rpmSweep;
    const Configuration_Class& c = tool_.configuration;
    const int step = sweep.currentStep();
    currentRpm_->setText(QString::number(sweep.currentSpeed()));
    currentThreshold_->setText(volts(c.RPM_Sensitiv));
    // From and To show the thresholds of the neighbouring steps: at step 20 they show steps 19 and
    // 21.
    currentFrom_->setText(volts(rpmStepThreshold(step - 1)));
    currentTo_->setText(volts(rpmStepThreshold(step + 1)));
    // With no cursor (0), the cursor fields keep their previous text.
    if (const int cursor = sweep.cursorStep(); cursor > 0) {
        cursorRpm_->setText(QString::number(sweep.table[static_cast<std::size_t>(cursor - 1)]));
        cursorThreshold_->setText(volts(rpmStepThreshold(cursor)));
        cursorFrom_->setText(volts(rpmStepThreshold(cursor - 1)));
        cursorTo_->setText(volts(rpmStepThreshold(cursor + 1)));
    }
    threshold_->setValue(c.RPM_Sensitiv);
    source_->setCurrentText(QString::fromStdString(c.RPM_Source));
    filter_->setValue(c.RPM_Filter);
    autoFilter_->setChecked(c.RPM_AutoFilter);
    changeTime_->setValue(sweep.changeTimeMs());
    // The arrows move the change time by one cycle tick, computed from the reply delay and delay
    // compensation.
    changeTime_->setSingleStep(
        cycleTickMs(tool_.settings.Reply_Delay, tool_.settings.Delay_Compensation));

    const bool connected = tool_.run.ControllerConnected;
    // While the sweep holds the settings, these controls are disabled so they cannot change under
    // it.
    const bool locked = sweep.controlsLocked();
    for (QWidget* w : std::initializer_list<QWidget*>{threshold_, source_, changeTime_}) {
        w->setEnabled(!locked);
    }
    // The manual filter value is disabled when the auto filter is on.
    filter_->setEnabled(!locked && !c.RPM_AutoFilter);
    autoFilter_->setEnabled(!locked);
    transmit_->setEnabled(!locked && connected);
    scaler_->setEnabled(!sweep.running() && connected);
    // A running sweep keeps the button enabled even when disconnected, so it can still be stopped.
    start_->setEnabled(sweep.toggleEnabled() && (connected || sweep.running()));
    start_->setChecked(sweep.toggleDown());
    start_->setText(captionOf(tool_, sweep.toggleDown() ? "Button_RPM_Stop" : "Button_RPM_Start"));
    // A maximum of at least 1 avoids the 0 to 0 range, which QProgressBar draws as a busy
    // indicator.
    gauge_->setMaximum(std::max(sweep.gaugeMaximum(), 1));
    gauge_->setValue(sweep.gaugePosition());
    remaining_->setText(QString::number(sweep.running() ? sweep.remainingTicks() : 0));
    prompt_->setText(QString::fromStdString(sweep.promptText()));
    graph_->update();
    filling_ = false;
}

void Form_RPM::showEvent(QShowEvent* event) {
    // The sweep is told the window is open before the refresh reads it; hideEvent reverses this.
    tool_.rpmSweep.setWindowOpen(true);
    refreshView();
    QDialog::showEvent(event);
}

void Form_RPM::hideEvent(QHideEvent* event) {
    tool_.rpmSweep.setWindowOpen(false);
    QDialog::hideEvent(event);
}

}  // namespace kx
