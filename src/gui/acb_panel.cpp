#include "gui/acb_panel.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "gui/captions.h"
#include "gui/named.h"
#include "gui/redraw_pacer.h"
#include "gui/scheme_colours.h"
#include "tool/tool.h"

namespace kx {

namespace {

constexpr int Margin = 4;
constexpr int RowHeight = 22;
constexpr int ComboWidth = 190;
constexpr int ButtonWidth = 80;
constexpr int CountdownWidth = 60;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Background and text pair of the prompt in each state.
std::pair<int, int> promptPair(Autocalibration::PromptColours colours) {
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

}  // namespace

AcbPanel::AcbPanel(Tool& tool, QWidget* panel) : QWidget(panel), tool_(tool) {
    setObjectName(QStringLiteral("AcbPanel_GEN_ACB"));
    setGeometry(panel->rect());
    pacer_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Panel_GEN_ACB redraw",
                                           [this] { refresh(); });
    build();
    links_ += tool_.autocal.changed.connect([this] { pacer_->mark(); });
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
    const int w = width();
    int x = Margin;
    script_ = named(new QComboBox(this), "ComboBox_ACB_Script");
    script_->setGeometry(x, Margin, ComboWidth, RowHeight);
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
    idlePrompt_ = choice.prompt;
    pacer_->mark();
}

void AcbPanel::startStopClicked() {
    Autocalibration& run = tool_.autocal;
    if (run.running()) {
        run.stop();
    } else if (!confirming_) {
        // The button comes up until the fitter confirms that the engine is ready.
        confirming_ = true;
        tool_.messages.ShowMessageKind(
            13, "", MessageRed, MessageRequester{"Panel_GEN_ACB", [this](MessageButton b) {
                                                     confirming_ = false;
                                                     if (b == MessageButton::Ok) {
                                                         started();
                                                     }
                                                     pacer_->mark();
                                                 }});
    }
    refresh();
}

void AcbPanel::started() {
    const AutocalScript script = tool_.autocalScript();
    if (tool_.startAutocalibration(script)) {
        return;
    }
    // The Innovational run is not carried out by this panel's engine.
    if (script.type == AutocalScriptType::Innovational) {
        const int index = static_cast<int>(script.type);
        idlePrompt_ = "\"" + script_->itemText(index).toStdString() + "\" " +
                      tool_.text("ACB_Prompt_Algorithm_Disabled");
    }
}

void AcbPanel::redrawNow() { pacer_->flush(); }

void AcbPanel::refresh() {
    const Autocalibration& run = tool_.autocal;
    startStop_->setChecked(run.buttonDown());
    startStop_->setText(captionOf(tool_, run.running() ? "Button_ACB_Stop" : "Button_ACB_Start"));
    const bool canStart =
        tool_.run.ControllerConnected && (tool_.liveData.extras.statusB & 0x80) != 0;
    startStop_->setEnabled(run.running() ? !run.stopping() : canStart && !confirming_);
    script_->setEnabled(!run.running());
    if (!run.running()) {
        // The settings window chooses scripts too.
        const auto type = scriptTypeFromName(tool_.settings.ACB_SCR_Type);
        script_->setCurrentIndex(static_cast<int>(type.value_or(AutocalScriptType::Fast)));
    }
    gauge_->setMaximum(std::max(1, run.gaugeMaximum()));
    gauge_->setValue(std::min(run.gaugePosition(), gauge_->maximum()));

    QString text;
    if (!run.prompt().empty()) {
        text = qs(run.prompt());
    } else if (!idlePrompt_.empty()) {
        text = qs(idlePrompt_);
    } else if (!tool_.run.ControllerConnected) {
        text = qs(tool_.text("ACB_Prompt_Connect"));
    } else {
        text = qs(tool_.text("ACB_Prompt_Start"));
    }
    prompt_->setText(text.replace(QStringLiteral("\n\r"), QStringLiteral("\n")));
    const auto [background, foreground] = promptPair(run.promptColours());
    QPalette palette = prompt_->palette();
    palette.setColor(QPalette::Window, schemeColour(background));
    palette.setColor(QPalette::WindowText, schemeColour(foreground));
    prompt_->setPalette(palette);
    const int seconds = run.secondsLeft();
    countdown_->setText(run.running() && seconds > 0
                            ? QStringLiteral("%1 %2").arg(seconds).arg(
                                  qs(tool_.text("Dim_Sec_Long")))
                            : QString());
}

}  // namespace kx
