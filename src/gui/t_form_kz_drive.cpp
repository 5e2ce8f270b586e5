/*
 * A small tool window for the tool's test drive. It edits the drive's rpm and road-speed ranges
 * and shows its timer and current rpm. Each spin-box edit, the Set button and the speed radio call
 * straight into the shared `TestDrive`. The drive's `changed` notice only marks a `RedrawPacer`,
 * whose timer runs `refresh` to copy the drive's values, enabled flags and colours back into the
 * widgets. Showing the window activates the drive, and hiding, closing or destroying it closes the
 * drive.
 */
#include "gui/t_form_kz_drive.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <functional>

#include "gui/named.h"
#include "gui/captions.h"
#include "gui/t_form_set.h"

namespace kx {

namespace {

// Turns the drive's r, g, b triple into the QColor that `refresh` puts into the palettes.
QColor colourOf(TestDrive::Rgb c) { return QColor(c.r, c.g, c.b); }

// A click on a caption selects the radio button beside it.
class CaptionClick : public QObject {
public:
    // Parented to the window, so the window deletes the filter; `radio_` is the button the caption
    // stands beside.
    CaptionClick(QObject* parent, QRadioButton* radio) : QObject(parent), radio_(radio) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only a press acts, and only while the radio is enabled. Returning true consumes the
        // press, while a disabled radio lets the event go on to the default handling.
        if (event->type() == QEvent::MouseButtonPress && radio_->isEnabled()) {
            radio_->setChecked(true);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QRadioButton* radio_;
};

}  // namespace

// `drive_` refers to the tool's own `testDrive`, so every edit made here lands in shared state.
TForm_KZ_Drive::TForm_KZ_Drive(Tool& tool, QWidget* parent)
    : QWidget(parent, Qt::Tool), tool_(tool), drive_(tool.testDrive) {
    setObjectName(QStringLiteral("TForm_KZ_Drive"));
    // The fixed size fits the absolute geometry set in `build`: the time panel ends at 8+324=332
    // of 340 wide, and the rpm read-out ends at 214+30=244 of 250 high.
    setFixedSize(340, 250);
    // The pacer exists before the `changed` link, because that handler calls `pacer_->mark()`.
    pacer_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Timer_Drive_Redraw",
                                           [this] { refresh(); });
    build();
    applyTexts();
    // A burst of changes is drawn once, on the pacer's next tick, rather than once per change.
    links_ += drive_.changed.connect([this] { pacer_->mark(); });
    // The widgets show the drive's state at once instead of waiting for the first tick.
    refresh();
}

// Links go first and the pacer next, so no change notice from here on can mark a pacer that is
// being destroyed.
TForm_KZ_Drive::~TForm_KZ_Drive() {
    links_.clear();
    pacer_.reset();
    drive_.close();
}

void TForm_KZ_Drive::build() {
    // Builds one 72×24 spin box at x, y. `edited` receives every `valueChanged`, so `refresh` has
    // to block signals when it sets values itself.
    const auto spin = [this](const char* name, int low, int high, int step, int x, int y,
                             std::function<void(int)> edited) {
        auto* box = named(new QSpinBox(this), name);
        box->setRange(low, high);
        box->setSingleStep(step);
        box->setGeometry(x, y, 72, 24);
        connect(box, &QSpinBox::valueChanged, this, std::move(edited));
        return box;
    };
    fromLabel_ = named(new QLabel(this), "Label_Drive_From");
    fromLabel_->setGeometry(130, 6, 72, 18);
    fromLabel_->setAlignment(Qt::AlignCenter);
    toLabel_ = named(new QLabel(this), "Label_Drive_To");
    toLabel_->setGeometry(232, 6, 72, 18);
    toLabel_->setAlignment(Qt::AlignCenter);

    rpmMode_ = named(new QRadioButton(this), "RadioButton_Drive_RPM");
    rpmMode_->setGeometry(8, 30, 20, 24);
    rpmLabel_ = named(new QLabel(this), "Label_Drive_RPM");
    rpmLabel_->setGeometry(28, 30, 100, 24);
    // A click on the caption text checks the RPM radio, as long as that radio is enabled.
    rpmLabel_->installEventFilter(new CaptionClick(this, rpmMode_));
    rpmFrom_ = spin("SpinEdit_Drive_RPM_From", TestDrive::RpmMin, TestDrive::RpmMax,
                    TestDrive::RpmStep, 130, 30, [this](int v) { drive_.setRpmFrom(v); });
    rpmArrow_ = named(new QLabel(QStringLiteral("→"), this), "Label_Drive_RPM_Arrow");
    rpmArrow_->setGeometry(204, 30, 26, 24);
    rpmArrow_->setAlignment(Qt::AlignCenter);
    rpmTo_ = spin("SpinEdit_Drive_RPM_To", TestDrive::RpmMin, TestDrive::RpmMax,
                  TestDrive::RpmStep, 232, 30, [this](int v) { drive_.setRpmTo(v); });

    speedMode_ = named(new QRadioButton(this), "RadioButton_Drive_Speed");
    speedMode_->setGeometry(8, 60, 20, 24);
    speedLabel_ = named(new QLabel(this), "Label_Drive_Speed");
    speedLabel_->setGeometry(28, 60, 100, 24);
    speedLabel_->installEventFilter(new CaptionClick(this, speedMode_));
    speedFrom_ = spin("SpinEdit_Drive_Speed_From", TestDrive::SpeedMin, TestDrive::SpeedMax,
                      TestDrive::SpeedStep, 130, 60, [this](int v) { drive_.setSpeedFrom(v); });
    speedArrow_ = named(new QLabel(QStringLiteral("→"), this), "Label_Drive_Speed_Arrow");
    speedArrow_->setGeometry(204, 60, 26, 24);
    speedArrow_->setAlignment(Qt::AlignCenter);
    speedTo_ = spin("SpinEdit_Drive_Speed_To", TestDrive::SpeedMin, TestDrive::SpeedMax,
                    TestDrive::SpeedStep, 232, 60, [this](int v) { drive_.setSpeedTo(v); });
    set_ = named(new QPushButton(this), "Button_Drive_Set");
    set_->setGeometry(232, 90, 72, 24);
    connect(set_, &QPushButton::clicked, this, [this] { drive_.takeRatio(); });
    // The initial checks are set before `toggled` is connected, so they do not call
    // `setRoadSpeedMode`.
    rpmMode_->setChecked(!drive_.roadSpeedMode());
    speedMode_->setChecked(drive_.roadSpeedMode());
    // Only the speed radio is wired. The two radios share a parent and are auto-exclusive, so
    // checking RPM unchecks Speed, and that sends `false`.
    connect(speedMode_, &QRadioButton::toggled, this,
            [this](bool on) { drive_.setRoadSpeedMode(on); });

    panel_ = named(new QFrame(this), "Panel_Drive_Time");
    panel_->setGeometry(8, 122, 324, 88);
    panel_->setFrameShape(QFrame::Panel);
    panel_->setFrameShadow(QFrame::Sunken);
    // Without this, the Window colour that `refresh` sets would not be painted behind the panel.
    panel_->setAutoFillBackground(true);
    timeCaption_ = named(new QLabel(panel_), "Label_Drive_Time");
    timeCaption_->setGeometry(4, 2, 316, 18);
    timeCaption_->setAlignment(Qt::AlignCenter);
    time_ = named(new QLabel(panel_), "Label_Drive_Current_Time");
    time_->setGeometry(4, 20, 316, 64);
    time_->setAlignment(Qt::AlignCenter);
    QFont big = time_->font();
    big.setPixelSize(48);
    big.setBold(true);
    time_->setFont(big);

    currentRpm_ = named(new QLabel(this), "Label_Drive_RPM_Current");
    currentRpm_->setGeometry(8, 214, 324, 30);
    currentRpm_->setAlignment(Qt::AlignCenter);
    QFont rpmFont = currentRpm_->font();
    rpmFont.setPixelSize(22);
    rpmFont.setBold(true);
    currentRpm_->setFont(rpmFont);
}

void TForm_KZ_Drive::applyTexts() {
    const auto text = [this](const char* key) { return captionOf(tool_, key); };
    setWindowTitle(text("Form_Drive"));
    timeCaption_->setText(text("Label_Drive_Time"));
    speedLabel_->setText(text("Label_Drive_Speed"));
    rpmLabel_->setText(text("Label_Drive_RPM"));
    fromLabel_->setText(text("Label_Drive_From"));
    toLabel_->setText(text("Label_Drive_To"));
    set_->setText(text("Button_Drive_Set"));
    // An empty tooltip clears any earlier hint when texts are applied again with hints turned off.
    set_->setToolTip(tool_.settings.Show_Hint ? text("Button_Drive_Set_Hint") : QString());
}

// Brings the window to the front even when it is already open.
void TForm_KZ_Drive::present() {
    show();
    raise();
    activateWindow();
}

// Draws pending changes now instead of at the next pacer tick.
void TForm_KZ_Drive::redrawNow() { pacer_->flush(); }

void TForm_KZ_Drive::applyProgramFont() {
    // The program's font in full on the window, its panel and captions; the two large read-outs
    // keep their own size, weight and colour and take only its family.
    setFont(settingsFont(tool_.settings));
    QPalette palette = this->palette();
    const QColor colour = settingsFontColour(tool_.settings);
    // An invalid settings colour falls back to the application's default text colour.
    palette.setColor(QPalette::WindowText, colour.isValid()
                                               ? colour
                                               : QApplication::palette(this).color(
                                                     QPalette::WindowText));
    setPalette(palette);
    // The rpm read-out keeps the application's text colour, not the settings colour set above.
    QPalette plain = currentRpm_->palette();
    plain.setColor(QPalette::WindowText, QApplication::palette(this).color(QPalette::WindowText));
    currentRpm_->setPalette(plain);
}

void TForm_KZ_Drive::showEvent(QShowEvent* event) {
    // The font is applied on every show, so settings changed while the window was hidden take
    // effect. The drive is activated after the base show.
    applyProgramFont();
    QWidget::showEvent(event);
    drive_.activate();
}

void TForm_KZ_Drive::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    drive_.close();
}

