/*
 * Builds the configuration page: a tab widget of grouped controls (arrow boxes, check and radio
 * buttons, lists, sliders, text and live-value fields), each tied to a key of the configuration
 * record and recorded in a typed vector plus a shared list of caption keys. applyTexts walks that
 * caption list to set titles and tooltips in the current language. Showing runs showRecord, then
 * refresh, which fills values with signals blocked (fillControls), sets visibility and enabling by
 * firmware and transmit locks (applyStates), colours changed values (applyMarks) and shows live
 * values. User edits come back through numberChanged, flagToggled, choiceChanged or the slider and
 * text slots, go through applyParameterEdit, and most then pass handle, which queues transmit
 * codes, shows messages and refreshes the whole page. The filling_ flag and tool_.pagesBeingFilled
 * keep the page's own refills from being read back as edits.
 */
#include "gui/config_page.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "diagnostics/controller_status.h"
#include "gui/captions.h"
#include "gui/scheme_colours.h"
#include "os/file_read.h"

namespace kx {

// An arrow control with its read-only edit field: the position is the field's stored value, the
// edit shows it scaled. Cursor keys move by exactly one position, the arrows by the step.
class UpDownBox : public QSpinBox {
  public:
    // The box and its inner edit get separate object names, so lookups by name can reach either
    // one; applyMarks finds the edit by its name and climbs to the box. The edit is read-only, so
    // the position changes only through the arrows, the keys or setValue.
    UpDownBox(QWidget* parent, const QString& name, const QString& editName) : QSpinBox(parent) {
        setObjectName(name);
        lineEdit()->setObjectName(editName);
        lineEdit()->setReadOnly(true);
        setKeyboardTracking(false);
        setAlignment(Qt::AlignRight);
        setFixedWidth(84);
    }
    // Set for each control by fillControls; while it is empty, the position is shown as a plain
    // number.
    std::function<QString(int)> format;
    // The text follows the format even when the position did not move.
    void showText() { lineEdit()->setText(textFromValue(value())); }

  protected:
    // Every text the box shows goes through here, so a scaled format replaces the raw position
    // everywhere the spin box draws it.
    QString textFromValue(int value) const override {
        return format ? format(value) : QString::number(value);
    }
    // The shown text is a scaled form that need not parse back, so parsing keeps the current
    // position and any text counts as valid; the position moves only through the box itself.
    int valueFromText(const QString&) const override { return value(); }
    QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
    // Up and Down move by exactly one whatever singleStep is. With a step of 10 at position 50,
    // the Up key gives 51 while an arrow click gives 60; setValue still clamps to the range.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
            setValue(value() + (event->key() == Qt::Key_Up ? 1 : -1));
            event->accept();
            return;
        }
        QSpinBox::keyPressEvent(event);
    }
};

namespace {

// The colour for values that differ from their default is this entry of the colour scheme, with
// the constant below as the fallback.
constexpr int NotDefaultColourIndex = 55;
constexpr unsigned NotDefaultColourBgr = 0xB0B0FF;  // the scheme's default for that entry

// Uses the scheme's entry when it is valid and otherwise converts the fallback constant from its
// BGR order.
QColor notDefaultColour() {
    const QColor scheme = schemeColour(NotDefaultColourIndex);
    return scheme.isValid() ? scheme : colourFromBgr(NotDefaultColourBgr);
}

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// One arrow box. name is stored without the "UpDown_CFG_" prefix, which applyStates adds back;
// label is null for the cells of the collector table, which have no caption of their own.
struct ConfigPage::NumberControl {
    UpDownBox* box;
    QLabel* label;
    std::string name;  // control name without its prefix
    std::string key;
};

// One check or radio button. valueWhenChecked is the record value that checks it, so two buttons
// can share one key with different values, as the LPG and CNG radios do with 1 and 0.
struct ConfigPage::FlagControl {
    QAbstractButton* button;
    std::string name;  // full control name
    std::string key;
    int valueWhenChecked;
};

// One drop-down list; name holds the full "ComboBox_CFG_" object name, which applyStates hands to
// configControlState.
struct ConfigPage::ChoiceControl {
    QComboBox* box;
    QLabel* label;
    std::string name;
    std::string key;
};

// One threshold slider; number is its place among the sliders, 1 for the first added, and is shown
// in the label before the value.
struct ConfigPage::TrackControl {
    QSlider* slider;
    QLabel* label;
    std::string key;
    int number;  // 1..5
};

// A text field, either a QLineEdit or, for the comments, a QPlainTextEdit; fillControls tells them
// apart by casting.
struct ConfigPage::TextControl {
    QWidget* edit;
    std::string key;
};

// One push button. A code of 0 leaves the button free of the transmit lock in applyStates;
// needsController keeps it disabled while no controller is connected.
struct ConfigPage::ButtonControl {
    QPushButton* button;
    std::string name;
    int code;                // the parameter code it sends, 0 for none
    bool needsController;    // it asks the controller itself
};

namespace {

// Controls the injector picture stands in for.
bool isTimingControl(const std::string& name) {
    // Compares the control names without their prefix; while the injector picture is shown,
    // applyStates hides these number boxes so the picture takes their space.
    return name == "Inject_Start" || name == "Inject_PWM_DutyCycle" ||
           name == "Inject_PWM_Freq" || name == "Inject_PWM_Accelerator" || name == "Inject_Auto";
}

// Keys of the collector-pressure factors: row 0 for the factors above the support, row 1 for those
// below, one per speed band. buildCollectorGroup uses each key as both the control name and the
// record key.
const char* const CollectorFactorKeys[2][4] = {
    {"Infl_CollPress_B0", "Infl_CollPress_B1", "Infl_CollPress_B2", "Infl_CollPress_B3"},
    {"Infl_CollPress_S0", "Infl_CollPress_S1", "Infl_CollPress_S2", "Infl_CollPress_S3"}};

}  // namespace

// The order matters: the panel filter keeps the page the panel's size, build creates every
// control, applyTexts captions them, the transmit-lock link re-runs applyStates whenever locks
// change, firmwareChanged fills lists and values, and raise puts the page above the panel's other
// children.
ConfigPage::ConfigPage(Tool& tool, QWidget* panel) : QWidget(panel), tool_(tool), panel_(panel) {
    setObjectName(QStringLiteral("ConfigPage_CFG"));
    setAutoFillBackground(true);
    setGeometry(panel->rect());
    panel->installEventFilter(this);
    build();
    applyTexts();
    links_ += tool_.transmitNow.enabledChanged.connect([this] {
        applyStates();
    });
    firmwareChanged();
    raise();
}

ConfigPage::~ConfigPage() = default;

// Follows the panel's size on each resize, and clears the injector picture when the list's popup
// closes so the timing controls come back. Events are never consumed here; the base filter
// decides.
bool ConfigPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::Resize) {
        setGeometry(panel_->rect());
    }
    if (watched == injectorList_ && event->type() == QEvent::Hide) {
        showInjectorPicture(QString());
    }
    return QWidget::eventFilter(watched, event);
}

// --- Building
// -------------------------------------------------------------------------------------

QWidget* ConfigPage::newTab(const char* name) {
    auto* scroll = new QScrollArea(groups_);
    scroll->setObjectName(QString::fromUtf8(name));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget(scroll);
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(4);
    scroll->setWidget(inner);
    groups_->addTab(scroll, QString());
    captions_.emplace_back(scroll, name);
    return inner;
}

// Places a group box at the given grid cell of the tab with a form layout, which addRow relies on.
// Each used column gets stretch 1 so the columns share the width; without a caption the group's
// own name is the caption key.
QWidget* ConfigPage::group(QWidget* tab, const char* name, int row, int column,
                           const char* caption) {
    auto* box = new QGroupBox(tab);
    box->setObjectName(QString::fromUtf8(name));
    auto* form = new QFormLayout(box);
    form->setContentsMargins(6, 4, 6, 4);
    form->setVerticalSpacing(2);
    form->setLabelAlignment(Qt::AlignLeft);
    // A long caption goes above its control rather than pushing the group wider.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    auto* grid = static_cast<QGridLayout*>(tab->layout());
    grid->addWidget(box, row, column, Qt::AlignTop);
    grid->setColumnStretch(column, 1);
    captions_.emplace_back(box, caption != nullptr ? caption : name);
    return box;
}

// The label starts empty; applyTexts gives it the caption of the given key.
QLabel* ConfigPage::captionLabel(QWidget* box, const char* caption) {
    auto* label = new QLabel(box);
    captions_.emplace_back(label, caption);
    return label;
}

