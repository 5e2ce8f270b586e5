/*
 * Implements the innovational script's monitor: a painted vacuum band with a marker, a painted
 * step line, and the dialog that arranges them with value labels, message lights and a
 * service-mode details panel. The dialog reads everything from the tool's InnovationalRun, live
 * data and settings in refreshView. The redraw pacer calls it after run changes, after decoded
 * live data while visible, and after a deviation edit. The vacuum check box and deviation spin box
 * write into the settings; filling_ keeps refreshView's own updates from doing so.
 */
#include "gui/form_innov.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/captions.h"
#include "gui/named.h"
#include "gui/scheme_colours.h"

namespace kx {

namespace {

// Colours of the monitor.
constexpr int PetrolSupportColour = 20;
constexpr int PetrolCurrentColour = 21;
constexpr int PetrolTitleColour = 24;
constexpr int VacuumSupportColour = 7;
constexpr int VacuumCurrentColour = 6;
constexpr int VacuumTitleColour = 4;
constexpr int BandMiddleColour = 26;
constexpr int BandOuterColour = 30;
constexpr int MarkerColour = 32;
constexpr int MarkerWidth = 4;

// Besides converting, turns "\n\r" pairs into single newlines.
QString qs(const std::string& s) {
    return QString::fromStdString(s).replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
}

void paintBackground(QLabel* label, int colour) {
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, schemeColour(colour));
    label->setPalette(p);
}

// Microseconds shown as milliseconds with two decimals, e.g. 12340 becomes "12.34". bar takes
// hundredths, so 105 becomes "1.05".
QString milliseconds(int us) { return QString::number(us / 1000.0, 'f', 2); }
QString bar(int hundredths) { return QString::number(hundredths / 100.0, 'f', 2); }

// A light of the search: red until its reversal came, then green.
void paintLight(QLabel* light, bool on) {
    light->setAutoFillBackground(true);
    QPalette p = light->palette();
    p.setColor(QPalette::Window, on ? QColor(0, 170, 0) : QColor(200, 0, 0));
    p.setColor(QPalette::WindowText, Qt::white);
    light->setPalette(p);
}

}  // namespace

// --- Vacuum bar ---------------------------------------------------------------------------------

InnovVacuumBar::InnovVacuumBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Image_ACB_Innov_Vacuum"));
    setMinimumSize(200, 18);
}

// Only stores the values and schedules a repaint; paintEvent does the drawing.
void InnovVacuumBar::setValues(int support, int current, int deviation, bool on) {
    support_ = support;
    current_ = current;
    deviation_ = deviation;
    on_ = on;
    update();
}

void InnovVacuumBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width();
    const int h = height();
    // When off, the whole bar is the disabled window colour with no marker.
    if (!on_) {
        p.fillRect(rect(), palette().color(QPalette::Disabled, QPalette::Window));
        return;
    }
    // A quarter, a middle half and a quarter, with the middle band taking the rounding: w = 202
    // gives 50, 102 and 50.
    p.fillRect(0, 0, w / 4, h, schemeColour(BandOuterColour));
    p.fillRect(w / 4, 0, w - 2 * (w / 4), h, schemeColour(BandMiddleColour));
    p.fillRect(w - w / 4, 0, w / 4, h, schemeColour(BandOuterColour));
    // The scale spans the support +- twice the deviation: the middle half is the allowed band.
    const int low = support_ - 2 * deviation_;
    // The span is at least 1, so a zero deviation cannot divide by zero. The product is widened to
    // long long before dividing.
    const int span = std::max(4 * deviation_, 1);
    // With support 500, deviation 50, current 525 and width 200: low = 400, span = 200 and x =
    // 125. Centring the 4-pixel marker makes it 123. A current outside the scale is clamped to an
    // edge.
    int x = static_cast<int>((static_cast<long long>(current_ - low) * w) / span);
    x = std::clamp(x - MarkerWidth / 2, 0, std::max(w - MarkerWidth, 0));
    p.fillRect(x, 0, MarkerWidth, h, schemeColour(MarkerColour));
}

// --- Step lines ---------------------------------------------------------------------------------

InnovStepLine::InnovStepLine(QWidget* parent, bool grid) : QWidget(parent), grid_(grid) {
    setMinimumSize(160, 48);
}

