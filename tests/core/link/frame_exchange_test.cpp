/*
 * Tests FrameExchange, which sends the frame built in TxBuffer after the reply delay, reads a
 * reply of RxExpectedLength bytes until the count is reached or a silence timer ends it, and
 * checks the reply. A good reply resumes the request driver; otherwise, after the reply timeout,
 * the request is repeated or the driver is told to rebuild from an earlier step. A small scripted
 * driver builds one request per good reply and steps its counter back on a lost reply. The fixture
 * runs an extra exchange on the tool rig's port and shared services under a virtual host clock, so
 * it controls timing exactly.
 */
#include <gtest/gtest.h>

#include <functional>

#include "link/frame_exchange.h"
#include "support/tool_fixture.h"

namespace kx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A stand-in for the sequencer: a list of requests, one built per good reply, with the program
// counter stepping back on a lost block write as the real one does.
struct MiniScript : RequestDriver {
    struct Step {
        Bytes request;  // type, code, payload (checksum added by FinishFrame)
        // The whole expected reply length, checksum included: a four-byte request answered by four
        // bytes and a checksum uses 5.
        int replyLength;
    };
    std::vector<Step> steps;
    std::size_t pc = 0;
    int resumes = 0;

    FrameExchange* ex = nullptr;
    int pending = 0;

    // Waiting does nothing here; only replyArrived and replyLost move the script on.
    void waitForReply() override {}
    int pendingOperation() const override { return pending; }
    // The next step is built at once, and the exchange sends it after the reply delay.
    void replyArrived() override {
        ++resumes;
        buildNext(*ex);
    }
    // pc already points past the lost request, so back 1 rebuilds that same request and back 2
    // rebuilds the step before it, such as the announcement ahead of a block.
    void replyLost(int back) override {
        pc -= static_cast<std::size_t>(back);
        buildNext(*ex);
    }

    void buildNext(FrameExchange& ex) {
        // After the last step nothing is built, and the exchange falls idle.
        if (pc >= steps.size()) {
            return;
        }
        const Step& s = steps[pc++];
        std::copy(s.request.begin(), s.request.end(), ex.TxBuffer.begin());
        // TxLength counts the request plus the checksum byte that FinishFrame writes, so four
        // request bytes give 5.
        ex.TxLength = static_cast<std::uint8_t>(s.request.size() + 1);
        ex.RxExpectedLength = s.replyLength;
        ex.FinishFrame();
    }
};

// The exchange under test stands beside the tool's own, on the tool's port, settings, port list
// and watchdog: what it announces reaches the test alone, not the tool's connection.
class ExchangeTest : public ::testing::Test {
protected:
    // Members initialise in declaration order: rig, script and both timers come before exchange,
    // so everything handed to the exchange already exists. The sending timer starts at 100 ms and
    // is rearmed with ReplyTimeoutMs after each send.
    ExchangeTest()
        : sending_(rig.host.createTimer("Timer_Sending", 100)),
          readSilence_(rig.host.createTimer("Timer_Read_Silence", FrameExchange::ReadSilenceMs)),
          exchange({rig.port, *sending_, *readSilence_, rig.tool->timer(TimerId::Connect),
                    rig.tool->faultLog, rig.host, script, rig.tool->mainCycle,
                    rig.tool->portCatalogue, rig.tool->settings, rig.tool->closeRequested}) {}

    void SetUp() override {
        // script.ex must be set before any reply arrives, because the driver callbacks build
        // through it.
        script.ex = &exchange;
        links += exchange.portFaulted.connect([this] { ++recoveries; });
        // Open and close the port by hand; the connection is not under test here.
        rig.port.onOpened = [this] { exchange.PortOpened = true; };
        rig.port.onClosed = nullptr;
        rig.port.setPortName("COM3");
        rig.port.open();
    }

    // Resets the counter and builds the first step at once, which marks a frame pending.
    void start(std::vector<MiniScript::Step> steps) {
        script.steps = std::move(steps);
        script.pc = 0;
        script.buildNext(exchange);
    }

