/*
 * Shows the injection-type detection held in the tool's InjectionDetection. A spoked wheel turns
 * while the controller works, three panels stand for the sequential, non-sequential and mono
 * types, and a countdown and a hint appear at given stages. The detection's changed signal only
 * marks the redraw pacer, which calls refreshView, and its closeRequested signal closes the
 * window. Showing and hiding the dialog open and close the detection, so the window's visibility
 * and the detection's session go together.
 */
#include "gui/form_inject_detect.h"

#include <QShowEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "gui/captions.h"

namespace kx {

DetectWheel::DetectWheel(InjectionDetection& detection, QWidget* parent)
    : QWidget(parent), detection_(detection) {
    setObjectName(QStringLiteral("Image_Wait_Inject_Detect"));
    setMinimumSize(64, 64);
}

void DetectWheel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    const QPointF centre = QRectF(rect()).center();
    // For a 64 by 64 wheel the radius is 28, and each spoke runs from 0.4 of it (11.2) out to 28.
    const double radius = std::min(width(), height()) / 2.0 - 4;
    constexpr int Spokes = 8;
    // One spoke in eight is lit, chosen by the detection's frame count. Frame 10 lights spoke 2,
    // at 90 degrees, which points straight down because y grows downwards.
    const int lit = detection_.animationFrame() % Spokes;
    for (int i = 0; i < Spokes; ++i) {
        const double a = i * 2 * M_PI / Spokes;
        const QPointF end(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
        const QPointF start(centre.x() + radius * 0.4 * std::cos(a),
                            centre.y() + radius * 0.4 * std::sin(a));
        p.setPen(QPen(i == lit ? QColor(Qt::white) : QColor(90, 90, 90), 5, Qt::SolidLine,
                      Qt::RoundCap));
        p.drawLine(start, end);
    }
}

Form_Inject_Detect::Form_Inject_Detect(Tool& tool, QWidget* parent)
    : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("Form_Inject_Detect"));
    setWindowTitle(captionOf(tool_, "Form_Inject_Detect"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(false);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    wheel_ = new DetectWheel(tool_.injectionDetection, this);
    countdown_ = new QLabel(this);
    countdown_->setObjectName(QStringLiteral("Label_Wait_Inject_Detect"));
    QFont big = countdown_->font();
    big.setPixelSize(36);
    big.setBold(true);
    countdown_->setFont(big);
    countdown_->setAlignment(Qt::AlignCenter);
    countdown_->setMinimumWidth(48);
    top->addWidget(wheel_);
    top->addWidget(countdown_);
    top->addStretch(1);
    layout->addLayout(top);
    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("Label_Inject_Detect"));
    hint_->setStyleSheet(QStringLiteral("color: red;"));
    layout->addWidget(hint_);
    // Panels are made in this order so that index i matches the integer value of the detection's
    // result, which refreshView compares against.
    const char* const names[] = {"Panel_WID_Sequent", "Panel_WID_NoSequent", "Panel_WID_Mono"};
    const char* const keys[] = {"Label_CFG_SequentInjection", "Label_CFG_NoSequentInjection",
                                "Label_CFG_MonoInjection"};
    for (int i = 0; i < 3; ++i) {
        auto* panel = new QFrame(this);
        panel->setObjectName(QString::fromUtf8(names[i]));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Raised);
        panel->setAutoFillBackground(true);
        panel->setMinimumSize(220, 26);
        auto* inner = new QHBoxLayout(panel);
        inner->setContentsMargins(6, 2, 6, 2);
        inner->addWidget(new QLabel(captionOf(tool_, keys[i]), panel));
        layout->addWidget(panel);
        panels_[static_cast<std::size_t>(i)] = panel;
    }
    pacer_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Form_Inject_Detect redraw",
                                           [this] { refreshView(); });
    links_ += tool_.injectionDetection.changed.connect([this] { pacer_->mark(); });
    links_ += tool_.injectionDetection.closeRequested.connect([this] { close(); });
    refreshView();
}

Form_Inject_Detect::~Form_Inject_Detect() = default;

// Opened by the button, the window is sized to its contents and centred on the parent's frame;
// otherwise it keeps its place. fromButton_ is stored first because showEvent and hideEvent read
// it.
void Form_Inject_Detect::present(bool fromButton) {
    fromButton_ = fromButton;
    if (fromButton && parentWidget() != nullptr) {
        const QRect owner = parentWidget()->frameGeometry();
        adjustSize();
        move(owner.center() - rect().center());
    }
    show();
    raise();
}

void Form_Inject_Detect::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Once per opening, not at every activation.
    if (!event->spontaneous()) {
        tool_.injectionDetection.open(fromButton_);
    }
    refreshView();
}

void Form_Inject_Detect::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // Only hides made by the program close the detection. closedFromButton runs only if the window
    // came from the button and a handler is set.
    if (!event->spontaneous()) {
        tool_.injectionDetection.close();
        if (fromButton_ && closedFromButton) {
            closedFromButton();
        }
    }
}

void Form_Inject_Detect::refreshView() {
    const InjectionDetection& d = tool_.injectionDetection;
    using Stage = InjectionDetection::Stage;
    // While waiting for idle, the wheel and panels are hidden and only the detection's hint shows.
    // At Interrupted the hint shows the stopped caption instead.
    const bool waiting = d.stage() == Stage::WaitingIdle;
    wheel_->setVisible(!waiting);
    for (QFrame* panel : panels_) {
        panel->setVisible(!waiting);
    }
    hint_->setVisible(waiting || d.stage() == Stage::Interrupted);
    hint_->setText(waiting ? QString::fromStdString(d.hint())
                           : captionOf(tool_, "Label_RPM_Comment_Set_Stopped_S"));
    countdown_->setVisible(d.stage() == Stage::Result);
    countdown_->setText(QString::number(d.countdown()));
    for (int i = 0; i < 3; ++i) {
        // A panel keeps the button colour unless a result is in, when only the found type turns
        // lime, or a search runs, when the highlighted panel is red and the others yellow.
        QColor colour = palette().color(QPalette::Button);
        if (d.stage() == Stage::Result) {
            if (d.result() && static_cast<int>(*d.result()) == i) {
                colour = QColor(0, 255, 0);  // lime: the type found
            }
        } else if (d.running()) {
            colour = d.highlightedPanel() == i ? QColor(Qt::red) : QColor(Qt::yellow);
        }
        QPalette pal = panels_[static_cast<std::size_t>(i)]->palette();
        pal.setColor(QPalette::Window, colour);
        panels_[static_cast<std::size_t>(i)]->setPalette(pal);
    }
    wheel_->update();
}

}  // namespace kx