void TForm_KZ_Drive::closeEvent(QCloseEvent* event) {
    drive_.close();
    event->accept();
}

// Copies the drive's state into the widgets; this runs from the pacer and from the constructor.
void TForm_KZ_Drive::refresh() {
    // The values go in without running their rules: only the user's edits do.
    const std::pair<QSpinBox*, int> values[] = {{rpmFrom_, drive_.rpmFrom()},
                                                {rpmTo_, drive_.rpmTo()},
                                                {speedFrom_, drive_.speedFrom()},
                                                {speedTo_, drive_.speedTo()}};
    for (const auto& [box, value] : values) {
        // Only values that differ are set. The blocker keeps `setValue` from reaching the drive's
        // setters.
        if (box->value() != value) {
            const QSignalBlocker block(box);
            box->setValue(value);
        }
    }
    {
        // Blocking both radios stops `toggled` from writing the mode back into the drive.
        const QSignalBlocker blockRpm(rpmMode_);
        const QSignalBlocker blockSpeed(speedMode_);
        rpmMode_->setChecked(!drive_.roadSpeedMode());
        speedMode_->setChecked(drive_.roadSpeedMode());
    }
    // Each control follows its own flag from the drive, and the two arrows follow the Set button's
    // flag.
    const TestDrive::Enabled e = drive_.enabled();
    speedFrom_->setEnabled(e.speedFrom);
    speedTo_->setEnabled(e.speedTo);
    set_->setEnabled(e.set);
    rpmArrow_->setEnabled(e.set);
    speedArrow_->setEnabled(e.set);
    rpmFrom_->setEnabled(e.rpmFrom);
    rpmTo_->setEnabled(e.rpmTo);
    panel_->setEnabled(e.timePanel);

    QPalette palette = panel_->palette();
    // The panel background and the digit colour are looked up from the drive's current panel and
    // digit states.
    palette.setColor(QPalette::Window, colourOf(TestDrive::panelColour(drive_.panel())));
    panel_->setPalette(palette);
    QPalette digits = time_->palette();
    digits.setColor(QPalette::WindowText, colourOf(TestDrive::digitColour(drive_.digits())));
    time_->setPalette(digits);
    time_->setText(QString::fromStdString(drive_.timeText()));
    currentRpm_->setText(QString::number(drive_.shownRpm()));
}

}  // namespace kx
