/*
 * Tests two message widgets driven by a `VirtualTimerHost`: the rotating status line `KxMSG_Class`
 * and the modal `MessageCenter`. Each `host.advance(ms)` fires every timer due in that span, so
 * timing can be checked step by step. The status line rotates its list on a 2000 ms timer and
 * falls back to an idle text when the list is empty. The centre shows a message only when its 100
 * ms run timer fires, and it closes 200 ms after an answer or at the end of a countdown.
 * Exit-class messages raise `exitRequested` however they are closed.
 */
#include <gtest/gtest.h>

#include "shell/messages.h"
#include "support/tool_fixture.h"

namespace kx::test {
namespace {

class StatusLineTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so `host` exists before `createTimer` runs and
    // `timer` exists before `line` binds to `*timer`; reordering the fields would hand `line` a
    // dangling reference.
    StatusLineTest()
        : timer(host.createTimer("Timer_Error", 2000)),
          line({*timer, run, [] { return std::string("idle"); }}) {}
    VirtualTimerHost host;
    std::unique_ptr<Timer> timer;
    RunFlags run;
    KxMSG_Class line;
};

TEST_F(StatusLineTest, PushShowsAtOnceAndDuplicatesAreIgnored) {
    // The second push has the same text but a different pair; it is dropped, and the first entry's
    // pair 58 stays.
    line.PushStatus(58, "Engine off");
    line.PushStatus(60, "Engine off");
    EXPECT_EQ(line.Count(), 1);
    EXPECT_EQ(line.lineText, "Engine off");
    EXPECT_EQ(line.linePair, 58);
    // A new push is shown at once. `Current` counts from 1, so the second entry gives 2.
    line.PushStatus(64, "Data transmission");
    EXPECT_EQ(line.lineText, "Data transmission");
    EXPECT_EQ(line.Current, 2);
}

TEST_F(StatusLineTest, RotatesEveryTwoSecondsAndRemovalShowsTheNextAtOnce) {
    line.PushStatus(58, "A");
    line.PushStatus(60, "B");
    line.PushStatus(64, "C");
    std::vector<std::string> shown;
    // `listening` keeps the connection alive for the test, so each rotation is recorded.
    auto listening = line.changed.connect([&] { shown.push_back(line.lineText); });
    // 6000 ms is three 2000 ms ticks. "C" is already shown when the first tick fires, so the
    // rotation wraps to "A", then shows "B" and "C".
    host.advance(6000);
    EXPECT_EQ(shown, (std::vector<std::string>{"A", "B", "C"}));
    shown.clear();
    // "C" is shown; removing "A" moves the others up and shows the next one.
    line.RemoveStatus("A");
    EXPECT_EQ(line.Count(), 2);
    // One removal emits exactly one change, even though the list shifts.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(line.lineText, "B");
    // Removing the one shown last keeps the rotation inside the list.
    line.RemoveStatus("C");
    EXPECT_EQ(line.lineText, "B");
    EXPECT_GE(line.Current, 1);
    EXPECT_LE(line.Current, line.Count());
}

TEST_F(StatusLineTest, EmptyListShowsIdleTextInTheConnectionPair) {
    line.PushStatus(58, "A");
    line.RemoveStatus("A");
    // With no entries left, the text comes from the idle callback and the pair from the connection
    // state.
    EXPECT_EQ(line.lineText, "idle");
    EXPECT_EQ(line.linePair, 51);
    run.ControllerConnected = true;
    // `clear` re-evaluates the idle pair, picking up the changed `ControllerConnected` flag.
    line.clear();
    EXPECT_EQ(line.linePair, 39);
    // Removing from an empty list only stops the timer.
    line.RemoveStatus("nothing");
    EXPECT_FALSE(timer->isActive());
}

TEST_F(StatusLineTest, FullListTakesNoMore) {
    // Twelve pushes exceed the capacity. `Count` equals `Capacity` and "M10" is absent, so entries
    // past the limit are dropped rather than replacing old ones.
    for (int i = 0; i < 12; ++i) {
        line.PushStatus(58, "M" + std::to_string(i));
    }
    EXPECT_EQ(line.Count(), KxMSG_Class::Capacity);
    EXPECT_FALSE(line.holds("M10"));
    // 30000 ms is fifteen rotations; after all of them the shown text must still be an entry in
    // the list.
    host.advance(30000);
    EXPECT_TRUE(line.holds(line.lineText));
}

class MessageTest : public ::testing::Test {
protected:
    // The first lookup wraps keys as `<key>` and the second as `{key}`. The cases below show that
    // bodies and buttons use the first and the caption uses the second.
    MessageTest()
        : run(host.createTimer("Timer_MSG_run", 100)),
          countdown(host.createTimer("Timer_MSG", 100)),
          center(*run, *countdown, [](const std::string& k) { return "<" + k + ">"; },
                 [](const std::string& k) { return "{" + k + "}"; }) {
        // `links` owns the connection for the fixture's lifetime, and `exits` counts each exit
        // request.
        links += center.exitRequested.connect([this] { ++exits; });
    }
    VirtualTimerHost host;
    std::unique_ptr<Timer> run;
    std::unique_ptr<Timer> countdown;
    MessageCenter center;
    int exits = 0;
    Connections links;
};

TEST_F(MessageTest, KindsComposeTheirTextsAndButtons) {
    struct Case {
        int kind;
        std::string text;
        std::string body;
        std::vector<std::string> buttons;
        int percent;
    };
    // Kind 4 shows its text as it is, kind 7 looks the text up as a key, and kind 9 appends it to
    // a looked-up prefix. The remaining kinds ignore the text. Yes/No pairs get 40 percent button
    // width and the others 30.
    const std::vector<Case> cases{
        {4, "Error In Script", "Error In Script", {"OK"}, 30},
        {7, "Error_CFG_Receiv", "<Error_CFG_Receiv>", {"OK"}, 30},
        {9, "4.52", "<New_HEX_Version> 4.52", {"<Error_Yes>", "<Error_No>"}, 40},
        {10, "", "<Error_Version>", {"OK"}, 30},
        {12, "", "<MSG_Incompatible>\n\r<< KALMIR 5 >>", {"OK"}, 30},
        {13, "", "<ACB_Prompt_General>", {"OK", "<Error_Cancel>"}, 30},
        {14, "", "<Error_Sure>", {"<Error_Yes>", "<Error_No>"}, 40},
    };
    for (const auto& c : cases) {
        // Closing first keeps the previous case's message from blocking the next one.
        center.close();
        center.ShowMessageKind(c.kind, c.text);
        // Nothing appears until the 100 ms run timer fires.
        EXPECT_FALSE(center.shown);
        host.advance(100);
        ASSERT_TRUE(center.shown) << c.kind;
        EXPECT_EQ(center.caption, "{Error_Message}");
        EXPECT_EQ(center.body, c.body) << c.kind;
        std::vector<std::string> captions;
        for (const auto& b : center.buttons) {
            captions.push_back(b.second);
        }
        EXPECT_EQ(captions, c.buttons) << c.kind;
        EXPECT_EQ(center.buttonWidthPercent, c.percent);
    }
}

// The test expects the countdown to tick every 100 ms.
TEST_F(MessageTest, KindElevenCountsDownAndClosesOnTheThirtyFirstTick) {
    center.ShowMessageKind(11, "Update");
    host.advance(100);
    ASSERT_TRUE(center.shown);
    std::vector<std::string> labels;
    auto listening = center.changed.connect([&] {
        if (center.shown) {
            labels.push_back(center.countdownText);
        }
    });
    // 3000 ms gives thirty ticks, labelled from 2.9 down to 0.0; the message is still open after
    // them.
    host.advance(3000);
    EXPECT_TRUE(center.shown);
    ASSERT_EQ(labels.size(), 30u);
    EXPECT_EQ(labels.front(), "<URL_Msg_Loader_Close> 2.9 <Dim_Sec_Long>");
    EXPECT_EQ(labels.back(), "<URL_Msg_Loader_Close> 0.0 <Dim_Sec_Long>");
    // The thirty-first tick closes it.
    host.advance(100);
    EXPECT_FALSE(center.shown);
}

TEST_F(MessageTest, AnswerGoesToTheRequesterOnlyAndClosesLater) {
    std::vector<std::pair<std::string, MessageButton>> answers;
    // The requester pairs a name with a callback, so the test can check which requester received
    // the answer.
    center.ShowMessageKind(13, "", MessageGreen,
                           {"adjustment", [&](MessageButton b) { answers.push_back({"adjustment", b}); }});
    host.advance(100);
    center.answer(MessageButton::Ok);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, "adjustment");
    // The answer is delivered at once, but the window stays open until a 200 ms delay passes.
    EXPECT_TRUE(center.shown);
    host.advance(200);
    EXPECT_FALSE(center.shown);
    // The close box gives no answer.
    center.ShowMessageKind(14, "", MessageGreen,
                           {"defaults", [&](MessageButton b) { answers.push_back({"defaults", b}); }});
    host.advance(100);
    center.close();
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(MessageTest, ClosingAnExitMessageAnyWayEndsTheProgram) {
    // Kind 12 is an exit message.
    center.ShowMessageKind(12, "");
    host.advance(100);
    // A lesser message does not push it aside.
    center.ShowMessageKind(7, "Error_CFG_Receiv");
    host.advance(100);
    // The kind 7 request was not shown, so the exit message's body is still in place.
    EXPECT_EQ(center.body, "<MSG_Incompatible>\n\r<< KALMIR 5 >>");
    center.close();
    EXPECT_EQ(exits, 1);
    // Kind 10 also ends the program, this time through an OK answer followed by the delayed close.
    center.ShowMessageKind(10, "");
    host.advance(100);
    center.answer(MessageButton::Ok);
    host.advance(200);
    EXPECT_EQ(exits, 2);
}

TEST_F(MessageTest, UnknownKindClosesAtOnce) {
    // Kind 3 has no composition, so the message closes as soon as the run timer fires, with no
    // exit request.
    center.ShowMessageKind(3, "x");
    host.advance(100);
    EXPECT_FALSE(center.shown);
    EXPECT_EQ(exits, 0);
}

TEST_F(MessageTest, ButtonWidths) {
    EXPECT_EQ(MessageCenter::buttonWidth(30, 405, 1, 0), 111);
    EXPECT_EQ(MessageCenter::buttonWidth(40, 405, 2, 0), 147);
    // The expected 54 is the one-button width 111 less the last argument, 57.
    EXPECT_EQ(MessageCenter::buttonWidth(30, 405, 1, 57), 54);
}

// Integration check: inside the full tool, closing a kind 12 message must set the exchange's
// `ExitRequested` flag.
TEST(ToolMessages, IncompatibleControllerEndsTheProgramAfterTheMessage) {
    ToolRig rig;
    rig.create();
    rig.tool->showMessage(12, "");
    rig.host.advance(100);
    ASSERT_TRUE(rig.tool->messages.shown);
    rig.tool->messages.close();
    EXPECT_TRUE(rig.tool->exchange.ExitRequested);
}

}  // namespace
}  // namespace kx::test
