/*
 * Builds the settings window, whose controls mirror fields of tool_.settings. connectControls
 * makes each control write its field at once and then raise the notification or deferred event for
 * that change; showSettings loads every control from the settings with signals blocked, so loading
 * never counts as a change. Captions come from a table of object names and text keys, reapplied on
 * every show so a language change takes effect. A separate font dialog embeds the toolkit's font
 * chooser beside a colour button and stores family, size, style and colour into the settings, from
 * which this window and the main window take their font.
 */
#include "gui/t_form_set.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>
#include <utility>
#include <vector>

#include "gui/named.h"
#include "gui/captions.h"
#include "gui/scheme_colours.h"

namespace kx {
namespace {

// Bounds for the reply-delay box; markReplyDelay marks any value other than ReplyDelayUsual.
constexpr int ReplyDelayMin = 1;
constexpr int ReplyDelayMax = 999;
constexpr int ReplyDelayUsual = 60;
constexpr int AveragingMin = 1;
constexpr int AveragingMax = 100;
constexpr int NotDefaultColourIndex = 55;
constexpr unsigned NotDefaultColourBgr = 0xB0B0FF;  // the scheme's default for that entry
// A Font_Color with any bit of this top byte set has no explicit colour; settingsFontColour turns
// it into an invalid QColor.
constexpr ColourCode SystemColourFlag = 0xFF000000;

// A caption falls back to plain English while no text table knows the key.
QString orFallback(const QString& text, const char* key, const char* fallback) {
    // A lookup that gives back its own key counts as unknown: key "Font" returned as "Font" yields
    // the fallback.
    return text == QString::fromUtf8(key) ? QString::fromUtf8(fallback) : text;
}

QString caption(const char* key, const char* fallback) {
    return orFallback(captionOf(key), key, fallback);
}

QString caption(Tool& tool, const char* key, const char* fallback) {
    return orFallback(captionOf(tool, key), key, fallback);
}

// Prefers the scheme's entry and uses the fixed BGR value only when the scheme gives an invalid
// colour.
QColor notDefaultColour() {
    const QColor scheme = schemeColour(NotDefaultColourIndex);
    return scheme.isValid() ? scheme : colourFromBgr(NotDefaultColourBgr);
}

QGroupBox* group(QWidget* parent, const char* name) {
    return named(new QGroupBox(parent), name);
}

QCheckBox* checkBox(QWidget* parent, const char* name) {
    return named(new QCheckBox(parent), name);
}

QRadioButton* radio(QWidget* parent, const char* name) {
    return named(new QRadioButton(parent), name);
}

QPushButton* button(QWidget* parent, const char* name) {
    return named(new QPushButton(parent), name);
}

QSpinBox* spin(QWidget* parent, const char* name, int minimum, int maximum) {
    auto* box = named(new QSpinBox(parent), name);
    box->setRange(minimum, maximum);
    box->setMinimumWidth(70);
    return box;
}

// Each captioned control with its text key, so the texts can be set again after a language
// change.
struct Caption {
    const char* name;
    const char* key;
    const char* fallback;
};

// Object name and text key differ for some rows: the averaging group takes Label_GEN_Averaging,
// and the colour group and colour button share the key Color.
constexpr Caption kCaptions[] = {
    {"GroupBox_Config_Files", "GroupBox_Config_Files", "Configuration"},
    {"CheckBox_SaveLoadData", "CheckBox_SaveLoadData", "Read and write calibration data"},
    {"CheckBox_Transmit_Now", "CheckBox_Transmit_Now", "Send changes at once"},
    {"CheckBox_Show_Tools", "CheckBox_Show_Tools", "Show the tools window"},
    {"Label_English_Menu", "Label_English_Menu", "Menus in English"},
    {"CheckBox_checkPassword", "CheckBox_checkPassword", "Offer a password"},
    {"GroupBox_Reply_Delay", "GroupBox_Reply_Delay", "Reply delay, ms"},
    {"GroupBox_GEN_Averaging", "Label_GEN_Averaging", "Averaging"},
    {"GroupBox_Color", "Color", "Colours"},
    {"Turn_On_Off", "Turn_On_Off", "Colour scheme"},
    {"Colors_Text_Font", "Colors_Text_Font", "Texts in the font colour"},
    {"Button_Color", "Color", "Colours"},
    {"Button_Font", "Font", "Font"},
    {"GroupBox_Skins", "GroupBox_Skins", "Skins"},
    {"Label_Skinned", "Label_Skinned", "Skin on"},
    {"TabSheet_ACB_AutoCalibration", "TabSheet_ACB_AutoCalibration", "Autocalibration"},
    {"TabSheet_ACB_Adjustment", "TabSheet_ACB_Adjustment", "Adjustment test"},
    {"Button_ACB_Script", "Button_ACB_Script", "Script"},
    {"GroupBox_Design", "GroupBox_Design", "Design"},
    {"Logo", "Logo", "Logo"},
    {"Label_F1_Design_Editor", "Label_F1_Design_Editor", "Dashboard editor"},
    {"GroupBox_IND", "GroupBox_IND", "Indicators"},
    {"Label_IND_Left", "Label_IND_Left", "Left"},
    {"Label_IND_Right", "Label_IND_Right", "Right"},
};

// findChild returns null for a name with no widget, and qobject_cast of null is null, so such rows
// are skipped; group boxes get a title, buttons and checkboxes get text, other widgets nothing.
void setTexts(QWidget& window, Tool& tool) {
    for (const auto& entry : kCaptions) {
        QWidget* widget = window.findChild<QWidget*>(QString::fromUtf8(entry.name));
        const QString text = caption(tool, entry.key, entry.fallback);
        if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            box->setTitle(text);
        } else if (auto* control = qobject_cast<QAbstractButton*>(widget)) {
            control->setText(text);
        }
    }
    // The averaging box reads as two captions joined, e.g. "Petrol, Gas".
    if (auto* averaging = window.findChild<QCheckBox*>(QStringLiteral("CheckBox_GEN_Averaging"))) {
        averaging->setText(caption(tool, "Label_GEN_PETROL", "Petrol") + QStringLiteral(", ") +
                           caption(tool, "Label_GEN_GAS", "Gas"));
    }
}

// An invalid colour is drawn as black.
void showSwatch(QPushButton* button, const QColor& colour) {
    QPixmap swatch(32, 14);
    swatch.fill(colour.isValid() ? colour : QColor(Qt::black));
    button->setIcon(QIcon(swatch));
    button->setIconSize(swatch.size());
}

}  // namespace

