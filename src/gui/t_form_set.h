#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QStringList>
#include <functional>
#include <string>

#include "tool/tool.h"

class QCheckBox;
class QComboBox;
class QFontDialog;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kx {

// The program font the settings describe: language font, Font_Size (0 keeps the platform's
// size) and Font_Style.
QFont settingsFont(const Settings_Class& settings);
// Font_Color as the windows paint it; invalid for a system colour, which leaves the palette be.
QColor settingsFontColour(const Settings_Class& settings);
// A confirmed font choice: the family becomes the language font, size, style and colour the
// program font. The character set stays: the toolkit's fonts carry every script.
void storeFontChoice(Settings_Class& settings, const QFont& font, const QColor& colour);

// The font dialog with the colour choice the toolkit's own dialog lacks.
class FontChoiceDialog : public QDialog {
    Q_OBJECT

  public:
    explicit FontChoiceDialog(const Settings_Class& settings, QWidget* parent = nullptr);

    QFont chosenFont() const;
    QColor chosenColour() const { return colour_; }
    void setChosenFont(const QFont& font);
    void setChosenColour(const QColor& colour);

  private:
    void pickColour();

    QFontDialog* fonts_ = nullptr;
    QPushButton* colourButton_ = nullptr;
    QColor colour_;
};

// The options window: each control edits one setting, and the change holds at once. The file is
// written at exit by the core.
class TForm_SET : public QDialog {
    Q_OBJECT

  public:

    static constexpr int SkinApplyDelayMs = 500;
    static constexpr int SkinChoiceDelayMs = 200;
    static constexpr int FontRefitDelayMs = 500;

    explicit TForm_SET(Tool& tool, QWidget* parent = nullptr);

    // Work that belongs to other windows, announced for whoever listens.
    Signal<> toolsLayoutChanged;  // Transmit_Now
    Signal<bool> toolsWindowShown;  // GEN_Tools_Show
    Signal<> menuLanguageChanged;  // English_Menu
    Signal<bool> averagingChanged;  // the live-data panel's button
    Signal<> colourSchemeChanged;  // Colors_ON, Colors_OFF
    Signal<> openColourScheme;  // button "Color"
    Signal<bool> skinSwitched;  // Skin_On
    Signal<const std::string&> skinChosen;  // Skin_Data
    Signal<bool> openScriptWindow;  // closes an open one first
    Signal<> designEditorChanged;  // DesignEditorOn
    Signal<> indicatorSideChanged;  // IND_Location
    Signal<> refitFonts;  // a new font, window not maximised

    // The skins the skin component offers; the current skin is listed even when missing.
    void setSkinNames(const QStringList& names);
    // Sets every control from the settings, without running any change's effects.
    void showSettings();
    // Opens the font dialog preset from the settings; also for the Tools menu's "Font" entry.
    void openFontDialog();
    // Stores a confirmed font choice and refits the windows: a maximised main window is first
    // restored, and refit and maximise follow later.
    void applyFontChoice(const QFont& font, const QColor& colour);
    // Takes the skin check box back into use once the skin change has run.
    void skinSwitchDone();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void buildControls();
    void connectControls();
    void setTexts();
    void applyOwnFont();
    void markReplyDelay();
    QWidget* mainWindow() const;

    Tool& tool_;
    QStringList skinNames_;

    QCheckBox* saveLoadData_ = nullptr;
    QCheckBox* transmitNow_ = nullptr;
    QCheckBox* showTools_ = nullptr;
    QCheckBox* englishMenu_ = nullptr;
    QCheckBox* checkPassword_ = nullptr;
    QSpinBox* replyDelay_ = nullptr;
    QCheckBox* averaging_ = nullptr;
    QSpinBox* averagingNum_ = nullptr;
    QCheckBox* colorsOn_ = nullptr;
    QCheckBox* colorsOff_ = nullptr;
    QPushButton* colourButton_ = nullptr;
    QPushButton* fontButton_ = nullptr;
    QCheckBox* skinOn_ = nullptr;
    QComboBox* skins_ = nullptr;
    QRadioButton* scriptAutocal_ = nullptr;
    QRadioButton* scriptAdjustment_ = nullptr;
    QPushButton* scriptButton_ = nullptr;
    QCheckBox* logo_ = nullptr;
    QCheckBox* designEditor_ = nullptr;
    QRadioButton* indLeft_ = nullptr;
    QRadioButton* indRight_ = nullptr;
};

}  // namespace kx
