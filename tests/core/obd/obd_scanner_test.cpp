/*
 * Tests ObdScanner, which sends OBD requests to a module from a queue of rows. requestPayload()
 * sends the head of the queue, and status blocks decide when the answer may be fetched and fill
 * the value rows. decodeTextReply() then takes the answer and moves the queue on. A support walk
 * reads the PID bitmaps and then queues the read-codes row. A composite timer re-queues the chosen
 * composite PID. The rig drives it through virtual timers, so time passes only through advance().
 */
#include "obd/obd_scanner.h"

#include <gtest/gtest.h>

#include "obd_test_util.h"
#include "support/virtual_timer_host.h"

namespace kx {
namespace {

using test::obdFrame;
using test::obdTextFrame;
using test::replyOf;

// A scanner of a scanner-mode controller (5.75, "Duvel4OBD") with OBD on.
struct ObdScannerRig {
    test::VirtualTimerHost timers;
    // The timer is declared before the scanner because members are built in order and the scanner
    // holds a reference to it.
    std::unique_ptr<Timer> composite = timers.createTimer("Timer_OBD_Composite", 5000);
    ObdSettings settings;
    // Keys are returned unchanged, so texts built by the scanner show the key names themselves.
    ObdScanner scanner{{*composite, settings, [](const std::string& key) { return key; }, timers}};

