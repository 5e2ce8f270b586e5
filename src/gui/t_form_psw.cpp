/*
 * Shows a password window over an AccessPassword model. One of four panels is visible at a time,
 * picked by the model's panel value, and every edit or button is handed to the model. The model's
 * changed signal runs refreshFromModel, which copies fields, prompt, memo and button states back
 * into the widgets; refreshing_ stays set meanwhile so the edit handlers ignore the echoes.
 * showWindowRequested runs present. Edits in the set panel go through fieldEdited, which lets the
 * model accept the text or restores it and shows why. An event filter adds focus tracking, Enter
 * and arrow navigation and input masking, and a timer hides the window after the ok panel appears.
 */
#include "gui/t_form_psw.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "gui/named.h"
#include "gui/captions.h"

namespace kx {
namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Writes only when the text differs, so an editor that already matches keeps its cursor and raises
// no change signal.
void setIfDifferent(QLineEdit* edit, const std::string& text) {
    if (edit->text() != qs(text)) {
        edit->setText(qs(text));
    }
}

void setIfDifferent(QPlainTextEdit* edit, const std::string& text) {
    if (edit->toPlainText() != qs(text)) {
        edit->setPlainText(qs(text));
    }
}

void paintText(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

}  // namespace

// buildControls must run first: the confirm box, the timer handler, the model subscriptions and
// the closing refreshFromModel all use the widgets it creates.
TForm_PSW::TForm_PSW(Tool& tool, AccessPassword& password, QWidget* parent)
    : QDialog(parent),
      tool_(tool),
      pw_(password),
      okTimer_(tool.timerHost().createTimer("Timer_PSW_OK", OkCloseMs)) {
    setObjectName(QStringLiteral("TForm_PSW"));
    setWindowTitle(caption("Form_PSW"));
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(false);
    buildControls();
    // Yes returns true; No, or closing the box any other way, counts as a refusal.
    confirm = [this](const QString& question) {
        QMessageBox box(QMessageBox::Warning, windowTitle(), question,
                        QMessageBox::Yes | QMessageBox::No, this);
        return box.exec() == QMessageBox::Yes;
    };
    // The handler stops the timer before hiding, so each start gives exactly one hide OkCloseMs
    // after the ok panel was reached.
    okTimer_->setHandler([this] {
        okTimer_->stop();
        hide();
    });
    // Both subscriptions are held in links_ so the destructor can drop them while the window is
    // still whole.
    links_ += pw_.changed.connect([this] {
        refreshFromModel();
    });
    links_ += pw_.showWindowRequested.connect([this](bool) {
        present();
    });
    refreshFromModel();
}

// Model subscriptions are dropped first so no model signal reaches a window being torn down; the
// timer's handler captures this, so it is stopped and cleared too.
TForm_PSW::~TForm_PSW() {
    links_.clear();
    okTimer_->stop();
    okTimer_->setHandler(nullptr);
}

QString TForm_PSW::caption(const char* key) const {
    return captionOf(tool_, key);
}

void TForm_PSW::buildControls() {
    auto* layout = new QVBoxLayout(this);

    // Set panel.
    setPanel_ = named(new QWidget(this), "Panel_PSW_Set");
    auto* grid = new QGridLayout(setPanel_);
    // Each such label's object name is its caption key.
    auto label = [this](QWidget* parent, const char* key) {
        return named(new QLabel(caption(key), parent), key);
    };
    pass1_ = named(new QLineEdit(setPanel_), "Edit_PSW_pass1");
    pass2_ = named(new QLineEdit(setPanel_), "Edit_PSW_pass2");
    for (QLineEdit* e : {pass1_, pass2_}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(static_cast<int>(PasswordMaxLength));
    }
    name_ = named(new QLineEdit(setPanel_), "Edit_PSW_Name");
    phone_ = named(new QLineEdit(setPanel_), "Edit_PSW_Phone");
    comments_ = named(new QPlainTextEdit(setPanel_), "Memo_PSW_Comm");
    comments_->setFixedHeight(60);
    dateSet_ = named(new QLabel(setPanel_), "Label_PSW_Date_Set");
    counter_ = named(new QLabel(setPanel_), "Label_PSW_Cnt");
    counter_->setWordWrap(true);
    counter_->setMinimumHeight(36);
    setButton_ = named(new QPushButton(caption("Button_PSW_Set"), setPanel_), "Button_PSW_Set");
    clearButton_ = named(new QPushButton(caption("Button_PSW_Clr"), setPanel_), "Button_PSW_Clr");
    // The first field's label carries the key of the check panel's prompt; name it apart.
    auto* pass1Label = named(new QLabel(caption("Label_PSW_Input"), setPanel_), "Label_PSW_pass1");
    grid->addWidget(pass1Label, 0, 0);
    grid->addWidget(pass1_, 0, 1);
    grid->addWidget(label(setPanel_, "Label_PSW_pass2"), 1, 0);
    grid->addWidget(pass2_, 1, 1);
    grid->addWidget(label(setPanel_, "Label_PSW_Date"), 2, 0);
    grid->addWidget(dateSet_, 2, 1);
    grid->addWidget(label(setPanel_, "Label_PSW_Name"), 3, 0);
    grid->addWidget(name_, 3, 1);
    grid->addWidget(label(setPanel_, "Label_PSW_Phone"), 4, 0);
    grid->addWidget(phone_, 4, 1);
    grid->addWidget(label(setPanel_, "Label_PSW_Comm"), 5, 0, Qt::AlignTop);
    grid->addWidget(comments_, 5, 1);
    grid->addWidget(counter_, 6, 0, 1, 2);
    auto* setButtons = new QHBoxLayout;
    setButtons->addWidget(setButton_);
    setButtons->addWidget(clearButton_);
    grid->addLayout(setButtons, 7, 0, 1, 2);
    layout->addWidget(setPanel_);

    // Pairs each set-panel editor with the model field it edits; eventFilter keeps the same table
    // for focus tracking.
    const std::pair<QWidget*, PasswordField> fields[] = {
        {pass1_, PasswordField::Password1},   {pass2_, PasswordField::Password2},
        {name_, PasswordField::Name},         {phone_, PasswordField::Phone},
        {comments_, PasswordField::Comments},
    };
    for (const auto& [editor, field] : fields) {
        editor->installEventFilter(this);
        // textEdited fires for typing but not for setText, so refreshes do not come back as edits;
        // the memo has no such signal and is handled below.
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            connect(line, &QLineEdit::textEdited, this,
                    [this, line, f = field](const QString& t) { fieldEdited(f, line, t); });
        }
    }
    // textChanged also fires on setPlainText, so without this check refreshFromModel would feed
    // the model's own text back as a user edit.
    connect(comments_, &QPlainTextEdit::textChanged, this, [this] {
        if (!refreshing_) {
            fieldEdited(PasswordField::Comments, comments_, comments_->toPlainText());
        }
    });
    // Set, delete and reset run only after askSure answers yes.
    connect(setButton_, &QPushButton::clicked, this, [this] {
        if (askSure()) {
            pw_.Set();
        }
    });
    connect(clearButton_, &QPushButton::clicked, this, [this] {
        if (askSure()) {
            pw_.Delete();
        }
    });

