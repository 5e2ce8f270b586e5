#include <gtest/gtest.h>

#include <algorithm>

#include "link/features.h"
#include "sim_tool_rig.h"

namespace kx::test {
namespace {

// A started tool with the shipped temperature table, recording what goes over the line.
struct SimRig : SimToolRig {
    explicit SimRig(sim::SimConfig config = {}, bool wireTiming = false, bool supportKz = true)
        : SimToolRig(std::move(config)) {
        port.setWireTiming(wireTiming);
        shipTemperatureTable();
        recordSentFrames();
        links += tool->exchange.replyRead.connect([this](const std::vector<std::uint8_t>& r, ReplyVerdict v) {
            replies.emplace_back(r, v);
        });
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->settings.Support_KZ = supportKz;
        tool->showMessage = [this](int kind, const std::string& text) {
            messages.emplace_back(kind, text);
        };
        tool->afterFormsStart();
    }
    int good() const {
        int n = 0;
        for (const auto& r : replies) {
            n += r.second == ReplyVerdict::Good ? 1 : 0;
        }
        return n;
    }

    std::vector<std::pair<std::vector<std::uint8_t>, ReplyVerdict>> replies;
    std::vector<std::pair<int, std::string>> messages;
};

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
    rig.port.controller().dropReplies(1);
    rig.host.advance(3000);
    // The handshake whose reply was lost goes out again (with a new challenge) after the other
    // family's turn, is answered, and the connection goes on.
    ASSERT_GE(rig.sent.size(), 4u);
    EXPECT_EQ(rig.sent[0][0], 26);
    EXPECT_EQ(rig.sent[1][0], 23);
    EXPECT_EQ(rig.sent[2][0], 26);
    EXPECT_EQ(rig.sent[2][1], 33);
    EXPECT_EQ(rig.sent[3][1], 48);
    ASSERT_GE(rig.replies.size(), 1u);
    EXPECT_EQ(rig.replies[0].second, ReplyVerdict::Good);
    EXPECT_EQ(rig.replies[0].first[1], 33);
    EXPECT_TRUE(rig.tool->run.ControllerConnected);
}

TEST(SimulatedLink, WireTimingDelaysRepliesByTheirLength) {
    SimRig rig({}, true);
    std::vector<std::int64_t> sentAt;
    rig.links += rig.tool->exchange.frameSent.connect([&](const std::vector<std::uint8_t>&) {
        sentAt.push_back(rig.host.nowMs());
    });
    std::int64_t repliedAt = -1;
    rig.links += rig.tool->exchange.replyRead.connect([&](const std::vector<std::uint8_t>&, ReplyVerdict v) {
        if (v == ReplyVerdict::Good && repliedAt < 0) {
            repliedAt = rig.host.nowMs();
        }
    });
    rig.host.advance(2000);
    ASSERT_GE(repliedAt, 0);
    // Five request bytes and five reply bytes at 9600 baud: at least 10 ms on the line.
    EXPECT_GE(repliedAt - sentAt.front(), 10);
}

TEST(SimulatedLink, UnpluggedControllerSetsPortFault) {
    SimRig rig;
    rig.host.advance(1000);
    rig.port.controller().setUnplugged(true);
    rig.host.advance(1000);
    EXPECT_TRUE(rig.port.portFault());
    EXPECT_FALSE(rig.tool->exchange.PortOpened && rig.port.connected());
}


TEST(Connection, OwnFamilyAt449ConnectsAndPolls) {
    SimRig rig;
    rig.host.advance(4000);
    Tool& t = *rig.tool;
    ASSERT_TRUE(t.run.ControllerConnected);
    EXPECT_TRUE(t.connection.OwnFamily);
    EXPECT_EQ(t.connection.FirmwareVersion, 449);
    EXPECT_EQ(t.connection.ModelIndex, 7);
    // The status line shows the display name, then the idle text with the controller's name.
    const std::string& line = t.statusLine.lineText;
    EXPECT_EQ(line, "[DuvelPM] [4.49] [Work time, h : Gas = 100.00; Petrol = 20.00]");
    EXPECT_EQ(t.statusLine.linePair, 39);
    EXPECT_TRUE(t.connection.view.loaderEntryEnabled);
    EXPECT_EQ(t.requests.lengths.LiveDataLength, 92);
    // Steady polling: live data with the map points of the fuel state in between (whichever of
    // the two went last).
    const auto codes = rig.codesSince(0);
    const std::vector<int> tail(codes.end() - 4, codes.end());
    EXPECT_TRUE(tail == (std::vector<int>{40, 35, 40, 35}) ||
                tail == (std::vector<int>{35, 40, 35, 40}))
        << ::testing::PrintToString(codes);
    EXPECT_TRUE(rig.messages.empty());
}

TEST(Connection, KzFamilyConnectsOnlyWithSupportSwitchedOn) {
    sim::SimConfig config;
    config.family = 23;
    config.versionText = "3.70";
    {
        SimRig rig(config, false, true);
        rig.host.advance(4000);
        EXPECT_TRUE(rig.tool->run.ControllerConnected);
        EXPECT_FALSE(rig.tool->connection.OwnFamily);
        EXPECT_EQ(rig.tool->connection.FirmwareVersion, 370);
        const std::string& line = rig.tool->statusLine.lineText;
        EXPECT_EQ(line, "[DuvelPM] [3.70] [Work time, h : Gas = 100.00; Petrol = 20.00]");
        EXPECT_FALSE(rig.tool->connection.view.loaderEntryEnabled);
        for (const auto& f : rig.sent) {
            if (f[1] != 33) {
                EXPECT_EQ(f[0], 23);
            }
        }
    }
    {
        SimRig rig(config, false, false);
        rig.host.advance(2000);
        EXPECT_FALSE(rig.tool->run.ControllerConnected);
        ASSERT_EQ(rig.messages.size(), 1u);
        EXPECT_EQ(rig.messages[0].first, 12);

        // Nothing goes out after the refused answer until the watchdog starts over.
        const auto codes = rig.codesSince(0);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 48), 0);
        const std::size_t sentBefore = rig.sent.size();
        rig.host.advance(2000);
        EXPECT_EQ(rig.sent.size(), sentBefore);
        // Closing the message asks to quit; with the controller quiet the watchdog ends it.
        int closes = 0;
        rig.links += rig.tool->closeRequested.connect([&] { ++closes; });
        rig.tool->exchange.ExitRequested = true;
        rig.host.advance(5000);
        EXPECT_EQ(closes, 1);
    }
}

