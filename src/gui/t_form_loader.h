#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "gui/redraw_pacer.h"
#include "tool/tool.h"

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace kx {

// The firmware loader window: the boot loader's contact, the files that fit the controller, the
// prompts and the progress of a load. It draws the loader's view at its own pace and only calls
// the loader's operations; it shows itself while the loader holds the link.
class TForm_Loader : public QDialog {
    Q_OBJECT

  public:
    // The fixed layout.
    static constexpr int DesignWidth = 700;
    static constexpr int DesignHeight = 500;
    static constexpr int RedrawIntervalMs = RedrawPacer::IntervalMs;

    explicit TForm_Loader(Tool& tool, QWidget* parent = nullptr);
    ~TForm_Loader() override;

    // Draws at once what changed (the redraw timer does this at most 25 times a second).
    void redrawNow();
    // How often the window was drawn: the loader's replies only mark it.
    int drawCount() const { return draws_; }

  public slots:
    // Escape and the window's own close ask the loader to exit, as the exit button does.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildControls();
    void draw();
    void drawPrompt();
    void drawList();
    void drawFilters();
    void drawBar();

    Tool& tool_;
    Connections links_;
    std::unique_ptr<RedrawPacer> redraw_;
    int draws_ = 0;
    // What the list shows now: it is rebuilt only when the loader's lines change.
    std::vector<std::string> shownLines_;

    QFrame* connectFrame_ = nullptr;
    QLabel* connectPanel_ = nullptr;
    QLabel* percent_ = nullptr;
    QLabel* listLabel_ = nullptr;
    QListWidget* list_ = nullptr;
    QFrame* promptPanel_ = nullptr;
    QLabel* prompt_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLineEdit* fileName_ = nullptr;
    QLineEdit* fileDate_ = nullptr;
    QLineEdit* fileVersion_ = nullptr;
    QGroupBox* filterGroup_ = nullptr;
    QComboBox* device_ = nullptr;
    QComboBox* cylinders_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* exit_ = nullptr;
};

}  // namespace kx
