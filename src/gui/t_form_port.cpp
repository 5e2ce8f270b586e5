/*
 * Shows the port search: how many system ports there are besides the simulator, their names, the
 * attempt position with the configured port name, and a progress bar. Each viewChanged signal
 * marks the pacer, which later calls refresh. refresh also opens or closes the window from
 * searchWindowOpen and ControllerConnected. When the user closes the window, the connection is
 * told to close its search window.
 */
#include "gui/t_form_port.h"

#include <QCloseEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QVBoxLayout>

#include "gui/captions.h"

namespace kx {

TForm_Port::TForm_Port(Tool& tool, QWidget* parent)
    : QDialog(parent), tool_(tool), pacer_(tool.timerHost(), "Timer_Port_Redraw", [this] { refresh(); }) {
    setObjectName(QStringLiteral("TForm_Port"));
    setWindowTitle(captionOf(tool_, "Search_Port"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("Label_Port_Count"));
    names_ = new QListWidget(this);
    names_->setObjectName(QStringLiteral("ListBox_Port"));
    current_ = new QLabel(this);
    current_->setObjectName(QStringLiteral("Label_Port_Current"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ProgressBar_Port"));
    waiting_ = new QLabel(captionOf(tool_, "Search_Port"), this);
    waiting_->setObjectName(QStringLiteral("Label_Port_Waiting"));
    waiting_->setStyleSheet(QStringLiteral("color: blue"));
    layout->addWidget(count_);
    layout->addWidget(names_);
    layout->addWidget(current_);
    layout->addWidget(progress_);
    layout->addWidget(waiting_);
    resize(260, 300);

    links_ += tool_.connection.viewChanged.connect([this] { pacer_.mark(); });
    refresh();
}

TForm_Port::~TForm_Port() = default;

void TForm_Port::refresh() {
    // The window should be open only while the search window is open and no controller is
    // connected.
    const bool open = tool_.connection.searchWindowOpen && !tool_.run.ControllerConnected;
    if (!open && !isVisible()) {
        // Asking the system for its ports is costly; only an open search window needs them.
        return;
    }
    const std::vector<std::string> ports = tool_.RefreshPortList();
    std::vector<std::string> searchable;
    for (const auto& p : ports) {
        // The simulator port is left out, matching its name without regard to case.
        if (!equalsIgnoreCase(p, SimulatorPortName)) {
            searchable.push_back(p);
        }
    }
    count_->setText(QString::number(searchable.size()));
    names_->clear();
    for (const auto& p : searchable) {
        names_->addItem(QString::fromStdString(p));
    }
    const int position = tool_.connection.searchPosition;
    current_->setText(QStringLiteral("%1: %2").arg(position).arg(
        QString::fromStdString(tool_.settings.Port_Name)));
    // The maximum is at least 1, so an empty list still gives a valid bar. The value is capped at
    // the maximum: 3 ports with position 5 shows 3 of 3.
    progress_->setMaximum(std::max<int>(1, static_cast<int>(searchable.size())));
    progress_->setValue(std::min<int>(position, progress_->maximum()));
    // Without any port the window waits for one to appear.
    waiting_->setVisible(searchable.empty());
    // Visibility follows the search state only while the parent is visible.
    if (open != isVisible() && parentWidget() != nullptr && parentWidget()->isVisible()) {
        setVisible(open);
    }
}

void TForm_Port::closeEvent(QCloseEvent* event) {
    // Only an open search window is closed, so a close that refresh caused is not reported again.
    if (tool_.connection.searchWindowOpen) {
        tool_.connection.closeSearchWindow();
    }
    event->accept();
}

}  // namespace kx
