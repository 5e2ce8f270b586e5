#pragma once

#include <QDialog>
#include <memory>

#include "gui/redraw_pacer.h"
#include "obd/obd_details.h"
#include "tool/tool.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kx {

// A small window on top for the workshop: the module's status word, what the controller polls
// and what the last status block held, the queue of text requests with the module's answers,
// and a line to send a request of one's own. It follows the blocks at its own pace.
class TForm_OBD_Detals : public QDialog {
    Q_OBJECT

public:
    explicit TForm_OBD_Detals(Tool& tool, QWidget* parent = nullptr);
    ~TForm_OBD_Detals() override;

    void redrawNow();
    const ObdExchangeLog& exchangeLog() const { return log_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void draw();

    Tool& tool_;
    Connections links_;
    std::unique_ptr<RedrawPacer> pacer_;
    QLabel* status_ = nullptr;
    QPlainTextEdit* command_ = nullptr;
    QLabel* event_ = nullptr;
    QPlainTextEdit* events_ = nullptr;
    QCheckBox* loop_ = nullptr;
    QLineEdit* manual_ = nullptr;
    QPushButton* clear_ = nullptr;
    // The latest text request and its answer (with the loop box ticked all of them, the oldest
    // dropped past the log's limit), and how far the memo shows them.
    ObdExchangeLog log_;
    ObdExchangeLog::Position shownLog_;
};

}  // namespace kx
