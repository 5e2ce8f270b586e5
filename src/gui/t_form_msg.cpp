/*
 * Shows the tool's current message in a fixed-size dialog that stays on top: a word-wrapped text
 * panel above a row of buttons, and the row grows and gains a spinner and countdown label when the
 * message has a countdown. The constructor builds the widgets once and ties refresh to the message
 * centre's changed signal. Each change therefore re-lays out the window from MessageCenter state
 * and shows or hides it to match the shown flag. A button reports its kind through answer, while
 * the close box and reject call close instead. refreshing_ is set for the whole of refresh, and
 * both close paths ignore the window while it is set.
 */
#include "gui/t_form_msg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QtMath>

#include "gui/scheme_colours.h"

namespace kx {

// The wait spinner: spokes from the centre, the current one highlighted.
class TForm_MSG::Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {}
    // Index of the highlighted spoke, copied from the message centre's spinnerStep on each
    // refresh.
    int step = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        // Half the shorter side less one pixel keeps the 2-pixel pen inside the widget; the 57×57
        // countdown spinner gets a radius of 27.5.
        const double radius = std::min(width(), height()) / 2.0 - 1;
        for (int i = 0; i < MessageCenter::SpinnerSpokes; ++i) {
            // Spoke i lies 14.4*i degrees from the positive x axis, turning clockwise on screen
            // because y grows downward; spoke 5 sits at 72 degrees.
            const double angle = qDegreesToRadians(14.4 * i);
            // The spoke equal to step is drawn red and the others in the scheme colour, which is
            // given in BGR order.
            p.setPen(QPen(i == step ? QColor(255, 0, 0) : colourFromBgr(0x00FFF75B), 2));
            p.drawLine(centre, centre + QPointF(std::cos(angle), std::sin(angle)) * radius);
        }
    }
};

TForm_MSG::TForm_MSG(Tool& tool, QWidget* parent) : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("TForm_MSG"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setFixedSize(ContentWidth, ContentHeight);

    textPanel_ = new QWidget(this);
    textPanel_->setObjectName(QStringLiteral("Panel_MSG_Txt"));
    text_ = new QLabel(textPanel_);
    text_->setObjectName(QStringLiteral("Label_MSG_Txt"));
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);

    buttonPanel_ = new QWidget(this);
    buttonPanel_->setObjectName(QStringLiteral("Panel_MSG_Btn"));
    spinner_ = new Spinner(buttonPanel_);
    spinner_->setObjectName(QStringLiteral("Image_MSG_Wait"));
    countdown_ = new QLabel(buttonPanel_);
    countdown_->setObjectName(QStringLiteral("Label_MSG_Countdown"));

    // Every change in the message centre re-lays out the whole window; the call below brings the
    // window in line with the state as it already is.
    links_ += tool_.messages.changed.connect([this] {
        refresh();
    });
    refresh();
}

TForm_MSG::~TForm_MSG() = default;

