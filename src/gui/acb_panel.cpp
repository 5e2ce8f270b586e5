/*
 * Shows a Qt panel for choosing an autocalibration script, starting or stopping a run, and
 * following its progress, prompt and countdown. The constructor builds fixed-position child
 * widgets. It then connects change signals from the tool to a redraw pacer whose callback is
 * refresh(). refresh() keeps no copy of run state: it reads both the autocalibration and the
 * Innovational run each time. innovationalShown_ decides whose gauge, prompt and colours appear.
 * Starting goes through a confirmation message, and only an Ok answer reaches started(), which
 * asks the tool to begin the chosen script.
 */
#include "gui/acb_panel.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "gui/captions.h"
#include "gui/form_innov.h"
#include "gui/named.h"
#include "gui/redraw_pacer.h"
#include "gui/scheme_colours.h"
#include "tool/tool.h"

namespace kx {

namespace {

// Pixel sizes for the single top row (combo, button, gauge, countdown) and the gaps around it.
constexpr int Margin = 4;
constexpr int RowHeight = 22;
constexpr int ComboWidth = 190;
constexpr int ButtonWidth = 80;
constexpr int CountdownWidth = 60;

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Returns a (background, foreground) pair of scheme colour indices, in the order refresh() unpacks
// them. Neutral, and any value the switch does not list, fall through to the last pair.
std::pair<int, int> promptColourPair(Autocalibration::PromptColours colours) {
    switch (colours) {
        case Autocalibration::PromptColours::Success:
            return {60, 61};
        case Autocalibration::PromptColours::Failure:
            return {58, 59};
        case Autocalibration::PromptColours::Neutral:
            break;
    }
    return {62, 63};
}

namespace {

// The Innovational run reuses the autocalibration pairs, so both runs colour their prompts alike.
std::pair<int, int> innovationalPromptPair(InnovationalRun::Colours colours) {
    switch (colours) {
        case InnovationalRun::Colours::Success:
            return promptColourPair(Autocalibration::PromptColours::Success);
        case InnovationalRun::Colours::Failure:
            return promptColourPair(Autocalibration::PromptColours::Failure);
        case InnovationalRun::Colours::Neutral:
            break;
    }
    return promptColourPair(Autocalibration::PromptColours::Neutral);
}

}  // namespace

AcbPanel::AcbPanel(Tool& tool, QWidget* panel) : QWidget(panel), tool_(tool) {
    setObjectName(QStringLiteral("AcbPanel_GEN_ACB"));
    setGeometry(panel->rect());
    // The pacer must exist before the signal links below, because each of their lambdas marks it.
    pacer_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Panel_GEN_ACB redraw",
                                           [this] { refresh(); });
    build();
    links_ += tool_.autocal.changed.connect([this] { pacer_->mark(); });
    links_ += tool_.innovational.changed.connect([this] { pacer_->mark(); });
    // Start is offered while a controller is connected and its engine runs.
    links_ += tool_.controllerStatus.autocalibrationStartEnabled.connect(
        [this](bool) { pacer_->mark(); });
    links_ += tool_.configurationRead.connect([this] { pacer_->mark(); });
    links_ += tool_.connection.disconnected.connect([this] { pacer_->mark(); });
    applyTexts();
    refresh();
}

AcbPanel::~AcbPanel() = default;

void AcbPanel::build() {
    // Positions come from the width at build time, set just before by setGeometry. With w = 600,
    // the button starts at x = 198, the gauge at 282 with width 600 - 282 - 4 - 60 - 4 = 250, and
    // the countdown at 536.
    const int w = width();
    int x = Margin;
    script_ = named(new QComboBox(this), "ComboBox_ACB_Script");
    script_->setGeometry(x, Margin, ComboWidth, RowHeight);
    // Items start empty so that item i stands for AutocalScriptType i. applyTexts() fills in their
    // captions.
    for (int i = 0; i < AutocalScriptTypeCount; ++i) {
        script_->addItem(QString());
    }
    x += ComboWidth + Margin;
    startStop_ = named(new QPushButton(this), "Button_ACB_StartStop");
    startStop_->setCheckable(true);
    startStop_->setGeometry(x, Margin, ButtonWidth, RowHeight);
    x += ButtonWidth + Margin;
    gauge_ = named(new QProgressBar(this), "Gauge_ACB_Process");
    gauge_->setTextVisible(false);
    gauge_->setGeometry(x, Margin, w - x - Margin - CountdownWidth - Margin, RowHeight);
    countdown_ = named(new QLabel(this), "Label_ACB_Countdown");
    countdown_->setAlignment(Qt::AlignCenter);
    countdown_->setGeometry(w - Margin - CountdownWidth, Margin, CountdownWidth, RowHeight);
    prompt_ = named(new QLabel(this), "Label_ACB_Prompt");
    prompt_->setAutoFillBackground(true);
    prompt_->setWordWrap(true);
    prompt_->setAlignment(Qt::AlignCenter);
    // The prompt takes the rest of the panel below the row: y = 30, height = height() - 34.
    prompt_->setGeometry(Margin, 2 * Margin + RowHeight, w - 2 * Margin,
                         height() - 3 * Margin - RowHeight);
    QFont font = prompt_->font();
    font.setBold(true);
    prompt_->setFont(font);

    connect(startStop_, &QPushButton::clicked, this, [this] { startStopClicked(); });
    connect(script_, &QComboBox::activated, this, [this](int index) { scriptChosen(index); });
}

void AcbPanel::applyTexts() {
    const bool english = tool_.settings.Language == "English";
    for (int i = 0; i < AutocalScriptTypeCount; ++i) {
        script_->setItemText(
            i, qs(scriptDisplayName(static_cast<AutocalScriptType>(i), english,
                                    [this](const std::string& key) {
                                        return tool_.textService.tryGetText(key);
                                    })));
    }
    refresh();
}

void AcbPanel::scriptChosen(int index) {
    // Rejects -1 and out-of-range indices before the cast to the enum.
    if (index < 0 || index >= AutocalScriptTypeCount) {
        return;
    }
    const ScriptChoice choice =
        chooseScript(static_cast<AutocalScriptType>(index),
                     tool_.connection.has(Feature::Innovational),
                     script_->itemText(index).toStdString(),
                     [this](const std::string& key) { return tool_.text(key); });
    applyScriptChoice(choice, tool_.autocalScripts, tool_.settings, tool_.paths);
    if (choice.attentionSound) {
        tool_.sounds.attention();
    }
    // Kept as the fallback prompt shown while no run supplies one.
    idlePrompt_ = choice.prompt;
    pacer_->mark();
}

void AcbPanel::startStopClicked() {
    Autocalibration& run = tool_.autocal;
    // A running autocalibration is stopped first, then a running Innovational run. Only when
    // neither runs is the confirmation asked, and confirming_ stops a second message from opening
    // while one is showing.
    if (run.running()) {
        run.stop();
    } else if (tool_.innovational.running()) {
        tool_.innovational.stop();
    } else if (!confirming_) {
        // The button comes up until the fitter confirms that the engine is ready.
        confirming_ = true;
        tool_.messages.ShowMessageKind(
            13, "", MessageRed, MessageRequester{"Panel_GEN_ACB", [this](MessageButton b) {
                                                     // Any answer clears the flag; only Ok starts a run.
                                                     confirming_ = false;
                                                     if (b == MessageButton::Ok) {
                                                         started();
                                                     }
                                                     pacer_->mark();
                                                 }});
    }
    // Immediate refresh puts the checkable button back to the run's own button state, whatever the
    // click toggled.
    refresh();
}

void AcbPanel::started() {
    const AutocalScript script = tool_.autocalScript();
    // On success the shown source switches to the started script's type, and only an Innovational
    // run opens the monitor window.
    if (tool_.startAutocalibration(script)) {
        innovationalShown_ = script.type == AutocalScriptType::Innovational;
        if (innovationalShown_) {
            monitorWindow()->show();
            monitorWindow()->raise();
        }
        return;
    }
    // The Innovational run needs its own firmware.
    if (script.type == AutocalScriptType::Innovational) {
        // A refused Innovational start leaves an idle prompt of the quoted script caption followed
        // by the disabled text. For other types the old idle prompt stays.
        const int index = static_cast<int>(script.type);
        idlePrompt_ = QStringLiteral("\"%1\" %2")
                          .arg(script_->itemText(index),
                               QString::fromStdString(tool_.text("ACB_Prompt_Algorithm_Disabled")))
                          .toStdString();
    }
}

// Forces the pending redraw through the pacer instead of waiting for it.
void AcbPanel::redrawNow() { pacer_->flush(); }

Form_ACB_Monitor* AcbPanel::monitorWindow() {
    // Owned by the panel; a dialog is a window of its own all the same.
    if (monitor_ == nullptr) {
        // Created once on first use, with the panel as parent.
        monitor_ = new Form_ACB_Monitor(tool_, this);
    }
    return monitor_;
}

void AcbPanel::refresh() {
    const Autocalibration& run = tool_.autocal;
    const InnovationalRun& innov = tool_.innovational;
    const bool running = run.running() || innov.running();
    // When neither run is active, the Innovational run's stopping state is read.
    const bool stopping = run.running() ? run.stopping() : innov.stopping();
    startStop_->setChecked(innovationalShown_ ? innov.buttonDown() : run.buttonDown());
    startStop_->setText(captionOf(tool_, running ? "Button_ACB_Stop" : "Button_ACB_Start"));
    // Start needs a connected controller and the 0x80 bit of statusB set.
    const bool canStart =
        tool_.run.ControllerConnected && (tool_.liveData.extras.statusB & 0x80) != 0;
    // While the adjustment test runs on the engine, its own window stops it.
    const bool ownRun = run.extension() == nullptr;
    // A running autocalibration can be stopped here only without an extension and while not
    // already stopping. When idle, the button also stays off while a confirmation is open.
    const bool stoppable = run.running() ? ownRun && !stopping : !stopping;
    startStop_->setEnabled(running ? stoppable : canStart && !confirming_);
    script_->setEnabled(!running);
    if (!running) {
        // The settings window chooses scripts too.
        const auto type = scriptTypeFromName(tool_.settings.ACB_SCR_Type);
        // An unknown script name in the settings falls back to Fast.
        script_->setCurrentIndex(static_cast<int>(type.value_or(AutocalScriptType::Fast)));
    }
    // The adjustment test's gauge and prompts belong to its own window.
    const bool ownerIsPanel = run.owner() == nullptr;
    // A floor of 1 keeps QProgressBar out of its 0..0 busy mode. The value is clamped to that
    // maximum, and it is 0 while another owner holds the autocalibration display.
    gauge_->setMaximum(std::max(1, innovationalShown_ ? innov.gaugeMaximum() : run.gaugeMaximum()));
    gauge_->setValue(innovationalShown_ ? std::min(innov.gaugePosition(), gauge_->maximum())
                     : ownerIsPanel     ? std::min(run.gaugePosition(), gauge_->maximum())
                                        : 0);

    QString text;
    const std::string& runPrompt = innovationalShown_ ? innov.promptText() : run.prompt();
    // Prompt priority runs from the run's own prompt, to the idle prompt, to the connect text, to
    // the start text.
    if (!runPrompt.empty() && (innovationalShown_ || ownerIsPanel)) {
        text = qs(runPrompt);
    } else if (!idlePrompt_.empty()) {
        text = qs(idlePrompt_);
    } else if (!tool_.run.ControllerConnected) {
        text = qs(tool_.text("ACB_Prompt_Connect"));
    } else {
        text = qs(tool_.text("ACB_Prompt_Start"));
    }
    // "\n\r" pairs become a single newline.
    prompt_->setText(text.replace(QStringLiteral("\n\r"), QStringLiteral("\n")));
    const auto [background, foreground] =
        innovationalShown_ ? innovationalPromptPair(innov.colours())
                           : promptColourPair(ownerIsPanel ? run.promptColours()
                                                           : Autocalibration::PromptColours::Neutral);
    QPalette palette = prompt_->palette();
    palette.setColor(QPalette::Window, schemeColour(background));
    palette.setColor(QPalette::WindowText, schemeColour(foreground));
    prompt_->setPalette(palette);
    // The countdown shows only while the autocalibration runs with seconds left. For example, 12
    // gives "12" followed by the long seconds caption.
    const int seconds = run.secondsLeft();
    countdown_->setText(run.running() && seconds > 0
                            ? QStringLiteral("%1 %2").arg(seconds).arg(
                                  qs(tool_.text("Dim_Sec_Long")))
                            : QString());
}

}  // namespace kx
