/*
 * Drives the message window through the tool's message queue. A queued message appears only once
 * the host clock advances, and it fills the label and a centred row of answer buttons. A clicked
 * button is passed to the caller's callback before the window hides again. Closing the window by
 * its frame hides it without any answer.
 */
#include "gui/t_form_msg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <memory>

#include "gui_rig.h"

namespace kx::test {
namespace {

TEST(MessageWindow, ShowsTheMessageAndAnswersThroughItsButtons) {
    GuiRig rig;
    QWidget main;
    main.resize(800, 600);
    main.show();
    TForm_MSG window(*rig.tool, &main);
    EXPECT_FALSE(window.isVisible());

    std::vector<MessageButton> answers;
    rig.tool->messages.ShowMessageKind(
        9, "4.52", MessageGreen, {"firmware", [&](MessageButton b) { answers.push_back(b); }});
    // The window shows on a later tick of the host clock, not during ShowMessageKind itself.
    rig.host.advance(100);
    ASSERT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(TForm_MSG::ContentWidth, TForm_MSG::ContentHeight));
    auto* text = window.findChild<QLabel*>(QStringLiteral("Label_MSG_Txt"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().endsWith(QStringLiteral("4.52")));
    const auto buttons = window.findChild<QWidget*>(QStringLiteral("Panel_MSG_Btn"))
                             ->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    // Two buttons of 40 % of the row less 15 pixels, centred.
    EXPECT_EQ(buttons[0]->width(), 147);
    // The left margin of the first button equals the space after the right edge of the second, so
    // the pair sits centred in the content width.
    EXPECT_EQ(buttons[0]->x() + buttons[1]->geometry().right() + 1, TForm_MSG::ContentWidth);

    buttons[0]->click();
    EXPECT_EQ(answers, (std::vector<MessageButton>{MessageButton::Yes}));
    rig.host.advance(200);
    EXPECT_FALSE(window.isVisible());

    // The close box gives no answer.
    rig.tool->messages.ShowMessageKind(
        14, "", MessageGreen, {"defaults", [&](MessageButton b) { answers.push_back(b); }});
    rig.host.advance(100);
    ASSERT_TRUE(window.isVisible());
    window.close();
    EXPECT_EQ(answers.size(), 1u);
    EXPECT_FALSE(rig.tool->messages.shown);
}

}  // namespace
}  // namespace kx::test