void TForm_MSG::refresh() {
    const MessageCenter& m = tool_.messages;
    // Stays true until the last line, so closeEvent and reject leave the message centre alone if
    // they run during this update.
    refreshing_ = true;
    setWindowTitle(QString::fromStdString(m.caption));

    const bool countdown = m.hasCountdown;
    // The button row is 61 pixels high with a countdown and 40 without, so the text panel gets 144
    // or 165 of the 205 pixels.
    const int rowHeight = countdown ? 61 : 40;
    textPanel_->setGeometry(0, 0, ContentWidth, ContentHeight - rowHeight);
    text_->setGeometry(textPanel_->rect());
    buttonPanel_->setGeometry(0, ContentHeight - rowHeight, ContentWidth, rowHeight);

    QFont font = text_->font();
    font.setPointSize(m.fontSize);
    text_->setFont(font);
    // MessageColour is held in BGR order and converted before it is named in the style sheet.
    const QColor colour = colourFromBgr(m.MessageColour);
    text_->setStyleSheet(QStringLiteral("color: %1").arg(colour.name()));
    // The tool writes line breaks as LF CR; one break is enough on screen.
    text_->setText(QString::fromStdString(m.body).remove(QLatin1Char('\r')));

    // Side of the square spinner: row height minus 4, which is 57 with a countdown. Without one it
    // is 0, so the buttons centre across the full width.
    const int picture = countdown ? rowHeight - 4 : 0;
    spinner_->setVisible(countdown);
    countdown_->setVisible(countdown);
    if (countdown) {
        spinner_->setGeometry(2, 2, picture, picture);
        spinner_->step = m.spinnerStep;
        spinner_->update();
        // The countdown label sits right of the spinner at y 40, below the buttons that span y 5
        // to 35; with picture 57 it starts at x 65 and is 336 wide.
        countdown_->setGeometry(picture + 8, 40, ContentWidth - picture - 12, 16);
        countdown_->setStyleSheet(QStringLiteral("color: %1").arg(colourFromBgr(0x00FFF75B).name()));
        countdown_->setText(QString::fromStdString(m.countdownText));
    }

    // Buttons are rebuilt only when the message changes.
    const std::size_t n = m.buttons.size();
    // Only the count and the captions decide whether the buttons are rebuilt.
    bool same = n == buttons_.size();
    for (std::size_t i = 0; same && i < n; ++i) {
        same = buttons_[i]->text() == QString::fromStdString(m.buttons[i].second);
    }
    if (!same) {
        for (QPushButton* b : buttons_) {
            // Deletion waits for the event loop because refresh can run from inside a button's own
            // clicked handler when answer raises changed, and that button must outlive the call.
            b->deleteLater();
        }
        buttons_.clear();
        for (const auto& [kind, caption] : m.buttons) {
            auto* b = new QPushButton(QString::fromStdString(caption), buttonPanel_);
            // The kind is copied into the lambda, so each button answers with its own kind
            // whatever m.buttons holds later.
            const MessageButton answer = kind;
            connect(b, &QPushButton::clicked, this,
                    [this, answer] { tool_.messages.answer(answer); });
            buttons_.push_back(b);
        }
    }
    const int count = static_cast<int>(n);
    if (count > 0) {
        // Worked case: 2 buttons 100 wide with picture 0 give group 205 and left 100, so the
        // buttons sit at x 100 and 205.
        const int width = MessageCenter::buttonWidth(m.buttonWidthPercent, ContentWidth, count, picture);
        const int group = count * width + (count - 1) * 5;
        const int left = picture + (ContentWidth - picture - group) / 2;
        for (int i = 0; i < count; ++i) {
            // New buttons are children added after the panel may already be visible, and such
            // children stay hidden until show is called.
            buttons_[static_cast<std::size_t>(i)]->setGeometry(left + i * (width + 5), 5, width, 30);
            buttons_[static_cast<std::size_t>(i)]->show();
        }
    }

    // On first showing, the window is centred on the parent's geometry; a parent centred at (640,
    // 400) puts its corner at (438, 298).
    if (m.shown && !isVisible()) {
        if (parentWidget() != nullptr) {
            const QPoint centre = parentWidget()->geometry().center();
            move(centre - QPoint(width() / 2, height() / 2));
        }
        show();
        raise();
    } else if (!m.shown && isVisible()) {
        hide();
    }
    refreshing_ = false;
}

void TForm_MSG::closeEvent(QCloseEvent* event) {
    // The close box gives no answer.
    if (!refreshing_ && tool_.messages.shown) {
        tool_.messages.close();
    }
    event->accept();
}

// Escape takes this path. It uses the same guard as closeEvent, and QDialog::reject then hides the
// dialog.
void TForm_MSG::reject() {
    if (!refreshing_ && tool_.messages.shown) {
        tool_.messages.close();
    }
    QDialog::reject();
}

}  // namespace kx
