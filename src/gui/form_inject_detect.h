#pragma once

#include <QDialog>
#include <QWidget>
#include <array>
#include <memory>

#include "gui/redraw_pacer.h"
#include "tool/tool.h"

class QLabel;
class QFrame;

namespace kx {

// The turning wheel of the detection window.
class DetectWheel : public QWidget {
    Q_OBJECT

  public:
    DetectWheel(InjectionDetection& detection, QWidget* parent);
    QSize sizeHint() const override { return {64, 64}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    InjectionDetection& detection_;
};

// The injection-type detection window: waits for idle, shows the controller at work and the
// type it found, then closes after a countdown.
class Form_Inject_Detect : public QDialog {
    Q_OBJECT

  public:
    explicit Form_Inject_Detect(Tool& tool, QWidget* parent = nullptr);
    ~Form_Inject_Detect() override;

    // Opened by the main window's button (released again when the window closes).
    void present(bool fromButton);
    void refreshView();
    std::function<void()> closedFromButton;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    Tool& tool_;
    Connections links_;
    std::unique_ptr<RedrawPacer> pacer_;
    bool fromButton_ = false;
    DetectWheel* wheel_ = nullptr;
    QLabel* countdown_ = nullptr;
    QLabel* hint_ = nullptr;
    std::array<QFrame*, 3> panels_{};
};

}  // namespace kx