    const Bytes& lastWrite() { return rig.port.writes.back(); }

    ToolRig rig;
    MiniScript script;

private:
    std::unique_ptr<Timer> sending_;
    std::unique_ptr<Timer> readSilence_;

protected:
    FrameExchange exchange;
    Connections links;
    int recoveries = 0;
};

const Bytes kLiveRequest{26, 35, 35, 35};

// With Reply_Delay at 60, nothing is written at 59 ms and the checksummed frame goes out at 60.
// The sending timer then waits the reply timeout.
TEST_F(ExchangeTest, FrameGoesOutAfterReplyDelayWithChecksum) {
    rig.tool->settings.Reply_Delay = 60;
    start({{kLiveRequest, 5}});
    rig.host.advance(59);
    EXPECT_TRUE(rig.port.writes.empty());
    rig.host.advance(1);
    ASSERT_EQ(rig.port.writes.size(), 1u);
    EXPECT_EQ(lastWrite(), frameWithChecksum(kLiveRequest));
    EXPECT_FALSE(exchange.FramePending);
    EXPECT_EQ(exchange.sendingTimer().interval(), FrameExchange::ReplyTimeoutMs);
}

// A correct reply resumes the driver once, runs the main cycle once and purges the port once.
TEST_F(ExchangeTest, GoodReplyResumesSequencerAndRunsMainCycleOnce) {
    start({{kLiveRequest, 5}, {{26, 36, 36, 36}, 4}});
    rig.host.advance(60);
    const auto passes = rig.tool->mainCycle.passes();
    rig.port.feed(frameWithChecksum({26, 35, 1, 2}));
    EXPECT_EQ(script.resumes, 1);
    EXPECT_EQ(rig.tool->mainCycle.passes(), passes + 1);
    EXPECT_EQ(rig.port.purges, 1);
    EXPECT_EQ(exchange.mirror().markerColour, 34);
    // The next request follows after the reply delay.
    rig.host.advance(60);
    ASSERT_EQ(rig.port.writes.size(), 2u);
    EXPECT_EQ(lastWrite()[1], 36);
}

// The reply is kept as a value, stamped with the virtual host's time at which its last byte
// arrived (not when the request went out, nor when the first piece came), and only a reply that
// passed the checks replaces it.
TEST_F(ExchangeTest, ALastReplyCarriesItsArrivalTimeOnTheHost) {
    EXPECT_TRUE(exchange.lastReply().bytes.empty());
    start({{kLiveRequest, 5}, {{26, 36, 36, 36}, 4}});
    rig.host.advance(60);
    const Bytes reply = frameWithChecksum({26, 35, 1, 2});
    rig.host.advance(40);
    rig.port.feed(Bytes(reply.begin(), reply.begin() + 3));
    rig.host.advance(250);
    const std::int64_t arrival = rig.host.nowMs();
    rig.port.feed(Bytes(reply.begin() + 3, reply.end()));
    ASSERT_EQ(script.resumes, 1);
    const Reply& last = exchange.lastReply();
    EXPECT_EQ(last.code, 35);
    EXPECT_EQ(Bytes(last.bytes.begin(), last.bytes.end()), reply);
    EXPECT_EQ(last.arrivalMs, arrival);

    // A reply that fails its checks leaves the last good one as it was.
    rig.host.advance(60);
    rig.host.advance(100);
    Bytes wrong = frameWithChecksum({26, 36, 7});
    wrong.back() ^= 0x01;
    rig.port.feed(wrong);
    EXPECT_EQ(script.resumes, 1);
    EXPECT_EQ(exchange.lastReply().code, 35);
    EXPECT_EQ(Bytes(exchange.lastReply().bytes.begin(), exchange.lastReply().bytes.end()), reply);
    EXPECT_EQ(exchange.lastReply().arrivalMs, arrival);
}

// Full-length replies end the read on feeding (0 ms), while the short one ends only after 300 ms
// of silence.
struct BadReplyCase {
    const char* name;
    Bytes reply;
    bool purged;
    int readEndsAfterMs;  // the read ends on the count, or after the silence
};

