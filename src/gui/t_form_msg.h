#pragma once

#include <QDialog>
#include <functional>
#include <vector>

#include "tool/tool.h"

class QLabel;
class QPushButton;
class QWidget;

namespace kx {

// The message window: shows the message the tool asks for, with its buttons and countdown.
class TForm_MSG : public QDialog {
    Q_OBJECT

public:
    static constexpr int ContentWidth = 405;
    static constexpr int ContentHeight = 205;

    explicit TForm_MSG(Tool& tool, QWidget* parent = nullptr);
    ~TForm_MSG() override;

    // Lays the window out from the tool's message state; shows or hides it.
    void refresh();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    class Spinner;

    Tool& tool_;
    Connections links_;
    QWidget* textPanel_ = nullptr;
    QLabel* text_ = nullptr;
    QWidget* buttonPanel_ = nullptr;
    std::vector<QPushButton*> buttons_;
    Spinner* spinner_ = nullptr;
    QLabel* countdown_ = nullptr;
    bool refreshing_ = false;
};

}  // namespace kx
