#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "config/password.h"
#include "tool/tool.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kx {

// The password window: one of four panels (set, check, warning, ok) at a time. It mirrors the
// access model and hands every action to it.
class TForm_PSW : public QDialog {
    Q_OBJECT

  public:
    static constexpr int OkCloseMs = 2000;

    TForm_PSW(Tool& tool, AccessPassword& password, QWidget* parent = nullptr);
    ~TForm_PSW() override;

    // The yes/no question before set, delete and reset; a test answers it itself.
    std::function<bool(const QString& question)> confirm;

    // Shows the window centred on its parent with the model's panel.
    void present();
    // Re-reads the model.
    void refreshFromModel();
    Timer& okTimer() { return *okTimer_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void fieldEdited(PasswordField field, QWidget* editor, const QString& text);
    void enterField(PasswordField field, QWidget* editor);
    void showRefusal(const std::string& message);
    bool askSure();
    QString caption(const char* key) const;

    Tool& tool_;
    AccessPassword& pw_;
    std::unique_ptr<Timer> okTimer_;
    Connections links_;
    bool refreshing_ = false;

    QWidget* setPanel_ = nullptr;
    QWidget* checkPanel_ = nullptr;
    QWidget* warningPanel_ = nullptr;
    QWidget* okPanel_ = nullptr;
    QLineEdit* pass1_ = nullptr;
    QLineEdit* pass2_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* phone_ = nullptr;
    QPlainTextEdit* comments_ = nullptr;
    QLabel* dateSet_ = nullptr;
    QLabel* counter_ = nullptr;
    QPushButton* setButton_ = nullptr;
    QPushButton* clearButton_ = nullptr;
    QPushButton* defaultButton_ = nullptr;
    QLineEdit* input_ = nullptr;
    QLabel* prompt_ = nullptr;
    QCheckBox* saveBox_ = nullptr;
    QPlainTextEdit* ownerMemo_ = nullptr;
    QCheckBox* notShowBox_ = nullptr;
    QLabel* okLabel_ = nullptr;
};

}  // namespace kx