class BadReplyTest : public ExchangeTest, public ::testing::WithParamInterface<BadReplyCase> {};

// Whatever ended the read, the main cycle runs once and the driver is not resumed. The identical
// frame goes out 500 ms after the read ends, for the short reply 800 ms after the first write.
// Only full-length replies cause a purge.
TEST_P(BadReplyTest, IsDroppedAndRequestRepeatedAfterTimeout) {
    const BadReplyCase& c = GetParam();
    start({{kLiveRequest, 5}});
    rig.host.advance(60);
    ASSERT_EQ(rig.port.writes.size(), 1u);
    const auto passes = rig.tool->mainCycle.passes();
    rig.port.feed(c.reply);
    rig.host.advance(c.readEndsAfterMs);
    EXPECT_EQ(script.resumes, 0) << c.name;
    EXPECT_EQ(rig.tool->mainCycle.passes(), passes + 1) << c.name;
    EXPECT_EQ(rig.port.purges, c.purged ? 1 : 0) << c.name;
    rig.host.advance(499);
    EXPECT_EQ(rig.port.writes.size(), 1u) << c.name;
    rig.host.advance(1);
    ASSERT_EQ(rig.port.writes.size(), 2u) << c.name;
    EXPECT_EQ(rig.port.writes[1], rig.port.writes[0]) << c.name;
}

// Flipping the checksum's low bit keeps the frame at full length but makes its check fail.
Bytes withWrongChecksum() {
    Bytes b = frameWithChecksum({26, 35, 1, 2});
    b.back() ^= 0x01;
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BadReplyTest,
    ::testing::Values(BadReplyCase{"checksum", withWrongChecksum(), true, 0},
                      BadReplyCase{"echo of byte 0", frameWithChecksum({23, 35, 1, 2}), true, 0},
                      BadReplyCase{"echo of byte 1", frameWithChecksum({26, 36, 1, 2}), true, 0},
                      BadReplyCase{"short", frameWithChecksum({26, 35, 1}), false, 300}),
    [](const auto& info) {
        // Spaces in case names become underscores, since gtest parameter names may hold only
        // letters, digits and underscores.
        std::string n = info.param.name;
        for (char& ch : n) {
            if (ch == ' ') {
                ch = '_';
            }
        }
        return n;
    });

TEST_F(ExchangeTest, ReplyInTwoPiecesWithinSilenceIsReadAsOne) {
    start({{kLiveRequest, 5}});
    rig.host.advance(60);
    const Bytes reply = frameWithChecksum({26, 35, 1, 2});
    rig.port.feed(Bytes(reply.begin(), reply.begin() + 2));
    // A 299 ms gap keeps the read open, so both pieces complete one reply.
    rig.host.advance(299);
    EXPECT_EQ(script.resumes, 0);
    rig.port.feed(Bytes(reply.begin() + 2, reply.end()));
    EXPECT_EQ(script.resumes, 1);
}

TEST_F(ExchangeTest, PiecesFurtherApartThanSilenceAreAShortReply) {
    start({{kLiveRequest, 5}});
    rig.host.advance(60);
    const Bytes reply = frameWithChecksum({26, 35, 1, 2});
    rig.port.feed(Bytes(reply.begin(), reply.begin() + 2));
    // Silence of 300 ms ends the read with only 2 of 5 bytes counted, and the driver is not
    // resumed.
    rig.host.advance(300);
    EXPECT_FALSE(exchange.reading());
    EXPECT_EQ(exchange.RxCount, 2);
    EXPECT_EQ(script.resumes, 0);
}

// Configuration (50), calibration (51) and adjustment (52) blocks: the controller takes a block
// only right after the announcement of its length.
class LostBlockWrite : public ExchangeTest, public ::testing::WithParamInterface<int> {};