// Starts from the application font, so a Font_Size of zero or less keeps its point size.
QFont settingsFont(const Settings_Class& settings) {
    QFont font = QApplication::font();
    font.setFamily(QString::fromStdString(settings.Language_FontName));
    if (settings.Font_Size > 0) {
        font.setPointSize(settings.Font_Size);
    }
    font.setBold(settings.Font_Style.Bold);
    font.setItalic(settings.Font_Style.Italic);
    font.setUnderline(settings.Font_Style.Underline);
    font.setStrikeOut(settings.Font_Style.StrikeOut);
    return font;
}

QColor settingsFontColour(const Settings_Class& settings) {
    // System-colour codes yield an invalid colour, which callers take as "use the palette's
    // default".
    if ((settings.Font_Color & SystemColourFlag) != 0) {
        return {};
    }
    return colourFromBgr(settings.Font_Color);
}

// pointSize is -1 for pixel-sized fonts, in which case the stored size stays. Red goes in the low
// byte, green in the next, blue above: QColor(0x12,0x34,0x56) stores 0x563412. An invalid colour
// leaves Font_Color unchanged.
void storeFontChoice(Settings_Class& settings, const QFont& font, const QColor& colour) {
    settings.Language_FontName = font.family().toStdString();
    if (font.pointSize() > 0) {
        settings.Font_Size = font.pointSize();
    }
    settings.Font_Style = FontStyle{font.bold(), font.italic(), font.underline(), font.strikeOut()};
    if (colour.isValid()) {
        settings.Font_Color = static_cast<ColourCode>(colour.red()) |
                              static_cast<ColourCode>(colour.green()) << 8 |
                              static_cast<ColourCode>(colour.blue()) << 16;
    }
}

