#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "gui/redraw_pacer.h"
#include "tool/tool.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

namespace kx {

class TForm_OBD_Errors;
class TForm_OBD_SET;

// Draws a row's history: the raw values, oldest first, as a red line on a black-framed image,
// 100 points across (the pixel row of a value from the core).
void paintObdHistory(QImage& image, const std::deque<std::uint32_t>& history, std::uint32_t fullScale);

// The OBD page: the value rows of the module behind the controller (value, raw value and unit
// with a short history), the module's state, the correction factors, the composite data, the
// trouble codes and the scan file. Everything it shows is the core's; it draws from the latest
// state at its own pace, never once per reply.
class ObdPage : public QWidget {
    Q_OBJECT

public:
    ObdPage(Tool& tool, QWidget* panel);
    ~ObdPage() override;

    void setShown(bool shown);
    void redrawNow();
    void applyTexts();

    // What the file dialogs answer; a test or a script may answer instead. Empty: cancelled.
    enum class FileChoice { OpenScan, SaveScan };
    std::function<QString(FileChoice, const QString& folder)> chooseFile;

    TForm_OBD_Errors* errorsWindow() const { return errorsWindow_; }
    TForm_OBD_SET* settingsWindow() const { return settingsWindow_; }
    // The history image of row k (1..8) as last drawn.
    QImage historyImage(int k) const;
    // Times the page drew (it draws at its pace, not per status block).
    int drawCount() const { return draws_; }

    // The page's buttons, for the menu and for tests.
    void openScanFile(bool down);
    void saveScanFile();
    // A value row (0 = the first) was clicked, with the right button or the left one.
    std::function<void(int row, bool rightButton)> rowClicked;

private:
    struct RowView {
        QGroupBox* box = nullptr;
        QPushButton* value = nullptr;
        QLabel* raw = nullptr;
        QLabel* unit = nullptr;
        QCheckBox* scan = nullptr;
        QLabel* graph = nullptr;
        QImage image;
    };

    void build();
    void layOutRows();
    void markRedraw();
    void draw();
    void drawRow(int k);
    void refillComposite();
    void refillCommands();
    QString defaultChoice(FileChoice choice, const QString& folder);
    QString text(const char* key) const;

    Tool& tool_;
    Connections links_;
    std::unique_ptr<RedrawPacer> pacer_;
    bool shown_ = false;
    int draws_ = 0;

    std::array<RowView, ObdMaxRows> rows_{};
    int shownRowCount_ = -1;
    std::array<int, ObdMaxRows> shownPids_{};
    int shownPercent_ = -1;
    int shownFont_ = -1;
    std::vector<int> shownComposite_;
    std::vector<int> shownCommands_;

    QCheckBox* obdOn_ = nullptr;
    QCheckBox* corrOn_ = nullptr;
    QLabel* driver_ = nullptr;
    QLabel* bus_ = nullptr;
    QProgressBar* search_ = nullptr;
    QGroupBox* factorsBox_ = nullptr;
    QLabel* factors_ = nullptr;
    QPushButton* factorsClear_ = nullptr;
    QComboBox* composite_ = nullptr;
    QPushButton* showComposite_ = nullptr;
    QLabel* info_ = nullptr;
    QGroupBox* errorsBox_ = nullptr;
    QPushButton* errorsRead_ = nullptr;
    QPushButton* errorsClear_ = nullptr;
    QPushButton* errorsDetails_ = nullptr;
    QPushButton* fileOpen_ = nullptr;
    QPushButton* fileSave_ = nullptr;
    QSlider* track_ = nullptr;
    QPushButton* settings_ = nullptr;
    QWidget* commandsPanel_ = nullptr;
    QComboBox* commands_ = nullptr;
    QLabel* header_ = nullptr;

    TForm_OBD_Errors* errorsWindow_ = nullptr;
    TForm_OBD_SET* settingsWindow_ = nullptr;
};

}  // namespace kx
