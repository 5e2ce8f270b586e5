#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "shell/signal.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QWidget;

namespace kx {

class RedrawPacer;
class Tool;

// The adjustment test's window: one column per cylinder with its two averaged petrol times and
// its injector factor (set by hand with the up-down or back to 1.00 with "C"), the buttons that
// clear, read and send the factors, the run's Start/Stop, its gauge and its prompt. It stays on
// top of the main window; closing it ends a run on petrol.
class Form_ADJ : public QDialog {
    Q_OBJECT

  public:
    explicit Form_ADJ(Tool& tool, QWidget* parent = nullptr);
    ~Form_ADJ() override;

    // The window of `parent` (made the first time), shown and brought up.
    static Form_ADJ* open(Tool& tool, QWidget* parent);

    // Draws now what was marked for the next redraw.
    void redrawNow();
    // Value font size for a number of cylinders.
    static int valueFontSize(int cylinders);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Column {
        QLabel* petrolLight = nullptr;
        QLabel* gasLight = nullptr;
        QLabel* petrol = nullptr;
        QLabel* gas = nullptr;
        QLabel* factor = nullptr;
        QSpinBox* upDown = nullptr;
        QPushButton* reset = nullptr;
    };
    void build();
    void buildColumns();
    void applyTexts();
    void refresh();
    void startStopClicked();

    Tool& tool_;
    Connections links_;
    std::unique_ptr<RedrawPacer> pacer_;
    QWidget* panel_ = nullptr;
    std::array<Column, 8> columns_{};
    int builtFor_ = 0;
    QLabel* petrolTitle_ = nullptr;
    QLabel* gasTitle_ = nullptr;
    QLabel* factorTitle_ = nullptr;
    QPushButton* clear_ = nullptr;
    QPushButton* receive_ = nullptr;
    QPushButton* transmit_ = nullptr;
    QPushButton* settings_ = nullptr;
    QPushButton* startStop_ = nullptr;
    QProgressBar* gauge_ = nullptr;
    QLabel* prompt_ = nullptr;
    bool confirming_ = false;
    bool filling_ = false;
};

}  // namespace kx
