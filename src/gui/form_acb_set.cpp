/*
 * A non-modal dialog for the automatic calibration settings: it chooses the script type, edits the
 * own script's text and each step's pause, sample and compare values, and sets the lambda choice.
 * The constructor builds the controls, captions them and then fills them from the tool.
 * showSettings copies the tool's state into the widgets and ends in refreshEditor, which sets what
 * is enabled and visible and then calls showStepValues. Edits go back through textEdited and
 * stepValueEdited into tool_.autocalScripts, but only while the own script type is chosen. The
 * filling_ flag keeps value-changed handlers from writing back while the code itself fills the
 * controls.
 */
#include "gui/form_acb_set.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "autocal/script_text.h"
#include "gui/captions.h"
#include "gui/named.h"

namespace kx {
namespace {

// The tilt of the start map the lambda setting chooses: the last gas point at 20 ms with a
// working lambda sensor, 12 ms without; the other choice drawn faintly for comparison.
class LambdaPicture : public QWidget {
  public:
    // normal is called on every paint, so the picture follows the lambda setting without being
    // told when it changes.
    LambdaPicture(std::function<bool()> normal, QWidget* parent)
        : QWidget(parent), normal_(std::move(normal)) {
        setObjectName(QStringLiteral("Image_ACB_Lambda"));
        setFixedSize(96, 72);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        // At the fixed 96 by 72 size, the plot is 82 by 58 pixels with its corner at (8, 6).
        const QRectF plot(8, 6, width() - 14, height() - 14);
        p.setPen(Qt::black);
        p.drawLine(plot.bottomLeft(), plot.topLeft());
        p.drawLine(plot.bottomLeft(), plot.bottomRight());
        // The plot's height stands for 0 to 25 ms. So 20 ms ends 0.8 of the plot height above the
        // bottom, and 12 ms ends 0.48 of it above the bottom.
        const auto end = [&](double ms) {
            return QPointF(plot.right(), plot.bottom() - plot.height() * ms / 25.0);
        };
        const bool normal = normal_();
        p.setRenderHint(QPainter::Antialiasing);
        // The other choice is drawn first, dashed and grey, so the blue line for the current
        // choice lies on top of it.
        p.setPen(QPen(QColor(190, 190, 190), 1, Qt::DashLine));
        p.drawLine(plot.bottomLeft(), end(normal ? 12.0 : 20.0));
        p.setPen(QPen(QColor(0, 0, 200), 2));
        p.drawLine(plot.bottomLeft(), end(normal ? 20.0 : 12.0));
    }

  private:
    std::function<bool()> normal_;
};

QPushButton* button(QWidget* parent, const char* name) {
    return named(new QPushButton(parent), name);
}

// Range and step are set together, so every spin box in the dialog is made through this one
// helper.
QSpinBox* upDown(QWidget* parent, const char* name, int minimum, int maximum, int step) {
    auto* box = named(new QSpinBox(parent), name);
    box->setRange(minimum, maximum);
    box->setSingleStep(step);
    box->setMinimumWidth(70);
    return box;
}

// Controls captioned by their own name.
constexpr const char* kCaptioned[] = {
    "GroupBox_ACB_SCR_Inject",
    "GroupBox_ACB_SCR_Add",
    "GroupBox_ACB_SCR_Clear",
    "Button_ACB_SCR_Add_Plius",
    "Button_ACB_SCR_Add_Symbol",
    "Button_ACB_SCR_Clear_All",
    "Button_ACB_SCR_Clear_Symbol",
    "Button_ACB_SCR_Default",
    "GroupBox_ACB_Settings",
    "Label_ACB_Pause",
    "Label_ACB_StabilizationTime",
    "Label_ACB_CompareRange",
    "Label_ACB_Pause_Dim",
    "Label_ACB_Stabil_Time_Dim",
    "Label_ACB_Compar_Range_Dim",
    "GroupBox_Lambda_function",
    "RadioButton_ACB_Lambda",
    "RadioButton_ACB_not_Lambda",
    "Button_ACB_Default",
    "Button_ACB_Load",
    "Button_ACB_Save",
    "Label_ACB_Script_Mode",
    "GroupBox_ACB_Steps",
    "Button_ACB_Innov_Calibration",
    "Button_ACB_Innov_DC",
    "Button_ACB_Innov_Direct",
};

}  // namespace

// buildControls must run before setTexts, because setTexts finds the controls by object name.
// showSettings comes last, once every widget exists.
Form_ACB_Set::Form_ACB_Set(Tool& tool, QWidget* parent) : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("Form_ACB_Set"));
    setModal(false);
    buildControls();
    setTexts();
    showSettings();
    // A configuration of another cylinder count (read from a controller, loaded from a file)
    // has its own script: an open window shows that one.
    links_ += tool_.configurationChanged.connect([this] {
        // Only a change in the clamped cylinder count re-fills the window. Other configuration
        // changes leave the text being edited on screen.
        if (cylinders() != shownCylinders_) {
            showSettings();
        }
    });
}