    // Check panel.
    checkPanel_ = named(new QWidget(this), "Panel_PSW_Check");
    auto* check = new QGridLayout(checkPanel_);
    prompt_ = named(new QLabel(checkPanel_), "Label_PSW_Input");
    prompt_->setWordWrap(true);
    input_ = named(new QLineEdit(checkPanel_), "Edit_PSW_Input");
    input_->setMaxLength(static_cast<int>(PasswordMaxLength));
    input_->installEventFilter(this);
    auto* checkButton =
        named(new QPushButton(caption("Button_PSW_Check"), checkPanel_), "Button_PSW_Check");
    defaultButton_ =
        named(new QPushButton(caption("Button_PSW_Default"), checkPanel_), "Button_PSW_Default");
    saveBox_ = named(new QCheckBox(checkPanel_), "CheckBox_PSW_Save");
    saveBox_->setChecked(true);
    auto* saveLabel = label(checkPanel_, "Label_PSW_Save");
    saveLabel->setBuddy(saveBox_);
    ownerMemo_ = named(new QPlainTextEdit(checkPanel_), "Memo_PSW");
    ownerMemo_->setReadOnly(true);
    // The memo's lines are laid out in columns of fixed-width characters.
    ownerMemo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    ownerMemo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Wide enough for MemoWidth plus two of the widest characters in the fixed font, plus 24
    // pixels of margin, so memo lines fit without scrolling.
    ownerMemo_->setMinimumWidth(
        QFontMetrics(ownerMemo_->font())
            .horizontalAdvance(QString(AccessPassword::MemoWidth + 2, QLatin1Char('M'))) +
        24);
    ownerMemo_->setFixedHeight(90);
    check->addWidget(prompt_, 0, 0, 1, 3);
    check->addWidget(input_, 1, 0, 1, 2);
    check->addWidget(checkButton, 1, 2);
    auto* saveRow = new QHBoxLayout;
    saveRow->addWidget(saveBox_);
    saveRow->addWidget(saveLabel, 1);
    check->addLayout(saveRow, 2, 0, 1, 3);
    check->addWidget(ownerMemo_, 3, 0, 1, 3);
    check->addWidget(defaultButton_, 4, 0, 1, 3);
    layout->addWidget(checkPanel_);
    // The model reads the typed text from fields.input, so it is copied there before Check.
    connect(checkButton, &QPushButton::clicked, this, [this] {
        pw_.fields.input = input_->text().toStdString();
        pw_.Check();
    });
    connect(defaultButton_, &QPushButton::clicked, this, [this] {
        if (askSure()) {
            pw_.Reset();
        }
    });
    // refreshFromModel also sets this box from rememberTicked; that toggled emission writes back
    // the same value.
    connect(saveBox_, &QCheckBox::toggled, this, [this](bool on) { pw_.rememberTicked = on; });

