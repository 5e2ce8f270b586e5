#pragma once

#include <QDialog>
#include <array>
#include <string>

#include "tool/tool.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace kx {

// The autocalibration settings window: the script type, the editor of the own script ("which
// cylinders go on gas in each step"), the pause, sample time and compare range of each step, the
// car's lambda function, and Default / Load / Save of these settings.
class Form_ACB_Set : public QDialog {
    Q_OBJECT

  public:
    explicit Form_ACB_Set(Tool& tool, QWidget* parent = nullptr);

    // Shows the current settings and brings the window up.
    void present();
    // Fills every control from the settings and the own script (number of cylinders as
    // configured now).
    void showSettings();
    // While an autocalibration runs nothing here can be changed.
    void setRunActive(bool running);

    // The text in the editor, as typed (a trailing "+" allowed).
    const std::string& editedText() const { return text_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void buildControls();
    void setTexts();
    int cylinders() const;
    bool ownScript() const;
    void chooseType(int index);
    // After every edit of the text: stored as the own script when usable, controls enabled by
    // the editor's rules, step rows shown.
    void textEdited(const std::string& text);
    void refreshEditor();
    void selectStep(int step);
    void showStepValues();
    void stepValueEdited();
    void restoreDefaults();
    void load();
    void save();

    Tool& tool_;
    std::string text_;
    int selectedStep_ = 1;
    bool filling_ = false;
    bool running_ = false;
    // The cylinder count the script shown was made for: scripts are kept per count.
    int shownCylinders_ = 0;
    Connections links_;

    QComboBox* type_ = nullptr;
    QGroupBox* editor_ = nullptr;
    QLabel* script_ = nullptr;
    QSpinBox* cylinder_ = nullptr;
    QPushButton* plus_ = nullptr;
    QPushButton* symbol_ = nullptr;
    QPushButton* clearAll_ = nullptr;
    QPushButton* clearSymbol_ = nullptr;
    QPushButton* scriptDefault_ = nullptr;
    QGroupBox* stepsBox_ = nullptr;
    std::array<QLabel*, MaxScriptSteps> stepLabels_{};
    std::array<QPushButton*, MaxScriptSteps> stepButtons_{};
    QButtonGroup* stepGroup_ = nullptr;
    QGroupBox* values_ = nullptr;
    QSpinBox* pause_ = nullptr;
    QSpinBox* sample_ = nullptr;
    QSpinBox* compare_ = nullptr;
    QGroupBox* lambda_ = nullptr;
    QRadioButton* lambdaNormal_ = nullptr;
    QRadioButton* lambdaOff_ = nullptr;
    QWidget* lambdaPicture_ = nullptr;
    QPushButton* defaults_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* save_ = nullptr;
    std::array<QPushButton*, 3> serviceButtons_{};
};

}  // namespace kx