TEST(Connection, WrongCheckValueStopsUntilWatchdogStartsOver) {
    SimRig rig;
    rig.port.controller().wrongHandshakeCheck(true);
    rig.host.advance(1000);
    const auto codes = rig.codesSince(0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 48), 0);
    const std::size_t before = rig.sent.size();
    rig.host.advance(3500);
    EXPECT_EQ(rig.sent.size(), before);
    rig.port.controller().wrongHandshakeCheck(false);
    rig.host.advance(3000);
    EXPECT_TRUE(rig.tool->run.ControllerConnected);
}

TEST(Connection, IdentificationOfANewerControllerIsRefusedAndRepeatedOnce) {
    sim::SimConfig config;
    config.identLength = 47;
    SimRig rig(config);
    rig.host.advance(3000);
    ASSERT_FALSE(rig.messages.empty());
    EXPECT_EQ(rig.messages[0].first, 10);
    EXPECT_FALSE(rig.tool->connection.view.mainWindowEnabled);
    const auto codes = rig.codesSince(0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 48), 2) << ::testing::PrintToString(codes);
}

TEST(Connection, RepliesStoppingLetQualityFallThenWatchdogReconnects) {
    SimRig rig;
    rig.host.advance(4000);
    ASSERT_TRUE(rig.tool->run.ControllerConnected);
    Tool& t = *rig.tool;
    EXPECT_EQ(t.connection.view.qualityText, "100%");

    std::int64_t lastGood = 0;
    std::int64_t zeroAt = -1;
    std::int64_t disconnectedAt = -1;
    rig.links += t.exchange.replyRead.connect([&](const std::vector<std::uint8_t>&, ReplyVerdict v) {
        if (v == ReplyVerdict::Good) {
            lastGood = rig.host.nowMs();
        }
    });
    rig.links += t.connection.viewChanged.connect([&] {
        if (zeroAt < 0 && t.connection.qualityPercent == 0 && lastGood > 0) {
            zeroAt = rig.host.nowMs();
            // Still connected: the version stays until the watchdog decides.
            EXPECT_EQ(t.connection.FirmwareVersion, 449);
        }
        if (disconnectedAt < 0 && !t.run.ControllerConnected && lastGood > 0) {
            disconnectedAt = rig.host.nowMs();
        }
    });
    rig.host.advance(200);
    rig.port.controller().silenceUntil(rig.host.nowMs() + 7000);
    rig.host.advance(6000);
    ASSERT_GT(zeroAt, 0);
    ASSERT_GT(disconnectedAt, 0);
    EXPECT_LT(zeroAt, disconnectedAt);
    EXPECT_NEAR(static_cast<double>(disconnectedAt - lastGood), 5000.0, 120.0);
    EXPECT_EQ(t.statusLine.linePair, 51);
    // Once the controller answers again the link comes back by itself.
    rig.host.advance(8000);
    EXPECT_TRUE(t.run.ControllerConnected);
}