// Shows the embedded font chooser, the colour row and Ok/Cancel; the caller reads chosenFont and
// chosenColour after acceptance.
FontChoiceDialog::FontChoiceDialog(const Settings_Class& settings, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FontDialog"));
    setWindowTitle(caption("Font", "Font"));
    auto* layout = new QVBoxLayout(this);

    fonts_ = new QFontDialog(this);
    fonts_->setObjectName(QStringLiteral("FontDialog_Fonts"));
    fonts_->setOptions(QFontDialog::DontUseNativeDialog | QFontDialog::NoButtons);
    // Embedded: the toolkit's dialog has no colour, so it becomes one part of this dialog.
    fonts_->setWindowFlags(Qt::Widget);
    fonts_->setSizeGripEnabled(false);
    fonts_->setCurrentFont(settingsFont(settings));
    layout->addWidget(fonts_);
    // Escape inside the embedded part closes that part only; take it as closing the whole.
    connect(fonts_, &QDialog::finished, this, [this](int result) {
        fonts_->show();
        done(result);
    });

    auto* colourRow = new QHBoxLayout;
    colourRow->addWidget(new QLabel(caption("Label_Font_Color", "Colour"), this));
    colourButton_ = button(this, "FontDialog_Colour");
    colourRow->addWidget(colourButton_);
    colourRow->addStretch(1);
    layout->addLayout(colourRow);
    // The swatch starts from the stored font colour, black when it is a system colour.
    setChosenColour(settingsFontColour(settings));
    connect(colourButton_, &QPushButton::clicked, this, &FontChoiceDialog::pickColour);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Read live from the embedded chooser, so it reflects the user's current pick.
QFont FontChoiceDialog::chosenFont() const {
    return fonts_->currentFont();
}

void FontChoiceDialog::setChosenFont(const QFont& font) {
    fonts_->setCurrentFont(font);
}

void FontChoiceDialog::setChosenColour(const QColor& colour) {
    colour_ = colour;
    showSwatch(colourButton_, colour);
}

void FontChoiceDialog::pickColour() {
    // Starts from the current colour, or black when there is none; a cancelled picker returns an
    // invalid colour and the choice stays.
    const QColor picked = QColorDialog::getColor(colour_.isValid() ? colour_ : QColor(Qt::black),
                                                 this, caption("Label_Font_Color", "Colour"));
    if (picked.isValid()) {
        setChosenColour(picked);
    }
}

// Controls are connected before showSettings fills them; the blocked signals in showSettings keep
// that first fill from acting as user changes. setSkinNames({}) lists only the current skin until
// real names arrive.
TForm_SET::TForm_SET(Tool& tool, QWidget* parent) : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("TForm_SET"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(false);
    buildControls();
    connectControls();
    setTexts();
    setSkinNames({});
    showSettings();
}

// Lays the groups out in two columns of equal stretch, config, delay, averaging and indicators on
// the left and colours, skins, script and design on the right.
void TForm_SET::buildControls() {
    auto* config = group(this, "GroupBox_Config_Files");
    auto* configLayout = new QVBoxLayout(config);
    saveLoadData_ = checkBox(config, "CheckBox_SaveLoadData");
    transmitNow_ = checkBox(config, "CheckBox_Transmit_Now");
    showTools_ = checkBox(config, "CheckBox_Show_Tools");
    englishMenu_ = checkBox(config, "Label_English_Menu");
    checkPassword_ = checkBox(config, "CheckBox_checkPassword");
    for (QWidget* w : {saveLoadData_, transmitNow_, showTools_, englishMenu_, checkPassword_}) {
        configLayout->addWidget(w);
    }

    auto* delay = group(this, "GroupBox_Reply_Delay");
    auto* delayLayout = new QHBoxLayout(delay);
    replyDelay_ = spin(delay, "SpinEdit_Reply_Delay", ReplyDelayMin, ReplyDelayMax);
    delayLayout->addWidget(replyDelay_);
    delayLayout->addStretch(1);

    auto* averagingGroup = group(this, "GroupBox_GEN_Averaging");
    auto* averagingLayout = new QHBoxLayout(averagingGroup);
    averaging_ = checkBox(averagingGroup, "CheckBox_GEN_Averaging");
    averagingNum_ = spin(averagingGroup, "SpinEdit_GEN_Averaging_Num", AveragingMin, AveragingMax);
    averagingLayout->addWidget(averaging_);
    averagingLayout->addStretch(1);
    averagingLayout->addWidget(averagingNum_);

    auto* indicators = group(this, "GroupBox_IND");
    auto* indLayout = new QHBoxLayout(indicators);
    indLeft_ = radio(indicators, "Label_IND_Left");
    indRight_ = radio(indicators, "Label_IND_Right");
    indLayout->addWidget(indLeft_);
    indLayout->addWidget(indRight_);
    indLayout->addStretch(1);

    auto* colours = group(this, "GroupBox_Color");
    auto* coloursLayout = new QGridLayout(colours);
    colorsOn_ = checkBox(colours, "Turn_On_Off");
    colorsOff_ = checkBox(colours, "Colors_Text_Font");
    colourButton_ = button(colours, "Button_Color");
    fontButton_ = button(colours, "Button_Font");
    coloursLayout->addWidget(colorsOn_, 0, 0);
    coloursLayout->addWidget(colourButton_, 0, 1);
    coloursLayout->addWidget(colorsOff_, 1, 0);
    coloursLayout->addWidget(fontButton_, 1, 1);
    coloursLayout->setColumnStretch(0, 1);

    auto* skinGroup = group(this, "GroupBox_Skins");
    auto* skinLayout = new QHBoxLayout(skinGroup);
    skinOn_ = checkBox(skinGroup, "Label_Skinned");
    skins_ = named(new QComboBox(skinGroup), "ComboBox_Skins");
    skins_->setMinimumWidth(110);
    skinLayout->addWidget(skinOn_);
    skinLayout->addStretch(1);
    skinLayout->addWidget(skins_);

    auto* script = group(this, "GroupBox_ACB_Script");
    auto* scriptLayout = new QGridLayout(script);
    scriptAutocal_ = radio(script, "TabSheet_ACB_AutoCalibration");
    scriptAdjustment_ = radio(script, "TabSheet_ACB_Adjustment");
    scriptButton_ = button(script, "Button_ACB_Script");
    scriptLayout->addWidget(scriptAutocal_, 0, 0);
    scriptLayout->addWidget(scriptAdjustment_, 1, 0);
    scriptLayout->addWidget(scriptButton_, 0, 1, 2, 1, Qt::AlignVCenter);
    scriptLayout->setColumnStretch(0, 1);

    auto* design = group(this, "GroupBox_Design");
    auto* designLayout = new QVBoxLayout(design);
    logo_ = checkBox(design, "Logo");
    designEditor_ = checkBox(design, "Label_F1_Design_Editor");
    designLayout->addWidget(logo_);
    designLayout->addWidget(designEditor_);

    auto* left = new QVBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{config, delay, averagingGroup, indicators}) {
        left->addWidget(w);
    }
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{colours, skinGroup, script, design}) {
        right->addWidget(w);
    }
    right->addStretch(1);
    auto* columns = new QHBoxLayout(this);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    // Fixed size: the window is as large as its contents, whatever font it gets.
    columns->setSizeConstraint(QLayout::SetFixedSize);
}