// The box must hold the QFormLayout made by group(); without a label the field takes the whole
// row.
void ConfigPage::addRow(QWidget* box, QLabel* label, QWidget* field) {
    auto* form = static_cast<QFormLayout*>(box->layout());
    if (label != nullptr) {
        form->addRow(label, field);
    } else {
        form->addRow(field);
    }
}

// The label is named "Label_CFG_" plus the control name so it can be found by name like the other
// controls.
void ConfigPage::addNumber(QWidget* box, const char* name, const char* key, const char* caption,
                           const char* hint) {
    auto* label = captionLabel(box, caption);
    label->setObjectName(qs("Label_CFG_" + std::string(name)));
    addRow(box, label, newNumber(box, name, key, label, hint));
}

// The hint key defaults to the record key. The slot captures the index rather than a reference,
// because later push_backs may move the vector's elements; numbers_[index] is looked up when the
// value changes.
UpDownBox* ConfigPage::newNumber(QWidget* parent, const char* name, const char* key,
                                 QLabel* label, const char* hint) {
    const std::string n = name;
    auto* spin = new UpDownBox(parent, qs("UpDown_CFG_" + n), qs("Edit_CFG_" + n));
    captions_.emplace_back(spin, std::string("#hint:") + (hint != nullptr ? hint : key));
    numbers_.push_back({spin, label, n, key});
    const std::size_t index = numbers_.size() - 1;
    connect(spin, qOverload<int>(&QSpinBox::valueChanged), this,
            [this, index](int value) { numberChanged(numbers_[index], value); });
    return spin;
}

// Each button gets two caption entries: its text, then its "#hint:" tooltip, the hint last. The
// action is moved into the clicked slot and runs each time the button is pressed.
QPushButton* ConfigPage::newButton(QWidget* parent, const char* name, int code,
                                   std::function<void()> action, bool needsController) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    captions_.emplace_back(button, name);
    captions_.emplace_back(button, std::string("#hint:") + name);
    buttons_.push_back({button, name, code, needsController});
    connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    return button;
}

// A flag has no separate label: its caption is the button text. Radio buttons created in the same
// box are auto-exclusive in Qt, so each pair of radios sharing a key sits in its own group box.
void ConfigPage::addFlag(QWidget* box, const char* name, const char* key, const char* caption,
                         bool radio, int valueWhenChecked, const char* hint) {
    QAbstractButton* button = radio ? static_cast<QAbstractButton*>(new QRadioButton(box))
                                    : static_cast<QAbstractButton*>(new QCheckBox(box));
    button->setObjectName(QString::fromUtf8(name));
    addRow(box, nullptr, button);
    captions_.emplace_back(button, caption);
    captions_.emplace_back(button, std::string("#hint:") + (hint != nullptr ? hint : key));
    flags_.push_back({button, name, key, valueWhenChecked});
    const std::size_t index = flags_.size() - 1;
    connect(button, &QAbstractButton::toggled, this,
            [this, index](bool checked) { flagToggled(flags_[index], checked); });
}

// The stored name is the full object name that configControlState receives. The slot ignores the
// new index and choiceChanged reads the current text or item data instead.
void ConfigPage::addChoice(QWidget* box, const char* name, const char* key, const char* caption,
                           const char* hint) {
    const std::string n = name;
    auto* combo = new QComboBox(box);
    combo->setObjectName(qs("ComboBox_CFG_" + n));
    auto* label = captionLabel(box, caption);
    addRow(box, label, combo);
    captions_.emplace_back(combo, std::string("#hint:") + (hint != nullptr ? hint : key));
    choices_.push_back({combo, label, "ComboBox_CFG_" + n, key});
    const std::size_t index = choices_.size() - 1;
    connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this, index](int) { choiceChanged(choices_[index]); });
}

// Sliders span 0..1023; the label's minimum width fits "5: 1023", the widest text fillControls
// writes, so it does not resize as values change. A moved slider goes straight through
// applyParameterEdit and handle unless the page is being filled.
void ConfigPage::addTrack(QWidget* box, const char* name, const char* key) {
    auto* slider = new QSlider(Qt::Horizontal, box);
    slider->setObjectName(QString::fromUtf8(name));
    slider->setRange(0, 1023);
    auto* label = new QLabel(box);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("5: 1023")));
    addRow(box, label, slider);
    tracks_.push_back({slider, label, key, static_cast<int>(tracks_.size()) + 1});
    const std::size_t index = tracks_.size() - 1;
    connect(slider, &QSlider::valueChanged, this, [this, index](int value) {
        // A refill sets the slider with its signals blocked; this check covers any move made while
        // either filling flag is set.
        if (filling_ || tool_.pagesBeingFilled) {
            return;
        }
        handle(applyParameterEdit(tool_.configuration, tracks_[index].key, value, firmware()));
    });
}

// Only Car_Comments becomes a multi-line memo; every other key gets a line edit. A line edit
// writes back only when its field exists, is a text field and is not read-only, so number fields
// here are display only.
void ConfigPage::addText(QWidget* box, const char* name, const char* key, const char* caption,
                         bool readOnly) {
    QWidget* edit = nullptr;
    const FieldDef* field = findField(key);
    if (std::string_view(key) == "Car_Comments") {
        auto* memo = new QPlainTextEdit(box);
        memo->setMaximumHeight(70);
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo, field] {
            if (!filling_ && !tool_.pagesBeingFilled && field != nullptr) {
                // Typing never refills the page: the cursor stays where it is.
                applyParameterEdit(tool_.configuration, field->key,
                                   memo->toPlainText().toStdString(), firmware());
            }
        });
        edit = memo;
    } else {
        auto* line = new QLineEdit(box);
        line->setReadOnly(readOnly);
        // Read-only fields and unknown or numeric keys get no slot at all, so their text never
        // reaches the record.
        if (field != nullptr && field->kind == FieldKind::Text && !readOnly) {
            connect(line, &QLineEdit::textEdited, this, [this, field](const QString& text) {
                if (!filling_ && !tool_.pagesBeingFilled) {
                    applyParameterEdit(tool_.configuration, field->key, text.toStdString(),
                                       firmware());
                }
            });
        }
        edit = line;
    }
    edit->setObjectName(QString::fromUtf8(name));
    addRow(box, captionLabel(box, caption), edit);
    texts_.push_back({edit, key});
}

// addText created the car-number edit read-only; here it becomes editable with at most 8
// characters, and a label for the file indicator is added to the same box.
void ConfigPage::bindCarNumber(QWidget* box) {
    auto* edit = box->findChild<QLineEdit*>(QStringLiteral("Edit_CFG_Car_Num"));
    if (edit == nullptr) {
        return;
    }
    // The car number names the configuration file; it is typed here, at most 8 characters.
    edit->setReadOnly(false);
    edit->setMaxLength(8);
    carFile_ = new QLabel(box);
    carFile_->setObjectName(QStringLiteral("Label_CFG_Car_File"));
    // Group boxes built by group() carry a form layout, so for them the label is added through the
    // generic layout call.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->addWidget(carFile_, grid->rowCount(), 1);
    } else if (box->layout() != nullptr) {
        box->layout()->addWidget(carFile_);
    }
    connect(edit, &QLineEdit::textEdited, this, [this, edit](const QString& text) {
        if (filling_ || tool_.pagesBeingFilled) {
            return;
        }
        // When the configuration files refuse the typed number, the edit goes back to the record's
        // number with its signals blocked, so restoring the text does not trigger this slot again.
        if (!tool_.configurationFiles.setCarNumberFromPage(text.toStdString())) {
            const QSignalBlocker block(edit);
            edit->setText(QString::fromStdString(tool_.configuration.Car_Num));
        }
        showCarFile(edit->text());
    });
}

// Shows how the typed number relates to configuration files: green for the current file, red for
// another file, blue for any other state; a state with no text key hides the label.
void ConfigPage::showCarFile(const QString& typed) {
    if (carFile_ == nullptr) {
        return;
    }
    const CarFileIndicator state = tool_.configurationFiles.indicator(typed.toStdString());
    const char* key = carFileIndicatorTextKey(state);
    carFile_->setVisible(key != nullptr);
    if (key == nullptr) {
        return;
    }
    carFile_->setText(captionOf(tool_, key));
    const char* colour = state == CarFileIndicator::Current     ? "green"
                         : state == CarFileIndicator::OtherFile ? "red"
                                                                : "blue";
    carFile_->setStyleSheet(QStringLiteral("color: %1").arg(QLatin1String(colour)));
}

