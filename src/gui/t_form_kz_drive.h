#pragma once

#include <QWidget>
#include <memory>

#include "gui/redraw_pacer.h"
#include "tool/tool.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QFrame;

namespace kx {

// The test-drive window: the time the engine takes from one engine speed to another, from the
// engine speed of the live data. Its rules are the core's test drive; the window shows them and
// hands on the user's edits. It stays on top of the main window.
class TForm_KZ_Drive : public QWidget {
    Q_OBJECT

public:
    TForm_KZ_Drive(Tool& tool, QWidget* parent);
    ~TForm_KZ_Drive() override;

    // Shows the window over its parent and activates the measurement.
    void present();
    void applyTexts();
    // Draws now what the measurement changed.
    void redrawNow();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void build();
    void refresh();
    void applyProgramFont();

    Tool& tool_;
    TestDrive& drive_;
    Connections links_;
    std::unique_ptr<RedrawPacer> pacer_;

    QRadioButton* rpmMode_ = nullptr;
    QRadioButton* speedMode_ = nullptr;
    QLabel* rpmLabel_ = nullptr;
    QLabel* speedLabel_ = nullptr;
    QLabel* fromLabel_ = nullptr;
    QLabel* toLabel_ = nullptr;
    QSpinBox* rpmFrom_ = nullptr;
    QSpinBox* rpmTo_ = nullptr;
    QSpinBox* speedFrom_ = nullptr;
    QSpinBox* speedTo_ = nullptr;
    QLabel* rpmArrow_ = nullptr;
    QLabel* speedArrow_ = nullptr;
    QPushButton* set_ = nullptr;
    QFrame* panel_ = nullptr;
    QLabel* timeCaption_ = nullptr;
    QLabel* time_ = nullptr;
    QLabel* currentRpm_ = nullptr;
};

}  // namespace kx
