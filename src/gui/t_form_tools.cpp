/*
 * A small floating window that stays on top, built from absolute pixel positions rather than
 * layouts. Its check box and buttons only call the owner's optional callbacks. `refresh` re-reads
 * the settings and the captions, then resizes the labels, buttons and window to fit. The window's
 * position is stored into the settings when it hides or closes, and `present` puts it back there.
 */
#include "gui/t_form_tools.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>

#include "gui/captions.h"

namespace kx {
namespace {

// Pixel sizes of the fixed layout.
constexpr int Left = 4;
constexpr int BoxWidth = 18;
constexpr int BoxHeight = 16;
constexpr int LabelWidth = 120;
constexpr int ButtonHeight = 20;
constexpr int Gap = 2;

// The hot key of an entry in quotes before its caption: "T" - Transmit.
QString withKey(char key, const QString& caption) {
    return QStringLiteral("\"%1\" - %2").arg(QChar::fromLatin1(key), caption);
}

}  // namespace

TForm_Tools::TForm_Tools(Tool& tool, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), tool_(tool) {
    setObjectName(QStringLiteral("TForm_Tools"));
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("Panel_Tools"));
    interactive_ = new QCheckBox(panel_);
    interactive_->setObjectName(QStringLiteral("CheckBox_Tools_Interactive"));
    interactive_->setGeometry(Left, 4, BoxWidth, BoxHeight);
    interactiveLabel_ = new QLabel(panel_);
    interactiveLabel_->setObjectName(QStringLiteral("Label_Tools_Interactive"));
    interactiveLabel_->setGeometry(Left + BoxWidth, 4, LabelWidth, BoxHeight);
    // The buttons span the check box and the label: 18 + 120 = 138 pixels.
    const int width = Left + BoxWidth + LabelWidth - Left;
    extended_ = new QPushButton(panel_);
    extended_->setObjectName(QStringLiteral("Button_Tools_Extended"));
    transmit_ = new QPushButton(panel_);
    transmit_->setObjectName(QStringLiteral("Button_Tools_Transmitt"));
    receive_ = new QPushButton(panel_);
    receive_->setObjectName(QStringLiteral("Button_Tools_Receiv"));
    // The buttons start under the check box at y = 22, so they sit at 22, 44 and 66.
    int y = 4 + BoxHeight + Gap;
    for (QPushButton* b : {extended_, transmit_, receive_}) {
        b->setGeometry(Left, y, width, ButtonHeight);
        y += ButtonHeight + Gap;
    }
    connect(interactive_, &QCheckBox::toggled, this, [this](bool on) {
        // Each callback is optional; a click does nothing when none is set.
        if (interactiveChosen) {
            interactiveChosen(on);
        }
    });
    connect(extended_, &QPushButton::clicked, this, [this] {
        if (extendedChosen) {
            extendedChosen();
        }
    });
    connect(transmit_, &QPushButton::clicked, this, [this] {
        if (transmitChosen) {
            transmitChosen();
        }
    });
    connect(receive_, &QPushButton::clicked, this, [this] {
        if (receiveChosen) {
            receiveChosen();
        }
    });
    refresh();
}

void TForm_Tools::refresh() {
    const Settings_Class& s = tool_.settings;
    setWindowTitle(menuCaptionOf(tool_, "Menu_Tools"));
    {
        // Showing the stored state must not report it back through `interactiveChosen`.
        const QSignalBlocker block(interactive_);
        interactive_->setChecked(s.F1_Design);
    }
    interactiveLabel_->setText(withKey('I', menuCaptionOf(tool_, "Menu_View_Interactive")));
    // The button offers the other view: "Normal" while the extended view is on.
    extended_->setText(withKey('E', menuCaptionOf(tool_, s.GEN_Extended ? "Menu_View_Normal"
                                                                        : "Menu_View_Extended")));
    transmit_->setText(withKey('T', menuCaptionOf(tool_, "Button_CFG_Transmitt")));
    receive_->setText(withKey('R', menuCaptionOf(tool_, "Button_CFG_Receiv")));
    // The label is 120 pixels wide, or as wide as its text needs in a larger font; the buttons
    // and the window follow it.
    const int labelWidth = std::max(
        LabelWidth, interactiveLabel_->fontMetrics().horizontalAdvance(interactiveLabel_->text()) + 4);
    interactiveLabel_->setFixedWidth(labelWidth);
    for (QPushButton* b : {extended_, transmit_, receive_}) {
        b->setFixedWidth(BoxWidth + labelWidth);
    }
    // When every change is sent at once, the transmit and receive buttons are hidden and the
    // window ends under the extended button.
    const bool transfers = !s.Transmit_Now;
    transmit_->setVisible(transfers);
    receive_->setVisible(transfers);
    // The client area is the panel: as wide as the label's right edge + 4.
    const QWidget* last = transfers ? static_cast<QWidget*>(receive_) : extended_;
    // With the default sizes, the label's right edge is 4 + 18 + 120 - 1 = 141, so the width is
    // 146. The receive button's bottom is 66 + 20 - 1 = 85, giving a height of 90; without the
    // transfer buttons it is 41 + 5 = 46.
    const QSize size(interactiveLabel_->geometry().right() + 1 + 4, last->geometry().bottom() + 1 + 4);
    panel_->setGeometry(QRect(QPoint(), size));
    setFixedSize(size);
}

void TForm_Tools::present() {
    refresh();
    // `refresh` runs first, so the size is right before the window appears at the stored position.
    move(tool_.settings.GEN_Tools_Pos_X, tool_.settings.GEN_Tools_Pos_Y);
    show();
}

void TForm_Tools::hideEvent(QHideEvent* event) {
    // Stored on both hide and close, so the position is kept whichever way the window goes away.
    tool_.settings.GEN_Tools_Pos_X = x();
    tool_.settings.GEN_Tools_Pos_Y = y();
    QWidget::hideEvent(event);
}

void TForm_Tools::closeEvent(QCloseEvent* event) {
    tool_.settings.GEN_Tools_Pos_X = x();
    tool_.settings.GEN_Tools_Pos_Y = y();
    event->accept();
}

}  // namespace kx