    // Warning panel.
    warningPanel_ = named(new QWidget(this), "Panel_PSW_Warning");
    auto* warning = new QGridLayout(warningPanel_);
    auto* warningText = label(warningPanel_, "Label_PSW_Warning");
    warningText->setAlignment(Qt::AlignCenter);
    auto* setting =
        named(new QPushButton(caption("Button_PSW_Setting"), warningPanel_), "Button_PSW_Setting");
    auto* cancel =
        named(new QPushButton(caption("Button_PSW_Cancel"), warningPanel_), "Button_PSW_Cancel");
    notShowBox_ = named(new QCheckBox(caption("Error_Not_Show_Message"), warningPanel_),
                        "CheckBox_PSW_Not_Show");
    warning->addWidget(warningText, 0, 0, 1, 2);
    warning->addWidget(setting, 1, 0);
    warning->addWidget(cancel, 1, 1);
    warning->addWidget(notShowBox_, 2, 0, 1, 2);
    layout->addWidget(warningPanel_);
    connect(setting, &QPushButton::clicked, this, [this] {
        pw_.Setting();
        pass1_->setFocus();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    // clicked, unlike toggled, is not emitted by setChecked, so refreshFromModel can set the box
    // without calling notShowToggled.
    connect(notShowBox_, &QCheckBox::clicked, this, [this](bool on) { pw_.notShowToggled(on); });

    // Ok panel.
    okPanel_ = named(new QWidget(this), "Panel_PSW_Ok");
    okPanel_->setMinimumSize(320, 90);
    auto* ok = new QVBoxLayout(okPanel_);
    okLabel_ = named(new QLabel(okPanel_), "Label_PSW_Ok");
    okLabel_->setAlignment(Qt::AlignCenter);
    QFont big = okLabel_->font();
    big.setBold(true);
    // A 10-point font becomes 13 points.
    big.setPointSizeF(big.pointSizeF() * 1.3);
    okLabel_->setFont(big);
    ok->addWidget(okLabel_);
    layout->addWidget(okPanel_);
}

// refreshing_ spans the whole refresh, so change signals raised by the setters below are ignored
// by fieldEdited and the memo handler.
void TForm_PSW::refreshFromModel() {
    refreshing_ = true;
    const PasswordPanel panel = pw_.panel;
    setPanel_->setVisible(panel == PasswordPanel::Set);
    checkPanel_->setVisible(panel == PasswordPanel::Check);
    warningPanel_->setVisible(panel == PasswordPanel::Warning);
    okPanel_->setVisible(panel == PasswordPanel::Ok);

    const auto& f = pw_.fields;
    setIfDifferent(pass1_, f.password1);
    setIfDifferent(pass2_, f.password2);
    setIfDifferent(name_, f.name);
    setIfDifferent(phone_, f.phone);
    setIfDifferent(comments_, f.comments);
    setIfDifferent(input_, f.input);
    dateSet_->setText(qs(f.setDate));
    // What writes to the controller waits for one to be connected.
    setButton_->setEnabled(pw_.setButtonEnabled() && pw_.canWrite());
    clearButton_->setEnabled(pw_.canWrite());
    defaultButton_->setEnabled(pw_.canWrite());

    prompt_->setText(qs(pw_.prompt));
    paintText(prompt_, pw_.promptIncorrect ? QColor(Qt::red) : QColor(Qt::blue));
    saveBox_->setChecked(pw_.rememberTicked);
    setIfDifferent(ownerMemo_, pw_.ownerMemo);
    notShowBox_->setVisible(pw_.notShowVisible);
    // The box shows ticked when checkPassword() is false.
    notShowBox_->setChecked(!pw_.checkPassword());
    okLabel_->setText(qs(pw_.okText));
    // Starting only when idle keeps repeated refreshes on the ok panel from restarting the
    // countdown; any other panel cancels a pending hide.
    if (panel == PasswordPanel::Ok) {
        if (!okTimer_->isActive()) {
            okTimer_->start();
        }
    } else {
        okTimer_->stop();
    }
    // The window is resized to fit whichever panel is now visible.
    adjustSize();
    refreshing_ = false;
}

void TForm_PSW::present() {
    if (pw_.panel == PasswordPanel::Check) {
        // Shown in clear until the first key; every other key masks it.
        input_->setEchoMode(QLineEdit::Normal);
    }
    // Refreshing before the move lets the size of the shown panel count in the centring.
    refreshFromModel();
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->frameGeometry();
        // Puts the window's centre on the owner frame's centre: a 300×200 window has rect centre
        // (149,99), so an owner centred at (600,400) places it at (451,301).
        move(area.center() - rect().center());
    }
    show();
    raise();
    activateWindow();
    if (pw_.panel == PasswordPanel::Check) {
        input_->setFocus();
    }
}

// Edits arriving during a refresh are echoes of the model and are dropped.
void TForm_PSW::fieldEdited(PasswordField field, QWidget* editor, const QString& text) {
    if (refreshing_) {
        return;
    }
    if (!pw_.editField(field, text.toStdString())) {
        // Back to what the model holds; the refusal says why.
        refreshFromModel();
        showRefusal(pw_.refusal);
        return;
    }
    enterField(field, editor);
}

// Shows the field's counter in the normal text colour, replacing any red refusal, and applies the
// model's length limit. A limit of 12 gives maxLength 12 and an editable field; a limit of 0 gives
// maxLength 1 and a read-only field.
void TForm_PSW::enterField(PasswordField field, QWidget* editor) {
    counter_->setText(qs(pw_.counterText(field)));
    paintText(counter_, palette().color(QPalette::WindowText));
    const int limit = pw_.fieldLimit(field);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setMaxLength(std::max(limit, 1));
        line->setReadOnly(limit == 0);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(editor)) {
        memo->setReadOnly(limit == 0);
    }
}

