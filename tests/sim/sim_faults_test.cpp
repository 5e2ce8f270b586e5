/*
 * Exercises the fault injection of ControllerSim. It covers one-shot faults that alter only the
 * next reply, counted and periodic drops and corruption, faults aimed at the nth request of one
 * code, silence, unplugging, handshake tampering and clearFaults. It also checks the repeat rule:
 * an identical request after a reply of certain faulted kinds is answered from the stored reply
 * instead of being executed again, which shows in error byte A of the live data. Finally it checks
 * the trace, which records requests, replies and fault notes with their times. Most tests go
 * through Line, so requests arrive 100 ms apart; the trace tests call receive directly with
 * explicit times.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim/controller_sim.h"
#include "sim_test_util.h"

namespace kx::sim::test {
namespace {

// The identification request (code 0x30, 49-byte reply) and the live-data request (code 0x23, 95
// bytes with the default config).
const Bytes kIdent = hex("1A 30 30 30 AA");
const Bytes kLive = hex("1A 23 23 23 83");

// The identification reply never changes, so a faulted copy can be compared with a clean one.
Bytes cleanIdentReply() {
    ControllerSim sim;
    return joined(sim.receive(kIdent, 0));
}

// One row of the one-shot table. inject arms the fault; expected builds, from the clean
// identification reply, the chunks the fault should produce; note must be found in the last trace
// entry.
struct OneShotCase {
    const char* name;
    std::function<void(ControllerSim&)> inject;
    std::function<std::vector<ReplyChunk>(const Bytes& clean)> expected;
    const char* note;
};

class OneShotFaultTest : public testing::TestWithParam<OneShotCase> {};

// Arms the case's fault on a fresh line, sends the identification request and compares each
// chunk's delay and bytes with the prediction. A read of code 36 then has to come back as one
// undelayed chunk with a valid checksum and code 36, which shows that the fault touched a single
// reply.
TEST_P(OneShotFaultTest, HitsTheNextReplyOnly) {
    const auto& c = GetParam();
    const Bytes clean = cleanIdentReply();
    Line line;
    c.inject(line.sim);
    const auto chunks = line.chunks(kIdent);
    const auto expected = c.expected(clean);
    ASSERT_EQ(chunks.size(), expected.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].delayMs, expected[i].delayMs) << "chunk " << i;
        EXPECT_EQ(chunks[i].bytes, expected[i].bytes) << "chunk " << i;
    }
    // The last trace entry belongs to the faulted reply (its last chunk when split), and its note
    // names the fault.
    ASSERT_FALSE(line.sim.trace().empty());
    EXPECT_NE(line.sim.trace().back().note.find(c.note), std::string::npos) << line.sim.traceText();

    // Another request: the fault is used up.
    const auto next = line.chunks(plainRead(26, 36));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].delayMs, 0);
    EXPECT_TRUE(checksumValid(next[0].bytes));
    EXPECT_EQ(next[0].bytes[1], 36);
}

// Wraps a whole reply as a single chunk with the given delay.
std::vector<ReplyChunk> one(Bytes b, int delay = 0) {
    return {ReplyChunk{delay, std::move(b)}};
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OneShotFaultTest,
    testing::Values(
        OneShotCase{"Drop", [](ControllerSim& s) { s.dropReplies(1); },
                    [](const Bytes&) { return std::vector<ReplyChunk>{}; }, "dropped"},
        OneShotCase{"CorruptChecksum", [](ControllerSim& s) { s.corruptNextChecksum(); },
                    [](const Bytes& c) {
                        // The checksum byte is raised by one, so checksumValid fails while the
                        // length stays the same.
                        Bytes b = c;
                        if (!b.empty()) {
                            b.back() = static_cast<std::uint8_t>(b.back() + 1);
                        }
                        return one(b);
                    },
                    "corrupted checksum"},
        OneShotCase{"WrongTypeEcho", [](ControllerSim& s) { s.wrongTypeEchoNext(); },
                    [](const Bytes& c) {
                        // The checksum is removed, the type byte is set to 0x17 and the frame is
                        // rebuilt, so the reply is well formed but echoes the wrong type.
                        Bytes b(c.begin(), c.end() - 1);
                        b[0] = 0x17;
                        return one(frame(b));
                    },
                    "wrong type echo"},
        OneShotCase{"WrongCodeEcho", [](ControllerSim& s) { s.wrongCodeEchoNext(); },
                    [](const Bytes& c) {
                        Bytes b(c.begin(), c.end() - 1);
                        // The same with the code byte set to 0x31 instead of 0x30.
                        b[1] = 0x31;
                        return one(frame(b));
                    },
                    "wrong code echo"},
        OneShotCase{"Short", [](ControllerSim& s) { s.shortenNextReply(20); },
                    [](const Bytes& c) { return one(Bytes(c.begin(), c.begin() + 20)); }, "short"},
        OneShotCase{"ExtraBytes", [](ControllerSim& s) { s.appendToNextReply(2); },
                    [](const Bytes& c) {
                        // Two 0x55 bytes follow the checksum.
                        Bytes b = c;
                        b.push_back(0x55);
                        b.push_back(0x55);
                        return one(b);
                    },
                    "extra bytes"},
        OneShotCase{"Split", [](ControllerSim& s) { s.splitNextReply(10, 150); },
                    [](const Bytes& c) {
                        // Split after byte 10; the rest follows 150 ms after the first part.
                        return std::vector<ReplyChunk>{{0, Bytes(c.begin(), c.begin() + 10)},
                                                       {150, Bytes(c.begin() + 10, c.end())}};
                    },
                    "split, pause 150 ms"},
        OneShotCase{"Delay", [](ControllerSim& s) { s.delayNextReply(700); },
                    [](const Bytes& c) { return one(c, 700); }, "delayed 700 ms"},
        OneShotCase{"DelayedSplit",
                    [](ControllerSim& s) {
                        // Delay and split combine: the first chunk gets the 100 ms delay, the
                        // second the 320 ms pause, and the trace note names the split.
                        s.delayNextReply(100);
                        s.splitNextReply(3, 320);
                    },
                    [](const Bytes& c) {
                        return std::vector<ReplyChunk>{{100, Bytes(c.begin(), c.begin() + 3)},
                                                       {320, Bytes(c.begin() + 3, c.end())}};
                    },
                    "split, pause 320 ms"}),
    [](const auto& info) { return std::string(info.param.name); });

// Drops are counted per reply, and a corruption armed after dropReplies(2) skips the dropped
// replies. The third reply therefore arrives whole (49 bytes) with a bad checksum, and the fourth
// is clean.
TEST(Faults, DropSeveralRepliesInARow) {
    Line line;
    line.sim.dropReplies(2);
    line.sim.corruptNextChecksum();  // waits for the first reply that reaches the line
    EXPECT_TRUE(line.ask(kLive).empty());
    EXPECT_TRUE(line.ask(plainRead(26, 36)).empty());
    const Bytes third = line.ask(kIdent);
    ASSERT_EQ(third.size(), 49u);
    EXPECT_FALSE(checksumValid(third));
    EXPECT_TRUE(checksumValid(line.ask(kIdent)));
}

// faultReplyTo(35, 2, fault) counts only replies to code 35. The identification request in between
// does not advance it, so the second live-data reply is hit and later replies of either code are
// normal. The loop runs once with corruption and once with a drop.
TEST(Faults, ATargetedFaultWaitsForTheNthRequestOfItsCode) {
    for (const auto fault :
         {ControllerSim::ReplyFault::CorruptChecksum, ControllerSim::ReplyFault::Drop}) {
        Line line;
        line.sim.faultReplyTo(35, 2, fault);
        EXPECT_TRUE(checksumValid(line.ask(kLive)));
        EXPECT_TRUE(checksumValid(line.ask(kIdent)));
        const Bytes second = line.ask(kLive);
        if (fault == ControllerSim::ReplyFault::Drop) {
            EXPECT_TRUE(second.empty());
        } else {
            ASSERT_FALSE(second.empty());
            EXPECT_FALSE(checksumValid(second));
        }
        EXPECT_TRUE(checksumValid(line.ask(kIdent)));
        EXPECT_TRUE(checksumValid(line.ask(kLive)));
    }
}

// Both periods count over all replies. Of replies 1 to 12, every third (3, 6, 9, 12) is dropped
// and every second is corrupted. Replies 6 and 12 fall under both and come out dropped, which
// gives .cdc.d twice.
TEST(Faults, PeriodicDropAndCorruptCountAllReplies) {
    Line line;
    line.sim.dropEvery(3);
    line.sim.corruptEvery(2);
    std::string pattern;
    for (int i = 0; i < 12; ++i) {
        // Alternate requests so that no reply is a repeat.
        const Bytes r = line.ask(i % 2 == 0 ? kIdent : plainRead(26, 36));
        // d for no reply, c for a bad checksum, . for a good one.
        pattern += r.empty() ? 'd' : checksumValid(r) ? '.' : 'c';
    }
    EXPECT_EQ(pattern, ".cdc.d.cdc.d");
}

// With nowMs set to 400 the first ask lands at 500 ms. The ask from 899 lands at 999 and is still
// ignored. The one at 1099 is answered and carried out, moving the fuel state from 1 to 4.
TEST(Faults, SilenceIgnoresRequestsUntilItEnds) {
    Line line;
    line.sim.silenceUntil(1000);
    line.nowMs = 400;
    EXPECT_TRUE(line.ask(frame({0x1A, 0x22, 0x00, 0x04})).empty());  // at 500 ms
    EXPECT_EQ(line.sim.fuelState(), 1) << "a silent controller executes nothing";
    line.nowMs = 899;
    EXPECT_TRUE(line.ask(kIdent).empty());                                  // at 999 ms
    EXPECT_EQ(line.ask(frame({0x1A, 0x22, 0x00, 0x04})), hex("1A 22 3C"));  // at 1099 ms
    EXPECT_EQ(line.sim.fuelState(), 4);
}

// While unplugged every request is lost; plugging back in restores the 49-byte identification
// reply.
TEST(Faults, UnpluggedPortLosesEverything) {
    Line line;
    line.sim.setUnplugged(true);
    EXPECT_TRUE(line.sim.unplugged());
    EXPECT_TRUE(line.ask(kIdent).empty());
    line.sim.setUnplugged(false);
    EXPECT_EQ(line.ask(kIdent).size(), 49u);
}

// With this fault, byte 3 of the 5-byte handshake reply differs from the normal F1 while the
// checksum is still right, so only the handshake check itself can notice. clearFaults brings back
// the normal reply.
TEST(Faults, WrongHandshakeCheck) {
    Line line;
    line.sim.wrongHandshakeCheck(true);
    const Bytes r = line.ask(hex("1A 21 3C A7 1E"));
    ASSERT_EQ(r.size(), 5u);
    EXPECT_NE(r[3], 0xF1);
    EXPECT_TRUE(checksumValid(r));
    line.sim.clearFaults();
    EXPECT_EQ(line.ask(hex("1A 21 3C A7 1E")), hex("1A 21 2E F1 5A"));
}

// One clearFaults call removes counted drops, periodic corruption, silence and the unplugged state
// together.
TEST(Faults, ClearFaultsRestoresNormalReplies) {
    Line line;
    line.sim.dropReplies(5);
    line.sim.corruptEvery(1);
    line.sim.silenceUntil(1'000'000);
    line.sim.setUnplugged(true);
    line.sim.clearFaults();
    const Bytes r = line.ask(kIdent);
    EXPECT_EQ(r.size(), 49u);
    EXPECT_TRUE(checksumValid(r));
}

// --- repeat rule ---------------------------------------------------------------------------------

// Live data carries the error bytes as they are when the request is executed, which shows whether
// a reply was built afresh or sent again.
class RepeatRuleTest : public testing::Test {
  protected:
    // Error byte A sits at offset 36 of the live reply in high-byte-first order. Setting it to
    // 0x07 between two identical requests tells a freshly built reply (0x07) from a repeated one
    // (0).
    unsigned errorA(const Bytes& reply) { return LiveReply(reply, 449).byte(36); }

    Line line;
};

// The dropped reply is still built and recorded in the trace, so the repeat can be compared with
// it. Even 500 ms later the identical request gets those bytes, with error A still 0. Because the
// repeat reached the line, the next identical request is executed again and shows 0x07.
TEST_F(RepeatRuleTest, IdenticalRequestAfterADroppedReplyGetsTheSameReply) {
    line.sim.dropReplies(1);
    EXPECT_TRUE(line.ask(kLive).empty());
    const Bytes lost = line.sim.trace().back().bytes;
    line.sim.setErrorBytes(0x07, 0);
    line.stepMs = 500;
    const Bytes again = line.ask(kLive);
    EXPECT_EQ(again, lost);
    EXPECT_EQ(errorA(again), 0u);
    // The repeat was good: the next identical request is executed again.
    EXPECT_EQ(errorA(line.ask(kLive)), 0x07u);
}

// The repeat of a corrupted reply carries the same data with the correct checksum, so all bytes
// but the last match.
TEST_F(RepeatRuleTest, RepeatedReplyIsSentClean) {
    line.sim.corruptNextChecksum();
    const Bytes bad = line.ask(kLive);
    ASSERT_FALSE(checksumValid(bad));
    const Bytes again = line.ask(kLive);
    EXPECT_TRUE(checksumValid(again));
    EXPECT_EQ(Bytes(again.begin(), again.end() - 1), Bytes(bad.begin(), bad.end() - 1));
}

// After good replies, identical requests are each executed, so the new error byte shows at once.
TEST_F(RepeatRuleTest, WithoutAFaultIdenticalRequestsAreExecuted) {
    EXPECT_EQ(errorA(line.ask(kLive)), 0u);
    line.sim.setErrorBytes(0x07, 0);
    EXPECT_EQ(errorA(line.ask(kLive)), 0x07u);
}

// A different request in between ends the repeat: the identification request is answered normally
// and the next live request is built afresh.
TEST_F(RepeatRuleTest, ADifferentRequestIsExecutedNormally) {
    line.sim.dropReplies(1);
    EXPECT_TRUE(line.ask(kLive).empty());
    EXPECT_EQ(line.ask(kIdent).size(), 49u);
    line.sim.setErrorBytes(0x07, 0);
    EXPECT_EQ(errorA(line.ask(kLive)), 0x07u);
}

struct ReplyFaultCase {
    const char* name;
    std::function<void(ControllerSim&)> inject;
    bool repeated;  // whether the identical next request is answered from the old reply
};

class RepeatAfterFaultTest : public RepeatRuleTest,
                             public testing::WithParamInterface<ReplyFaultCase> {};

// The faulted reply is sent first, then error A is set. The identical request returns the old
// reply (error 0) only for the fault kinds marked repeated.
TEST_P(RepeatAfterFaultTest, OnlyRepliesTheToolRejectsCount) {
    GetParam().inject(line.sim);
    line.ask(kLive);
    line.sim.setErrorBytes(0x07, 0);
    EXPECT_EQ(errorA(line.ask(kLive)), GetParam().repeated ? 0u : 0x07u);
}

// The pairs place the limits: a 300 ms pause inside a split reply triggers the repeat and 299 ms
// does not; a 500 ms delay triggers it and 400 ms does not. Extra bytes after a good reply do not;
// a wrong code, a short reply and periodic corruption do.
INSTANTIATE_TEST_SUITE_P(
    Faults, RepeatAfterFaultTest,
    testing::Values(
        ReplyFaultCase{"WrongCode", [](ControllerSim& s) { s.wrongCodeEchoNext(); }, true},
        ReplyFaultCase{"Short", [](ControllerSim& s) { s.shortenNextReply(40); }, true},
        ReplyFaultCase{"LongPause", [](ControllerSim& s) { s.splitNextReply(40, 300); }, true},
        ReplyFaultCase{"ShortPause", [](ControllerSim& s) { s.splitNextReply(40, 299); }, false},
        ReplyFaultCase{"LateReply", [](ControllerSim& s) { s.delayNextReply(500); }, true},
        ReplyFaultCase{"SlowReply", [](ControllerSim& s) { s.delayNextReply(400); }, false},
        ReplyFaultCase{"ExtraBytes", [](ControllerSim& s) { s.appendToNextReply(3); }, false},
        ReplyFaultCase{"PeriodicCorrupt", [](ControllerSim& s) { s.corruptEvery(1); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- trace -------------------------------------------------------------------------------------

TEST(Trace, RecordsRequestsRepliesAndFaults) {
    // receive is called directly, so each request has an explicit time and no Line clock is
    // involved.
    ControllerSim sim;
    sim.receive(kLive, 1000);
    sim.dropReplies(1);
    sim.receive(kIdent, 1200);
    sim.delayNextReply(40);
    sim.splitNextReply(2, 10);
    sim.receive(hex("1A 26 26 26 8C"), 1500);
    sim.receive(hex("17 30 30 30 A7"), 1600);

    const auto& t = sim.trace();
    // Eight entries: a request and a reply for each of the first two requests, a request and two
    // chunk entries for the third, and the other family's request, logged with a note and no
    // reply.
    ASSERT_EQ(t.size(), 8u);
    EXPECT_EQ(t[0].timeMs, 1000);
    EXPECT_EQ(t[0].direction, Direction::Request);
    EXPECT_EQ(t[0].bytes, kLive);
    EXPECT_EQ(t[1].direction, Direction::Reply);
    EXPECT_EQ(t[1].bytes.size(), 95u);
    EXPECT_EQ(t[3].note, "dropped");
    EXPECT_EQ(t[3].bytes.size(), 49u);
    // Chunk times: 1500 + 40 ms delay = 1540 for the first two bytes, then a 10 ms pause, so 1550
    // for the last byte.
    EXPECT_EQ(t[5].timeMs, 1540);
    EXPECT_EQ(t[5].bytes, hex("1A 26"));
    EXPECT_EQ(t[6].timeMs, 1550);
    EXPECT_EQ(t[6].bytes, hex("40"));
    EXPECT_EQ(t[7].note, "ignored: other family");

    // traceText gives the time right-aligned in ten characters, -> before a request's hex bytes,
    // and notes in square brackets.
    const std::string text = sim.traceText();
    EXPECT_NE(text.find("      1000 -> 1A 23 23 23 83\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[dropped]"), std::string::npos) << text;
}

// Twenty identification requests make 40 entries. With the limit at 10 the oldest are discarded,
// and the newest entry is the reply to the 20th request at 20 × 100 = 2000 ms.
TEST(Trace, KeepsTheNewestEntriesWithinItsLimit) {
    Line line;
    line.sim.setTraceLimit(10);
    for (int i = 0; i < 20; ++i) {
        line.ask(kIdent);
    }
    const auto& t = line.sim.trace();
    EXPECT_LE(t.size(), 10u);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back().timeMs, 2000);
    EXPECT_EQ(t.back().direction, Direction::Reply);
}

}  // namespace
}  // namespace kx::sim::test
