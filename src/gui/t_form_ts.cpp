/*
 * A non-modal window that stays on top, for the service interval kept by `ServiceIntervalControl`.
 * Each control passes its change to the model, and the model's `changed` signal brings every
 * control back through `refreshFromModel`. `setQuietly` and `refreshing_` keep those updates from
 * being sent back to the model. An event filter shows a hint text in the help label while a hinted
 * widget is hovered, and lets a click on the block label toggle its box.
 */
#include "gui/t_form_ts.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/named.h"
#include "config/configuration.h"
#include "gui/captions.h"
#include "gui/scheme_colours.h"

namespace kx {
namespace {

// The arrows and their edit are one control here; the edit keeps its own name.
QSpinBox* spinBox(QWidget* parent, const char* arrows, const char* edit, int max, int step) {
    auto* spin = named(new QSpinBox(parent), arrows);
    spin->setRange(0, max);
    spin->setSingleStep(step);
    // `valueChanged` comes when typing is finished or an arrow is used, not on every keystroke.
    spin->setKeyboardTracking(false);
    // The spin box's internal edit gets the name given as `edit`.
    if (auto* line = spin->findChild<QLineEdit*>()) {
        line->setObjectName(QString::fromUtf8(edit));
    }
    return spin;
}

void setQuietly(QSpinBox* spin, int value) {
    // Skips equal values and blocks the signals, so the model is not told about a value it
    // supplied itself.
    if (spin->value() != value) {
        const QSignalBlocker quiet(spin);
        spin->setValue(value);
    }
}

}  // namespace

TForm_TS::TForm_TS(Tool& tool, ServiceIntervalControl& service, QWidget* parent)
    : QDialog(parent), tool_(tool), service_(service) {
    setObjectName(QStringLiteral("TForm_TS"));
    setWindowTitle(captionOf(tool_, "GroupBox_CFG_Service_Time"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(false);
    buildControls();
    links_ += service_.changed.connect([this] {
        refreshFromModel();
    });
    refreshFromModel();
}

TForm_TS::~TForm_TS() = default;

void TForm_TS::buildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* key) {
        return named(new QLabel(captionOf(tool_, key), this), key);
    };

    auto* setLabel = label("Label_CFG_ST_Set");
    setPoint_ = spinBox(this, "UpDown_CFG_ST_Set", "Edit_CFG_ST_Set",
                        ServiceIntervalControl::MaxSetPoint, 1);
    // The set point changes only through the arrows.
    setPoint_->findChild<QLineEdit*>()->setReadOnly(true);
    remains_ = label("Label_CFG_ST_Remains");
    auto* speedLabel = label("Label_CFG_ST_Speed");
    // The designed minimum is 5; the window allows 0 (the model keeps the set point then).
    speed_ = spinBox(this, "UpDown_CFG_ST_Speed", "Edit_CFG_ST_Speed",
                     ServiceIntervalControl::MaxSpeed, 1);
    auto* mileageLabel = label("Label_CFG_ST_Mileage");
    mileage_ = spinBox(this, "UpDown_CFG_ST_Mileage", "Edit_CFG_ST_Mileage",
                       ServiceIntervalControl::MaxMileage, ServiceIntervalControl::MileageStep);
    block_ = named(new QCheckBox(this), "CheckBox_CFG_ST_Block_Gas");
    // Needed for the `Window` colour set by `paintBlockBox` to be painted.
    block_->setAutoFillBackground(true);
    blockLabel_ = label("Label_CFG_ST_Block_Gas");

    grid->addWidget(setLabel, 0, 0);
    grid->addWidget(setPoint_, 0, 1);
    grid->addWidget(remains_, 1, 0, 1, 2);
    grid->addWidget(speedLabel, 2, 0);
    grid->addWidget(speed_, 2, 1);
    grid->addWidget(mileageLabel, 3, 0);
    grid->addWidget(mileage_, 3, 1);
    auto* blockRow = new QHBoxLayout;
    blockRow->addWidget(block_);
    blockRow->addWidget(blockLabel_, 1);
    grid->addLayout(blockRow, 4, 0, 1, 2);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const char* key) {
        auto* b = named(new QPushButton(captionOf(tool_, key), this), key);
        buttons->addWidget(b);
        return b;
    };
    auto* setButton = button("Button_CFG_ST_Set");
    auto* clearButton = button("Button_CFG_ST_Clr");
    auto* refreshButton = button("Button_CFG_ST_Refresh");
    // These three act on the controller and are enabled only while `canWrite` holds.
    controllerButtons_ = {setButton, clearButton, refreshButton};
    layout->addLayout(buttons);
    help_ = named(new QLabel(this), "Label_TS_Help");
    help_->setWordWrap(true);
    help_->setMinimumHeight(34);
    help_->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(help_);

