/*
 * Mirrors the OBD scanner's exchange in a small dialog that stays on top. It shows the status word
 * and the formatted last block from the scanner, plus a memo fed by an ObdExchangeLog that records
 * each text request sent and reply received. Scanner signals only update the log and mark the
 * RedrawPacer, and the pacer calls draw later. draw adds to the memo only the log lines it lacks
 * since shownLog_. The Loop box and the Clear button act on the log, and Enter in the edit line
 * sends a request through the scanner.
 */
#include "gui/t_form_obd_detals.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

#include "gui/named.h"

namespace kx {

TForm_OBD_Detals::TForm_OBD_Detals(Tool& tool, QWidget* parent) : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("TForm_OBD_Detals"));
    setWindowTitle(QStringLiteral("OBD"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setFixedSize(360, 440);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    status_ = named(new QLabel(this), "Label_OBD_Status");
    status_->setGeometry(6, 4, 200, 18);
    command_ = named(new QPlainTextEdit(this), "Memo_OBD_Detals_Command");
    command_->setReadOnly(true);
    command_->setFont(fixed);
    command_->setGeometry(6, 24, width() - 12, 200);
    event_ = named(new QLabel(this), "Label_OBD_Event");
    event_->setGeometry(6, 228, width() - 12, 18);
    events_ = named(new QPlainTextEdit(this), "Memo_OBD_Detals_Event");
    events_->setReadOnly(true);
    events_->setFont(fixed);
    events_->setGeometry(6, 248, width() - 12, 130);
    // The memo keeps no more than the log does.
    events_->setMaximumBlockCount(static_cast<int>(ObdExchangeLog::Limit));
    loop_ = named(new QCheckBox(QStringLiteral("Loop"), this), "CheckBox_OBD_Detals_Loop");
    loop_->setGeometry(6, 384, 70, 20);
    // The loop mode is held by the log itself; nothing is redrawn until the next draw.
    connect(loop_, &QCheckBox::toggled, this, [this](bool on) { log_.setLoop(on); });
    clear_ = named(new QPushButton(QStringLiteral("Clear"), this), "Button_OBD_Detals_Clear");
    clear_->setGeometry(width() - 86, 382, 80, 24);
    connect(clear_, &QPushButton::clicked, this, [this] {
        // Clear draws at once rather than through the pacer; since() then decides from shownLog_
        // how the memo is refilled.
        log_.clear();
        draw();
    });
    manual_ = named(new QLineEdit(this), "Edit_OBD_Manual_CMD");
    manual_->setGeometry(6, 410, width() - 12, 24);
    manual_->setPlaceholderText(QStringLiteral("0100"));
    // Enter sends the typed request (blanks removed, at most four characters go out).
    connect(manual_, &QLineEdit::returnPressed, this, [this] {
        // The text is passed on as typed; only the emptiness test trims it, so blank or all-space
        // input sends nothing.
        if (!manual_->text().trimmed().isEmpty()) {
            tool_.obd.scanner.manualRequest(manual_->text().toStdString());
        }
    });
    // Scanner signals only mark the pacer; it turns any number of marks into a later call to draw.
    pacer_ = std::make_unique<RedrawPacer>(tool_.timerHost(), "Timer_OBD_Detals_Redraw",
                                           [this] { draw(); });
    // Kept current also while hidden (a few short texts at most 25 times a second), so that it
    // opens with the latest block.
    links_ += tool_.obd.scanner.changed.connect([this] { pacer_->mark(); });
    links_ += tool_.obd.scanner.textRequestSent.connect([this](const ObdSentRequest& request) {
        log_.requestSent(request);
        pacer_->mark();
    });
    links_ += tool_.obd.scanner.textReplyReceived.connect([this](const ObdTextReply& reply) {
        log_.replyReceived(reply);
        pacer_->mark();
    });
    draw();
}

// Members are destroyed in reverse order, which would put pacer_ before links_. Clearing links_
// first keeps scanner signals from marking a pacer that is already gone.
TForm_OBD_Detals::~TForm_OBD_Detals() {
    links_.clear();
    pacer_.reset();
}

// Lets callers force the pending paced redraw now through the pacer's flush.
void TForm_OBD_Detals::redrawNow() { pacer_->flush(); }

void TForm_OBD_Detals::showEvent(QShowEvent* event) {
    // Drawn on show, so the window opens current even while a mark is still pending.
    draw();
    QDialog::showEvent(event);
}

void TForm_OBD_Detals::draw() {
    const ObdScanner& s = tool_.obd.scanner;
    // Until the scanner has seen a block, the status label and command memo keep their previous
    // text, which starts empty.
    if (s.blockSeen()) {
        status_->setText(QString::fromStdString(obdDetailsStatus(s.lastBlock())));
        const QString block =
            QString::fromStdString(obdDetailsBlock(s.lastBlock(), s.scanMask(), s.rowPids()));
        // Comparing first avoids setPlainText resetting the memo's scroll position and selection
        // when the block is unchanged.
        if (command_->toPlainText() != block) {
            command_->setPlainText(block);
        }
    }
    event_->setText(QString::fromStdString(log_.queueLine()));
    // Only what the memo lacks is added; it is refilled when the log started afresh.
    const ObdExchangeLog::Update update = log_.since(shownLog_);
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(update.lines.size()));
    for (const std::string& line : update.lines) {
        lines.push_back(QString::fromStdString(line));
    }
    // A fresh log replaces the whole memo; otherwise the new lines are appended in one call, and
    // the block limit drops the oldest lines.
    if (update.afresh) {
        events_->setPlainText(lines.join(QLatin1Char('\n')));
    } else if (!lines.isEmpty()) {
        events_->appendPlainText(lines.join(QLatin1Char('\n')));
    }
    // Remembering the position makes the next draw start after the lines just shown.
    shownLog_ = log_.position();
}

}  // namespace kx