TEST(Connection, UnpluggedDuringPollingIsReopenedWhenBack) {
    SimRig rig;
    rig.host.advance(4000);
    ASSERT_TRUE(rig.tool->run.ControllerConnected);
    rig.port.controller().setUnplugged(true);
    rig.host.advance(1000);
    EXPECT_FALSE(rig.tool->run.ControllerConnected);
    EXPECT_TRUE(rig.port.portFault());
    rig.port.controller().setUnplugged(false);
    rig.host.advance(5000);
    EXPECT_FALSE(rig.port.portFault());
    EXPECT_TRUE(rig.tool->run.ControllerConnected);
}

TEST(Connection, SearchTriesEveryPortInTurn) {
    ToolRig rig;
    rig.lister.ports = {"COM1", "COM2", "COM3"};
    rig.create();
    rig.tool->settings.Search_Port = true;
    std::vector<std::string> opened;
    rig.port.onOpenedHook = [&] { opened.push_back(rig.port.portName()); };
    rig.tool->afterFormsStart();
    rig.host.advance(12000);
    ASSERT_GE(opened.size(), 5u);
    const std::vector<std::string> expected{"COM3", "COM1", "COM2", "COM3", "COM1"};
    EXPECT_EQ(std::vector<std::string>(opened.begin(), opened.begin() + 5), expected);
    // Handshakes alternate the families.
    for (std::size_t i = 1; i < rig.port.writes.size(); ++i) {
        if (rig.port.writes[i][1] == 33 && rig.port.writes[i - 1][1] == 33 &&
            rig.port.writeTimes[i] - rig.port.writeTimes[i - 1] <= 500) {
            EXPECT_NE(rig.port.writes[i][0], rig.port.writes[i - 1][0]);
        }
    }
}

TEST(Features, VersionBoundaries) {
    struct Case {
        int version;
        Feature feature;
        bool has;
    };
    const std::vector<Case> cases{
        {449, Feature::RpmSensitivity, true},
        {449, Feature::AlternativePressureScale, true},
        {449, Feature::Obd, false},
        {370, Feature::Obd, true},
        {369, Feature::Obd, false},
        {406, Feature::PetrolFilter, false},
        {400, Feature::AutoCorrMap, false},
        {406, Feature::RpmTable, false},
        {407, Feature::RpmTable, true},
        {443, Feature::RpmTable, false},
        {444, Feature::RpmTable, true},
        {300, Feature::AlternativePressureScale, true},
        {301, Feature::AlternativePressureScale, false},
        {155, Feature::BlowOff, false},
        {353, Feature::LevelDin1Maintenance, true},
        {0, Feature::Basic, true},
        {0, Feature::RpmFilter, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HasFeature(c.feature, c.version), c.has)
            << "version " << c.version << " feature " << static_cast<int>(c.feature);
    }
    // Nothing listed from 407 on is there for 400 to 406.
    for (int v = 400; v <= 406; ++v) {
        for (Feature f : {Feature::PetrolFilter, Feature::PreheatingTime, Feature::StrokeMenu,
                          Feature::ExtendedAutocalibration, Feature::AutoCorrMap,
                          Feature::InjectionTypeDetection, Feature::RpmTable}) {
            EXPECT_FALSE(HasFeature(f, v)) << v;
        }
    }
    EXPECT_EQ(injectorLimit(370), 4);
    EXPECT_EQ(injectorLimit(449), 8);
    EXPECT_EQ(injectorLimit(557), 4);
    EXPECT_EQ(injectorLimit(657), 6);
    EXPECT_EQ(injectorLimit(857), 8);
}

TEST(Features, QualityDecayReachesZeroWithinTheWatchdog) {
    EXPECT_EQ(Connection::qualityDecay(5000, 60), (std::pair<int, int>{2, 93}));
    for (int delay : {1, 30, 60, 200, 999}) {
        const auto [k, interval] = Connection::qualityDecay(5000, delay);
        EXPECT_GE(k, 1);
        // 100 % in steps of k, one step per interval, after the first tick.
        EXPECT_LE(delay + 20 + (100 + k - 1) / k * interval, 5000) << delay;
    }
    EXPECT_EQ(findModel("Duvel 4 OBD"), 9);
    EXPECT_EQ(findModel("duvelpm"), 7);
    EXPECT_EQ(findModel("Nothing"), 0);
}