// The build order matters: bindInjectorPictures needs the injector-type list and bindCarNumber
// needs the car-number edit, so each follows the control it looks up.
void ConfigPage::build() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    groups_ = new QTabWidget(this);
    groups_->setObjectName(QStringLiteral("PageControl_CFG"));
    layout->addWidget(groups_);

    // Options: when the car switches between fuels.
    QWidget* tab = newTab("TabSheet_CFG_Options");
    QWidget* g = group(tab, "GroupBox_CFG_SwitchPG", 0, 0);
    addNumber(g, "PG_Temper", "PG_Temper", "Label_CFG_PG_Temper");
    addNumber(g, "PG_Pressure", "PG_Pressure", "Label_CFG_PG_Pressure");
    addNumber(g, "PG_RPM", "PG_RPM", "Label_CFG_PG_RPM");
    addNumber(g, "PG_Time", "PG_Time", "Label_CFG_PG_Time");
    addNumber(g, "PG_Delay", "PG_Delay", "Label_CFG_PG_Delay");
    addFlag(g, "CheckBox_CFG_PG_Preheating", "PG_Preheating", "Label_CFG_PG_Preheating");
    // The control name and the record key differ here: the box is named for PG_Preheating while it
    // edits PG_Preheating_ms.
    addNumber(g, "PG_Preheating", "PG_Preheating_ms", "Label_CFG_PG_Preheating_TempVap",
              "PG_Preheating_PM");
    addNumber(g, "PG_Preheating_Temp", "PG_Preheating_Temp", "Label_CFG_PG_Preheating_TempGas",
              "PG_Preheating_SL");
    addFlag(g, "CheckBox_CFG_PG_GAS_Accident", "PG_GAS_Accident", "Label_CFG_PG_GAS_Accident");
    addNumber(g, "GAS_Accident_Count", "GAS_Accident_Count", "Label_CFG_GAS_Accident_Count",
              "PG_GAS_Accident_Count");
    {
        auto* label = captionLabel(g, "Label_CFG_GAS_Accident_Current");
        label->setObjectName(QStringLiteral("Label_CFG_GAS_Accident_Current"));
        auto* clear = newButton(
            g, "Button_CFG_GAS_Accident_Current", 0,
            [this] { tool_.clearEmergencyStartCounter(); }, true);
        // The last caption entry is the hint that newButton just pushed, so this replaces only the
        // tooltip key, not the button text.
        captions_.back().second = "#hint:PG_GAS_Accident_Curr_Clr";
        addRow(g, label, clear);
    }
    addFlag(g, "CheckBox_CFG_PG_GAS_Hot_Engine", "PG_GAS_Hot_Engine",
            "Label_CFG_PG_GAS_Hot_Engine");
    addChoice(g, "PG_Yellow_Wire", "PG_Yellow_Wire", "Label_CFG_PG_Yellow_Wire");
    addNumber(g, "PG_YW_Delay", "PG_YW_Delay", "Label_CFG_PG_YW_Delay");
    addNumber(g, "PG_YW_Impulse", "PG_YW_Impulse", "Label_CFG_PG_YW_Impulse");

    g = group(tab, "GroupBox_CFG_SwitchGP", 0, 1);
    addFlag(g, "CheckBox_CFG_GP_Buzzer", "GP_Buzzer", "CheckBox_CFG_GP_Buzzer");
    addNumber(g, "GP_TempVap", "GP_TempVap", "Label_CFG_GP_TempVap");
    addNumber(g, "GP_Pressure", "GP_Pressure", "Label_CFG_GP_Pressure");
    addNumber(g, "GP_Time", "GP_Time", "Label_CFG_GP_Time");
    // This check box and the number below share no key: the flag writes GP_Pressure_High_ON, 1
    // when checked, while the number edits GP_Pressure_High.
    addFlag(g, "CheckBox_CFG_GP_Pressure_High_ON", "GP_Pressure_High_ON", "GP_Pressure_High_Hint",
            false, 1, "GP_Pressure_High");
    addNumber(g, "GP_Pressure_High", "GP_Pressure_High", "Label_CFG_GP_Pressure");
    addFlag(g, "CheckBox_CFG_GP_RPM_Petrol_Idle", "GP_RPM_Petrol_Idle_ON",
            "GP_RPM_Petrol_Idle_Hint", false, 1, "GP_RPM_Petrol_Idle");
    addNumber(g, "GP_RPM_Petrol_Idle", "GP_RPM_Petrol_Idle", "Label_CFG_PG_RPM");
    addFlag(g, "CheckBox_CFG_GP_Cut_Off_Mode_Time", "GP_Cut_Off_Mode_Time_ON",
            "Label_CFG_GP_Cut_Off_Mode_Time", false, 1, "GP_Cut_Off_Mode_Time");
    addNumber(g, "GP_Cut_Off_Mode_Time", "GP_Cut_Off_Mode_Time", "Label_CFG_GP_Time");

    g = group(tab, "GroupBox_CFG_SwitchGP_RPM", 1, 1);
    addFlag(g, "CheckBox_CFG_GP_RPM_Temp", "GP_RPM_Temp", "CheckBox_CFG_GP_RPM_Temp");
    addNumber(g, "GP_RPM_Petrol", "GP_RPM_Petrol", "Label_CFG_GP_RPM_Petrol");
    addNumber(g, "GP_RPM_Gas", "GP_RPM_Gas", "Label_CFG_GP_RPM_Gas");
    liveEdit(g, "Edit_CFG_GP_RPM_Current", "Label_CFG_GP_RPM_Current");

    g = group(tab, "GroupBox_CFG_GasType", 1, 0);
    // Both radios write LPG_on, 1 for LPG and 0 for CNG; flagToggled ignores the one being
    // unchecked so each switch makes one edit.
    addFlag(g, "RadioButton_CFG_LPG", "LPG_on", "LPG", true, 1, "LPG");
    addFlag(g, "RadioButton_CFG_CNG", "LPG_on", "CNG", true, 0, "CNG");
    addFlag(g, "CheckBox_CFG_CNG_Variator", "CNG_Variator", "Label_CFG_CNG_Variator");

    g = group(tab, "GroupBox_CFG_BO_Gas", 2, 0);
    addFlag(g, "CheckBox_CFG_BO_On", "Blow_Off_Mode_ON", "Label_CFG_BO_On");
    addFlag(g, "CheckBox_CFG_BO_Valve_ON", "Blow_Off_Valve_ON", "Label_CFG_BO_Valve");
    addFlag(g, "CheckBox_CFG_BO_Full_Group", "Blow_Off_Full_Group_ON", "Label_CFG_BO_Full_Group");
    addNumber(g, "BO_Press_High", "Blow_Off_Press_High", "Label_CFG_BO_Press_High");
    addNumber(g, "BO_Press_Low", "Blow_Off_Press_Low", "Label_CFG_BO_Press_Low");
    addNumber(g, "BO_Gas_Pulse", "Blow_Off_Gas_Pulse", "Label_CFG_BO_Gas_Pulse");
    addNumber(g, "BO_Gas_Period", "Blow_Off_Gas_Period", "Label_CFG_BO_Gas_Period");

    // Device: the car's and the kit's hardware.
    tab = newTab("TabSheet_CFG_Device");
    g = group(tab, "GroupBox_CFG_Injection", 0, 0);
    addChoice(g, "Inject_Type", "Inject_Type", "Label_CFG_Inject_Type");
    addNumber(g, "Inject_Num", "Inject_Num", "Label_CFG_Inject_Number");
    addNumber(g, "Inject_Range", "Inject_Range", "Label_CFG_Inject_Range");
    addNumber(g, "Inject_Start", "Inject_Start", "Label_CFG_Inject_Start");
    addNumber(g, "Inject_PWM_DutyCycle", "Inject_Duty", "Label_CFG_Inject_PWM_DutyCycle");
    addNumber(g, "Inject_PWM_Freq", "Inject_Period", "Label_CFG_Inject_PWM_Freq");
    addNumber(g, "Inject_PWM_Accelerator", "Inject_Accelerator", "Label_CFG_Inject_PWM_Accelerator",
              "Inject_PMC_Accelerator");
    addFlag(g, "CheckBox_CFG_Inject_PMC", "Inject_PMC", "Label_CFG_Inject_PMC");
    addFlag(g, "CheckBox_CFG_Inject_SC", "Inject_SC", "Label_CFG_Inject_SC");
    addFlag(g, "CheckBox_CFG_Inject_Auto", "Inject_Auto", "Label_CFG_Inject_Auto");
    // The "|" joins two caption keys, shown as a caption followed by a unit.
    addNumber(g, "Inject_Auto", "Inject_AutoTempGas",
              "GroupBox_CFG_TempGas|Label_CFG_Support_TempGas_Dim", "Inject_Auto");
    addFlag(g, "CheckBox_CFG_Inject_Corr", "Inject_Corr", "Label_CFG_Inject_Corr");
    addNumber(g, "Inject_Corr_mls", "Inject_Corr_Count", "Label_CFG_Inject_Corr_mls",
              "Inject_Corr_Count");
    addFlag(g, "CheckBox_CFG_GP_Link", "GP_Link", "Label_CFG_GP_Link");
    // Finds ComboBox_CFG_Inject_Type by name, so it must come after the addChoice for Inject_Type
    // above.
    bindInjectorPictures();

    g = group(tab, "GroupBox_CFG_PressureSensor", 1, 0);
    addChoice(g, "Map_Type", "Map_Type", "Label_CFG_Map_Type", "Pressure_1_Bar");
    mapPicture_ = new QLabel(g);
    mapPicture_->setObjectName(QStringLiteral("Image_CFG_Map"));
    addRow(g, nullptr, mapPicture_);
    addNumber(g, "Pressure_1_Bar", "Pressure_1_Bar", "Label_CFG_Pressure_1_Bar");
    liveEdit(g, "Edit_CFG_PressureVap", "Label_CFG_PressureVap|Label_CFG_Support_Pressure_Dim");
    liveEdit(g, "Edit_CFG_PressureCol", "Label_CFG_PressureCol|Label_CFG_Support_Pressure_Dim");
    // Dynamic and static sensor checks share Check_Sensors as 1 and 0.
    addFlag(g, "RadioButton_CFG_Check_Sensors1", "Check_Sensors", "RadioGroup_CFG_Check_Sensor_Din",
            true, 1, "Check_Sensors1");
    addFlag(g, "RadioButton_CFG_Check_Sensors2", "Check_Sensors",
            "RadioGroup_CFG_Check_Sensor_Stat", true, 0, "Check_Sensors2");
    addFlag(g, "CheckBox_CFG_Sensor_OFF", "Sensor_OFF", "CheckBox_CFG_Sensor_OFF");

    g = group(tab, "GroupBox_CFG_Liambda_Sensor", 2, 0);
    addChoice(g, "Liambda_Type", "Liambda_Type", "Label_CFG_Liambda_Type");
    addFlag(g, "CheckBox_CFG_Liambda_Sensor", "Liambda_Sensor", "CheckBox_CFG_Liambda_Sensor");

    g = group(tab, "GroupBox_CFG_RPM_Source", 0, 1);
    addChoice(g, "RPM_Source", "RPM_Source", "Label_CFG_RPM_Source");
    addNumber(g, "RPM_Sensitiv", "RPM_Sensitiv", "Label_CFG_RPM_Sensitiv");
    addRow(g, nullptr,
           newButton(g, "Button_CFG_RPM_set", 0, [this] { rpmSetRequested.notify(); }, true));
    addFlag(g, "CheckBox_CFG_RPM_AutoFilter", "RPM_AutoFilter", "Label_CFG_RPM_AutoFilter");
    addNumber(g, "RPM_Filter", "RPM_Filter", "Label_CFG_RPM_Filter");
    addFlag(g, "CheckBox_CFG_RPM_Virtual", "RPM_Virtual", "Label_CFG_RPM_Virtual");

    g = group(tab, "GroupBox_CFG_Petrol_Inject_Type", 1, 1);
    // Three injection radios: sequential has no record key of its own, so fillControls and
    // flagToggled treat it by name; the other two write NoSequentInject and MonoInject as 1.
    addFlag(g, "RadioButton_CFG_SequentInjection", "NoSequentInject", "Label_CFG_SequentInjection",
            true, 0);
    addFlag(g, "RadioButton_CFG_NoSequentInjection", "NoSequentInject",
            "Label_CFG_NoSequentInjection", true, 1);
    addFlag(g, "RadioButton_CFG_MonoInjection", "MonoInject", "Label_CFG_MonoInjection", true, 1);
    addRow(g, nullptr,
           newButton(g, "Button_Inject_Detect", 0, [this] { injectionDetectRequested.notify(); },
                     true));
    // The two polarity check boxes join an exclusive button group, so exactly one stays checked,
    // like radios; flagToggled treats every name starting with CheckBox_CFG_Polarity as such a
    // pair.
    auto* polarity = new QButtonGroup(g);
    addFlag(g, "CheckBox_CFG_Polarity_Plius", "Polarity_Pulse", "+", false, 1, "Polarity_Pulse");
    polarity->addButton(flags_.back().button);
    addFlag(g, "CheckBox_CFG_Polarity_Minus", "Polarity_Pulse", "-", false, 0, "Polarity_Pulse");
    polarity->addButton(flags_.back().button);
    addFlag(g, "CheckBox_CFG_Petrol_Filter_ON", "Petrol_Filter_ON", "Label_CFG_Petrol_Filter_ON",
            false, 1, "Petrol_Filter");
    addNumber(g, "Petrol_Filter", "Petrol_Filter", "Petrol_Filter_Hint", "Petrol_Filter");
    addNumber(g, "Petrol_Filter_Factor", "Petrol_Filter_Factor", "Label_CFG_Petrol_Filter_Factor");
    addFlag(g, "CheckBox_CFG_Petrol_Pass_ON", "Petrol_Pass_ON", "Label_CFG_Petrol_Pass_ON", false,
            1, "Petrol_Pass");
    addFlag(g, "CheckBox_CFG_MAZDA_ON_Inject", "MAZDA_ON_Inject", "MAZDA_ON_Injection_Hint", false,
            1, "MAZDA_ON_Injection");
    addNumber(g, "MAZDA_Factor_Inject", "MAZDA_Factor_Inject", "Label_CFG_MAZDA_Factor_Inject",
              "MAZDA_Factor_Injection");
    addFlag(g, "CheckBox_CFG_LANOS_ON_Inject", "LANOS_ON_Inject", "LANOS_ON_Injection_Hint", false,
            1, "LANOS_ON_Injection");
    addFlag(g, "CheckBox_CFG_Enrichment_Petrol", "Enrichment_Petrol_ON",
            "Label_CFG_Enrichment_Petrol", false, 1, "Enrichment_Petrol");
    addNumber(g, "Enrichment_Petrol_RPM", "Enrichment_Petrol_RPM",
              "Label_CFG_Enrichment_Petrol_RPM");
    addNumber(g, "Enrichment_Petrol_mls", "Enrichment_Petrol_mls",
              "Label_CFG_Enrichment_Petrol_mls");

    g = group(tab, "GroupBox_CFG_Save_Map", 3, 0);
    addFlag(g, "CheckBox_CFG_Save_Map", "Save_Map", "CheckBox_CFG_Save_Map");
    addFlag(g, "CheckBox_CFG_Auto_Corr_Map", "Auto_Corr_MAP", "Label_CFG_Auto_Corr_Map", false, 1,
            "Auto_Corr_Map");
    addNumber(g, "Period_Save_Map", "Period_Save_Map", "Label_CFG_SaveMap_mls");
    addNumber(g, "SaveMap_TempVap", "SaveMap_TempVap", "Label_CFG_SaveMap_TempVap");
    addNumber(g, "SaveMap_RPM_From", "SaveMap_RPM_From", "Label_CFG_SaveMap_RPM_From");
    addNumber(g, "SaveMap_RPM_To", "SaveMap_RPM_To", "Label_CFG_SaveMap_RPM_To");

    g = group(tab, "GroupBox_CFG_Gas_Level_Set", 2, 1);
    addChoice(g, "Level_Type", "Level_Type", "Label_CFG_Level_Sensor_type");
    levelMode_ = new QLabel(g);
    levelMode_->setObjectName(QStringLiteral("Label_CFG_Level_Mode"));
    addRow(g, nullptr, levelMode_);
    liveEdit(g, "Edit_CFG_Level0", "Label_CFG_Level_Sensor_Current");
    liveEdit(g, "Edit_CFG_Level_Current", "Label_CFG_Level_Current");
    addFlag(g, "CheckBox_CFG_Level_Invert", "Level_Invert", "CheckBox_CFG_Level_Invert");
    addFlag(g, "CheckBox_CFG_Level_90", "Level_90", "CheckBox_CFG_Level_90");
    addFlag(g, "CheckBox_CFG_Level_Low", "Level_Low", "CheckBox_CFG_Level_Low");
    addFlag(g, "CheckBox_CFG_Level_DIN1", "Level_DIN1", "F1_OBJ_DIN1");
    addNumber(g, "Level_Sensitiv", "Level_Sensitiv", "Label_CFG_Level_Sensor_Sensitiv");
    buildLevelReference(g);
    // Five sliders for Level1..Level5, added in order so their numbers run 1..5.
    for (int i = 1; i <= 5; ++i) {
        static const char* const names[] = {"TrackBar_CFG_Level1", "TrackBar_CFG_Level2",
                                            "TrackBar_CFG_Level3", "TrackBar_CFG_Level4",
                                            "TrackBar_CFG_Level5"};
        static const char* const keys[] = {"Level1", "Level2", "Level3", "Level4", "Level5"};
        addTrack(g, names[i - 1], keys[i - 1]);
    }

    // Influence: the corrections of the gas time.
    tab = newTab("TabSheet_CFG_Influence");
    g = group(tab, "GroupBox_CFG_DiffPress", 0, 0);
    addNumber(g, "Supp_DiffPress", "Supp_DiffPress", "Label_CFG_Support|Label_CFG_Supp_DiffPress_Dim");
    addNumber(g, "Infl_DiffPress_B", "Infl_DiffPress_B", "Label_CFG_Infl_Bigger");
    addNumber(g, "Infl_DiffPress_S", "Infl_DiffPress_S", "Label_CFG_Infl_Smaller");
    g = group(tab, "GroupBox_CFG_TempGas", 0, 1);
    addNumber(g, "Supp_TempGas", "Supp_TempGas", "Label_CFG_Support|Label_CFG_Supp_TempGas_Dim");
    addNumber(g, "Infl_TempGas_B", "Infl_TempGas_B", "Label_CFG_Infl_Bigger");
    addNumber(g, "Infl_TempGas_S", "Infl_TempGas_S", "Label_CFG_Infl_Smaller");
    g = group(tab, "GroupBox_CFG_Power", 1, 0);
    addNumber(g, "Supp_Lambda", "Supp_Power", "Label_CFG_Support|Label_CFG_Support_Lambda_Dim",
              "Supp_Power");
    addNumber(g, "Infl_Lambda", "Infl_Power", "Label_CFG_Influence", "Infl_Power");
    g = group(tab, "GroupBox_CFG_Turbo", 1, 1);
    addNumber(g, "Infl_Turbo", "Infl_Turbo", "Label_CFG_Infl_Turbo");
    buildCollectorGroup(tab);

    // The car and its owner.
    tab = newTab("TabSheet_CFG_User");
    // The car group's caption is the tab's caption key, not its own name.
    g = group(tab, "GroupBox_CFG_Car", 0, 0, "TabSheet_CFG_User");
    // Created read-only here; bindCarNumber makes it editable.
    addText(g, "Edit_CFG_Car_Num", "Car_Num", "Label_Car_Num", true);
    bindCarNumber(g);
    addText(g, "Edit_CFG_Car_Model", "Car_Model", "Car_Model_Rem");
    addText(g, "Edit_CFG_Car_Engine", "Car_Engine", "Car_Engine_Rem");
    addText(g, "Edit_CFG_Car_Jet", "Car_Jet", "Car_Jet_Rem");
    addText(g, "Edit_CFG_Date_Mounting", "Date_Mounting", "Date_Mounting_Rem");
    addText(g, "Edit_CFG_Date_Save", "Date_Save", "Date_Save_Rem", true);
    addText(g, "Edit_CFG_Program_Name", "Program_Name", "Program_Name_Rem", true);
    addText(g, "Edit_CFG_Program_Version", "Program_Version", "Program_Version_Rem", true);
    addText(g, "Edit_CFG_Program_Date", "Program_Date", "Program_Date_Rem", true);
    addText(g, "Edit_CFG_Work_Gas", "Work_Gas", "Work_Gas_Rem", true);
    addText(g, "Edit_CFG_Work_Petrol", "Work_Petrol", "Work_Petrol_Rem", true);
    g = group(tab, "GroupBox_CFG_Owner", 1, 0, "User_Name_Rem");
    addText(g, "Edit_CFG_User_Name", "User_Name", "User_Name_Rem");
    addText(g, "Edit_CFG_User_Phone", "User_Phone", "User_Phone_Rem");
    addText(g, "Edit_CFG_User_Address", "User_Address", "User_Address_Rem");
    addText(g, "Edit_CFG_User_eMail", "User_eMail", "Label_User_eMail");
    addText(g, "Memo_CFG_Car_Comments", "Car_Comments", "Car_Comments_Rem");

    // Every grid on the page, the tab grids and the collector table alike, gets an empty
    // stretching row at its end so its content packs at the top.
    for (QWidget* inner : findChildren<QWidget*>(QString(), Qt::FindChildrenRecursively)) {
        if (auto* grid = qobject_cast<QGridLayout*>(inner->layout())) {
            grid->setRowStretch(grid->rowCount(), 1);
        }
    }
}