    ObdScannerRig() {
        // Firmware 575 with model 9 selects scanner mode, as the mode table below confirms.
        scanner.identified(575, 9);
        scanner.setOn(true);
    }
    // The module answers the head's request with this text.
    void answer(const std::string& text) {
        // The request must go out first, so that the scanner has a head awaiting this answer.
        scanner.requestPayload();
        const auto frame = obdTextFrame(text);
        scanner.decodeTextReply(replyOf(64, frame));
    }
    std::string requestText() {
        const auto p = scanner.requestPayload();
        std::string t;
        for (auto c : p) {
            // Zero padding is dropped so that short requests compare as plain text.
            if (c != 0) {
                t += static_cast<char>(c);
            }
        }
        return t;
    }
    void block(std::uint16_t status) {
        // Low byte first from firmware 400 on.
        const auto lo = static_cast<std::uint8_t>(status & 0xFF);
        const auto hi = static_cast<std::uint8_t>(status >> 8);
        // The same firmware check as the decoder keeps the status word in the order it expects.
        const bool lowFirst = scanner.firmwareVersion() >= 400;
        std::vector<std::uint8_t> d{lowFirst ? lo : hi, lowFirst ? hi : lo, 0x80, 0x80, 0x80,
                                    0x80, '6', 0, 0x85, 0x83};
        const std::string rows = "1AF8" "0080" "007B" "6480" "0021" "0064";
        for (char c : rows) {
            d.push_back(static_cast<std::uint8_t>(c));
        }
        const auto frame = obdFrame(62, d);
        scanner.decodeStatusBlock(replyOf(62, frame));
    }
};

TEST(ObdMode, FromFirmwareAndModel) {
    struct Case {
        int fw, model;
        ObdMode mode;
    };
    // The same firmware gives different modes for different models: 575 is a scanner with model 9
    // and correction with model 4. Some firmware values, such as 449 and 800, disable OBD whatever
    // the model.
    const Case cases[] = {
        {575, 9, ObdMode::Scanner},    {575, 11, ObdMode::Scanner},
        {575, 4, ObdMode::Correction}, {375, 9, ObdMode::Correction},
        {180, 10, ObdMode::Correction}, {449, 9, ObdMode::Unavailable},
        {800, 9, ObdMode::Unavailable}, {899, 9, ObdMode::Scanner},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(obdModeOf(c.fw, c.model), c.mode) << c.fw << " " << c.model;
    }
}

TEST(ObdQueue, NoDuplicatesAndAtMostTwenty) {
    ObdScannerRig rig;
    rig.scanner.queue(0x0C);
    // A row already queued is not added again.
    rig.scanner.queue(0x0C);
    EXPECT_EQ(rig.scanner.queued(), (std::vector<int>{0x0C}));
    EXPECT_TRUE(rig.scanner.pending());
    for (int r = 1; r <= 30; ++r) {
        rig.scanner.queue(r);
    }
    EXPECT_EQ(rig.scanner.queued().size(), ObdScanner::QueueLimit);
    // 0x0C counts once, so rows 1 to 11 and 13 to 20 bring the queue to twenty. Rows 21 to 30 are
    // dropped.
    EXPECT_EQ(rig.scanner.queued().back(), 20);  // the 21st distinct row was dropped
}

TEST(ObdQueue, RequestCarriesTheHeadsText) {
    ObdScannerRig rig;
    rig.scanner.queue(ObdReadCodesRow);
    // A two-character request is padded to four bytes with zeros. Once sent, nothing is pending
    // until an answer comes.
    EXPECT_EQ(rig.scanner.requestPayload(), (std::vector<std::uint8_t>{'0', '3', 0, 0}));
    EXPECT_FALSE(rig.scanner.pending());
    rig.scanner.manualRequest(" 01 0 C ");
    // Spaces typed by hand are removed before the text is sent.
    EXPECT_EQ(rig.scanner.requestPayload(), (std::vector<std::uint8_t>{'0', '1', '0', 'C'}));
}

// Every request that goes out and every answer that comes is told, before the answer is decoded
// and whether or not it is taken.
TEST(ObdQueue, TellsEachRequestAndAnswer) {
    ObdScannerRig rig;
    std::vector<ObdSentRequest> requests;
    std::vector<std::vector<std::uint8_t>> answers;
    std::vector<std::vector<int>> queueAtAnswer;
    // The connections stay alive until the end of the test, so both signals are heard throughout.
    Connections links;
    links += rig.scanner.textRequestSent.connect(
        [&](const ObdSentRequest& r) { requests.push_back(r); });
    links += rig.scanner.textReplyReceived.connect([&](const ObdTextReply& t) {
        answers.push_back(t.bytes);
        queueAtAnswer.push_back(rig.scanner.queued());
    });

    rig.scanner.queue(ObdReadCodesRow);
    rig.scanner.queue(0x0C);
    rig.answer("03\r43 00 \r\r>");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].manual, "");
    EXPECT_EQ(requests[0].row, ObdReadCodesRow);
    EXPECT_EQ(requests[0].code, (std::array<std::uint8_t, 4>{'0', '3', 0, 0}));
    EXPECT_EQ(requests[0].queued, (std::vector<int>{ObdReadCodesRow, 0x0C}));
    ASSERT_EQ(answers.size(), 1u);
    // The reply bytes keep the two bytes ahead of the text, so '0' of the echoed "03" is at index
    // 2.
    EXPECT_EQ(answers[0][2], '0');
    // The read-codes row is still queued when the signal fires, which shows the signal comes
    // before decoding.
    EXPECT_EQ(queueAtAnswer[0], (std::vector<int>{ObdReadCodesRow, 0x0C})) << "told before decoding";

    // Typed by hand: the text sent, answered as row 00; an answer without a prompt is told too.
    rig.scanner.manualRequest("01 0C 77");
    // Spaces are removed and only the first four characters "010C" are sent. The scanner treats
    // the request as row 0x00.
    rig.answer("SEARCHING...");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].manual, "010C");
    EXPECT_EQ(requests[1].row, 0x00);
    EXPECT_EQ(requests[1].code, (std::array<std::uint8_t, 4>{'0', '1', '0', 'C'}));
    EXPECT_EQ(requests[1].queued, (std::vector<int>{0x00}));
    EXPECT_EQ(answers.size(), 2u);
}