TEST(ControllerErrors, ReportedErrorIsShownAndGoneAfterClear) {
    SimRig rig;
    rig.host.advance(4000);
    Tool& t = *rig.tool;
    ASSERT_TRUE(t.run.ControllerConnected);
    rig.port.controller().setErrorBytes(0x01, 0x00);  // vaporizer temperature sensor
    rig.host.advance(1000);
    ASSERT_EQ(t.controllerStatus.memo,
              (std::vector<std::string>{t.text("Memo_ERR_TempVap_Current_1")}));

    const std::size_t mark = rig.sent.size();
    t.sequencer.prepareNameChange = [] { return false; };
    t.controllerStatus.clearErrors();
    rig.host.advance(1000);
    const auto codes = rig.codesSince(mark);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 38), 1);
    EXPECT_EQ(rig.port.controller().errorBytes(), (std::array<std::uint8_t, 2>{0, 0}));
    EXPECT_EQ(t.controllerStatus.memo, (std::vector<std::string>{t.text("Memo_ERR_OK")}));
}

// The codes of the frames sent after `mark`.
TEST(ControllerReports, InjectionDetectionWaitsForSavedDataThenReadsTheResult) {
    SimRig rig;
    rig.host.advance(4000);
    Tool& t = *rig.tool;
    ASSERT_TRUE(t.run.ControllerConnected);
    ASSERT_FALSE(t.savedDataReported);
    t.sequencer.prepareNameChange = [] { return false; };
    const std::size_t mark = rig.sent.size();
    t.controlWord.set(ControlWord::DetectInjection);  // start the detection
    t.sequencer.RequestOperation(Op::InjectionDetection);
    rig.host.advance(3000);

    // After the control word (53) only live data (35) until the third reply reports "data
    // saved"; then the control word again, the configuration (36) and the calibration (37) are
    // read and polling goes on.
    const auto codes = rig.codesSince(mark);
    const auto start = std::find(codes.begin(), codes.end(), 53);
    ASSERT_GE(codes.end() - start, 8) << ::testing::PrintToString(codes);
    EXPECT_EQ(std::vector<int>(start, start + 8),
              (std::vector<int>{53, 35, 35, 35, 53, 36, 37, 35}))
        << ::testing::PrintToString(codes);
}

TEST(ControllerReports, AnEarlierSavedDataReportDoesNotEndALaterDetectionWait) {
    SimRig rig;
    rig.host.advance(4000);
    Tool& t = *rig.tool;
    ASSERT_TRUE(t.run.ControllerConnected);
    t.sequencer.prepareNameChange = [] { return false; };
    // The controller reported saved data some time before the detection starts.
    t.savedDataReported = true;
    const std::size_t mark = rig.sent.size();
    t.controlWord.set(ControlWord::DetectInjection);
    t.sequencer.RequestOperation(Op::InjectionDetection);
    rig.host.advance(3000);
    const auto codes = rig.codesSince(mark);
    const auto start = std::find(codes.begin(), codes.end(), 53);
    ASSERT_GE(codes.end() - start, 5) << ::testing::PrintToString(codes);
    // Still three live-data replies before the controller's own report of this detection.
    EXPECT_EQ(std::vector<int>(start, start + 5), (std::vector<int>{53, 35, 35, 35, 53}))
        << ::testing::PrintToString(codes);
}

TEST(ControllerReports, SavedDataWhilePollingReadsTheCalibrationOnceWithAutomaticMapCorrection) {
    for (const bool correction : {true, false}) {
        SCOPED_TRACE(correction);
        SimRig rig;
        rig.host.advance(4000);
        Tool& t = *rig.tool;
        ASSERT_TRUE(t.run.ControllerConnected);
        t.configuration.Auto_Corr_MAP = correction;
        rig.host.advance(500);
        const std::size_t mark = rig.sent.size();
        sim::ControllerSim& controller = rig.port.controller();
        sim::LiveValues v = controller.liveValuesAt(rig.host.nowMs());
        v.extraStatusB |= 0x10;  // "data saved", and it stays set
        controller.freezeLive(v);
        rig.host.advance(3000);

        const auto codes = rig.codesSince(mark);
        // The calibration read (37) follows the live-data request (35) whose reply reported it.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 37), correction ? 1 : 0)
            << ::testing::PrintToString(codes);
        const auto read = std::find(codes.begin(), codes.end(), 37);
        if (correction && read != codes.end()) {
            ASSERT_NE(read, codes.begin());
            EXPECT_EQ(*(read - 1), 35);
        }
        EXPECT_TRUE(t.savedDataReported);
    }
}

