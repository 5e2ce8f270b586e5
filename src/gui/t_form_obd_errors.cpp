/*
 * Lists the trouble codes the scanner read last in a read-only memo, with Read and Clear buttons
 * that hand the work to the tool. The list is filled again on every codesRead signal and on every
 * show. applyTexts sets the captions and then refreshes.
 */
#include "gui/t_form_obd_errors.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>

#include "gui/captions.h"
#include "gui/named.h"

namespace kx {

TForm_OBD_Errors::TForm_OBD_Errors(Tool& tool, QWidget* parent) : QDialog(parent), tool_(tool) {
    setObjectName(QStringLiteral("TForm_OBD_Errors"));
    setFixedSize(460, 360);
    memo_ = named(new QPlainTextEdit(this), "Memo_Err");
    memo_->setReadOnly(true);
    memo_->setGeometry(6, 6, width() - 12, height() - 48);
    read_ = named(new QPushButton(this), "Button_ERR_Read");
    read_->setGeometry(width() - 212, height() - 36, 100, 28);
    clear_ = named(new QPushButton(this), "Button_ERR_Clear");
    clear_->setGeometry(width() - 106, height() - 36, 100, 28);
    connect(read_, &QPushButton::clicked, this, [this] { tool_.readObdCodes(); });
    connect(clear_, &QPushButton::clicked, this, [this] { tool_.askClearObdCodes(); });
    // A fresh list shows at once, also when it is empty after clearing.
    links_ += tool_.obd.scanner.codesRead.connect([this] { refresh(); });
    applyTexts();
}

TForm_OBD_Errors::~TForm_OBD_Errors() { links_.clear(); }

void TForm_OBD_Errors::applyTexts() {
    setWindowTitle(QStringLiteral("OBD ") + captionOf(tool_, "OBD_Errors"));
    read_->setText(captionOf(tool_, "OBD_Read"));
    clear_->setText(captionOf(tool_, "OBD_Clear"));
    refresh();
}

void TForm_OBD_Errors::refresh() {
    // The lookup is passed to troubleCodeReport as a callable, so the report takes its wording
    // from the tool's texts.
    const auto text = [this](const std::string& key) { return tool_.text(key); };
    // "No codes" only once the car was asked.
    const QString shown =
        tool_.obd.scanner.codeReadings() == 0
            ? QString()
            : QString::fromStdString(troubleCodeReport(tool_.obd.scanner.troubleCodes(),
                                                       tool_.obd.descriptions(), text));
    // Setting only changed text keeps the scroll position across refreshes.
    if (memo_->toPlainText() != shown) {
        memo_->setPlainText(shown);
    }
    // Both buttons work only in scanner mode with OBD_ON set in the configuration; otherwise they
    // are greyed out.
    const bool scanner = tool_.obd.scanner.mode() == ObdMode::Scanner;
    read_->setEnabled(scanner && tool_.configuration.OBD_ON);
    clear_->setEnabled(scanner && tool_.configuration.OBD_ON);
}

void TForm_OBD_Errors::showEvent(QShowEvent* event) {
    refresh();
    QDialog::showEvent(event);
}

}  // namespace kx