TEST_P(LostBlockWrite, RepeatsTheAnnouncementFirst) {
    const auto block = static_cast<std::uint8_t>(GetParam());
    // The announced 0, 9 matches the block frame's length, eight request bytes plus the checksum.
    // When the block goes unanswered for 500 ms plus the 60 ms delay, the third write is the
    // announcement again, and after its acknowledgement the identical block frame follows.
    start({{{26, 49, 0, 9}, 3}, {{26, block, 65, 0, 1, 66, 0, 2}, 3}, {kLiveRequest, 5}});
    rig.host.advance(60);
    rig.port.feed(frameWithChecksum({26, 49}));
    rig.host.advance(60);
    ASSERT_EQ(lastWrite()[1], block);
    // No answer to the block.
    rig.host.advance(500 + 60);
    ASSERT_EQ(rig.port.writes.size(), 3u);
    EXPECT_EQ(rig.port.writes[2][1], 49);
    rig.port.feed(frameWithChecksum({26, 49}));
    rig.host.advance(60);
    EXPECT_EQ(lastWrite()[1], block);
    EXPECT_EQ(lastWrite(), rig.port.writes[1]);
}

INSTANTIATE_TEST_SUITE_P(Blocks, LostBlockWrite, ::testing::Values(50, 51, 52),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Request" + std::to_string(info.param);
                         });

// An unanswered announcement is rebuilt by the driver: pc steps back to it and returns to 1,
// instead of the last write being copied.
TEST_F(ExchangeTest, LostAnnouncementIsRebuiltNotResentBlindly) {
    start({{{26, 49, 0, 9}, 3}, {{26, 50, 65, 0, 1, 66, 0, 2}, 3}});
    rig.host.advance(60);
    rig.host.advance(500 + 60);
    ASSERT_EQ(rig.port.writes.size(), 2u);
    EXPECT_EQ(rig.port.writes[1][1], 49);
    EXPECT_EQ(script.pc, 1u);
}

TEST_F(ExchangeTest, ReplyArrivingWhileTheNextFrameWaitsIsNotTakenForItsReply) {
    // The announcement of a name (11 bytes), the name, then the announcement of a block and
    // the block itself.
    start({{{26, 49, 0, 11}, 3},
           {{26, 45, 1, 2, 3, 4, 5, 6, 7, 8}, 3},
           {{26, 49, 0, 9}, 3},
           {{26, 50, 65, 0, 1, 66, 0, 2}, 3}});
    rig.host.advance(60);
    rig.port.feed(frameWithChecksum({26, 49}));
    rig.host.advance(60);
    ASSERT_EQ(lastWrite()[1], 45);
    // The acknowledgement of the name comes too late; the name goes out again and that one is
    // answered.
    rig.host.advance(500);
    ASSERT_EQ(rig.port.writes.size(), 3u);
    rig.port.feed(frameWithChecksum({26, 45}));
    // The ack of the resent name resumes the driver, which makes resumes 2 counting the first
    // announcement's ack, and builds the next announcement, now pending.
    ASSERT_TRUE(exchange.FramePending);
    // The late acknowledgement of the first name arrives while the block's announcement waits.
    rig.port.feedAfter(20, frameWithChecksum({26, 45}));
    rig.host.advance(60);
    EXPECT_EQ(script.resumes, 2);
    ASSERT_EQ(rig.port.writes.size(), 4u);
    EXPECT_EQ(lastWrite(), frameWithChecksum({26, 49, 0, 9}));
    EXPECT_EQ(rig.port.pendingInput(), 0u);
    rig.port.feed(frameWithChecksum({26, 49}));
    rig.host.advance(60);
    EXPECT_EQ(lastWrite()[1], 50);
}

