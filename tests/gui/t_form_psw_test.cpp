/*
 * Exercises the password window against an AccessPassword fed with encoded controller replies.
 * Decoding a reply decides which of four panels the window shows, and typed keys, clicks and
 * connection changes are then checked against that object's state. The fixture builds the password
 * object from the tool's parts and wires it to the tool before creating the window. It also swaps
 * the window's yes/no question for a hook that records each question and returns a chosen answer.
 * The key helpers send real key events, so the window's own filters decide what reaches the
 * fields.
 */
#include "gui/t_form_psw.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <memory>

#include "gui_rig.h"

namespace kx::test {
namespace {

// Builds a reply buffer of two fixed leading bytes, then the area from encodePasswordArea, then
// one trailing zero byte, which is why it is three bytes longer than the area.
std::vector<std::uint8_t> replyOf(const std::string& password, const std::string& record) {
    const PasswordArea area = encodePasswordArea(password, record);
    std::vector<std::uint8_t> r(area.size() + 3, 0);
    r[0] = 26;
    r[1] = 57;
    std::copy(area.begin(), area.end(), r.begin() + 2);
    return r;
}

// Sends the press and the release synchronously with sendEvent, so the widget has handled the key
// before the call returns.
void press(QWidget* w, int key, const QString& text = QString()) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &up);
}

void typeInto(QWidget* w, const QString& text) {
    for (QChar c : text) {
        // ASCII characters become their upper-case code, which matches Qt's key codes for letters;
        // any other character goes as Key_unknown and reaches the widget only through the event
        // text.
        const int key = c.unicode() < 128 ? int(c.toUpper().unicode()) : int(Qt::Key_unknown);
        press(w, key, QString(c));
    }
}

class PasswordWindowTest : public ::testing::Test {
  protected:
    PasswordWindowTest() {
        rig.tool->run.ControllerConnected = true;
        rig.tool->connectPassword(pw);
        window = std::make_unique<TForm_PSW>(*rig.tool, pw);
        // Replaces the modal question so the tests run unattended; each question is logged and
        // answered with the current value of answer.
        window->confirm = [this](const QString& question) {
            questions.push_back(question);
            return answer;
        };
    }
    template <typename T = QWidget>
    T* named(const char* name) {
        return child<T>(*window, name);
    }
    void decode(const std::string& password, const std::string& record = "01.02.2015/Ivan") {
        const auto r = replyOf(password, record);
        pw.DecodePassword(Reply{57, r, 0});
    }
    // The one panel shown, by name.
    std::string shownPanel() {
        // Joins the names of all visible panels, so two visible panels give a combined string that
        // matches no single expected name, and none gives an empty string.
        std::string shown;
        for (const char* p :
             {"Panel_PSW_Set", "Panel_PSW_Check", "Panel_PSW_Warning", "Panel_PSW_Ok"}) {
            if (!named(p)->isHidden()) {
                shown += p;
            }
        }
        return shown;
    }

    GuiRig rig;
    // Built from the tool's password parts, which works because rig is declared first and members
    // initialise in declaration order.
    AccessPassword pw{rig.tool->passwordParts()};
    std::unique_ptr<TForm_PSW> window;
    std::vector<QString> questions;
    bool answer = true;
};

