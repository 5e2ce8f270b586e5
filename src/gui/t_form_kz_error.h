#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "tool/tool.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace kx {

// The exchange-fault window of service mode: the fault lines, the last frames, and switches for
// the link's timers. Its refresh and save timers come from the tool's timer host.
class TForm_KZ_Error : public QDialog {
    Q_OBJECT

public:
    explicit TForm_KZ_Error(Tool& tool, QWidget* parent = nullptr);
    ~TForm_KZ_Error() override;

    // Shows the fault log's lines and fields as they are now.
    void refreshView();

    Timer& refreshTimer() { return *refreshTimer_; }
    Timer& saveTimer() { return *saveTimer_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void onRefreshTick();
    void startRefreshIfApplied();
    void stopTimers();
    void refreshTimerFields();

    Tool& tool_;
    std::unique_ptr<Timer> refreshTimer_;
    std::unique_ptr<Timer> saveTimer_;
    Connections links_;

    QListWidget* list_ = nullptr;
    QLineEdit* txByte_ = nullptr;
    QLineEdit* txBuf_ = nullptr;
    QLineEdit* rxByte_ = nullptr;
    QLineEdit* rxBuf_ = nullptr;
    QLineEdit* connectTimer_ = nullptr;
    QLineEdit* sendingTimer_ = nullptr;
    QLineEdit* sendingInterval_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QSpinBox* savePeriod_ = nullptr;
    QCheckBox* txRxBox_ = nullptr;
    QCheckBox* checkTxBox_ = nullptr;
};

}  // namespace kx