void TForm_SET::connectControls() {
    Settings_Class& s = tool_.settings;
    // field refers into tool_.settings and is written before then runs, so every listener already
    // sees the new value.
    const auto bindFlag = [this](QCheckBox* box, bool& field, std::function<void(bool)> then) {
        connect(box, &QCheckBox::toggled, this, [&field, then = std::move(then)](bool on) {
            field = on;
            if (then) {
                then(on);
            }
        });
    };

    bindFlag(saveLoadData_, s.Save_Load_Data, {});
    bindFlag(transmitNow_, s.Transmit_Now, [this](bool) { toolsLayoutChanged.notify(); });
    bindFlag(showTools_, s.GEN_Tools_Show, [this](bool on) { toolsWindowShown.notify(on); });
    bindFlag(englishMenu_, s.English_Menu, [this](bool) { menuLanguageChanged.notify(); });
    bindFlag(checkPassword_, s.CheckPassword, {});
    // The count box is usable only while averaging is on.
    bindFlag(averaging_, s.GEN_Averaging, [this](bool on) {
        averagingNum_->setEnabled(on);
        averagingChanged.notify(on);
    });
    bindFlag(colorsOn_, s.Colors_ON, [this](bool) { colourSchemeChanged.notify(); });
    bindFlag(colorsOff_, s.Colors_OFF, [this](bool) { colourSchemeChanged.notify(); });
    // Disabled until skinSwitchDone or the next showSettings re-enables it.
    bindFlag(skinOn_, s.Skin_On, [this](bool on) {
        // Held off until the skin change has run: a second toggle would overtake it.
        skinOn_->setEnabled(false);
        skinSwitched.notify(on);
        tool_.deferred.QueueDeferredEvent(DeferredEvent::SkinApply, SkinApplyDelayMs);
    });
    bindFlag(logo_, s.Logo_ON, {});
    bindFlag(designEditor_, s.DesignEditorOn, [this](bool) { designEditorChanged.notify(); });

    connect(replyDelay_, &QSpinBox::valueChanged, this, [this](int ms) {
        // The exchange reads the field before every request, so this is all it takes.
        tool_.settings.Reply_Delay = ms;
        markReplyDelay();
    });
    connect(averagingNum_, &QSpinBox::valueChanged, this,
            [this](int count) { tool_.settings.GEN_Averaging_Num = count; });
    // Radio buttons sharing a parent exclude each other, so indRight_ toggles on either choice and
    // one handler covers both sides, notifying each time.
    connect(indRight_, &QRadioButton::toggled, this, [this](bool right) {
        tool_.settings.IND_Location = right;
        indicatorSideChanged.notify();
    });
    connect(scriptAutocal_, &QRadioButton::toggled, this,
            [this](bool autocal) { tool_.settings.ScriptTargetAutocal = autocal; });
    // Index -1 comes from an empty list. Item data holds the untrimmed name, compared with
    // Skin_Data so reselecting the current skin does nothing.
    connect(skins_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) {
            return;
        }
        const std::string name = skins_->itemData(index).toString().toStdString();
        if (name == tool_.settings.Skin_Data) {
            return;
        }
        tool_.settings.Skin_Data = name;
        skinChosen.notify(name);
        tool_.deferred.QueueDeferredEvent(DeferredEvent::ColourScheme, SkinChoiceDelayMs);
    });

    connect(colourButton_, &QPushButton::clicked, this, [this] { openColourScheme.notify(); });
    connect(fontButton_, &QPushButton::clicked, this, &TForm_SET::openFontDialog);
    // Opens the script window for the chosen target and closes this window.
    connect(scriptButton_, &QPushButton::clicked, this, [this] {
        openScriptWindow.notify(tool_.settings.ScriptTargetAutocal);
        close();
    });
}