TEST_F(ExchangeTest, HandshakeAttemptsAlternateFamilies) {
    int due = 0;
    // Every handshakeDue signal builds a fresh attempt, so the number of signals equals the number
    // of writes.
    links += exchange.handshakeDue.connect([&] {
        ++due;
        rig.tool->handshake.build(exchange);
    });
    rig.tool->handshake.build(exchange);
    rig.host.advance(60 + 500 * 5);
    ASSERT_GE(rig.port.writes.size(), 5u);
    // Every attempt was built anew on its own tick.
    EXPECT_EQ(due, static_cast<int>(rig.port.writes.size()));
    for (std::size_t i = 0; i < rig.port.writes.size(); ++i) {
        const Bytes& w = rig.port.writes[i];
        EXPECT_EQ(w[1], 33);
        if (i > 0) {
            EXPECT_NE(w[0], rig.port.writes[i - 1][0]) << "attempt " << i;
            EXPECT_EQ(rig.port.writeTimes[i] - rig.port.writeTimes[i - 1], 500);
        }
        // Attempts alternate their first byte and are 500 ms apart. Kx-type attempts carry a
        // challenge whose check value reaches MinimumCheckValue; the others are one fixed frame.
        if (w[0] == FrameTypeKx) {
            EXPECT_GE(handshakeCheckValue(w[2], w[3]), HandshakeBuilder::MinimumCheckValue);
        } else {
            EXPECT_EQ(w, frameWithChecksum({23, 33, 33, 33}));
        }
    }
}

TEST(HandshakeCheck, IsRotatedXorOfChallenge) {
    // rotl3(0x3C ^ 0xA7 ^ 0xA5 = 0x3E) = 0xF1
    EXPECT_EQ(handshakeCheckValue(0x3C, 0xA7), 0xF1);
    // 0xA5 ^ 0x00 ^ 0xA5 cancels to 0, which any rotation keeps. For the next case, 0x85 ^ 0xA5 =
    // 0x20.
    EXPECT_EQ(handshakeCheckValue(0xA5, 0x00), 0x00);
    EXPECT_EQ(handshakeCheckValue(0x00, 0x85), 0x01);  // 0x20 rotates into bit 0
}

TEST_F(ExchangeTest, ChecksumIsWrittenEvenWithAnOperationWaiting) {
    // A pending operation must not stop FinishFrame from writing the checksum. The 0xEE fill would
    // show at index 4 if it did.
    script.pending = 3;
    exchange.TxBuffer.fill(0xEE);
    start({{kLiveRequest, 5}});
    EXPECT_EQ(exchange.TxBuffer[4], frameChecksum(kLiveRequest.data(), 4));
}

TEST_F(ExchangeTest, NothingOfALongerEarlierReplyRemainsInBuffer) {
    start({{{26, 36, 36, 36}, 10}, {kLiveRequest, 5}});
    rig.host.advance(60);
    // Seven nines plus the header and checksum make a full 10-byte reply. The short 4-byte reply
    // that follows must not leave any of its bytes from index 4 onward, so the buffer is cleared
    // and not just overwritten.
    rig.port.feed(frameWithChecksum({26, 36, 9, 9, 9, 9, 9, 9, 9}));
    rig.host.advance(60);
    rig.port.feed(frameWithChecksum({26, 35, 1}));  // short: 4 of 5 bytes
    rig.host.advance(300);
    for (std::size_t i = 4; i < exchange.RxBuffer.size(); ++i) {
        ASSERT_EQ(exchange.RxBuffer[i], 0) << i;
    }
}

TEST_F(ExchangeTest, DataEventWithoutBytesIsNotARead) {
    start({{kLiveRequest, 5}});
    rig.host.advance(60);
    const auto passes = rig.tool->mainCycle.passes();
    // A data event with no bytes neither runs the main cycle nor stops the sending timer.
    rig.port.raiseEmptyEvent();
    rig.host.advance(300);
    EXPECT_EQ(rig.tool->mainCycle.passes(), passes);
    EXPECT_TRUE(exchange.sendingTimer().isActive());
}

TEST_F(ExchangeTest, ImpossibleReplyLengthNeverCountsAsGood) {
    // A controller announcing a block of 253 bytes asks for a 256-byte reply.
    start({{kLiveRequest, 256}});
    rig.host.advance(60);
    Bytes reply(255, 0);
    reply[0] = 26;
    reply[1] = 35;
    rig.port.feed(reply);
    EXPECT_EQ(script.resumes, 0);
    EXPECT_FALSE(exchange.reading());
}

