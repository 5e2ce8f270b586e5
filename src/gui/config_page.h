#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "config/limits.h"
#include "config/parameter_edit.h"
#include "link/live_panel.h"
#include "tool/tool.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTabWidget;

namespace kx {

class UpDownBox;

// The configuration page: the record's fields in four groups, filled from the record and
// turning every user edit into a page change of the core. It shows core state only.
class ConfigPage : public QWidget {
    Q_OBJECT

  public:
    // Fills `panel` (the page panel `Panel_CFG`) and keeps covering it.
    ConfigPage(Tool& tool, QWidget* panel);
    ~ConfigPage() override;

    // The record as it stands now: the show rules run, every control is set, the marking done.
    void showRecord();
    // The page was selected: back to its first group.
    void selectFirstGroup();
    // Another firmware: lists, visible controls and ranges follow it.
    void firmwareChanged();
    // Captions and hints in the current language.
    void applyTexts();
    // The gas-level-sensor mode the controller reports (0: nothing shown).
    void showLevelMode(int mode);
    // Live values beside the settings they help with: speed, pressures, level sensor.
    void showLive(const LivePanelView& view);

    QTabWidget* groups() const { return groups_; }

    // The gas type chose the gas-pressure thresholds of the sound events.
    Signal<int, int> gasThresholdsChanged;
    // "Set" beside the RPM threshold: the RPM settings window is asked for.
    Signal<> rpmSetRequested;
    // "Detect" beside the injection types: the injection-type detection is asked for.
    Signal<> injectionDetectRequested;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct NumberControl;
    struct FlagControl;
    struct ChoiceControl;
    struct TrackControl;
    struct TextControl;
    struct ButtonControl;

    void build();
    void buildCollectorGroup(QWidget* tab);
    void buildLevelReference(QWidget* box);
    UpDownBox* newNumber(QWidget* parent, const char* name, const char* key, QLabel* label,
                         const char* hint);
    QPushButton* newButton(QWidget* parent, const char* name, int code,
                           std::function<void()> action, bool needsController = false);
    QString caption(const std::string& key) const;
    // The fifth correction input is a power or a lambda input, by firmware.
    void applyInputCaptions();
    QWidget* newTab(const char* name);
    QWidget* group(QWidget* tab, const char* name, int row, int column,
                   const char* caption = nullptr);
    void addNumber(QWidget* box, const char* name, const char* key, const char* caption,
                   const char* hint = nullptr);
    void addFlag(QWidget* box, const char* name, const char* key, const char* caption,
                 bool radio = false, int valueWhenChecked = 1, const char* hint = nullptr);
    void addChoice(QWidget* box, const char* name, const char* key, const char* caption,
                   const char* hint = nullptr);
    void addTrack(QWidget* box, const char* name, const char* key);
    void addText(QWidget* box, const char* name, const char* key, const char* caption,
                 bool readOnly = false);
    void addRow(QWidget* box, QLabel* label, QWidget* field);
    QLabel* captionLabel(QWidget* box, const char* caption);

    int firmware() const;
    int codeOf(const std::string& key) const;
    void fillLists();
    void fillControls();
    void applyStates();
    void applyMarks();
    void refresh();

    void numberChanged(const NumberControl& n, int position);
    void flagToggled(const FlagControl& f, bool checked);
    void choiceChanged(const ChoiceControl& c);
    void handle(const ParameterEdit& edit);
    void setCollectorFactors(int value);
    void setLevelReference(bool clear);

    // While the injector list is open, the picture of the type under the pointer replaces the
    // timing controls.
    void bindInjectorPictures();
    void showInjectorPicture(const QString& name);
    QLabel* injectorPicture_ = nullptr;
    QWidget* injectorList_ = nullptr;
    bool pictureShown_ = false;

    Tool& tool_;
    QWidget* panel_;
    QTabWidget* groups_ = nullptr;
    std::vector<NumberControl> numbers_;
    std::vector<FlagControl> flags_;
    std::vector<ChoiceControl> choices_;
    std::vector<TrackControl> tracks_;
    std::vector<TextControl> texts_;
    std::vector<ButtonControl> buttons_;
    std::vector<std::pair<QWidget*, std::string>> captions_;
    bool filling_ = false;
    BlowOffPeriodLimits blowOffLimits_{0, 1};
    Connections links_;
    // The car number edit and the indicator of its file.
    void bindCarNumber(QWidget* box);
    void showCarFile(const QString& typed);
    QLabel* carFile_ = nullptr;
    QLabel* levelMode_ = nullptr;
    QLineEdit* liveEdit(QWidget* box, const char* name, const char* caption);
    std::vector<std::pair<QLineEdit*, std::string>> liveEdits_;
    // The picture of the chosen MAP sensor.
    void showMapPicture(const std::string& variant);
    QLabel* mapPicture_ = nullptr;
    std::string shownMapVariant_;
    int shownLevelMode_ = 0;
};

}  // namespace kx