TEST(ObdSupportWalk, WalksTheBitmapsThenAsksForTheCodes) {
    ObdScannerRig rig;
    rig.scanner.queue(0x00);
    // In BE 3E B8 11, 0x0C sits in byte 2 under mask 0x10 and 0x3E has it. The last byte's 0x01
    // bit announces range 0x20, so row 0x20 is queued next.
    rig.answer("0100\r41 00 BE 3E B8 11 \r\r>");  // bit 0x01 of byte 4: 20 follows
    EXPECT_EQ(rig.scanner.queued(), (std::vector<int>{0x20}));
    rig.answer("0120\r41 20 80 00 00 01 \r\r>");
    EXPECT_EQ(rig.scanner.queued(), (std::vector<int>{0x40}));
    // 0x40 in byte 1 marks 0x42 but not 0x41. With the last bit clear the walk stops, and the
    // codes are read next.
    rig.answer("0140\r41 40 40 00 00 00 \r\r>");
    EXPECT_EQ(rig.scanner.queued(), (std::vector<int>{ObdReadCodesRow}));
    EXPECT_TRUE(rig.composite->isActive());
    EXPECT_TRUE(rig.scanner.supported(0x0C));
    EXPECT_TRUE(rig.scanner.supported(0x21));
    EXPECT_FALSE(rig.scanner.supported(0x22));
    EXPECT_TRUE(rig.scanner.supported(0x42));
    EXPECT_FALSE(rig.scanner.supported(0x41));
    // The composite rows come from the first bitmap: 01 (0x80 of BE), 03 (0x20 of BE) and 1C (0x10
    // of 11). 12 would need 0x40 of B8, which is clear.
    EXPECT_EQ(rig.scanner.compositeList(), (std::vector<int>{0x01, 0x03, 0x1C}));
}

TEST(ObdSupportWalk, ACarWithoutTheNextRangeClearsAllLaterRanges) {
    ObdScannerRig rig;
    rig.scanner.queue(0x00);
    // A last byte of 0x10 has bit 0x01 clear, so no later range is asked for and everything beyond
    // it counts as unsupported.
    rig.answer("0100\r41 00 BE 3E B8 10 \r\r>");
    EXPECT_EQ(rig.scanner.queued(), (std::vector<int>{ObdReadCodesRow}));
    EXPECT_FALSE(rig.scanner.supported(0x21));
    EXPECT_FALSE(rig.scanner.supported(0x41));
    EXPECT_FALSE(rig.scanner.supported(0x51));
    for (int row : rig.scanner.valueList()) {
        EXPECT_LE(row, 0x20);
    }
}

TEST(ObdSupportWalk, ACarThatKeepsAnsweringNoDataIsGivenUp) {
    ObdScannerRig rig;
    rig.scanner.queue(0x00);
    for (int n = 1; n < ObdScanner::MaxIgnoredAnswers; ++n) {
        // Each NO DATA before the limit keeps row 0x00 at the head and sends it again.
        rig.answer("0100\rNO DATA\r\r>");
        EXPECT_EQ(rig.scanner.head(), 0x00);
        EXPECT_TRUE(rig.scanner.pending()) << "asked again";
    }
    rig.answer("0100\rNO DATA\r\r>");
    // At the limit the row is given up and the walk moves on to reading codes.
    EXPECT_EQ(rig.scanner.queued(), (std::vector<int>{ObdReadCodesRow}));
    rig.answer("03\rNO DATA\r\r>");
    EXPECT_TRUE(rig.scanner.troubleCodes().empty());
    // With the loop on, the composite row is asked by the timer, not at once.
    EXPECT_FALSE(rig.scanner.pending());
}

TEST(ObdSupportWalk, AModuleThatNeverAnswersDoesNotHoldTheScript) {
    ObdScannerRig rig;
    rig.scanner.queue(0x00);
    // The request counts as outstanding from here on, which starts the wait for its answer.
    rig.scanner.requestPayload();
    rig.block(0x0014);
    // Status 0x0014 lacks the 0x2000 ready flag, so the answer is not fetched yet.
    EXPECT_FALSE(rig.scanner.replyReady());
    rig.timers.advance(ObdScanner::AnswerPatienceMs);
    // Once the patience has passed, the answer is fetched even without the flag.
    EXPECT_TRUE(rig.scanner.replyReady());
}

