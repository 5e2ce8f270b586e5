#pragma once

#include <QDialog>
#include <QWidget>
#include <memory>

#include "gui/redraw_pacer.h"
#include "tool/tool.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace kx {

// The graph of the RPM set-up: engine speed against threshold step, the cursor and the band
// chosen by dragging with the right button.
class RpmGraph : public QWidget {
    Q_OBJECT

  public:
    RpmGraph(RpmSweep& sweep, QWidget* parent);
    QSize sizeHint() const override { return {520, 240}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    RpmGraphGeometry geometry() const;
    RpmSweep& sweep_;
    int dragFrom_ = 0;
    int dragTo_ = 0;
};

// The RPM settings window: sweeps the threshold, shows the curve and lets the fitter pick a
// threshold; its edits change the configuration at once.
class Form_RPM : public QDialog {
    Q_OBJECT

  public:
    explicit Form_RPM(Tool& tool, QWidget* parent = nullptr);
    ~Form_RPM() override;

    void refreshView();
    // "Scaler": the prescaler window is asked for (and this one closes).
    std::function<void()> openScaler;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void buildControls();
    void edit(const char* key, std::int32_t value);
    void editText(const char* key, const std::string& text);

    Tool& tool_;
    Connections links_;
    std::unique_ptr<RedrawPacer> pacer_;
    bool filling_ = false;

    RpmGraph* graph_ = nullptr;
    QLineEdit* currentRpm_ = nullptr;
    QLineEdit* currentThreshold_ = nullptr;
    QLineEdit* currentFrom_ = nullptr;
    QLineEdit* currentTo_ = nullptr;
    QLineEdit* cursorRpm_ = nullptr;
    QLineEdit* cursorThreshold_ = nullptr;
    QLineEdit* cursorFrom_ = nullptr;
    QLineEdit* cursorTo_ = nullptr;
    QSpinBox* threshold_ = nullptr;
    QComboBox* source_ = nullptr;
    QSpinBox* filter_ = nullptr;
    QCheckBox* autoFilter_ = nullptr;
    QSpinBox* changeTime_ = nullptr;
    QPushButton* transmit_ = nullptr;
    QPushButton* scaler_ = nullptr;
    QPushButton* start_ = nullptr;
    QProgressBar* gauge_ = nullptr;
    QLabel* remaining_ = nullptr;
    QLabel* prompt_ = nullptr;
};

}  // namespace kx
