#pragma once

#include <QDialog>

#include "tool/tool.h"

class QPlainTextEdit;
class QPushButton;

namespace kx {

// The trouble codes of the car, as the OBD module read them last: per code its block, type,
// system, code and description. "Read" asks the module again; "Clear" asks the user first,
// then clears the codes and reads them back.
class TForm_OBD_Errors : public QDialog {
    Q_OBJECT

public:
    explicit TForm_OBD_Errors(Tool& tool, QWidget* parent = nullptr);
    ~TForm_OBD_Errors() override;

    void applyTexts();
    // Fills the list from the codes read last.
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    Tool& tool_;
    Connections links_;
    QPlainTextEdit* memo_ = nullptr;
    QPushButton* read_ = nullptr;
    QPushButton* clear_ = nullptr;
};

}  // namespace kx