    hints_ = {{setLabel, "ST_Hour_Hint"},     {setPoint_, "ST_Hour_Hint"},
              {remains_, "ST_Remains_Hint"},  {mileageLabel, "ST_Calc_Hint"},
              {blockLabel_, "ST_Block_Hint"}, {setButton, "ST_Set_Hint"},
              {clearButton, "ST_Clr_Hint"},   {refreshButton, "ST_Refresh_Hint"}};
    for (const auto& hint : hints_) {
        // The block label is among these, so its clicks also reach `eventFilter`.
        hint.first->installEventFilter(this);
    }

    connect(setPoint_, &QSpinBox::valueChanged, this,
            [this](int v) { service_.setPointChanged(v); });
    connect(speed_, &QSpinBox::valueChanged, this, [this](int v) { service_.speedChanged(v); });
    connect(mileage_, &QSpinBox::valueChanged, this, [this](int v) { service_.mileageChanged(v); });
    connect(block_, &QCheckBox::toggled, this, [this](bool on) {
        // `setChecked` in `refreshFromModel` is not blocked, so `refreshing_` keeps it from
        // reaching the model.
        if (!refreshing_) {
            service_.blockChanged(on);
        }
    });
    connect(setButton, &QPushButton::clicked, this, [this] { service_.Set(); });
    connect(clearButton, &QPushButton::clicked, this, [this] { service_.Disable(); });
    connect(refreshButton, &QPushButton::clicked, this, [this] { service_.Refresh(); });
}

void TForm_TS::refreshFromModel() {
    refreshing_ = true;
    setQuietly(setPoint_, service_.setPoint());
    setQuietly(speed_, service_.speedShown);
    setQuietly(mileage_, service_.mileageShown);
    remains_->setText(QString::fromStdString(service_.remainsText()));
    block_->setChecked(service_.block());
    // Runs after `setChecked`, because the colour depends on the box's new state.
    paintBlockBox();
    for (QPushButton* b : controllerButtons_) {
        b->setEnabled(service_.canWrite());
    }
    refreshing_ = false;
}

void TForm_TS::paintBlockBox() {
    QPalette p = block_->palette();
    p.setColor(QPalette::Window,
               block_->isChecked() ? schemeColour(55) : palette().color(QPalette::Button));
    block_->setPalette(p);
}

void TForm_TS::present() {
    // The model is asked for its shown values before the window appears. The window is then
    // centred on its owner's frame.
    service_.showValues();
    if (QWidget* owner = parentWidget()) {
        move(owner->frameGeometry().center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}

bool TForm_TS::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // A release on the label toggles the box, which then runs the `toggled` handler, and the event
    // is consumed.
    if (watched == blockLabel_ && type == QEvent::MouseButtonRelease) {
        block_->toggle();
        return true;
    }
    // Entering sets the help text; leaving does not clear it, so the last hint stays. Hinted
    // labels fill their background only while hovered, and other widgets are left as they are.
    if (type == QEvent::Enter || type == QEvent::Leave) {
        for (const auto& [widget, key] : hints_) {
            if (widget != watched) {
                continue;
            }
            if (type == QEvent::Enter) {
                help_->setText(captionOf(tool_, key));
            }
            if (auto* l = qobject_cast<QLabel*>(widget)) {
                l->setAutoFillBackground(type == QEvent::Enter);
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kx