// The settings are read again on each presentation, so changes made while the window was hidden
// are shown.
void Form_ACB_Set::present() {
    showSettings();
    show();
    raise();
    activateWindow();
}

// Captions are refreshed on every show, so a language change made while the window was hidden
// takes effect.
void Form_ACB_Set::showEvent(QShowEvent* event) {
    setTexts();
    QDialog::showEvent(event);
}

void Form_ACB_Set::buildControls() {
    auto* layout = new QVBoxLayout(this);

    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(named(new QLabel(this), "Label_ACB_Script_Mode"));
    type_ = named(new QComboBox(this), "ComboBox_ACB_Script");
    type_->setMinimumWidth(200);
    typeRow->addWidget(type_, 1);
    layout->addLayout(typeRow);

    // The script editor.
    editor_ = named(new QGroupBox(this), "GroupBox_ACB_SCR_Inject");
    auto* editorLayout = new QGridLayout(editor_);
    // The font is doubled and made bold. The minimum height comes from the font, so the row keeps
    // its height while the script text is empty.
    script_ = named(new QLabel(editor_), "Label_ACB_SCR");
    QFont big = script_->font();
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    script_->setFont(big);
    script_->setStyleSheet(QStringLiteral("color: #0000C8"));
    script_->setMinimumHeight(script_->fontMetrics().height() + 6);
    editorLayout->addWidget(script_, 0, 0, 1, 4);
    // The range 1 to 8 is only a starting range; showSettings narrows it to the cylinder count.
    cylinder_ = upDown(editor_, "UpDown_ACB_SCR_Inject", 1, 8, 1);
    editorLayout->addWidget(cylinder_, 1, 0);
    auto* add = named(new QGroupBox(editor_), "GroupBox_ACB_SCR_Add");
    auto* addLayout = new QHBoxLayout(add);
    plus_ = button(add, "Button_ACB_SCR_Add_Plius");
    symbol_ = button(add, "Button_ACB_SCR_Add_Symbol");
    addLayout->addWidget(plus_);
    addLayout->addWidget(symbol_);
    editorLayout->addWidget(add, 1, 1);
    auto* clear = named(new QGroupBox(editor_), "GroupBox_ACB_SCR_Clear");
    auto* clearLayout = new QHBoxLayout(clear);
    clearAll_ = button(clear, "Button_ACB_SCR_Clear_All");
    clearSymbol_ = button(clear, "Button_ACB_SCR_Clear_Symbol");
    clearLayout->addWidget(clearAll_);
    clearLayout->addWidget(clearSymbol_);
    editorLayout->addWidget(clear, 1, 2);
    scriptDefault_ = button(editor_, "Button_ACB_SCR_Default");
    editorLayout->addWidget(scriptDefault_, 1, 3, Qt::AlignBottom);
    layout->addWidget(editor_);

    auto* middle = new QHBoxLayout;
    // One row per step: its label and the button that selects it.
    stepsBox_ = named(new QGroupBox(this), "GroupBox_ACB_Steps");
    auto* stepsLayout = new QGridLayout(stepsBox_);
    // Button ids are k + 1, so the ids that idClicked hands to selectStep are 1-based, like
    // selectedStep_.
    stepGroup_ = new QButtonGroup(this);
    stepGroup_->setExclusive(true);
    for (int k = 0; k < MaxScriptSteps; ++k) {
        const QString n = QString::number(k + 1);
        stepLabels_[static_cast<std::size_t>(k)] =
            named(new QLabel(stepsBox_), QStringLiteral("Label_ACB_Step_") + n);
        auto* b = named(new QPushButton(stepsBox_), QStringLiteral("Button_ACB_Step_") + n);
        b->setCheckable(true);
        b->setMinimumWidth(90);
        stepButtons_[static_cast<std::size_t>(k)] = b;
        stepGroup_->addButton(b, k + 1);
        stepsLayout->addWidget(stepLabels_[static_cast<std::size_t>(k)], k, 0);
        stepsLayout->addWidget(b, k, 1);
    }
    // The stretch on the row below the last step keeps the step rows packed at the top of the box.
    stepsLayout->setRowStretch(MaxScriptSteps, 1);
    middle->addWidget(stepsBox_, 1);

    auto* right = new QVBoxLayout;
    values_ = named(new QGroupBox(this), "GroupBox_ACB_Settings");
    auto* valuesLayout = new QGridLayout(values_);
    // Pause and sample are edited in whole seconds but stored in milliseconds. The compare range
    // is edited in microseconds with its own step.
    pause_ = upDown(values_, "UpDown_ACB_Pause", MinStepSeconds, MaxStepSeconds, 1);
    sample_ = upDown(values_, "UpDown_ACB_Stabil_Time", MinStepSeconds, MaxStepSeconds, 1);
    compare_ =
        upDown(values_, "UpDown_ACB_Compar_Range", MinCompareUs, MaxCompareUs, CompareStepUs);
    const char* rows[][2] = {{"Label_ACB_Pause", "Label_ACB_Pause_Dim"},
                             {"Label_ACB_StabilizationTime", "Label_ACB_Stabil_Time_Dim"},
                             {"Label_ACB_CompareRange", "Label_ACB_Compar_Range_Dim"}};
    QSpinBox* boxes[] = {pause_, sample_, compare_};
    for (int r = 0; r < 3; ++r) {
        valuesLayout->addWidget(named(new QLabel(values_), rows[r][0]), r, 0);
        valuesLayout->addWidget(boxes[r], r, 1);
        valuesLayout->addWidget(named(new QLabel(values_), rows[r][1]), r, 2);
    }
    right->addWidget(values_);

    lambda_ = named(new QGroupBox(this), "GroupBox_Lambda_function");
    auto* lambdaLayout = new QGridLayout(lambda_);
    lambdaNormal_ = named(new QRadioButton(lambda_), "RadioButton_ACB_Lambda");
    lambdaOff_ = named(new QRadioButton(lambda_), "RadioButton_ACB_not_Lambda");
    // The picture reads tool_.settings.ACB_Lambda directly, so it only needs update() after that
    // setting changes.
    lambdaPicture_ = new LambdaPicture([this] { return tool_.settings.ACB_Lambda; }, lambda_);
    lambdaLayout->addWidget(lambdaNormal_, 0, 0);
    lambdaLayout->addWidget(lambdaOff_, 1, 0);
    lambdaLayout->addWidget(lambdaPicture_, 0, 1, 2, 1);
    right->addWidget(lambda_);
    right->addStretch(1);
    middle->addLayout(right);
    layout->addLayout(middle, 1);

    auto* bottom = new QHBoxLayout;
    // The Innovational mode's own windows, for service mode.
    const char* service[] = {"Button_ACB_Innov_Calibration", "Button_ACB_Innov_DC",
                             "Button_ACB_Innov_Direct"};
    // The service buttons start disabled. Whether they are visible is decided in refreshEditor
    // from the ShowExchange setting.
    for (std::size_t i = 0; i < serviceButtons_.size(); ++i) {
        serviceButtons_[i] = button(this, service[i]);
        serviceButtons_[i]->setEnabled(false);
        bottom->addWidget(serviceButtons_[i]);
    }
    bottom->addStretch(1);
    defaults_ = button(this, "Button_ACB_Default");
    load_ = button(this, "Button_ACB_Load");
    save_ = button(this, "Button_ACB_Save");
    bottom->addWidget(defaults_);
    bottom->addWidget(load_);
    bottom->addWidget(save_);
    layout->addLayout(bottom);

    // One empty item per script type, so an item's index equals the type's value. setTexts fills
    // in the names.
    for (int n = 0; n < AutocalScriptTypeCount; ++n) {
        type_->addItem(QString());
    }
    // activated is emitted only for a choice made by the user, so the setCurrentIndex call in
    // showSettings does not run chooseType.
    connect(type_, &QComboBox::activated, this, [this](int index) { chooseType(index); });
    connect(plus_, &QPushButton::clicked, this,
            [this] { textEdited(appendPlus(text_, cylinders())); });
    connect(symbol_, &QPushButton::clicked, this,
            [this] { textEdited(appendCylinder(text_, cylinder_->value(), cylinders())); });
    connect(clearAll_, &QPushButton::clicked, this, [this] { textEdited({}); });
    connect(clearSymbol_, &QPushButton::clicked, this,
            [this] { textEdited(removeLastCharacter(text_)); });
    connect(scriptDefault_, &QPushButton::clicked, this,
            [this] { textEdited(builtInScript(AutocalScriptType::Another, cylinders()).text); });
    // While filling_ is set, showSettings can change the range, which may clamp the value and emit
    // valueChanged. The guard skips a refresh in the middle of filling.
    connect(cylinder_, &QSpinBox::valueChanged, this, [this] {
        if (!filling_) {
            refreshEditor();
        }
    });
    connect(stepGroup_, &QButtonGroup::idClicked, this, [this](int step) { selectStep(step); });
    // All three boxes share one handler, which writes the whole step at once.
    for (QSpinBox* box : boxes) {
        connect(box, &QSpinBox::valueChanged, this, [this] { stepValueEdited(); });
    }
    // Only the first radio button is connected. The two share one parent, so they are
    // auto-exclusive, and choosing the other one toggles this one off.
    connect(lambdaNormal_, &QRadioButton::toggled, this, [this](bool on) {
        if (!filling_) {
            tool_.settings.ACB_Lambda = on;
            lambdaPicture_->update();
        }
    });
    connect(defaults_, &QPushButton::clicked, this, [this] { restoreDefaults(); });
    connect(load_, &QPushButton::clicked, this, [this] { load(); });
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
}

