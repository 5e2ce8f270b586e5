#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "config/service_interval.h"
#include "tool/tool.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace kx {

// The maintenance window: the service interval of the record, in hours or from a mileage.
class TForm_TS : public QDialog {
    Q_OBJECT

  public:
    TForm_TS(Tool& tool, ServiceIntervalControl& service, QWidget* parent = nullptr);
    ~TForm_TS() override;

    // Shows the window centred on its parent, filled from the record.
    void present();
    void refreshFromModel();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void paintBlockBox();

    Tool& tool_;
    ServiceIntervalControl& service_;
    Connections links_;
    bool refreshing_ = false;

    QSpinBox* setPoint_ = nullptr;
    QSpinBox* speed_ = nullptr;
    QSpinBox* mileage_ = nullptr;
    QLabel* remains_ = nullptr;
    QCheckBox* block_ = nullptr;
    QLabel* blockLabel_ = nullptr;
    QLabel* help_ = nullptr;
    // Setting, Disable and Refresh: they need a connected controller.
    std::vector<QPushButton*> controllerButtons_;
    // Labels and buttons with their help text keys.
    std::vector<std::pair<QWidget*, const char*>> hints_;
};

}  // namespace kx