// group() put this box in one cell; it is moved to span both columns of row 2. Header row: the
// caption, "0" for the first band's start, then the starts of bands 2..4. Rows 1 and 2 hold the
// four factors, so the factor above the support for the band starting at RPM_CollPress_2 sits in
// row 1, column 3.
void ConfigPage::buildCollectorGroup(QWidget* tab) {
    QWidget* g = group(tab, "GroupBox_CFG_CollPress", 2, 0);
    auto* tabGrid = static_cast<QGridLayout*>(tab->layout());
    tabGrid->removeWidget(g);
    tabGrid->addWidget(g, 2, 0, 1, 2, Qt::AlignTop);
    addNumber(g, "Supp_CollPress", "Supp_CollPress",
              "Label_CFG_Support|Label_CFG_Supp_CollPress_Dim");

    // One column per speed band: the band's lower speed, then the factors above and below the
    // support.
    auto* table = new QWidget(g);
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    grid->addWidget(captionLabel(table, "Label_CFG_Infl_RPM"), 0, 0);
    auto* fromZero = new QLabel(QStringLiteral("0"), table);
    fromZero->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(fromZero, 0, 1);
    static const char* const levels[] = {"RPM_CollPress_1", "RPM_CollPress_2", "RPM_CollPress_3"};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(newNumber(table, levels[i], levels[i], nullptr, "Infl_CollRPM"), 0, i + 2);
    }
    static const char* const rowCaptions[] = {"Label_CFG_Infl_Bigger", "Label_CFG_Infl_Smaller"};
    static const char* const rowHints[] = {"Infl_CollPress_B", "Infl_CollPress_S"};
    for (int r = 0; r < 2; ++r) {
        grid->addWidget(captionLabel(table, rowCaptions[r]), r + 1, 0);
        for (int band = 0; band < 4; ++band) {
            const char* key = CollectorFactorKeys[r][band];
            grid->addWidget(newNumber(table, key, key, nullptr, rowHints[r]), r + 1, band + 1);
        }
    }
    // The stretch sits right of the last factor column, keeping the cells packed to the left.
    grid->setColumnStretch(5, 1);
    addRow(g, nullptr, table);

    auto* row = new QWidget(g);
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    // Both buttons carry the send code of Infl_CollPress, so the transmit lock for that parameter
    // disables them; Clear hands 0 and Default hands 20 to setCollectorFactors.
    buttons->addWidget(
        newButton(row, "Button_CFG_Infl_CollPress_Clear", parameterSendCode("Infl_CollPress"),
                  [this] { setCollectorFactors(0); }));
    buttons->addWidget(newButton(row, "Button_CFG_Infl_CollPress_Default",
                                 parameterSendCode("Infl_CollPress"),
                                 [this] { setCollectorFactors(20); }));
    buttons->addStretch(1);
    addRow(g, nullptr, row);
}