void InnovStepLine::setValues(std::vector<int> values, int columns) {
    values_ = std::move(values);
    // At least one column, so the divisions in paintEvent never divide by zero.
    columns_ = std::max(columns, 1);
    update();
}

void InnovStepLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width();
    const int h = height();
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(200, 200, 200));
    if (grid_) {
        // Grid lines fall on the column boundaries and are drawn only for a line made with grid
        // set.
        for (int c = 1; c < columns_; ++c) {
            const int x = c * w / columns_;
            p.drawLine(x, 0, x, h);
        }
    }
    p.drawLine(0, h / 2, w, h / 2);
    // Up for +1, the middle for none, down for -1.
    const auto y = [h](int v) { return v > 0 ? h / 6 : v < 0 ? h - h / 6 : h / 2; };
    p.setPen(QPen(Qt::black, 2));
    for (std::size_t i = 0; i < values_.size(); ++i) {
        // Each value is a horizontal segment across its column, joined to the next value by a
        // vertical at their shared boundary.
        const int x0 = static_cast<int>(i) * w / columns_;
        const int x1 = static_cast<int>(i + 1) * w / columns_;
        const int yv = y(values_[i]);
        p.drawLine(x0, yv, x1, yv);
        if (i + 1 < values_.size()) {
            p.drawLine(x1, yv, x1, y(values_[i + 1]));
        }
    }
}

// --- The monitor ----------------------------------------------------------------------------------

QLabel* Form_ACB_Monitor::valueLabel(const char* name, int colour) {
    auto* label = named(new QLabel(this), name);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(70);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    label->setFont(f);
    paintBackground(label, colour);
    return label;
}