// An empty refusal leaves the counter as refreshFromModel left it.
void TForm_PSW::showRefusal(const std::string& message) {
    if (message.empty()) {
        return;
    }
    counter_->setText(qs(message));
    paintText(counter_, Qt::red);
}

// With no confirm function set the answer is no, so set, delete and reset do nothing.
bool TForm_PSW::askSure() {
    return confirm && confirm(caption("Error_Sure"));
}

bool TForm_PSW::eventFilter(QObject* watched, QEvent* event) {
    // Focus entering a set-panel editor refreshes the counter and limit for that field; the event
    // is still passed on below.
    if (event->type() == QEvent::FocusIn) {
        const std::pair<QWidget*, PasswordField> fields[] = {
            {pass1_, PasswordField::Password1},   {pass2_, PasswordField::Password2},
            {name_, PasswordField::Name},         {phone_, PasswordField::Phone},
            {comments_, PasswordField::Comments},
        };
        for (const auto& [editor, field] : fields) {
            if (editor == watched) {
                enterField(field, editor);
            }
        }
    }
    if (event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Enter in the check field checks the password and is consumed; any other key masks the input
    // and returns false, so the key is still typed.
    if (watched == input_) {
        if (enter) {
            pw_.fields.input = input_->text().toStdString();
            pw_.Check();
            return true;
        }
        input_->setEchoMode(QLineEdit::Password);
        return false;
    }
    // Only the first four editors are scanned, so Enter and arrows in the comments memo keep their
    // usual meaning. Down in phone_ (index 3) focuses comments_; Up in pass1_ is not handled and
    // passes through.
    QWidget* order[] = {pass1_, pass2_, name_, phone_, comments_};
    for (int i = 0; i < 4; ++i) {
        if (order[i] != watched) {
            continue;
        }
        if ((enter || key == Qt::Key_Down)) {
            order[i + 1]->setFocus();
            return true;
        }
        if (key == Qt::Key_Up && i > 0) {
            order[i - 1]->setFocus();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kx