// skinNames_ is kept so showSettings can rebuild the list. The blocker keeps clearing and
// refilling from reaching the change handler. With names "A ", "B " and current "C", the list
// becomes "C", "A", "B" with "C" selected; an empty list leaves only the current skin.
void TForm_SET::setSkinNames(const QStringList& names) {
    skinNames_ = names;
    const QSignalBlocker blocker(skins_);
    skins_->clear();
    QStringList listed = names;
    const QString current = QString::fromStdString(tool_.settings.Skin_Data);
    if (!listed.contains(current)) {
        listed.prepend(current);
    }
    for (const QString& name : listed) {
        // Skin names come padded with blanks; the list shows them without.
        skins_->addItem(name.trimmed(), name);
    }
    skins_->setCurrentIndex(skins_->findData(current));
}

// Writes settings into controls only; blockers lives in a vector so every child widget's signals
// stay blocked until the clear below.
void TForm_SET::showSettings() {
    Settings_Class& s = tool_.settings;
    // Showing is not changing: no control may run its change's effects here.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QObject* control : findChildren<QWidget*>()) {
        blockers.push_back(std::make_unique<QSignalBlocker>(control));
    }

    const std::pair<QCheckBox*, bool> flags[] = {
        {saveLoadData_, s.Save_Load_Data},
        {transmitNow_, s.Transmit_Now},
        {showTools_, s.GEN_Tools_Show},
        {englishMenu_, s.English_Menu},
        {checkPassword_, s.CheckPassword},
        {averaging_, s.GEN_Averaging},
        {colorsOn_, s.Colors_ON},
        {colorsOff_, s.Colors_OFF},
        {skinOn_, s.Skin_On},
        {logo_, s.Logo_ON},
        {designEditor_, s.DesignEditorOn},
    };
    for (const auto& [box, on] : flags) {
        box->setChecked(on);
    }
    replyDelay_->setValue(s.Reply_Delay);
    averagingNum_->setValue(s.GEN_Averaging_Num);
    averagingNum_->setEnabled(s.GEN_Averaging);
    (s.IND_Location ? indRight_ : indLeft_)->setChecked(true);
    // The script target goes back to autocalibration in the settings as well as the control on
    // every fill.
    s.ScriptTargetAutocal = true;
    scriptAutocal_->setChecked(true);
    skinOn_->setEnabled(true);
    // The design-editor box is usable only while ShowExchange is set.
    designEditor_->setEnabled(s.ShowExchange);
    // Unblocked before setSkinNames, which uses its own blocker, and before markReplyDelay, which
    // the blocked setValue did not reach.
    blockers.clear();

    setSkinNames(skinNames_);
    markReplyDelay();
}