Form_ACB_Monitor::Form_ACB_Monitor(Tool& tool, QWidget* parent) : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("Form_ACB_Monitor"));
    setWindowTitle(captionOf(tool_, "Label_ACB_Script_Mode") + QStringLiteral(" - ") +
                   captionOf(tool_, "ACB_SCR_Innovational"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(false);
    auto* layout = new QVBoxLayout(this);

    // Petrol and vacuum: support and current.
    auto* values = new QGridLayout;
    const auto title = [this](const char* key, const char* name, int colour) {
        auto* t = named(new QLabel(captionOf(tool_, key), this), name);
        t->setAlignment(Qt::AlignCenter);
        paintBackground(t, colour);
        return t;
    };
    // Petrol titles span columns 0-1 and vacuum columns 2-3, each over a Support and a Current
    // column.
    values->addWidget(title("Petrol", "Panel_ACB_Innov_Pet", PetrolTitleColour), 0, 0, 1, 2);
    values->addWidget(title("Label_CLB_Vacuum", "Panel_ACB_Innov_Vac", VacuumTitleColour), 0, 2,
                      1, 2);
    values->addWidget(new QLabel(captionOf(tool_, "Support"), this), 1, 0, Qt::AlignCenter);
    values->addWidget(new QLabel(captionOf(tool_, "Current"), this), 1, 1, Qt::AlignCenter);
    values->addWidget(new QLabel(captionOf(tool_, "Support"), this), 1, 2, Qt::AlignCenter);
    values->addWidget(new QLabel(captionOf(tool_, "Current"), this), 1, 3, Qt::AlignCenter);
    petrolSupport_ = valueLabel("Panel_ACB_Innov_Pet_Supp", PetrolSupportColour);
    petrolCurrent_ = valueLabel("Panel_ACB_Innov_Pet_Curr", PetrolCurrentColour);
    vacuumSupport_ = valueLabel("Panel_ACB_Innov_Vac_Supp", VacuumSupportColour);
    vacuumCurrent_ = valueLabel("Panel_ACB_Innov_Vac_Curr", VacuumCurrentColour);
    values->addWidget(petrolSupport_, 2, 0);
    values->addWidget(petrolCurrent_, 2, 1);
    values->addWidget(vacuumSupport_, 2, 2);
    values->addWidget(vacuumCurrent_, 2, 3);
    layout->addLayout(values);

    // The vacuum band and its control.
    vacuumBar_ = new InnovVacuumBar(this);
    layout->addWidget(vacuumBar_);
    auto* control = new QHBoxLayout;
    vacuumControl_ = named(new QCheckBox(captionOf(tool_, "Label_ACB_Innov_Vac_Ctrl"), this),
                           "CheckBox_ACB_Innov_Vac_Ctrl");
    control->addWidget(vacuumControl_);
    control->addStretch();
    control->addWidget(new QLabel(captionOf(tool_, "Label_ACB_Innov_Vac_PerCent"), this));
    deviation_ = named(new QSpinBox(this), "UpDown_ACB_Innov_Vac_PerCent");
    deviation_->setRange(1, 50);
    deviation_->setSuffix(QStringLiteral(" %"));
    control->addWidget(deviation_);
    layout->addLayout(control);

    // The messages and the lights of the search.
    messagePanel_ = named(new QWidget(this), "Panel_ACB_Innov_Message");
    auto* messages = new QVBoxLayout(messagePanel_);
    messages->setContentsMargins(0, 0, 0, 0);
    message_ = named(new QLabel(messagePanel_), "Label_ACB_Innov_Message");
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    message_->setMinimumHeight(60);
    QFont big = message_->font();
    big.setPointSize(big.pointSize() + 2);
    message_->setFont(big);
    messages->addWidget(message_);
    auto* lights = new QHBoxLayout;
    // Lights are named S1, S2 and so on from their index. The details panel repeats them as S_1,
    // S_2 and so on, and refreshView colours both sets from the same count.
    for (std::size_t i = 0; i < lights_.size(); ++i) {
        lights_[i] = named(new QLabel(QStringLiteral("S%1").arg(i + 1), messagePanel_),
                           QStringLiteral("Label_ACB_Innov_S%1").arg(i + 1));
        lights_[i]->setAlignment(Qt::AlignCenter);
        lights_[i]->setMinimumWidth(40);
        lights->addWidget(lights_[i]);
    }
    messages->addLayout(lights);
    layout->addWidget(messagePanel_);

    // Service mode: the details of the search.
    detailsPanel_ = named(new QWidget(this), "Panel_ACB_Innov_Details");
    auto* details = new QGridLayout(detailsPanel_);
    details->setContentsMargins(0, 0, 0, 0);
    step_ = named(new QLabel(detailsPanel_), "Label_ACB_Innov_Step");
    details->addWidget(step_, 0, 0);
    auto* stepLights = new QHBoxLayout;
    for (std::size_t i = 0; i < stepLights_.size(); ++i) {
        stepLights_[i] = named(new QLabel(QStringLiteral("S_%1").arg(i + 1), detailsPanel_),
                               QStringLiteral("Label_ACB_Innov_S_%1").arg(i + 1));
        stepLights_[i]->setAlignment(Qt::AlignCenter);
        stepLights->addWidget(stepLights_[i]);
    }
    details->addLayout(stepLights, 0, 1);
    offset_ = named(new QLabel(detailsPanel_), "Label_ACB_Innov_Offset");
    factor_ = named(new QLabel(detailsPanel_), "Label_ACB_Innov_Factor");
    details->addWidget(offset_, 1, 0);
    details->addWidget(factor_, 1, 1);
    levelTable_ = named(new QComboBox(detailsPanel_), "ComboBox_Innov_Type");
    // Entries follow levelTables() in order, so a combo index is the table index used by
    // setLevelTable and levelTable().
    for (const LevelTable& t : levelTables()) {
        levelTable_->addItem(QString::fromUtf8(t.text.data(), static_cast<int>(t.text.size())));
    }
    details->addWidget(levelTable_, 2, 0, 1, 2);
    decisions_ = new InnovStepLine(detailsPanel_, true);
    decisions_->setObjectName(QStringLiteral("Image_ACB_Innov_Mass"));
    trace_ = new InnovStepLine(detailsPanel_, false);
    trace_->setObjectName(QStringLiteral("Image_ACB_Offset"));
    details->addWidget(decisions_, 3, 0);
    details->addWidget(trace_, 3, 1);
    layout->addWidget(detailsPanel_);

    // Both controls write the settings only for the fitter's changes, since refreshView sets them
    // with filling_ held.
    connect(vacuumControl_, &QCheckBox::toggled, this, [this](bool on) {
        if (!filling_) {
            tool_.settings.ACB_Vacuum_Ctrl = on;
        }
    });
    connect(deviation_, qOverload<int>(&QSpinBox::valueChanged), this, [this](int percent) {
        if (!filling_) {
            tool_.settings.ACB_Vacuum_Diff = percent;
            pacer_->mark();
        }
    });
    // activated is emitted for the user's choice but not for setCurrentIndex, so this needs no
    // filling_ guard.
    connect(levelTable_, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { tool_.innovational.setLevelTable(index); });

    pacer_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Form_ACB_Monitor redraw",
                                           [this] { refreshView(); });
    links_ += tool_.innovational.changed.connect([this] { pacer_->mark(); });
    // The current values and the trace move with every reply while the window is open.
    links_ += tool_.liveData.decoded.connect([this] {
        // A hidden window ignores live data; showEvent redraws once on opening.
        if (isVisible()) {
            pacer_->mark();
        }
    });
    refreshView();
}

