/*
 * Tests the tool against the simulated controller through the simulated serial port, all on
 * virtual time. SimRig builds the port and the tool. It records every frame the tool sends and
 * every reply it reads, with the reply's verdict. It then names the simulator as the port and
 * starts the tool as the forms would. Each test advances the virtual host and inspects those
 * records, the tool's state or the port's fault flag, sometimes after telling the simulated
 * controller to drop replies, unplug or time the wire.
 */
#include <gtest/gtest.h>

#include "simlink/simulated_port.h"
#include "support/tool_fixture.h"

namespace kx::test {
namespace {

// A tool talking to the simulated controller through the simulated port, on virtual time.
struct SimRig {
    // port is built from host, which is declared earlier and so already constructed; the recording
    // hooks are set before create() and afterFormsStart() so the first frames are recorded too.
    explicit SimRig(sim::SimConfig config = {}, bool wireTiming = false)
        : port(host, std::move(config)) {
        port.setWireTiming(wireTiming);
        tool = std::make_unique<Tool>(ToolServices{host, port, clock, &lister, nullptr},
                                      ProgramPaths::fromStart(dir.path(), "kalmir"));
        tool->exchange.onFrameSent = [this](const std::vector<std::uint8_t>& f) {
            sent.push_back(f);
        };
        tool->exchange.onReplyRead = [this](const std::vector<std::uint8_t>& r, ReplyVerdict v) {
            replies.emplace_back(r, v);
        };
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->afterFormsStart();
    }
    // Counts the replies whose verdict was Good.
    int good() const {
        int n = 0;
        for (const auto& r : replies) {
            n += r.second == ReplyVerdict::Good ? 1 : 0;
        }
        return n;
    }

    VirtualTimerHost host;
    FixedClock clock;
    ListPorts lister;
    TempDir dir;
    SimulatedPort port;
    std::unique_ptr<Tool> tool;
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<std::pair<std::vector<std::uint8_t>, ReplyVerdict>> replies;
};

// Each family must answer with its own value as the first byte of every reply, and only Good
// replies may arrive.
TEST(SimulatedLink, EachFamilyAnswersOnlyItsOwnHandshake) {
    for (int family : {23, 26}) {
        sim::SimConfig config;
        config.family = family;
        SimRig rig(config);
        rig.host.advance(3000);
        ASSERT_FALSE(rig.replies.empty()) << family;
        for (const auto& [reply, verdict] : rig.replies) {
            EXPECT_EQ(verdict, ReplyVerdict::Good) << family;
            EXPECT_EQ(reply[0], family);
        }
        // The first answer is the handshake; the own family's carries the check of the
        // challenge the tool drew.
        const auto& handshake = rig.replies.front().first;
        ASSERT_EQ(handshake[1], 33);
        // The first sent frame that starts with the family byte is the handshake that was
        // answered; for family 26 its bytes 2 and 3 are the challenge, whose check the reply
        // carries at byte 3.
        const auto answered = std::find_if(rig.sent.begin(), rig.sent.end(), [&](const auto& f) {
            return f[0] == family;
        });
        ASSERT_NE(answered, rig.sent.end());
        if (family == 26) {
            ASSERT_EQ(handshake.size(), 5u);
            EXPECT_EQ(handshake[3], handshakeCheckValue((*answered)[2], (*answered)[3]));
        }
        // Identification follows at once.
        ASSERT_NE(answered + 1, rig.sent.end());
        EXPECT_EQ((*(answered + 1))[1], 48);
        EXPECT_EQ(rig.tool->identity.FirmwareVersion, 449);
    }
}

TEST(SimulatedLink, DroppedReplyIsRecoveredByRepeat) {
    SimRig rig;
    // One reply is lost; within 3000 ms the tool repeats its request and reads at least one Good
    // reply.
    rig.port.controller().dropReplies(1);
    rig.host.advance(3000);
    EXPECT_GE(rig.good(), 1);
}

TEST(SimulatedLink, WireTimingDelaysRepliesByTheirLength) {
    SimRig rig({}, true);
    std::vector<std::int64_t> sentAt;
    // These hooks replace the rig's recorders, so from here on only send times and the first Good
    // reply time are kept.
    rig.tool->exchange.onFrameSent = [&](const std::vector<std::uint8_t>&) {
        sentAt.push_back(rig.host.nowMs());
    };
    std::int64_t repliedAt = -1;
    rig.tool->exchange.onReplyRead = [&](const std::vector<std::uint8_t>&, ReplyVerdict v) {
        if (v == ReplyVerdict::Good && repliedAt < 0) {
            repliedAt = rig.host.nowMs();
        }
    };
    rig.host.advance(2000);
    ASSERT_GE(repliedAt, 0);
    // Five request bytes and five reply bytes at 9600 baud: at least 10 ms on the line.
    EXPECT_GE(repliedAt - sentAt.front(), 10);
}

TEST(SimulatedLink, UnpluggedControllerSetsPortFault) {
    SimRig rig;
    rig.host.advance(1000);
    // The controller is unplugged after a second of normal exchange; one more second must be
    // enough for the port to raise its fault.
    rig.port.controller().setUnplugged(true);
    rig.host.advance(1000);
    EXPECT_TRUE(rig.port.portFault());
    // Either the tool has closed the port or the port no longer reports a connection.
    EXPECT_FALSE(rig.tool->exchange.PortOpened && rig.port.connected());
}

}  // namespace
}  // namespace kx::test