// The usual base comes from the application palette, not the widget's own, so a marked box returns
// to its default. A value of 60 shows the normal base; 100 shows notDefaultColour().
void TForm_SET::markReplyDelay() {
    QPalette palette = replyDelay_->palette();
    const QPalette usual = QApplication::palette(replyDelay_);
    palette.setColor(QPalette::Base, replyDelay_->value() == ReplyDelayUsual
                                         ? usual.color(QPalette::Base)
                                         : notDefaultColour());
    replyDelay_->setPalette(palette);
}

// With no explicit font colour the text falls back to the application's default window-text
// colour.
void TForm_SET::applyOwnFont() {
    setFont(settingsFont(tool_.settings));
    QPalette palette = this->palette();
    const QColor colour = settingsFontColour(tool_.settings);
    palette.setColor(
        QPalette::WindowText,
        colour.isValid() ? colour : QApplication::palette(this).color(QPalette::WindowText));
    setPalette(palette);
}

void TForm_SET::setTexts() {
    kx::setTexts(*this, tool_);
    // The caption follows the menu language.
    setWindowTitle(
        orFallback(menuCaptionOf(tool_, "TabSheet_Settings"), "TabSheet_Settings", "Options"));
}

// The parent's top-level window, or null when the dialog has no parent.
QWidget* TForm_SET::mainWindow() const {
    return parentWidget() ? parentWidget()->window() : nullptr;
}

// The dialog deletes itself on close and open() does not block; the accepted handler can still
// read it because it runs before the close.
void TForm_SET::openFontDialog() {
    auto* dialog = new FontChoiceDialog(tool_.settings, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this,
            [this, dialog] { applyFontChoice(dialog->chosenFont(), dialog->chosenColour()); });
    dialog->open();
}

// A maximised main window is first restored so the fonts can be fitted to its normal size; fitting
// and maximising are queued with the same delay, in that order. Otherwise listeners refit at once.
void TForm_SET::applyFontChoice(const QFont& font, const QColor& colour) {
    storeFontChoice(tool_.settings, font, colour);
    applyOwnFont();
    QWidget* main = mainWindow();
    if (main != nullptr && main->isMaximized()) {
        // The fonts are fitted to the normal size; the window is maximised again afterwards.
        main->showNormal();
        tool_.deferred.QueueDeferredEvent(DeferredEvent::FitLiveFonts, FontRefitDelayMs);
        tool_.deferred.QueueDeferredEvent(DeferredEvent::Maximise, FontRefitDelayMs);
        return;
    }
    refitFonts.notify();
}

// Reopens the skin checkbox that the skin toggle disabled.
void TForm_SET::skinSwitchDone() {
    skinOn_->setEnabled(true);
}

// Every show reloads captions, font and settings, shrinks to fit them and centres on the main
// window.
void TForm_SET::showEvent(QShowEvent* event) {
    setTexts();
    applyOwnFont();
    showSettings();
    adjustSize();
    if (QWidget* main = mainWindow()) {
        move(main->geometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

}  // namespace kx