// Set sends the current Level_Etalon to the controller; Clr first sets it to 0 and then sends.
// Both need a connected controller.
void ConfigPage::buildLevelReference(QWidget* box) {
    addNumber(box, "Level_Etalon", "Level_Etalon", "Label_CFG_Level_Etalon");
    auto* row = new QWidget(box);
    auto* buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    const int code = parameterSendCode("Level_Etalon");
    buttons->addWidget(newButton(
        row, "Button_CFG_LevelSensor_Set", code, [this] { setLevelReference(false); }, true));
    buttons->addWidget(newButton(
        row, "Button_CFG_LevelSensor_Clr", code, [this] { setLevelReference(true); }, true));
    buttons->addStretch(1);
    addRow(box, nullptr, row);
}

// Inserts the picture label in the row just below the list and turns on mouse tracking on the
// list's popup view, so hovering an entry fires entered with that entry's text as the picture
// name. The event filter on the view notices when the popup hides.
void ConfigPage::bindInjectorPictures() {
    auto* list = findChild<QComboBox*>(QStringLiteral("ComboBox_CFG_Inject_Type"));
    if (list == nullptr) {
        return;
    }
    QWidget* box = list->parentWidget();
    injectorPicture_ = new QLabel(box);
    injectorPicture_->setObjectName(QStringLiteral("Image_CFG_Injector"));
    injectorPicture_->setAlignment(Qt::AlignCenter);
    injectorPicture_->hide();
    if (auto* form = qobject_cast<QFormLayout*>(box->layout())) {
        int row = 0;
        QFormLayout::ItemRole role{};
        form->getWidgetPosition(list, &row, &role);
        form->insertRow(row + 1, injectorPicture_);
    }
    injectorList_ = list->view();
    injectorList_->setMouseTracking(true);
    injectorList_->installEventFilter(this);
    connect(list->view(), &QAbstractItemView::entered, this,
            [this](const QModelIndex& index) { showInjectorPicture(index.data().toString()); });
}

