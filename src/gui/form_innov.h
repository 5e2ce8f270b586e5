#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "gui/redraw_pacer.h"
#include "tool/tool.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QWidget;

namespace kx {

// The vacuum bar: the band of the manifold pressure around the support, outer quarters and middle
// half in their colours, the current pressure as a marker held at the edge when outside.
class InnovVacuumBar : public QWidget {
  public:
    explicit InnovVacuumBar(QWidget* parent);
    // Support and current pressure (0.01 bar), the band's half width (0.01 bar); off greys it.
    void setValues(int support, int current, int deviation, bool on);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int support_ = 0;
    int current_ = 0;
    int deviation_ = 0;
    bool on_ = false;
};

// A step line of +1 / 0 / -1 values over a grid of `columns` cells (the decision picture: eight;
// the trace: one cell per value).
class InnovStepLine : public QWidget {
  public:
    InnovStepLine(QWidget* parent, bool grid);
    void setValues(std::vector<int> values, int columns);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool grid_;
    std::vector<int> values_;
    int columns_ = 8;
};

// The monitor of the Innovational run: the petrol and vacuum values, the vacuum band and its
// control, and either the run's messages with the three lights of the search or, in service
// mode, its details: the step, the offset and factor, the level table, the last decisions and
// their trace.
class Form_ACB_Monitor : public QDialog {
    Q_OBJECT

  public:
    explicit Form_ACB_Monitor(Tool& tool, QWidget* parent = nullptr);
    ~Form_ACB_Monitor() override;
    // Draws now what was marked for the next redraw.
    void redrawNow();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void refreshView();
    QLabel* valueLabel(const char* name, int colour);

    Tool& tool_;
    Connections links_;
    std::unique_ptr<RedrawPacer> pacer_;
    bool filling_ = false;
    QLabel* petrolSupport_ = nullptr;
    QLabel* petrolCurrent_ = nullptr;
    QLabel* vacuumSupport_ = nullptr;
    QLabel* vacuumCurrent_ = nullptr;
    InnovVacuumBar* vacuumBar_ = nullptr;
    QCheckBox* vacuumControl_ = nullptr;
    QSpinBox* deviation_ = nullptr;
    QWidget* messagePanel_ = nullptr;
    QLabel* message_ = nullptr;
    std::array<QLabel*, 3> lights_{};
    QWidget* detailsPanel_ = nullptr;
    QLabel* step_ = nullptr;
    std::array<QLabel*, 3> stepLights_{};
    QLabel* offset_ = nullptr;
    QLabel* factor_ = nullptr;
    QComboBox* levelTable_ = nullptr;
    InnovStepLine* decisions_ = nullptr;
    InnovStepLine* trace_ = nullptr;
};

}  // namespace kx