// Frames whose length the controller only knows from the announcement (49) just before them.
bool announcedFrame(int code) {
    return (code >= 50 && code <= 52) || code == 54;
}

// Every announced frame the tool sent directly follows a 49 that announced its length.
void expectEachBlockAnnounced(const std::vector<std::vector<std::uint8_t>>& sent) {
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (!announcedFrame(sent[i][1])) {
            continue;
        }
        ASSERT_GT(i, 0u);
        const auto& before = sent[i - 1];
        EXPECT_EQ(before[1], 49) << "frame " << i << " code " << int{sent[i][1]};
        if (before[1] == 49) {
            EXPECT_EQ(before[2] << 8 | before[3], static_cast<int>(sent[i].size()))
                << "frame " << i;
        }
    }
}

struct LateReplyCase {
    const char* what;
    int before;  // code of the frame just before the one whose reply comes late
    int delayMs;
};

TEST(LateReplies, ALateAcknowledgementNeverSkipsOrMisannouncesAFrame) {
    // A write acknowledged after the reply timeout: the tool has sent the request again, the
    // repeat is answered at once and the tool builds the next frame; then the late
    // acknowledgement arrives while that frame waits to go out. Taken as its reply, the tool
    // would skip the waiting frame: a block sent under the name's announced length, or the
    // block never sent at all with the transfer ending as if it had been.
    const std::vector<LateReplyCase> cases{
        {"name acknowledged late, block announcement waiting", 49, 510},
        {"name acknowledged late, block announcement waiting", 49, 555},
        {"block announcement acknowledged late, block waiting", 45, 580},
        {"block announcement acknowledged late, block waiting", 45, 615},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.what << ", " << c.delayMs << " ms");
        SimRig rig;
        rig.host.advance(4000);
        Tool& t = *rig.tool;
        ASSERT_TRUE(t.run.ControllerConnected);
        t.sequencer.prepareNameChange = [] { return false; };
        const std::size_t mark = rig.sent.size();
        bool armed = false;
        // The rig records the frame too.
        auto holdBack = t.exchange.frameSent.connect([&](const std::vector<std::uint8_t>& f) {
            // The reply to this frame is already on its way; the next one is held back.
            if (!armed && f[1] == c.before) {
                armed = true;
                rig.port.controller().delayNextReply(c.delayMs);
            }
        });
        int transfersEnded = 0;
        auto counting = t.transferEnded.connect([&] { ++transfersEnded; });
        t.sequencer.RequestOperation(Op::TransmitEverything);
        rig.host.advance(3000);

        ASSERT_TRUE(armed);
        const std::vector<std::vector<std::uint8_t>> during(
            rig.sent.begin() + static_cast<std::ptrdiff_t>(mark), rig.sent.end());
        expectEachBlockAnnounced(during);
        // The controller framed every request it was sent.
        const auto& trace = rig.port.controller().trace();
        EXPECT_TRUE(std::none_of(trace.begin(), trace.end(), [](const sim::TraceEntry& e) {
            return e.note.rfind("discarded", 0) == 0;
        })) << rig.port.controller().traceText();
        // The configuration block went out once, was acknowledged, and only then did the
        // transfer end; polling goes on.
        const auto codes = rig.codesSince(mark);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 50), 1) << ::testing::PrintToString(codes);
        const auto ack = std::find_if(trace.begin(), trace.end(), [](const sim::TraceEntry& e) {
            return e.direction == sim::Direction::Reply && e.bytes[1] == 50;
        });
        EXPECT_NE(ack, trace.end());
        EXPECT_EQ(transfersEnded, 1);
        // The calibration follows it once, then the injector factors; after that, polling
        // alternates live data and map points.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 51), 1) << ::testing::PrintToString(codes);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 52), 1) << ::testing::PrintToString(codes);
        EXPECT_LT(std::find(codes.begin(), codes.end(), 51), std::find(codes.begin(), codes.end(), 52));
        const auto afterBlock = std::find(codes.rbegin(), codes.rend(), 52).base();
        ASSERT_GE(codes.end() - afterBlock, 4) << ::testing::PrintToString(codes);
        for (auto it = afterBlock; it != codes.end(); ++it) {
            EXPECT_EQ(*it, (it - afterBlock) % 2 == 0 ? 35 : 40) << ::testing::PrintToString(codes);
        }
        EXPECT_TRUE(t.run.ControllerConnected);
    }
}

}  // namespace
}  // namespace kx::test