// Names holding a path separator are rejected, so the file is always one name plus ".jpg" inside
// the pictures folder; reading stops at PictureFileCap bytes. An empty name, a missing file or
// bytes that do not decode leave the picture null and hidden.
void ConfigPage::showInjectorPicture(const QString& name) {
    QPixmap picture;
    // Only entries of the list name a picture, and only as one file name in the folder.
    if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))) {
        const std::filesystem::path file =
            tool_.paths.injectorPicturesFolder() / (name.toStdString() + ".jpg");
        if (const FileRead read = readWholeFile(file, PictureFileCap)) {
            picture.loadFromData(reinterpret_cast<const uchar*>(read.bytes.data()),
                                 static_cast<uint>(read.bytes.size()));
        }
    }
    const bool shown = !picture.isNull();
    if (shown) {
        // Scaled to fit within 220 by 140 while keeping its aspect ratio.
        injectorPicture_->setPixmap(
            picture.scaled(QSize(220, 140), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        injectorPicture_->clear();
    }
    injectorPicture_->setVisible(shown);
    // applyStates runs only when visibility flips, because only then do the timing boxes need
    // hiding or showing; hovering from one picture entry to another skips it.
    if (shown != pictureShown_) {
        pictureShown_ = shown;
        applyStates();
    }
}

// Returns early when the same variant is already drawn. The 120 by 44 drawing has four pins for
// "Map10" and three otherwise, placed 12 pixels apart from x = 12, so the fourth pin sits at x =
// 48.
void ConfigPage::showMapPicture(const std::string& variant) {
    if (mapPicture_ == nullptr || (variant == shownMapVariant_ && !mapPicture_->pixmap().isNull())) {
        return;
    }
    shownMapVariant_ = variant;
    // A plain drawing of the sensor: the 4-bar sensor, or the one that also measures the gas
    // temperature ("Map10").
    const bool withTemperature = variant == "Map10";
    QPixmap picture(120, 44);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 1.5));
    painter.setBrush(QColor(200, 200, 205));
    painter.drawRoundedRect(QRectF(4, 8, 70, 28), 5, 5);   // body
    painter.setBrush(QColor(120, 120, 125));
    painter.drawRect(QRectF(74, 16, 14, 12));              // port
    painter.drawRect(QRectF(88, 19, 26, 6));               // hose nipple
    painter.setBrush(QColor(40, 40, 40));
    const int pins = withTemperature ? 4 : 3;
    for (int i = 0; i < pins; ++i) {
        painter.drawRect(QRectF(12 + i * 12, 2, 5, 6));    // connector pins
    }
    painter.setPen(QColor(20, 20, 20));
    QFont font = painter.font();
    font.setPointSizeF(7.5);
    painter.setFont(font);
    painter.drawText(QRectF(4, 8, 70, 28), Qt::AlignCenter,
                     withTemperature ? QStringLiteral("4 bar + T") : QStringLiteral("4 bar"));
    painter.end();
    mapPicture_->setPixmap(picture);
}

// Only the first "|" splits the key: "A|B" becomes the caption of A, a comma and space, then the
// caption of B.
QString ConfigPage::caption(const std::string& key) const {
    const auto bar = key.find('|');
    if (bar == std::string::npos) {
        return captionOf(tool_, key.c_str());
    }
    // A caption with its unit.
    return captionOf(tool_, key.substr(0, bar).c_str()) + QStringLiteral(", ") +
           captionOf(tool_, key.substr(bar + 1).c_str());
}

// Firmware with the power input gate shows the group as Power and takes the Power hints for the
// two boxes; other firmware shows Lambda texts. It runs after the caption list so it overrides the
// title that applyTexts set from GroupBox_CFG_Power. A missing text gives an empty tooltip.
void ConfigPage::applyInputCaptions() {
    const bool power = hasGate(ConfigGate::PowerInput, firmware());
    if (auto* box = findChild<QGroupBox*>(QStringLiteral("GroupBox_CFG_Power"))) {
        box->setTitle(captionOf(tool_, power ? "GroupBox_CFG_Power" : "GroupBox_CFG_Lambda"));
    }
    const std::pair<const char*, const char*> hints[] = {
        {"UpDown_CFG_Supp_Lambda", power ? "Supp_Power_Hint" : "Supp_Lambda_Hint"},
        {"UpDown_CFG_Infl_Lambda", power ? "Infl_Power_Hint" : "Infl_Lambda_Hint"}};
    for (const auto& [name, key] : hints) {
        if (auto* w = findChild<QWidget*>(QString::fromUtf8(name))) {
            const auto text = tool_.textService.tryGetText(key);
            w->setToolTip(text ? qs(tool_.textService.WrapHint(*text)) : QString());
        }
    }
}

// An entry "#hint:X" sets the tooltip from the text key X_Hint, wrapped; any other key sets the
// caption by widget type, tab first, then group title, label text and button text. Widgets of
// other types, such as the arrow boxes, only ever get tooltips.
void ConfigPage::applyTexts() {
    for (const auto& [widget, key] : captions_) {
        if (key.rfind("#hint:", 0) == 0) {
            const std::string hintKey = key.substr(6) + "_Hint";
            const auto text = tool_.textService.tryGetText(hintKey);
            widget->setToolTip(text ? qs(tool_.textService.WrapHint(*text)) : QString());
            continue;
        }
        const QString caption = this->caption(key);
        if (auto* scroll = qobject_cast<QScrollArea*>(widget)) {
            groups_->setTabText(groups_->indexOf(scroll), caption);
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            box->setTitle(caption);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(caption);
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setText(caption);
        }
    }
    applyInputCaptions();
    // Redraws the level mode with the new language; the stored mode is reused because no live
    // reply may arrive meanwhile.
    showLevelMode(shownLevelMode_);
}

// Live fields are read-only and take no focus; the name registered here is what showLive
// dispatches on.
QLineEdit* ConfigPage::liveEdit(QWidget* box, const char* name, const char* caption) {
    auto* edit = new QLineEdit(box);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setAlignment(Qt::AlignRight);
    edit->setFixedWidth(84);
    auto* label = captionLabel(box, caption);
    addRow(box, label, edit);
    liveEdits_.emplace_back(edit, name);
    return edit;
}

// Picks each field's text from the live view by object name, and a name not listed gets empty
// text. The current-level field and its form label are shown only for a consumption-counting level
// sensor. Text is set only when it differs, so frequent live replies do not redraw unchanged
// fields.
void ConfigPage::showLive(const LivePanelView& view) {
    const bool consumption = consumptionLevelSensor(tool_.configuration);
    for (auto& [edit, name] : liveEdits_) {
        QString text;
        if (name == "Edit_CFG_Level0") {
            text = qs(view.levelVoltage);
        } else if (name == "Edit_CFG_Level_Current") {
            // Only the software sensor counts the gas used.
            edit->setVisible(consumption);
            if (auto* form = qobject_cast<QFormLayout*>(edit->parentWidget()->layout())) {
                if (QWidget* label = form->labelForField(edit)) {
                    label->setVisible(consumption);
                }
            }
            text = qs(view.levelCurrent);
        } else if (name == "Edit_CFG_PressureVap") {
            text = qs(view.pressureVapCfg);
        } else if (name == "Edit_CFG_PressureCol") {
            text = qs(view.pressureColCfg);
        } else if (name == "Edit_CFG_GP_RPM_Current") {
            text = qs(view.rpm.text);
        }
        if (edit->text() != text) {
            edit->setText(text);
        }
    }
}

