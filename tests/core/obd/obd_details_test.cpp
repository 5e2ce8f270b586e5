#include "obd/obd_details.h"

#include <gtest/gtest.h>

#include "obd/obd_settings.h"
#include "obd_test_util.h"

namespace kx {
namespace {

using test::obdFrame;
using test::obdTextFrame;
using test::replyOf;

using Lines = std::vector<std::string>;

ObdSentRequest sent(int row, const std::string& code, std::vector<int> queued,
                    const std::string& manual = "") {
    ObdSentRequest r;
    r.row = row;
    r.manual = manual;
    std::copy(code.begin(), code.end(), r.code.begin());
    r.queued = std::move(queued);
    return r;
}

// The module's answer as it arrives: two echo bytes, the text padded with zeros, a checksum.
ObdTextReply answer(const std::string& text, std::size_t length = 24) {
    const auto frame = obdTextFrame(text, length);
    return parseObdTextReply(replyOf(64, frame));
}

// A firmware-400 block: status 0x0FF4 low byte first, the trims, protocol "6", the two fuel
// trims and the characters of rows 3 to 8.
ObdStatusBlock sampleBlock() {
    std::vector<std::uint8_t> d{0xF4, 0x0F, 0x81, 0x82, 0x83, 0x84, '6', 0, 0x85, 0x86};
    for (char c : std::string("1AF8" "0080" "007B" "6480" "0021" "0064")) {
        d.push_back(static_cast<std::uint8_t>(c));
    }
    return decodeObdStatusBlock(replyOf(62, obdFrame(62, d)), 575, ObdSettings::defaultPids());
}

TEST(ObdDetails, StatusAndBlockLines) {
    const ObdStatusBlock block = sampleBlock();
    EXPECT_EQ(obdDetailsStatus(block), "Status 0FF4");
    const std::string text = obdDetailsBlock(block, 0x3F, ObdSettings::defaultPids());
    // Rows 3 to 8 poll 0C, 04, 05, 14, 0B and 0A: their request characters, then their bytes.
    for (const char* line : {"Command : On/Off = 3F Disabled = 00\n",
                             "Transmit : 0C 04 05 14 0B 0A \n",
                             "Code = 3043 3034 3035 3134 3042 3041 \n",
                             "IR avr = 81 PW avr = 82 IR = 83 PW = 84\n",
                             "Short = 85 Long = 86\n",
                             "Command 1 = 31 41 46 38 Text = 1AF8\n",
                             "Command 6 = 30 30 36 34 Text = 0064\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
}

TEST(ObdDetails, QueueLine) {
    EXPECT_EQ(obdDetailsQueue({}), "Event countner = 0");
    EXPECT_EQ(obdDetailsQueue({0x00, 0x20, 97}), "Event countner = 3 00 20 61");
}

TEST(ObdDetails, TransmitLines) {
    struct Case {
        const char* what;
        ObdSentRequest request;
        Lines lines;
    };
    const Case cases[] = {
        {"typed by hand", sent(0x00, "010C", {0x00}, "010C"),
         {"Transmit :", "Manual = 010C", "Code = 30 31 30 43"}},
        {"typed, shorter than four", sent(0x00, "AT", {0x00}, "AT"),
         {"Transmit :", "Manual = AT", "Code = 41 54 00 00"}},
        {"queued row", sent(0x20, "0120", {0x20, 0x61}),
         {"Transmit :", "Event = 0120", "Code = 30 31 32 30"}},
        {"queued two-character request", sent(ObdReadCodesRow, "03", {0x61}),
         {"Transmit :", "Event = 03", "Code = 30 33 00 00"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(obdDetailsTransmit(c.request), c.lines) << c.what;
    }
}

TEST(ObdDetails, ReceiveLines) {
    struct Case {
        const char* what;
        ObdTextReply reply;
        Lines lines;
    };
    const Case cases[] = {
        // Counted from after the echo bytes up to and including the prompt; the padding after it
        // is not part of the answer, the carriage returns show as dots.
        {"complete answer", answer("010C\r41 0C 1A F8 \r\r>"),
         {"Receive : 20 byte",
          "30 31 30 43 0D 34 31 20 30 43 20 31 41 20 46 38 20 0D 0D 3E",
          "010C.41 0C 1A F8 ..>"}},
        {"bytes no character", answer(std::string("\x01\xC8" "A\r>", 5)),
         {"Receive : 5 byte", "01 C8 41 0D 3E", "..A.>"}},
        {"no prompt: all but the padding", answer("0100\rSEARCHING..."),
         {"Receive : 17 byte",
          "30 31 30 30 0D 53 45 41 52 43 48 49 4E 47 2E 2E 2E",
          "0100.SEARCHING..."}},
        {"nothing but padding", answer(""), {"Receive : 0 byte"}},
        {"a frame too short for text", parseObdTextReply(replyOf(64, {26})), {"Receive : 0 byte"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(obdDetailsReceive(c.reply), c.lines) << c.what;
    }
}

// What a reader of the log that always caught up sees.
struct LogReader {
    explicit LogReader(const ObdExchangeLog& l) : log(l) {}
    const ObdExchangeLog& log;
    ObdExchangeLog::Position at{};
    Lines shown;

    void catchUp() {
        const ObdExchangeLog::Update u = log.since(at);
        if (u.afresh) {
            shown.clear();
        }
        shown.insert(shown.end(), u.lines.begin(), u.lines.end());
        at = log.position();
    }
};

TEST(ObdExchangeLog, EachRequestStartsItAfreshUnlessLooping) {
    ObdExchangeLog log;
    LogReader reader{log};
    EXPECT_EQ(log.queueLine(), "");
    log.requestSent(sent(0x00, "0100", {0x00, 0x61}));
    log.replyReceived(answer("41 00 BE \r\r>"));
    reader.catchUp();
    EXPECT_EQ(log.queueLine(), "Event countner = 2 00 61");
    EXPECT_EQ(reader.shown, (Lines{"Transmit :", "Event = 0100", "Code = 30 31 30 30",
                                   "Receive : 12 byte", "34 31 20 30 30 20 42 45 20 0D 0D 3E",
                                   "41 00 BE ..>"}));

    // The next request: only its own lines.
    log.requestSent(sent(ObdReadCodesRow, "03", {0x61}));
    reader.catchUp();
    EXPECT_EQ(log.queueLine(), "Event countner = 1 61");
    EXPECT_EQ(reader.shown, (Lines{"Transmit :", "Event = 03", "Code = 30 33 00 00"}));

    // Looping: the requests follow one another.
    log.setLoop(true);
    log.replyReceived(answer("NO DATA\r\r>"));
    log.requestSent(sent(0x00, "01", {0x00}, "01"));
    reader.catchUp();
    EXPECT_EQ(reader.shown, (Lines{"Transmit :", "Event = 03", "Code = 30 33 00 00",
                                   "Receive : 10 byte", "4E 4F 20 44 41 54 41 0D 0D 3E",
                                   "NO DATA..>", "Transmit :", "Manual = 01",
                                   "Code = 30 31 00 00"}));
    EXPECT_EQ(Lines(log.lines().begin(), log.lines().end()), reader.shown);

    // Clear empties it whatever the loop; the queue line stays.
    log.clear();
    reader.catchUp();
    EXPECT_TRUE(reader.shown.empty());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(log.queueLine(), "Event countner = 1 00");

    // Loop off again: the next request empties the log first.
    log.replyReceived(answer("OK\r\r>"));
    log.setLoop(false);
    log.requestSent(sent(0x0C, "010C", {0x0C}));
    reader.catchUp();
    EXPECT_EQ(reader.shown, (Lines{"Transmit :", "Event = 010C", "Code = 30 31 30 43"}));
}

// Looping for hours keeps only the latest lines; a reader that fell further behind than the log
// reaches is given the whole log afresh, one that kept up only the new lines.
TEST(ObdExchangeLog, KeepsTheLatestLinesOnly) {
    ObdExchangeLog log;
    log.setLoop(true);
    LogReader close{log};
    LogReader behind{log};
    const ObdTextReply reply = answer("41 00 BE \r\r>");
    for (int i = 0; i < 1000; ++i) {
        log.requestSent(sent(0x00, "0100", {0x00}));
        log.replyReceived(reply);
        if (i % 10 == 0) {
            close.catchUp();
        }
    }
    EXPECT_EQ(log.lines().size(), ObdExchangeLog::Limit);
    // 6 lines per exchange: the log ends with a whole exchange.
    EXPECT_EQ(log.lines().back(), "41 00 BE ..>");
    EXPECT_EQ(log.lines()[log.lines().size() - 6], "Transmit :");

    const ObdExchangeLog::Update late = log.since(behind.at);
    EXPECT_TRUE(late.afresh);
    EXPECT_EQ(Lines(log.lines().begin(), log.lines().end()), late.lines);

    close.catchUp();
    ASSERT_EQ(close.shown.size(), 6000u) << "a reader that keeps up misses nothing";
    EXPECT_EQ(Lines(log.lines().begin(), log.lines().end()),
              Lines(close.shown.end() - ObdExchangeLog::Limit, close.shown.end()));
}

}  // namespace
}  // namespace kx