// Status blocks come as fast as the line carries them; however many arrive, a module still
// searching for the bus gets its time before its answer is fetched, and a block with the ready
// flag fetches it at once.
TEST(ObdSupportWalk, TheAnswerIsWaitedForByTimeNotByTheNumberOfBlocks) {
    struct Case {
        const char* name;
        int blocks;
        std::int64_t stepMs;
        bool readyAtEnd;
        bool fetched;
    };
    // The elapsed time decides, not the number of blocks. Three blocks each a third of the
    // patience reach it. A block with the 0x2000 flag fetches the answer at once.
    const Case cases[] = {
        {"many quick blocks of a module searching the bus", 500, 1, false, false},
        {"a few blocks over the whole patience", 3, ObdScanner::AnswerPatienceMs / 3, false, true},
        {"the ready flag at once", 1, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObdScannerRig rig;
        rig.scanner.queue(0x00);
        rig.scanner.requestPayload();
        for (int n = 0; n < c.blocks; ++n) {
            rig.timers.advance(c.stepMs);
            rig.block(n + 1 == c.blocks && c.readyAtEnd ? 0x2014 : 0x0004);
        }
        EXPECT_EQ(rig.scanner.replyReady(), c.fetched);
    }
}

TEST(ObdComposite, TheLoopedItemIsAskedAgainOnceAnswered) {
    ObdScannerRig rig;
    // OBD_Complex_Data picks PID 03 as the looped composite item.
    rig.settings.OBD_Complex_Data = 3;
    rig.scanner.queue(0x03);
    rig.answer("0103\r41 03 02 00 \r\r>");
    // While the loop setting is on, an answered composite row goes straight back into the queue.
    EXPECT_EQ(rig.scanner.queued(), (std::vector<int>{0x03}));
    EXPECT_TRUE(rig.scanner.pending());
    EXPECT_NE(rig.scanner.info.find("OBD_Command_03_02"), std::string::npos);
    rig.settings.OBD_Complex_Loop = false;
    rig.answer("0103\r41 03 02 00 \r\r>");
    // With the loop setting off, the same answer leaves the queue empty.
    EXPECT_TRUE(rig.scanner.queued().empty());
    EXPECT_FALSE(rig.scanner.pending());
}

TEST(ObdComposite, TheTimerQueuesTheLoopedItem) {
    ObdScannerRig rig;
    rig.composite->start();
    // The timer was created with a 5000 ms interval. When it fires it queues the composite row and
    // leaves the timer stopped.
    rig.timers.advance(5000);
    EXPECT_EQ(rig.scanner.queued(), (std::vector<int>{3}));
    EXPECT_FALSE(rig.composite->isActive());
}

TEST(ObdReplies, AnAnswerWithoutPromptKeepsTheHeadQueued) {
    ObdScannerRig rig;
    rig.scanner.queue(0x0C);
    rig.answer("010C\r41 0C 1A");
    // Without a prompt the answer is incomplete, so the head is neither dropped nor moved on.
    EXPECT_EQ(rig.scanner.queued(), (std::vector<int>{0x0C}));
    EXPECT_TRUE(rig.scanner.pending());
}

TEST(ObdReplies, ReplyReadyNeedsARequestOutstanding) {
    ObdScannerRig rig;
    rig.block(0x2014);
    // No request is outstanding here, so a ready flag left over from earlier is ignored.
    EXPECT_FALSE(rig.scanner.replyReady()) << "a stale ready flag is no answer";
    rig.scanner.queue(0x0C);
    rig.scanner.requestPayload();
    rig.block(0x0014);
    EXPECT_FALSE(rig.scanner.replyReady());
    rig.block(0x2014);
    EXPECT_TRUE(rig.scanner.replyReady());
    rig.scanner.decodeTextReply(replyOf(64, obdTextFrame("010C\r41 0C 1A F8 \r\r>")));
    // Decoding the answer ends the outstanding request, so the flag no longer counts.
    EXPECT_FALSE(rig.scanner.replyReady());
}

TEST(ObdTroubleCodes, ReadListAndLabel) {
    ObdScannerRig rig;
    rig.scanner.queue(ObdReadCodesRow);
    rig.answer("03\r43 01 33 00 00 00 00 \r\r>");
    ASSERT_EQ(rig.scanner.troubleCodes().size(), 1u);
    // The label line is followed by one line per code.
    EXPECT_EQ(rig.scanner.info, "ERR_Code_Error :\nERR_Code_Error : P0133\n");
    // Too short for a code: the list stays.
    rig.scanner.queue(ObdReadCodesRow);
    rig.answer("03\r>");
    // An answer too short to decode leaves the earlier list unchanged.
    EXPECT_EQ(rig.scanner.troubleCodes().size(), 1u);
    rig.scanner.queue(ObdReadCodesRow);
    rig.answer("03\r43 00 00 00 00 00 00 \r\r>");
    EXPECT_TRUE(rig.scanner.troubleCodes().empty());
    // A valid answer without codes empties the list and shows the no-error message.
    EXPECT_EQ(rig.scanner.info, "ERR_Code_Error :\nDTC : MSG_Not_Error");
}

TEST(ObdRows, StatusBlockFillsTheRows) {
    ObdScannerRig rig;
    rig.scanner.setScanBox(8, false);
    rig.block(0x1FFC);
    EXPECT_EQ(rig.scanner.row(1).colour, ObdRowColour::Lime);
    // Row 1 holds PID 06 with the short trim byte 0x85, and (133-128)*100/128=3.906 shows as 3.91.
    EXPECT_EQ(rig.scanner.row(1).valueText, "3.91");
    EXPECT_EQ(rig.scanner.row(3).valueText, "1726");
    EXPECT_EQ(rig.scanner.row(5).valueText, "83");
    EXPECT_EQ(rig.scanner.row(8).colour, ObdRowColour::Grey);
    EXPECT_EQ(rig.scanner.row(3).history.size(), 1u);
    rig.block(0x001C);  // no row valid
    EXPECT_EQ(rig.scanner.row(3).colour, ObdRowColour::Red);
    // A block with no valid row marks row 3 red and adds nothing to its history.
    EXPECT_EQ(rig.scanner.row(3).history.size(), 1u);
}

TEST(ObdRows, CorrectionModeUsesRowOneOnly) {
    ObdScannerRig rig;
    rig.scanner.identified(375, 4);
    rig.block(0x1FFC);
    EXPECT_EQ(rig.scanner.row(1).colour, ObdRowColour::Lime);
    // In correction mode only row 1 is filled, and only its PID is recorded.
    EXPECT_TRUE(rig.scanner.row(3).history.empty());
    EXPECT_EQ(rig.scanner.recordedPids(), (std::vector<int>{0x06}));
}

TEST(ObdRows, SetupCarriesTheMaskAndThePids) {
    ObdScannerRig rig;
    rig.settings.OBD_Max_Types = 5;
    rig.scanner.rebuildRows();
    rig.scanner.setScanBox(4, false);
    const auto p = rig.scanner.setupPayload();
    ASSERT_EQ(p.size(), 16u);
    // The mask takes bits 0 and 2 here.
    EXPECT_EQ(p[0], 0x05);  // rows 3 and 5; rows 6-8 do not exist
    EXPECT_EQ(p[1], 0);
    // Rows past the count send the PIDs they hold, with their mask bits clear.
    EXPECT_EQ(std::string(p.begin() + 2, p.begin() + 14), "0C0405140B0A");
    EXPECT_EQ(p[14], 0);
    EXPECT_EQ(p[15], 0);
}

TEST(ObdRows, HistoryKeepsTheLastHundred) {
    ObdValueRow row;
    for (std::uint32_t v = 0; v < 150; ++v) {
        row.addHistory(v);
    }
    EXPECT_EQ(row.history.size(), 100u);
    // Past 100 values the oldest ones are dropped, so 150 additions leave the values 50 to 149.
    EXPECT_EQ(row.history.front(), 50u);
}

}  // namespace
}  // namespace kx