void Form_ACB_Set::setTexts() {
    setWindowTitle(captionOf(tool_, "Form_ACB_Set"));
    // Each control is looked up by its object name. A name with no matching child gives a null
    // pointer, which every cast rejects, so nothing is set for it.
    for (const char* key : kCaptioned) {
        QWidget* w = findChild<QWidget*>(QString::fromUtf8(key));
        const QString text = captionOf(tool_, key);
        if (auto* box = qobject_cast<QGroupBox*>(w)) {
            box->setTitle(text);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            b->setText(text);
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            label->setText(text);
        }
    }
    for (int k = 0; k < MaxScriptSteps; ++k) {
        const std::string key = "Label_ACB_Step_" + std::to_string(k + 1);
        stepLabels_[static_cast<std::size_t>(k)]->setText(captionOf(tool_, key.c_str()));
    }
    // With no language active, the script names are taken in English. Otherwise they are looked up
    // through the text service.
    const bool english = !tool_.textService.languageActive();
    for (int n = 0; n < AutocalScriptTypeCount; ++n) {
        const auto type = static_cast<AutocalScriptType>(n);
        type_->setItemText(n, QString::fromStdString(
                                  scriptDisplayName(type, english, [this](const std::string& key) {
                                      return tool_.textService.tryGetText(key);
                                  })));
    }
}