// Stores the mode so applyTexts can redraw it. A mode with no text clears the label, once; when
// the caption is unchanged the method returns before touching the tooltip.
void ConfigPage::showLevelMode(int mode) {
    shownLevelMode_ = mode;
    const LevelModeTexts keys = levelModeTexts(mode);
    if (keys.text == nullptr) {
        if (!levelMode_->text().isEmpty()) {
            levelMode_->clear();
            levelMode_->setToolTip(QString());
        }
        return;
    }
    const QString text = captionOf(tool_, keys.text);
    if (text == levelMode_->text()) {
        return;  // every live-data reply passes here
    }
    levelMode_->setText(text);
    const auto hint = tool_.textService.tryGetText(keys.hint);
    levelMode_->setToolTip(hint ? qs(tool_.textService.WrapHint(*hint)) : QString());
}

// --- Showing
// --------------------------------------------------------------------------------------

int ConfigPage::firmware() const {
    return tool_.connection.FirmwareVersion;
}

// The parameter code checked against the transmit lock in applyStates.
int ConfigPage::codeOf(const std::string& key) const {
    return pageChangeCode(key);
}

void ConfigPage::selectFirstGroup() {
    groups_->setCurrentIndex(0);
}

// Lists come first because fillControls selects list items by their text or data, which must
// already be there.
void ConfigPage::firmwareChanged() {
    fillLists();
    showRecord();
    applyInputCaptions();
}

// The record is prepared for the pages before anything is shown; the blow-off period limits are
// recomputed from it for fillControls, and the car-file indicator follows the record's own number.
void ConfigPage::showRecord() {
    prepareRecordForPages(tool_.configuration, firmware());
    blowOffLimits_ = showBlowOffPeriod(tool_.configuration);
    refresh();
    showCarFile(QString::fromStdString(tool_.configuration.Car_Num));
}

// Values first, then visibility and enabling that depend on them, then the colour marks, then live
// values.
void ConfigPage::refresh() {
    fillControls();
    applyStates();
    applyMarks();
    showLive(tool_.liveData.panelView());
}

// Clearing and refilling lists would fire currentIndexChanged, so each list is signal-blocked and
// filling_ is set; the earlier filling_ value is restored so a call made during a fill keeps the
// outer state.
void ConfigPage::fillLists() {
    const int fw = firmware();
    const bool wasFilling = filling_;
    filling_ = true;
    for (auto& choice : choices_) {
        const QSignalBlocker block(choice.box);
        choice.box->clear();
        std::vector<std::string> items;
        if (choice.key == "RPM_Source") {
            items = rpmSourceList();
        } else if (choice.key == "Liambda_Type") {
            items = lambdaTypeList();
        } else if (choice.key == "Inject_Type") {
            items = injectorTypeList();
        } else if (choice.key == "Level_Type") {
            items = offeredLevelSensors(fw);
        } else if (choice.key == "Map_Type") {
            for (const auto& s : mapSensorCatalogue()) {
                items.push_back(s.name);
            }
        } else if (choice.key == "PG_Yellow_Wire") {
            // The yellow-wire list is indexed by mode number: each item shows the caption of its
            // mode's key and carries the mode as item data, which fillControls and choiceChanged
            // use; continue skips the plain text fill below.
            static const char* const modeKeys[] = {"", "YW_Petrol_Valve_OFF",
                                                   "YW_Dublication_Gas_Valve", "",
                                                   "YW_Clear_Petrol_Sensor"};
            for (int mode : yellowWireModes(fw)) {
                choice.box->addItem(captionOf(tool_, modeKeys[mode]), mode);
                const auto hint =
                    tool_.textService.tryGetText(std::string(modeKeys[mode]) + "_Hint");
                choice.box->setItemData(choice.box->count() - 1, hint ? qs(*hint) : QString(),
                                        Qt::ToolTipRole);
            }
            continue;
        }
        for (const auto& item : items) {
            choice.box->addItem(qs(item));
        }
    }
    filling_ = wasFilling;
}

// Every control is set from the record with its signals blocked and both filling flags set. Boxes
// without limits get -32768..32767 with step 1, then per-key rules override range, step or
// position. The duty box works in percent 1..100, converted from the duty and period.
void ConfigPage::fillControls() {
    const int fw = firmware();
    Configuration_Class& c = tool_.configuration;
    const bool wasBeingFilled = tool_.pagesBeingFilled;
    tool_.pagesBeingFilled = true;
    filling_ = true;
    const auto view = injectorTimingView(c, fw);

    for (auto& n : numbers_) {
        const QSignalBlocker block(n.box);
        const FieldDef* f = findField(n.key);
        if (f == nullptr) {
            continue;
        }
        int minimum = f->hasLimits ? f->minimum : -32768;
        int maximum = f->hasLimits ? f->maximum : 32767;
        int step = f->hasLimits ? f->step : 1;
        int position = numberOf(c, *f);
        if (const auto range = factorRange(c, n.key, fw)) {
            minimum = range->minimum;
            maximum = range->maximum;
        } else if (n.key == "Inject_Num") {
            std::tie(minimum, maximum) = injectorCountLimits(fw);
        } else if (n.key == "Blow_Off_Gas_Period") {
            minimum = blowOffLimits_.minimum;
            step = blowOffLimits_.step;
        } else if (n.key == "RPM_Sensitiv") {
            step = rpmSensitivityStep(position);
        } else if (n.key == "Inject_Period") {
            step = view.frequencyStep;
        } else if (n.key == "Inject_Duty") {
            minimum = 1;
            maximum = 100;
            position = pwmDutyPercent(c.Inject_Duty, c.Inject_Period, fw);
        } else if (n.key == "Level_Etalon") {
            position = levelEtalonPosition(c.Level_Etalon);
        }
        // Showing never moves the record: the range always holds the value.
        n.box->setRange(std::min(minimum, position), std::max(maximum, position));
        n.box->setSingleStep(std::max(step, 1));
        const std::string key = n.key;
        // The duty box already holds a percent and shows it plainly; every other box shows
        // positionText for its key, read from the record when drawn.
        n.box->format = n.key == "Inject_Duty"
                            ? std::function<QString(int)>([](int v) { return QString::number(v); })
                            : [this, key](int v) {
                                  return qs(positionText(tool_.configuration, key, v, firmware()));
                              };
        n.box->setValue(position);
        n.box->showText();
    }
    for (auto& fl : flags_) {
        const QSignalBlocker block(fl.button);
        const FieldDef* f = findField(fl.key);
        if (f == nullptr) {
            continue;
        }
        // A flag is checked when its field equals its valueWhenChecked, so of two buttons sharing
        // a key only the matching one is checked; sequential injection is checked when neither
        // NoSequentInject nor MonoInject is set.
        bool checked = numberOf(c, *f) == fl.valueWhenChecked;
        if (fl.name == "RadioButton_CFG_SequentInjection") {
            checked = !c.NoSequentInject && !c.MonoInject;
        }
        fl.button->setChecked(checked);
    }
    for (auto& ch : choices_) {
        const QSignalBlocker block(ch.box);
        if (ch.key == "PG_Yellow_Wire") {
            // When no item matches, findData and findText give -1, which leaves the list with no
            // current item.
            ch.box->setCurrentIndex(ch.box->findData(c.PG_Yellow_Wire));
        } else if (ch.key == "Map_Type") {
            // The sensor list is selected by the name shown for the Pressure_1_Bar value, and its
            // drawing follows the same value.
            ch.box->setCurrentText(qs(mapSensorShown(c.Pressure_1_Bar)));
            showMapPicture(mapDesignVariant(c.Pressure_1_Bar));
        } else if (const FieldDef* f = findField(ch.key)) {
            const auto& text = c.*std::get<std::string Configuration_Class::*>(f->member);
            ch.box->setCurrentIndex(ch.box->findText(qs(text)));
        }
    }
    for (auto& t : tracks_) {
        const QSignalBlocker block(t.slider);
        if (const FieldDef* f = findField(t.key)) {
            t.slider->setValue(numberOf(c, *f));
            // The level's number and its threshold.
            t.label->setText(QStringLiteral("%1: %2").arg(t.number).arg(numberOf(c, *f)));
        }
    }
    for (auto& t : texts_) {
        const QSignalBlocker block(t.edit);
        const FieldDef* f = findField(t.key);
        if (f == nullptr) {
            continue;
        }
        QString text;
        if (f->kind == FieldKind::Text) {
            text = qs(c.*std::get<std::string Configuration_Class::*>(f->member));
        } else if (f->kind == FieldKind::Number) {
            // Read-only numbers in their shown unit (work times: hours with two decimals).
            const int divisor = std::max(f->displayDivisor, 1);
            // A divisor of 1 or less shows the plain number; any larger divisor shows two
            // decimals, so a divisor of 100 turns 1234 into "12.34".
            text = divisor == 1 ? QString::number(numberOf(c, *f))
                                : QString::number(numberOf(c, *f) / static_cast<double>(divisor),
                                                  'f', 2);
        }
        if (auto* line = qobject_cast<QLineEdit*>(t.edit)) {
            line->setText(text);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(t.edit)) {
            memo->setPlainText(text);
        }
    }
    // filling_ ends false here while pagesBeingFilled returns to its earlier value, so an outer
    // fill of other pages stays marked.
    filling_ = false;
    tool_.pagesBeingFilled = wasBeingFilled;
}

