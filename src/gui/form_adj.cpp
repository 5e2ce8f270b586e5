/*
 * Builds and drives the adjustment test window. Titles, buttons, gauge and prompt are made once in
 * the constructor. The per-cylinder columns are rebuilt on every show, and whenever the test's
 * cylinder count changes. Changes of the adjustment test, the autocalibration, the configuration
 * or the connection only mark the redraw pacer, which calls refresh to copy the test's times,
 * factors, highlights and prompt into the widgets. Starting goes through a confirmation message
 * first; stopping is immediate.
 */
#include "gui/form_adj.h"

#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <algorithm>

#include "gui/acb_panel.h"
#include "gui/captions.h"
#include "gui/form_acb_set.h"
#include "gui/named.h"
#include "gui/redraw_pacer.h"
#include "gui/scheme_colours.h"
#include "tool/tool.h"

namespace kx {

namespace {

// Fixed layout in pixels: the panel is 720 - 3*8 - 150 = 546 wide, and each of its three rows is
// (240 - 16) / 3 = 74 high.
constexpr int WindowWidth = 720;
constexpr int WindowHeight = 390;
constexpr int Margin = 8;
constexpr int TitleWidth = 150;
constexpr int PanelHeight = 240;
constexpr int RowHeight = 24;
constexpr int ResetWidth = 22;
constexpr int UpDownHeight = 22;

// Colour scheme indexes of the values and of the lit rows.
constexpr int PetrolColour = 20;
constexpr int GasColour = 21;
constexpr int FactorColour = 101;
constexpr int LightColour = 102;

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
// Value in hundredths shown with two decimals, e.g. 1234 becomes "12.34".
QString hundredths(int value) {
    return QString::number(value / 100.0, 'f', 2);
}

// A foreground of -1 keeps the current text colour, and withBackground false keeps the window
// colour. A background colour shows only while the label fills its background automatically.
void paint(QLabel* label, int background, int foreground, bool withBackground) {
    QPalette palette = label->palette();
    if (withBackground) {
        palette.setColor(QPalette::Window, schemeColour(background));
    }
    if (foreground >= 0) {
        palette.setColor(QPalette::WindowText, schemeColour(foreground));
    }
    label->setPalette(palette);
}

}  // namespace

Form_ADJ::Form_ADJ(Tool& tool, QWidget* parent) : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("Form_ADJ"));
    setModal(false);
    setFixedSize(WindowWidth, WindowHeight);
    // Every watched signal below only marks the pacer, which was given refresh as its callback, so
    // drawing is left to the pacer and to redrawNow.
    pacer_ =
        std::make_unique<RedrawPacer>(tool_.timerHost(), "Form_ADJ redraw", [this] { refresh(); });
    build();
    links_ += tool_.adjustment.changed.connect([this] { pacer_->mark(); });
    links_ += tool_.autocal.changed.connect([this] { pacer_->mark(); });
    links_ += tool_.configurationChanged.connect([this] { pacer_->mark(); });
    links_ += tool_.connection.connected.connect([this] { pacer_->mark(); });
    links_ += tool_.connection.disconnected.connect([this] { pacer_->mark(); });
    applyTexts();
}

Form_ADJ::~Form_ADJ() = default;

