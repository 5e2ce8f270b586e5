#pragma once

#include <memory>
#include <string>
#include <utility>

#include <QWidget>

#include "autocal/autocal_engine.h"
#include "shell/signal.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace kx {

class Form_ACB_Monitor;
class RedrawPacer;
class Tool;

// Background and text colour indexes of a run's prompt in each state.
std::pair<int, int> promptColourPair(Autocalibration::PromptColours colours);

// The autocalibration panel under the calibration page: the script, Start/Stop, the progress
// of the run, its prompt and the seconds left of the current wait. It draws from the run's
// latest state at its own pace.
class AcbPanel : public QWidget {
    Q_OBJECT

  public:
    // Fills `panel` (the main window's `Panel_GEN_ACB`).
    AcbPanel(Tool& tool, QWidget* panel);
    ~AcbPanel() override;

    void applyTexts();
    // Draws now what was marked for the next redraw.
    void redrawNow();
    // The Innovational run's monitor (made on first use).
    Form_ACB_Monitor* monitorWindow();

  private:
    void build();
    void refresh();
    void startStopClicked();
    void scriptChosen(int index);
    // The fitter confirmed: the run of the chosen script starts.
    void started();

    Tool& tool_;
    Connections links_;
    std::unique_ptr<RedrawPacer> pacer_;
    QComboBox* script_ = nullptr;
    QPushButton* startStop_ = nullptr;
    QProgressBar* gauge_ = nullptr;
    QLabel* prompt_ = nullptr;
    QLabel* countdown_ = nullptr;
    bool confirming_ = false;
    // The prompt of the script last chosen, shown until a run starts.
    std::string idlePrompt_;
    // The Innovational run's monitor, opened when that run starts; the panel shows that run's
    // state while it is the latest run.
    Form_ACB_Monitor* monitor_ = nullptr;
    bool innovationalShown_ = false;
};

}  // namespace kx