// A cylinder count of zero or less shows as 1. A count above MaxScriptCylinder shows as that
// maximum.
int Form_ACB_Set::cylinders() const {
    return std::clamp(tool_.configuration.Inject_Num, 1, MaxScriptCylinder);
}

bool Form_ACB_Set::ownScript() const {
    return scriptTypeOf(tool_.settings.ACB_SCR_Type) == AutocalScriptType::Another;
}

void Form_ACB_Set::showSettings() {
    const AutocalScript current =
        scriptToRun(tool_.settings.ACB_SCR_Type, tool_.autocalScripts, cylinders());
    {
        // Signals from the combo box are blocked while its index is set from the stored type.
        const QSignalBlocker blockType(type_);
        type_->setCurrentIndex(static_cast<int>(current.type));
    }
    // filling_ covers the range change and both radio buttons, so none of their handlers write
    // back to the settings.
    filling_ = true;
    cylinder_->setRange(1, cylinders());
    lambdaNormal_->setChecked(tool_.settings.ACB_Lambda);
    lambdaOff_->setChecked(!tool_.settings.ACB_Lambda);
    filling_ = false;
    lambdaPicture_->update();
    text_ = current.text;
    shownCylinders_ = cylinders();
    // Every re-fill starts again at step 1. refreshEditor lowers it further if there are fewer
    // steps.
    selectedStep_ = 1;
    refreshEditor();
}