// Looks only among parent's direct children for the object name set in the constructor, so each
// parent gets one window, made on the first call and reused afterwards. parent must not be null.
Form_ADJ* Form_ADJ::open(Tool& tool, QWidget* parent) {
    auto* window =
        parent->findChild<Form_ADJ*>(QStringLiteral("Form_ADJ"), Qt::FindDirectChildrenOnly);
    if (window == nullptr) {
        window = new Form_ADJ(tool, parent);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// More cylinders get a smaller font, since the columns get narrower: 5 gives 22, 6 gives 20 and 8
// gives 18. Any other count, 4 included, gives 24.
int Form_ADJ::valueFontSize(int cylinders) {
    switch (cylinders) {
        case 5:
            return 22;
        case 6:
            return 20;
        case 8:
            return 18;
        default:
            return 24;
    }
}

void Form_ADJ::build() {
    const int panelWidth = WindowWidth - 3 * Margin - TitleWidth;
    panel_ = named(new QWidget(this), "Panel_ADJ");
    panel_->setGeometry(2 * Margin + TitleWidth, Margin, panelWidth, PanelHeight);
    // Same row height as the panel rows in buildColumns, so the three titles line up with the
    // petrol, gas and factor rows at y = 12, 90 and 168.
    const int rowHeight = (PanelHeight - 16) / 3;
    auto title = [&](const char* name, int row) {
        auto* label = named(new QLabel(this), name);
        label->setGeometry(Margin, Margin + 4 + row * (rowHeight + 4), TitleWidth, rowHeight);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setWordWrap(true);
        return label;
    };
    petrolTitle_ = title("Label_ACB_Test_Petrol", 0);
    gasTitle_ = title("Label_ACB_Test_Gas", 1);
    factorTitle_ = title("Label_ACB_Test_Inject_Factor", 2);

    // Buttons go left to right from x = 8, each moving x on by its width plus the margin.
    // Start/Stop takes what is left: after 90, 90, 220 and 100, x is 540, so it gets 720 - 540 - 8
    // = 172.
    int y = 2 * Margin + PanelHeight;
    int x = Margin;
    auto button = [&](const char* name, int width) {
        auto* b = named(new QPushButton(this), name);
        b->setGeometry(x, y, width, RowHeight + 4);
        x += width + Margin;
        return b;
    };
    clear_ = button("Button_ADJ_Test_Clear", 90);
    receive_ = button("Button_ADJ_Test_Receiv", 90);
    transmit_ = button("Button_ADJ_Test_Transmitt", 220);
    settings_ = button("Button_ADJ_Setting", 100);
    startStop_ = button("Button_ADJ_StartStop", WindowWidth - x - Margin);
    // refresh sets the checked state every time, which undoes the toggle a click makes unless a
    // run holds the button down.
    startStop_->setCheckable(true);
    y += RowHeight + 4 + Margin;
    gauge_ = named(new QProgressBar(this), "Gauge_ADJ_Process");
    gauge_->setGeometry(Margin, y, WindowWidth - 2 * Margin, RowHeight - 6);
    gauge_->setTextVisible(true);
    y += RowHeight - 6 + Margin;
    prompt_ = named(new QLabel(this), "Label_ADJ_Prompt");
    prompt_->setAutoFillBackground(true);
    prompt_->setWordWrap(true);
    prompt_->setAlignment(Qt::AlignCenter);
    prompt_->setGeometry(Margin, y, WindowWidth - 2 * Margin, WindowHeight - y - Margin);
    QFont bold = prompt_->font();
    bold.setBold(true);
    prompt_->setFont(bold);

    AdjustmentTest& test = tool_.adjustment;
    connect(clear_, &QPushButton::clicked, this, [&test] { test.clear(); });
    connect(receive_, &QPushButton::clicked, this, [&test] { test.receive(); });
    connect(transmit_, &QPushButton::clicked, this, [&test] { test.transmit(); });
    // Searches all descendants of this window's parent; with no parent or no settings window the
    // click does nothing.
    connect(settings_, &QPushButton::clicked, this, [this] {
        if (auto* settings =
                parentWidget() != nullptr ? parentWidget()->findChild<Form_ACB_Set*>() : nullptr) {
            settings->present();
        }
    });
    connect(startStop_, &QPushButton::clicked, this, [this] { startStopClicked(); });
}

// Expects one to eight cylinders, since columns_ holds eight and the width is divided by n. Each
// slot's old widgets are deleted first. The value labels go with their lights, whose children they
// are, and the old spin box and button connections end with them.
void Form_ADJ::buildColumns() {
    const int n = tool_.adjustment.cylinders();
    builtFor_ = n;
    for (Column& c : columns_) {
        delete c.petrolLight;
        delete c.gasLight;
        delete c.factor;
        delete c.upDown;
        delete c.reset;
        c = Column{};
    }
    // Columns are 3 pixels apart with 4 on the left. For 4 cylinders each is (546 - 12 - 7) / 4 =
    // 131 wide, starting at x = 4, 138, 272 and 406.
    const int columnWidth = (panel_->width() - 3 * n - 7) / n;
    const int rowHeight = (panel_->height() - 16) / 3;
    QFont font = this->font();
    font.setPointSize(valueFontSize(n));
    font.setBold(true);
    for (int i = 0; i < n; ++i) {
        Column& c = columns_[static_cast<std::size_t>(i)];
        const int x = 4 + i * (columnWidth + 3);
        const QString k = QString::number(i + 1);
        auto light = [&](const QString& name, int row) {
            auto* label = named(new QLabel(panel_), name);
            label->setGeometry(x, 4 + row * (rowHeight + 4), columnWidth, rowHeight);
            label->setAutoFillBackground(true);
            // The light colour goes into the palette now, but refresh turns on the auto-filled
            // background only while the row is highlighted. Value labels are children covering the
            // light without a background, so the colour shows behind the number.
            paint(label, LightColour, -1, true);
            return label;
        };
        auto value = [&](QLabel* behind, const QString& name, int colour) {
            auto* label = named(new QLabel(behind), name);
            label->setGeometry(0, 0, columnWidth, rowHeight);
            label->setAlignment(Qt::AlignCenter);
            label->setFont(font);
            paint(label, 0, colour, false);
            return label;
        };
        c.petrolLight = light("Label_ADJ_Petrol_Light_" + k, 0);
        c.gasLight = light("Label_ADJ_Gas_Light_" + k, 1);
        c.petrol = value(c.petrolLight, "Label_ADJ_Petrol_" + k, PetrolColour);
        c.gas = value(c.gasLight, "Label_ADJ_Gas_" + k, GasColour);
        // The factor row is split: the text takes the top 74 - 22 = 52 pixels, and the up-down and
        // the C button share the bottom 22.
        const int factorTop = 4 + 2 * (rowHeight + 4);
        c.factor = named(new QLabel(panel_), "Label_ADJ_Factor_" + k);
        c.factor->setGeometry(x, factorTop, columnWidth, rowHeight - UpDownHeight);
        c.factor->setAlignment(Qt::AlignCenter);
        c.factor->setFont(font);
        paint(c.factor, 0, FactorColour, false);
        c.upDown = named(new QSpinBox(panel_), "UpDown_ADJ_" + k);
        c.upDown->setRange(80, 120);
        c.upDown->setSingleStep(1);
        c.upDown->setGeometry(x, factorTop + rowHeight - UpDownHeight, columnWidth - ResetWidth - 2,
                              UpDownHeight);
        c.reset = named(new QPushButton(QStringLiteral("C"), panel_), "Button_ADJ_C_" + k);
        c.reset->setGeometry(x + columnWidth - ResetWidth, factorTop + rowHeight - UpDownHeight,
                             ResetWidth, UpDownHeight);
        // Cylinders are numbered from 1 for the test's setters. Changes made by refresh itself
        // while filling_ is set are ignored, so only the fitter's edits reach the test.
        const int cylinder = i + 1;
        connect(c.upDown, &QSpinBox::valueChanged, this, [this, cylinder](int percent) {
            if (!filling_) {
                tool_.adjustment.setPercent(cylinder, percent);
            }
        });
        connect(c.reset, &QPushButton::clicked, this,
                [this, cylinder] { tool_.adjustment.resetFactor(cylinder); });
        for (QWidget* w : {static_cast<QWidget*>(c.petrolLight), static_cast<QWidget*>(c.gasLight),
                           static_cast<QWidget*>(c.factor), static_cast<QWidget*>(c.upDown),
                           static_cast<QWidget*>(c.reset)}) {
            w->show();
        }
    }
}

void Form_ADJ::applyTexts() {
    setWindowTitle(captionOf(tool_, "TabSheet_ACB_Adjustment"));
    petrolTitle_->setText(captionOf(tool_, "Label_ACB_Test_Petrol"));
    gasTitle_->setText(captionOf(tool_, "Label_ACB_Test_Gas"));
    factorTitle_->setText(captionOf(tool_, "Label_ACB_Test_Inject_Factor"));
    clear_->setText(captionOf(tool_, "Button_ADJ_Test_Clear"));
    receive_->setText(captionOf(tool_, "Button_ADJ_Test_Receiv"));
    transmit_->setText(captionOf(tool_, "Button_ADJ_Test_Transmitt"));
    settings_->setText(captionOf(tool_, "Button_ADJ_Setting"));
}

// Rebuilt on every show, since the cylinder count may have changed while hidden; the gauge starts
// empty.
void Form_ADJ::showEvent(QShowEvent* event) {
    buildColumns();
    applyTexts();
    gauge_->setValue(0);
    refresh();
    QDialog::showEvent(event);
}

void Form_ADJ::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        applyTexts();
        tool_.adjustment.activated();
    }
    QDialog::changeEvent(event);
}

