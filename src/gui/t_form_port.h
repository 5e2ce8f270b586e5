#pragma once

#include <QDialog>
#include <functional>

#include "gui/redraw_pacer.h"
#include "tool/tool.h"

class QLabel;
class QListWidget;
class QProgressBar;

namespace kx {

// The port search window: the ports the system lists and the one being tried now.
class TForm_Port : public QDialog {
    Q_OBJECT

public:
    explicit TForm_Port(Tool& tool, QWidget* parent = nullptr);
    ~TForm_Port() override;

    // Re-reads the search state; opens or closes the window with it.
    void refresh();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Tool& tool_;
    // The connection's view changes with every reply; the window follows at its own pace.
    RedrawPacer pacer_;
    Connections links_;
    QLabel* count_ = nullptr;
    QListWidget* names_ = nullptr;
    QLabel* current_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* waiting_ = nullptr;
};

}  // namespace kx