// A control is enabled only when configControlState allows it and its code is 0 or not locked by
// transmitNow. While the injector picture shows, the timing boxes are hidden too; buttons flagged
// needsController also need a connected controller; sliders only change enabling.
void ConfigPage::applyStates() {
    const int fw = firmware();
    const Configuration_Class& c = tool_.configuration;
    auto unlocked = [this](int code) {
        return code == 0 || tool_.transmitNow.controlsEnabled(code);
    };
    for (auto& n : numbers_) {
        const auto state = configControlState("UpDown_CFG_" + n.name, c, fw);
        const bool visible = state.visible && !(pictureShown_ && isTimingControl(n.name));
        n.box->setVisible(visible);
        if (n.label != nullptr) {
            n.label->setVisible(visible);
        }
        n.box->setEnabled(state.enabled && unlocked(codeOf(n.key)));
    }
    for (auto& b : buttons_) {
        const auto state = configControlState(b.name, c, fw);
        b.button->setVisible(state.visible);
        b.button->setEnabled(state.enabled && unlocked(b.code) &&
                             (!b.needsController || tool_.run.ControllerConnected));
    }
    for (auto& f : flags_) {
        const auto state = configControlState(f.name, c, fw);
        f.button->setVisible(state.visible);
        f.button->setEnabled(state.enabled && unlocked(codeOf(f.key)));
    }
    for (auto& ch : choices_) {
        const auto state = configControlState(ch.name, c, fw);
        ch.box->setVisible(state.visible);
        ch.label->setVisible(state.visible);
        ch.box->setEnabled(state.enabled && unlocked(codeOf(ch.key)));
    }
    for (auto& t : tracks_) {
        t.slider->setEnabled(unlocked(codeOf(t.key)));
    }
    // A row of controls, and a group, whose every control is missing on this firmware goes too.
    auto anyShown = [](QWidget* parent) {
        for (QWidget* w : parent->findChildren<QWidget*>()) {
            if (!w->isHidden() && qobject_cast<QLabel*>(w) == nullptr &&
                w->metaObject() != &QWidget::staticMetaObject) {
                return true;
            }
        }
        return false;
    };
    // Plain QWidget rows, such as the collector table and the button rows, are settled first so
    // the group pass below sees their final state.
    for (QGroupBox* box : findChildren<QGroupBox*>()) {
        for (QWidget* w : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w->metaObject() == &QWidget::staticMetaObject) {
                w->setHidden(!anyShown(w));
            }
        }
    }
    // A group stays only if some direct child other than a label is not hidden; a group left with
    // captions alone is hidden.
    for (QGroupBox* box : findChildren<QGroupBox*>()) {
        bool any = false;
        for (QWidget* w : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            any = any || (!w->isHidden() && qobject_cast<QLabel*>(w) == nullptr);
        }
        box->setHidden(!any);
    }
}

// Each mark names a control. An edit inside an arrow box gives way to the box itself, keeping the
// Base role. Changed paints the not-default colour, ButtonFace paints the button colour, and any
// other mark on an edit restores the parent's Base colour. Only non-edit widgets fill their
// background.
void ConfigPage::applyMarks() {
    const QColor changed = notDefaultColour();
    for (const auto& m :
         markChangedValues(tool_.configuration, firmware(), tool_.settings.Skin_On)) {
        QWidget* w = findChild<QWidget*>(qs(m.control));
        if (w == nullptr || m.mark == Mark::Untouched) {
            continue;
        }
        // An edit field is coloured through its arrow control, which paints its frame.
        const bool edit = qobject_cast<QLineEdit*>(w) != nullptr;
        if (edit && qobject_cast<QAbstractSpinBox*>(w->parentWidget()) != nullptr) {
            w = w->parentWidget();
        }
        QPalette palette = w->parentWidget() != nullptr ? w->parentWidget()->palette() : QPalette();
        const QPalette::ColorRole role = edit ? QPalette::Base : QPalette::Window;
        if (m.mark == Mark::Changed) {
            palette.setColor(role, changed);
        } else if (m.mark == Mark::ButtonFace) {
            palette.setColor(role, palette.color(QPalette::Button));
        } else if (edit) {
            palette.setColor(role, palette.color(QPalette::Base));
        }
        w->setAutoFillBackground(!edit);
        w->setPalette(palette);
    }
}

// --- Page changes
// -----------------------------------------------------------------------------------

void ConfigPage::handle(const ParameterEdit& edit) {
    // A read overwrites the record anyway; nothing goes to the controller meanwhile.
    if (tool_.settings.Transmit_Now && !tool_.run.ConfigurationReading) {
        // Each code the edit touched is marked for transmission.
        for (int code : edit.codes) {
            tool_.transmitNow.changed(code);
        }
    }
    // The page tells what has a text of the language; a moved value shows itself.
    for (const auto& message : edit.messages) {
        // Messages wait until the first show is done and are dropped when no message handler is
        // set.
        if (!message.textKey.empty() && tool_.run.FirstShowDone && tool_.showMessage) {
            tool_.showMessage(7, message.textKey);
        }
    }
    // New low and high sound thresholds are passed on to listeners.
    if (edit.soundThresholds) {
        gasThresholdsChanged.notify(edit.soundThresholds->low, edit.soundThresholds->high);
    }
    // Stored before refresh so fillControls uses the new blow-off limits.
    if (edit.blowOffPeriod) {
        blowOffLimits_ = *edit.blowOffPeriod;
    }
    // The whole page is refilled because an edit can move other values, ranges and visibility.
    refresh();
}

// One edit of Infl_CollPress carries the value; Clear passes 0 and Default passes 20.
void ConfigPage::setCollectorFactors(int value) {
    handle(applyParameterEdit(tool_.configuration, "Infl_CollPress", value, firmware()));
}

// Clearing edits Level_Etalon to 0 through handle first, so the send that follows in both cases
// carries the cleared value.
void ConfigPage::setLevelReference(bool clear) {
    if (clear) {
        handle(applyParameterEdit(tool_.configuration, "Level_Etalon", 0, firmware()));
    }
    tool_.transmitParameter(parameterSendCode("Level_Etalon"));
}

// The box position is turned back into the record value by pagePositionValue before the edit; for
// the duty box that is a percent. Nothing happens while the page is being filled.
void ConfigPage::numberChanged(const NumberControl& n, int position) {
    if (filling_ || tool_.pagesBeingFilled) {
        return;
    }
    const int fw = firmware();
    Configuration_Class& c = tool_.configuration;
    handle(applyParameterEdit(c, n.key, pagePositionValue(c, n.key, position, fw), fw));
}

// For radios and polarity pairs only the newly checked button makes the edit. Otherwise the value
// is valueWhenChecked or its complement: checking CNG (0) writes LPG_on = 0, and unchecking a box
// whose valueWhenChecked is 1 writes 0. Sequential injection always sends SequentInject = 1.
void ConfigPage::flagToggled(const FlagControl& f, bool checked) {
    if (filling_ || tool_.pagesBeingFilled) {
        return;
    }
    const bool exclusive = qobject_cast<QRadioButton*>(f.button) != nullptr ||
                           f.name.rfind("CheckBox_CFG_Polarity", 0) == 0;
    if (exclusive && !checked) {
        return;  // the partner reports the change
    }
    // Sequential injection is the radio button of neither other mode.
    const bool sequent = f.name == "RadioButton_CFG_SequentInjection";
    const int value = checked ? f.valueWhenChecked : 1 - f.valueWhenChecked;
    handle(applyParameterEdit(tool_.configuration, sequent ? "SequentInject" : f.key,
                              sequent ? 1 : value, firmware()));
}

// The yellow-wire list sends its item data, the mode number; every other list sends the shown text
// of its current item.
void ConfigPage::choiceChanged(const ChoiceControl& ch) {
    if (filling_ || tool_.pagesBeingFilled) {
        return;
    }
    const int fw = firmware();
    if (ch.key == "PG_Yellow_Wire") {
        handle(applyParameterEdit(tool_.configuration, ch.key, ch.box->currentData().toInt(), fw));
        return;
    }
    handle(applyParameterEdit(tool_.configuration, ch.key, ch.box->currentText().toStdString(),
                              fw));
}

}  // namespace kx