Form_ACB_Monitor::~Form_ACB_Monitor() = default;

void Form_ACB_Monitor::redrawNow() { pacer_->flush(); }

void Form_ACB_Monitor::showEvent(QShowEvent* event) {
    // The run is told before the base show handling and the first redraw.
    tool_.innovational.monitorShown();
    QDialog::showEvent(event);
    refreshView();
}

void Form_ACB_Monitor::refreshView() {
    filling_ = true;
    const InnovationalRun& r = tool_.innovational;
    const LiveData& live = tool_.liveData.live;
    const bool vacuum = r.vacuumSupported();

    petrolSupport_->setText(milliseconds(r.petrolSupport()));
    petrolCurrent_->setText(milliseconds(live.PetrolMean));
    // Without vacuum support the vacuum values are blank and disabled. The bar shows its marker
    // only when vacuum is supported and the support value is positive.
    vacuumSupport_->setText(vacuum ? bar(r.vacuumSupport()) : QString());
    vacuumCurrent_->setText(vacuum ? bar(live.PressManifold) : QString());
    vacuumSupport_->setEnabled(vacuum);
    vacuumCurrent_->setEnabled(vacuum);
    vacuumBar_->setEnabled(vacuum);
    vacuumBar_->setValues(r.vacuumSupport(), live.PressManifold, r.vacuumDeviation(),
                          vacuum && r.vacuumSupport() > 0);
    // Always offered: the fitter may switch the control on from here as well as off.
    vacuumControl_->setEnabled(vacuum);
    vacuumControl_->setChecked(tool_.settings.ACB_Vacuum_Ctrl);
    deviation_->setEnabled(vacuum);
    deviation_->setValue(tool_.settings.ACB_Vacuum_Diff);

    // In service mode (ShowExchange) the details panel replaces the message panel.
    const bool service = tool_.settings.ShowExchange;
    messagePanel_->setVisible(!service);
    detailsPanel_->setVisible(service);
    message_->setText(qs(r.monitorMessage()));
    for (std::size_t i = 0; i < lights_.size(); ++i) {
        // Light i turns green once more than i reversals came: with 2 reversals, S1 and S2 are
        // green and the rest red. Both arrays use the same i, so stepLights_ is walked with
        // lights_'s size.
        const bool on = r.reversals() > static_cast<int>(i);
        paintLight(lights_[i], on);
        paintLight(stepLights_[i], on);
    }
    step_->setText(qs(r.stepLabel()));
    offset_->setText(qs(r.offsetLabel()));
    factor_->setText(qs(r.factorLabel()));
    levelTable_->setCurrentIndex(r.levelTable());
    // The level table can be changed only while no run is going.
    levelTable_->setEnabled(!r.running());
    std::vector<int> decisions;
    // The decision history is copied item by item and drawn with Capacity columns, so a partly
    // filled history fills only the left columns. The trace is drawn with TraceLength columns in
    // the same way.
    for (std::size_t i = 0; i < r.decisions().size(); ++i) {
        decisions.push_back(r.decisions().at(i));
    }
    decisions_->setValues(std::move(decisions), static_cast<int>(DecisionHistory::Capacity));
    trace_->setValues(std::vector<int>(r.trace().begin(), r.trace().end()),
                      static_cast<int>(InnovationalRun::TraceLength));
    filling_ = false;
}

}  // namespace kx
