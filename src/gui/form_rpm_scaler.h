#pragma once

#include <QDialog>
#include <memory>

#include "gui/redraw_pacer.h"
#include "tool/tool.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kx {

// "Threshold of sensitivity and prescaler": the automatic set-up of the RPM input. The fitter
// enters the idle speed of the car's rev counter and starts; the window tells each stage.
class Form_RPM_Scaler : public QDialog {
    Q_OBJECT

  public:
    explicit Form_RPM_Scaler(Tool& tool, QWidget* parent = nullptr);
    ~Form_RPM_Scaler() override;
    void refreshView();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    Tool& tool_;
    Connections links_;
    std::unique_ptr<RedrawPacer> pacer_;
    bool filling_ = false;
    QSpinBox* target_ = nullptr;
    QLabel* comment_ = nullptr;
    QLineEdit* prescaler_ = nullptr;
    QLineEdit* threshold_ = nullptr;
    QLineEdit* speed_ = nullptr;
    QPushButton* start_ = nullptr;
};

}  // namespace kx