void Form_ADJ::closeEvent(QCloseEvent* event) {
    // Clears a pending confirmation so Start can be offered again; the answered message's callback
    // clears it as well.
    confirming_ = false;
    tool_.adjustment.windowClosed();
    QDialog::closeEvent(event);
}

void Form_ADJ::startStopClicked() {
    AdjustmentTest& test = tool_.adjustment;
    // Stopping is immediate. Starting only shows the confirmation, and a click while that message
    // is open does nothing because confirming_ is still set.
    if (test.running()) {
        test.stop();
    } else if (!confirming_) {
        // The button comes up until the fitter confirms that the engine is ready.
        confirming_ = true;
        // The answer arrives later through the callback, which starts the run only on Ok and marks
        // a redraw either way.
        tool_.messages.ShowMessageKind(13, "", MessageRed,
                                       MessageRequester{"Form_ADJ", [this](MessageButton b) {
                                                            confirming_ = false;
                                                            if (b == MessageButton::Ok) {
                                                                tool_.startAdjustment();
                                                            }
                                                            pacer_->mark();
                                                        }});
    }
    // Redrawn at once: while confirming_ is set, canStart is false and Start is disabled.
    refresh();
}

void Form_ADJ::redrawNow() {
    pacer_->flush();
}

void Form_ADJ::refresh() {
    AdjustmentTest& test = tool_.adjustment;
    const Autocalibration& engine = tool_.autocal;
    // Only rebuilt here while visible; a hidden window is rebuilt by showEvent. The loop uses
    // builtFor_, the count the widgets were made for.
    if (isVisible() && builtFor_ != test.cylinders()) {
        buildColumns();
    }
    const bool running = test.running();
    const bool connected = tool_.run.ControllerConnected;
    filling_ = true;
    for (int i = 0; i < builtFor_; ++i) {
        Column& c = columns_[static_cast<std::size_t>(i)];
        const auto k = static_cast<std::size_t>(i);
        c.petrol->setText(hundredths(test.PetrolPetrolTime[k]));
        c.gas->setText(hundredths(test.PetrolGasTime[k]));
        // The factor is held in 128ths: 128 shows "1.00", 141 shows "1.10".
        c.factor->setText(QString::number(test.InjectorFactor[k] / 128.0, 'f', 2));
        c.upDown->setValue(percentOfFactor(test.InjectorFactor[k]));
        c.petrolLight->setAutoFillBackground(test.petrolHighlighted(i + 1));
        c.gasLight->setAutoFillBackground(test.gasHighlighted(i + 1));
        c.petrolLight->update();
        c.gasLight->update();
        c.upDown->setEnabled(!running);
        c.reset->setEnabled(!running);
    }
    filling_ = false;

    // The transmission buttons and Settings need a connection and no run; the next line then lets
    // Clear work without a connection.
    for (QPushButton* b : {clear_, receive_, transmit_, settings_}) {
        b->setEnabled(connected && !running);
    }
    clear_->setEnabled(!running);
    startStop_->setChecked(running && engine.buttonDown());
    startStop_->setText(captionOf(tool_, running ? "Button_ACB_Stop" : "Button_ACB_Start"));
    // Start needs a connection, the top bit of the extras' statusB, no autocalibration running and
    // no open confirmation. During a run the button is Stop, usable unless the engine is already
    // stopping.
    const bool canStart = connected && (tool_.liveData.extras.statusB & 0x80) != 0 &&
                          !engine.running() && !confirming_;
    startStop_->setEnabled(running ? !engine.stopping() : canStart);
    // The maximum is at least 1 and the position is clamped to it; with no run the gauge shows 0
    // of 1.
    gauge_->setMaximum(std::max(1, running ? engine.gaugeMaximum() : 1));
    gauge_->setValue(running ? std::min(engine.gaugePosition(), gauge_->maximum()) : 0);

    QString text = qs(test.prompt());
    prompt_->setText(text.replace(QStringLiteral("\n\r"), QStringLiteral("\n")));
    // The engine's prompt colours are used only while the test shows a run; otherwise the neutral
    // pair is used.
    const auto [background, foreground] = promptColourPair(
        test.showingRun() ? engine.promptColours() : Autocalibration::PromptColours::Neutral);
    paint(prompt_, background, foreground, true);
}

}  // namespace kx
