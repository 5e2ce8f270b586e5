#pragma once

#include <QWidget>
#include <functional>

#include "tool/tool.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace kx {

// The small floating tools window: the interactive dashboard, the extended view, and (unless
// every change goes out at once) "transmit" and "receive".
class TForm_Tools : public QWidget {
    Q_OBJECT

public:
    TForm_Tools(Tool& tool, QWidget* parent);

    std::function<void(bool)> interactiveChosen;
    std::function<void()> extendedChosen;
    std::function<void()> transmitChosen;
    std::function<void()> receiveChosen;

    // Follows `F1_Design`, `GEN_Extended`, `Transmit_Now` and the language.
    void refresh();
    // At the settings' position.
    void present();

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Tool& tool_;
    QWidget* panel_ = nullptr;
    QCheckBox* interactive_ = nullptr;
    QLabel* interactiveLabel_ = nullptr;
    QPushButton* extended_ = nullptr;
    QPushButton* transmit_ = nullptr;
    QPushButton* receive_ = nullptr;
};

}  // namespace kx