// A run locks the type and lambda choice here. refreshEditor locks the editor, the step values and
// the file buttons.
void Form_ACB_Set::setRunActive(bool running) {
    running_ = running;
    type_->setEnabled(!running);
    lambda_->setEnabled(!running);
    refreshEditor();
}

void Form_ACB_Set::chooseType(int index) {
    // An index outside the script types, such as -1 for no item, is ignored.
    if (index < 0 || index >= AutocalScriptTypeCount) {
        return;
    }
    const auto type = static_cast<AutocalScriptType>(index);
    // The choice depends on whether the connected controller has the Innovational feature. It also
    // gets the item's shown name and a text lookup for any message.
    const ScriptChoice choice = chooseScript(
        type, tool_.connection.has(Feature::Innovational), type_->itemText(index).toStdString(),
        [this](const std::string& key) { return tool_.text(key); });
    applyScriptChoice(choice, tool_.autocalScripts, tool_.settings, tool_.paths);
    if (choice.attentionSound) {
        tool_.sounds.attention();
    }
    // The chosen type may differ from the one asked for, so the whole window is re-filled from the
    // stored settings.
    showSettings();
}

void Form_ACB_Set::textEdited(const std::string& text) {
    text_ = text;
    // For a built-in type the new text is only shown, never stored.
    if (ownScript()) {
        tool_.autocalScripts.setText(cylinders(), text_);  // an empty text is not stored
    }
    refreshEditor();
}