TEST_F(ExchangeTest, UnpluggedPortRunsRecoveryAndIsReopenedWhenListedAgain) {
    start({{kLiveRequest, 5}});
    // Unplugged before the send, the port faults at the 60 ms send time and portFaulted fires
    // once. After the port is plugged back in with PortOpened cleared, the next sending tick
    // reopens it once.
    rig.port.unplug();
    rig.host.advance(60);
    EXPECT_EQ(recoveries, 1);
    EXPECT_TRUE(rig.port.portFault());
    exchange.PortOpened = false;
    rig.port.plugIn();
    const int opens = rig.port.opens;
    exchange.sendingTimer().start();
    rig.host.advance(500);
    EXPECT_FALSE(rig.port.portFault());
    EXPECT_EQ(rig.port.opens, opens + 1);
}

TEST_F(ExchangeTest, ExitRequestedEndsProgramEvenWhenControllerIsSilent) {
    int closes = 0;
    auto closing = rig.tool->closeRequested.connect([&] { ++closes; });
    start({{kLiveRequest, 5}});
    rig.host.advance(60);
    // Set while a reply is awaited: within the 500 ms timeout closeRequested fires once, although
    // nothing answered.
    exchange.ExitRequested = true;
    rig.host.advance(500);
    EXPECT_EQ(closes, 1);
}

TEST_F(ExchangeTest, MirrorShowsBytesAndBadChecksumInServiceView) {
    // With ShowExchange on, the mirror shows the sent bytes in hex with their count, and a reply
    // with a bad checksum fills the error fields instead.
    exchange.ShowExchange = true;
    start({{kLiveRequest, 5}});
    rig.host.advance(60);
    EXPECT_EQ(exchange.mirror().txBytes, " 1A 23 23 23 83");
    EXPECT_EQ(exchange.mirror().txCount, "5");
    const Bytes bad = withWrongChecksum();
    rig.port.feed(bad);
    EXPECT_EQ(exchange.mirror().rxErrorCount, "5");
    EXPECT_EQ(exchange.mirror().rxErrorBytes, hexByteList(bad.data(), bad.size()));
}

TEST_F(ExchangeTest, LoaderTimeoutGoesToLoaderExceptContactRequest) {
    int loaderTimeouts = 0;
    auto loader = exchange.loaderTimeout.connect([&] { ++loaderTimeouts; });
    // With a listener, an unanswered request starting 241, 131 goes to loaderTimeout at 560 ms and
    // is not resent. The next request starting 241, 129 is resent instead, making three writes
    // while the timeout count stays 1.
    start({{{241, 131, 1, 2}, 3}});
    rig.host.advance(560);
    EXPECT_EQ(loaderTimeouts, 1);
    EXPECT_EQ(rig.port.writes.size(), 1u);

    start({{{241, 129, 129, 129}, 5}});
    rig.host.advance(560);
    EXPECT_EQ(loaderTimeouts, 1);
    EXPECT_EQ(rig.port.writes.size(), 3u);
}

TEST_F(ExchangeTest, WithNoLoaderListeningAnUnansweredLoaderRequestGoesOutAgain) {
    // With no loader listener, the timeout falls back to resending the same frame.
    start({{{241, 131, 1, 2}, 3}});
    rig.host.advance(560);
    ASSERT_EQ(rig.port.writes.size(), 2u);
    EXPECT_EQ(rig.port.writes[1], rig.port.writes[0]);
}

TEST_F(ExchangeTest, GoodLoaderReplyGoesToTheLoaderNotTheScript) {
    int loaderReplies = 0;
    auto loader = exchange.loaderReply.connect([&] { ++loaderReplies; });
    start({{{241, 131, 1, 2}, 3}});
    rig.host.advance(60);
    // A good reply to this request signals loaderReply, and the script is not resumed.
    rig.port.feed(frameWithChecksum({241, 131}));
    EXPECT_EQ(loaderReplies, 1);
    EXPECT_EQ(script.resumes, 0);
}

}  // namespace
}  // namespace kx::test