TEST_F(PasswordWindowTest, EveryNamedControlExists) {
    const char* names[] = {
        "Panel_PSW_Set",      "Edit_PSW_pass1",     "Edit_PSW_pass2",
        "Edit_PSW_Name",      "Edit_PSW_Phone",     "Memo_PSW_Comm",
        "Label_PSW_Date_Set", "Label_PSW_Cnt",      "Button_PSW_Set",
        "Button_PSW_Clr",     "Panel_PSW_Check",    "Edit_PSW_Input",
        "Button_PSW_Check",   "Button_PSW_Default", "CheckBox_PSW_Save",
        "Label_PSW_Save",     "Memo_PSW",           "Panel_PSW_Warning",
        "Button_PSW_Setting", "Button_PSW_Cancel",  "CheckBox_PSW_Not_Show",
        "Panel_PSW_Ok",       "Label_PSW_Ok",       "Label_PSW_Warning",
    };
    for (const char* name : names) {
        EXPECT_NE(named(name), nullptr) << name;
    }
    EXPECT_EQ(window->objectName(), "TForm_PSW");
    EXPECT_EQ(window->windowTitle(), "Setting password and control");
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(named<QLineEdit>("Edit_PSW_pass1")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(named<QCheckBox>("CheckBox_PSW_Save")->isChecked());
}

TEST_F(PasswordWindowTest, AnUnknownPasswordShowsTheCheckPanelUntilTheRightEntry) {
    decode("Secret1");
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(shownPanel(), "Panel_PSW_Check");
    auto* prompt = named<QLabel>("Label_PSW_Input");
    EXPECT_EQ(prompt->text(), "Enter password to gain access to configuration management");
    EXPECT_EQ(prompt->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_TRUE(named<QPlainTextEdit>("Memo_PSW")->toPlainText().contains("Ivan"));

    // Shown in clear until a key is typed; Enter checks.
    auto* input = named<QLineEdit>("Edit_PSW_Input");
    EXPECT_EQ(input->echoMode(), QLineEdit::Normal);
    typeInto(input, "nope");
    EXPECT_EQ(input->echoMode(), QLineEdit::Password);
    // A wrong entry leaves access closed, clears the field and turns the prompt red with a retry
    // message.
    press(input, Qt::Key_Return);
    EXPECT_FALSE(pw.AccessGranted);
    EXPECT_EQ(input->text(), "");
    EXPECT_EQ(prompt->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(prompt->text().startsWith("Invalid password, try once more"));

    typeInto(input, "Secret1");
    named<QPushButton>("Button_PSW_Check")->click();
    EXPECT_TRUE(pw.AccessGranted);
    EXPECT_EQ(shownPanel(), "Panel_PSW_Ok");
    EXPECT_EQ(named<QLabel>("Label_PSW_Ok")->text(), "Correct password");

    // The ok panel closes the window after two seconds.
    rig.host.advance(TForm_PSW::OkCloseMs - 1);
    EXPECT_TRUE(window->isVisible());
    rig.host.advance(1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(PasswordWindowTest, WarningPanelLeadsToTheSetPanel) {
    rig.tool->settings.CheckPassword = true;
    // With CheckPassword on, a reply decoded with an empty password leads to the warning panel
    // instead of the check panel.
    decode("");
    EXPECT_EQ(shownPanel(), "Panel_PSW_Warning");
    auto* notShow = named<QCheckBox>("CheckBox_PSW_Not_Show");
    EXPECT_FALSE(notShow->isHidden());
    // The not-show box edits CheckPassword inversely: ticking it clears the flag and unticking
    // sets it again.
    notShow->click();
    EXPECT_FALSE(rig.tool->settings.CheckPassword);
    notShow->click();
    EXPECT_TRUE(rig.tool->settings.CheckPassword);

    named<QPushButton>("Button_PSW_Setting")->click();
    EXPECT_EQ(shownPanel(), "Panel_PSW_Set");
    EXPECT_EQ(named<QLabel>("Label_PSW_Date_Set")->text(), "13.12.2026");
    auto* set = named<QPushButton>("Button_PSW_Set");
    EXPECT_FALSE(set->isEnabled());

    auto* pass1 = named<QLineEdit>("Edit_PSW_pass1");
    auto* pass2 = named<QLineEdit>("Edit_PSW_pass2");
    typeInto(pass1, "abc");
    // Three characters typed leave five free, so the counter allows eight in all.
    EXPECT_EQ(named<QLabel>("Label_PSW_Cnt")->text(),
              "Enter password.\nRemaining free symbols : 5");
    // A mismatched confirmation keeps Set disabled; replacing the last character so the two fields
    // match enables it.
    typeInto(pass2, "abd");
    EXPECT_FALSE(set->isEnabled());
    press(pass2, Qt::Key_Backspace);
    typeInto(pass2, "c");
    EXPECT_TRUE(set->isEnabled());

    // A refused confirmation asks once and leaves the set panel in place; only an accepted one
    // stores the password and moves to the ok panel.
    answer = false;
    set->click();
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(shownPanel(), "Panel_PSW_Set");
    answer = true;
    set->click();
    EXPECT_EQ(questions.back(), "Are you sure");
    EXPECT_EQ(shownPanel(), "Panel_PSW_Ok");
    EXPECT_EQ(named<QLabel>("Label_PSW_Ok")->text(), "Password establish");
    EXPECT_EQ(pw.controllerPassword, "abc");
}

TEST_F(PasswordWindowTest, RefusedCharactersNeverReachTheFields) {
    pw.Setting();
    window->present();
    auto* pass1 = named<QLineEdit>("Edit_PSW_pass1");
    // The Cyrillic letter is refused: the field and pw.fields keep only the a, and the counter
    // quotes the refused character in red.
    typeInto(pass1, QString::fromUtf8("aя"));
    EXPECT_EQ(pass1->text(), "a");
    EXPECT_EQ(pw.fields.password1, "a");
    auto* counter = named<QLabel>("Label_PSW_Cnt");
    EXPECT_TRUE(counter->text().contains(QString::fromUtf8("\"я\"")))
        << counter->text().toStdString();
    EXPECT_EQ(counter->palette().color(QPalette::WindowText), QColor(Qt::red));

    auto* name = named<QLineEdit>("Edit_PSW_Name");
    // The slash is dropped from the name field, so the stored name is AB.
    typeInto(name, "A/B");
    EXPECT_EQ(pw.fields.name, "AB");

    // Enter and the arrows walk through the fields.
    name->setFocus();
    press(name, Qt::Key_Return);
    EXPECT_EQ(window->focusWidget(), named("Edit_PSW_Phone"));
    press(named("Edit_PSW_Phone"), Qt::Key_Up);
    EXPECT_EQ(window->focusWidget(), name);
}

TEST_F(PasswordWindowTest, ToolsMenuShowsTheSetPanelOfAnOpenController) {
    // Remembering the password first makes the matching reply grant access silently, so the window
    // stays hidden.
    pw.fields.password1 = "Secret1";
    pw.RememberPassword();
    decode("Secret1");
    EXPECT_FALSE(window->isVisible());  // remembered: nothing to ask
    // Opening from the tools menu shows the set panel without the not-show box, with the name
    // taken from the decoded record.
    pw.openWindow(false);
    EXPECT_EQ(shownPanel(), "Panel_PSW_Set");
    EXPECT_TRUE(named<QCheckBox>("CheckBox_PSW_Not_Show")->isHidden());
    EXPECT_EQ(named<QLineEdit>("Edit_PSW_Name")->text(), "Ivan");

    // Clearing reports the cancellation on the ok panel and empties the name field.
    named<QPushButton>("Button_PSW_Clr")->click();
    EXPECT_EQ(named<QLabel>("Label_PSW_Ok")->text(), "Password canceled");
    EXPECT_EQ(named<QLineEdit>("Edit_PSW_Name")->text(), "");
}

TEST_F(PasswordWindowTest, ButtonsThatWriteWaitForAController) {
    decode("Secret1");
    ASSERT_EQ(shownPanel(), "Panel_PSW_Check");
    auto* reset = named<QPushButton>("Button_PSW_Default");
    EXPECT_TRUE(reset->isEnabled());

    // Buttons that write follow the connection state: losing it disables reset, and Set and Clr
    // stay disabled even with matching passwords until the connection returns.
    rig.tool->connection.enterDisconnectedState();
    EXPECT_FALSE(reset->isEnabled());
    pw.Setting();
    ASSERT_EQ(shownPanel(), "Panel_PSW_Set");
    typeInto(named("Edit_PSW_pass1"), "Neu1");
    typeInto(named("Edit_PSW_pass2"), "Neu1");
    EXPECT_FALSE(named<QPushButton>("Button_PSW_Set")->isEnabled());
    EXPECT_FALSE(named<QPushButton>("Button_PSW_Clr")->isEnabled());

    rig.tool->connection.enterConnectedState();
    EXPECT_TRUE(named<QPushButton>("Button_PSW_Set")->isEnabled());
    EXPECT_TRUE(named<QPushButton>("Button_PSW_Clr")->isEnabled());
}

}  // namespace
}  // namespace kx::test