void Form_ACB_Set::refreshEditor() {
    // Only the own script can be edited, and only while no run is active.
    const bool editable = ownScript() && !running_;
    const ScriptEditorEnables e = scriptEditorEnables(text_, cylinder_->value(), cylinders());
    script_->setText(QString::fromStdString(text_));
    editor_->setEnabled(!running_);
    cylinder_->setEnabled(editable && e.cylinderSelector);
    plus_->setEnabled(editable && e.plus);
    symbol_->setEnabled(editable && e.symbol);
    clearAll_->setEnabled(editable && !text_.empty());
    clearSymbol_->setEnabled(editable && !text_.empty());
    scriptDefault_->setEnabled(editable);
    const int stepCount = static_cast<int>(e.steps.size());
    for (int k = 0; k < MaxScriptSteps; ++k) {
        const bool shown = k < stepCount;
        QPushButton* b = stepButtons_[static_cast<std::size_t>(k)];
        stepLabels_[static_cast<std::size_t>(k)]->setVisible(shown);
        b->setVisible(shown);
        if (shown) {
            b->setText(QString::fromStdString(e.steps[static_cast<std::size_t>(k)]));
        }
    }
    stepsBox_->setEnabled(e.stepControls && !running_);
    // An example of the step clamp: step 5 selected with 3 steps shown becomes 3. With no steps it
    // becomes 1, and no button is checked.
    if (selectedStep_ > stepCount) {
        selectedStep_ = std::max(stepCount, 1);
    }
    if (stepCount > 0) {
        stepButtons_[static_cast<std::size_t>(selectedStep_ - 1)]->setChecked(true);
    }
    values_->setEnabled(editable && e.stepControls);
    // A built-in script can always be saved when no run is active. The own script can be saved
    // only when its text makes a usable script.
    save_->setEnabled(!running_ && (!ownScript() || e.scriptUsable));
    defaults_->setEnabled(!running_);
    load_->setEnabled(!running_);
    for (QPushButton* b : serviceButtons_) {
        b->setVisible(tool_.settings.ShowExchange);
    }
    // The values are shown last, so they match the selected step after the clamp above.
    showStepValues();
}

void Form_ACB_Set::selectStep(int step) {
    selectedStep_ = std::clamp(step, 1, MaxScriptSteps);
    showStepValues();
}

void Form_ACB_Set::showStepValues() {
    const AutocalScript current =
        scriptToRun(tool_.settings.ACB_SCR_Type, tool_.autocalScripts, cylinders());
    // selectedStep_ is always at least 1 here, because every path that sets it clamps it to 1 or
    // more.
    const ScriptStepValues& v = current.steps[static_cast<std::size_t>(selectedStep_ - 1)];
    filling_ = true;
    // Integer division drops any fraction: a 2500 ms pause shows as 2 seconds.
    pause_->setValue(v.pauseMs / 1000);
    sample_->setValue(v.sampleMs / 1000);
    compare_->setValue(v.compareUs);
    filling_ = false;
}

void Form_ACB_Set::stepValueEdited() {
    // Values written while filling, or for a built-in type, are not stored.
    if (filling_ || !ownScript()) {
        return;
    }
    tool_.autocalScripts.setStep(
        selectedStep_, {pause_->value() * 1000, sample_->value() * 1000, compare_->value()});
}

void Form_ACB_Set::restoreDefaults() {
    // Defaults always reset the lambda choice. The script is reset to the built-in one only for
    // the own script type.
    tool_.settings.ACB_Lambda = true;
    if (ownScript()) {
        tool_.autocalScripts.restoreBuiltIn(cylinders());
    }
    showSettings();
}

void Form_ACB_Set::load() {
    // A failed reload shows a level 4 message with the settings file path, when a message handler
    // is set. The window is re-filled either way.
    if (!reloadAutocalSettings(tool_.autocalScripts, tool_.settings, tool_.paths) &&
        tool_.showMessage) {
        tool_.showMessage(4, tool_.text("Error_ACB_Settings_Load") + ": " +
                                 tool_.paths.SettingsFileName().string());
    }
    showSettings();
}

void Form_ACB_Set::save() {
    // Saving changes nothing on screen, so no re-fill follows.
    if (!saveAutocalSettings(tool_.autocalScripts, tool_.settings, tool_.paths, tool_.texts) &&
        tool_.showMessage) {
        tool_.showMessage(4, tool_.text("Error_ACB_Settings_Save") + ": " +
                                 tool_.paths.SettingsFileName().string());
    }
}

}  // namespace kx
