#include <gtest/gtest.h>

#include <span>
#include <utility>
#include <vector>

#include "support/tool_fixture.h"

namespace kx::test {
namespace {

using Codes = std::vector<int>;

// A tool in the connected state whose port answers every request at once with a reply of the
// expected length, so that whole operations run on virtual time.
class SequencerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tool& t = *rig.tool;
        t.settings.Save_Load_Data = false;
        rig.port.onOpened = [&t] { t.exchange.PortOpened = true; };
        rig.port.setPortName("COM3");
        rig.port.open();
        t.run.ControllerConnected = true;
        t.exchange.SentFrame[0] = FrameTypeKx;
        t.requests.encodeParameter = [](int code) -> std::optional<std::uint16_t> {
            return static_cast<std::uint16_t>(code * 2);
        };
        // The sequencer is under test here, not the configuration: fixed block lists, no name.
        t.sequencer.prepareNameChange = [] { return false; };
        t.sequencer.parameterWithCompanions = [](int code) {
            return std::vector<std::uint8_t>{static_cast<std::uint8_t>(code)};
        };
        t.requests.configurationCodes = [] { return std::vector<std::uint8_t>{65, 66}; };
        t.requests.calibrationCodes = [] { return std::vector<std::uint8_t>{97, 98}; };
        t.requests.adjustmentCodes = [] { return std::vector<std::uint8_t>{115}; };
        links += t.sequencer.programReplaced.connect([this] {
            ++replaced;
            servedAt = codes.size();
        });
        autoReply();
        t.sequencer.buildPollingScript();
        t.sequencer.ScriptPc = 0;
        t.sequencer.RunSequencer();
    }

    // Answers each frame written with a good reply of the length the exchange expects.
    void autoReply() {
        rig.port.onWrite = [this](const std::vector<std::uint8_t>& frame) {
            codes.push_back(frame[1]);
            if (silent > 0) {
                --silent;
                return;
            }
            const int n = rig.tool->exchange.RxExpectedLength;
            std::vector<std::uint8_t> reply(static_cast<std::size_t>(std::max(n, 3)) - 1, 0);
            reply[0] = frame[0];
            reply[1] = frame[1];
            rig.port.feedAfter(5, frameWithChecksum(reply));
        };
    }

    // Runs until `count` more frames went out.
    Codes run(std::size_t count) {
        const std::size_t start = codes.size();
        // In steps of 1 ms: on return the last frame is in flight and nothing is built yet.
        for (int i = 0; i < 20000 && codes.size() < start + count; ++i) {
            rig.host.advance(1);
        }
        return Codes(codes.begin() + static_cast<std::ptrdiff_t>(start),
                     codes.begin() + static_cast<std::ptrdiff_t>(std::min(codes.size(), start + count)));
    }

    // Requests an operation and returns the frames it sends from the reply at which it was
    // served, up to and with the first live-data request after it.
    Codes operation(int op) {
        run(1);
        const int before = replaced;
        rig.tool->sequencer.RequestOperation(op);
        for (int i = 0; i < 3000; ++i) {
            rig.host.advance(10);
            if (replaced > before && codes.size() > servedAt && codes.back() == 35) {
                break;
            }
        }
        if (replaced == before) {
            return {};
        }
        return Codes(codes.begin() + static_cast<std::ptrdiff_t>(servedAt), codes.end());
    }

    ToolRig rig;
    Codes codes;
    int silent = 0;
    int replaced = 0;
    std::size_t servedAt = 0;
    Connections links;
};

struct OperationCase {
    int op;
    Codes wire;  // requests after the current poll, ending with the live-data request
};

TEST_F(SequencerTest, EachOperationPutsItsRequestsOnTheWireThenPolls) {
    const std::vector<OperationCase> cases{
        {1, {34, 35}},
        {2, {49, 50, 35}},
        {3, {36, 35}},
        {4, {49, 51, 35}},
        {5, {37, 35}},
        {6, {34, 35}},
        {7, {34, 35}},
        {8, {34, 35}},
        {11, {39, 40, 35}},
        {12, {41, 35}},
        {13, {42, 35}},
        {14, {38, 35}},
        {15, {49, 52, 35}},
        {16, {43, 35}},
        {17, {49, 45, 35}},
        // This controller (firmware 0) has no RPM table: nothing asks for it.
        {18, {44, 44, 36, 37, 43, 35}},
        {20, {128, 35}},
        {23, {41, 49, 51, 35}},
        {25, {35}},
        {26, {35}},
        {27, {34, 49, 56, 35}},
        {28, {34, 49, 56, 49, 50, 49, 51, 49, 52, 35}},
        {29, {53, 35}},
        {30, {49, 58, 35}},
        {31, {59, 35}},
        {32, {49, 60, 35}},
        {35, {49, 61, 35}},
        {36, {49, 61, 49, 50, 35}},
        {37, {49, 45, 49, 50, 49, 51, 49, 52, 35}},
        {38, {44, 36, 37, 43, 35}},
        {66, {49, 50, 35}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(operation(c.op), c.wire) << "operation " << c.op;
    }
}

TEST_F(SequencerTest, PollingAlternatesLiveDataAndMapPointsOfTheFuelState) {
    rig.tool->sequencer.setCondition(Cond::MapPointsSetting, [] { return true; });
    // The fuel state is the one set here, not one decoded from the empty replies.
    rig.tool->sequencer.setStep(Step::DecodeLiveData, [] {});
    rig.tool->run.ControllerState = 4;
    rig.tool->sequencer.buildPollingScript();
    rig.tool->sequencer.ScriptPc = 0;
    run(2);
    EXPECT_EQ(run(6), (Codes{39, 35, 39, 35, 39, 35}));
}

TEST_F(SequencerTest, ConfigurationBlockOfTwentyParameters) {
    std::vector<std::uint8_t> twenty;
    for (int c = 65; c < 85; ++c) {
        twenty.push_back(static_cast<std::uint8_t>(c));
    }
    rig.tool->requests.configurationCodes = [twenty] { return twenty; };
    operation(2);
    const auto& w = rig.port.writes;
    auto announce = std::find_if(w.begin(), w.end(), [](const auto& f) { return f[1] == 49; });
    ASSERT_NE(announce, w.end());
    EXPECT_EQ((*announce)[2], 0);
    EXPECT_EQ((*announce)[3], 63);
    const auto& block = *(announce + 1);
    ASSERT_EQ(block.size(), 63u);
    EXPECT_EQ(block[1], 50);
    EXPECT_EQ(block[2], 65);
    EXPECT_EQ(block[3], 0);
    EXPECT_EQ(block[4], 130);
    EXPECT_EQ(block[62], frameChecksum(block.data(), 62));
}

TEST_F(SequencerTest, OperationAskedDuringATransferStartsAfterTheCurrentReply) {
    run(1);
    rig.tool->sequencer.RequestOperation(2);
    run(1);
    ASSERT_EQ(codes.back(), 49);
    rig.tool->sequencer.RequestOperation(3);
    // The announcement is answered first; then the new operation replaces the block write.
    EXPECT_EQ(run(2), (Codes{36, 35}));
    EXPECT_GE(replaced, 2);
}

TEST_F(SequencerTest, LostBlockWriteIsRetriedBeforeAWaitingOperationIsServed) {
    int watchdogFired = 0;
    rig.tool->timer(TimerId::Connect).setHandler([&] {
        ++watchdogFired;
        rig.tool->timer(TimerId::Connect).stop();
    });
    run(1);
    rig.tool->sequencer.RequestOperation(2);
    run(1);
    ASSERT_EQ(codes.back(), 49);
    silent = 1;  // the next frame, the block write, gets no answer
    run(1);
    ASSERT_EQ(codes.back(), 50);
    rig.tool->sequencer.RequestOperation(3);
    // The timeout steps back to the announcement; the waiting operation waits for a good reply.
    EXPECT_EQ(run(3), (Codes{49, 36, 35}));
    EXPECT_EQ(watchdogFired, 0);
}

TEST_F(SequencerTest, WatchdogIsNotRestartedByTheRetryOfABlockWrite) {
    std::int64_t firedAt = -1;
    rig.tool->timer(TimerId::Connect).setHandler([&] {
        firedAt = rig.host.nowMs();
        rig.tool->timer(TimerId::Connect).stop();
    });
    run(1);
    rig.tool->sequencer.RequestOperation(2);
    run(1);
    silent = 1000;  // the controller goes away during the transfer
    run(1);
    const std::int64_t lastGood = rig.host.nowMs();
    rig.host.advance(6000);
    ASSERT_GE(firedAt, 0);
    EXPECT_LE(firedAt - lastGood, 5000);
}

TEST_F(SequencerTest, ConditionWithNegativeOperandLoops) {
    int tests = 0;
    rig.tool->sequencer.setCondition(static_cast<Cond>(240), [&] { return ++tests >= 3; });
    Sequencer& s = rig.tool->sequencer;
    run(1);
    s.beginProgram();
    s.append({25, 26, 240, -3, 31, 5, 0});
    s.endProgram();
    s.ScriptPc = 0;
    EXPECT_EQ(run(5), (Codes{35, 35, 35, 36, 35}));
}

// The control elements that move the position: jump (1, to a position), relative jump (2, by a
// distance) and the counted loop (3: back distance, limit, counter), which runs its body once
// more than the limit and leaves the counter at 0 for the next time. Steps 25, 33 and 31 ask for
// live data (35), the calibration (37) and the configuration (36); 5 0 returns to polling.
TEST_F(SequencerTest, JumpsAndTheCountedLoopLandWhereTheyPoint) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> program;
        Codes sent;
    };
    const Case cases[] = {
        {"jump over a step", {25, 1, 5, 31, 33, 5, 0}, {35, 37, 35}},
        {"relative jump over a step", {25, 2, 3, 31, 33, 5, 0}, {35, 37, 35}},
        {"loop with limit 0", {25, 33, 3, 1, 0, 0, 31, 5, 0}, {35, 37, 36, 35}},
        {"loop with limit 1", {25, 33, 3, 1, 1, 0, 31, 5, 0}, {35, 37, 37, 36, 35}},
        {"loop with limit 2", {25, 33, 3, 1, 2, 0, 31, 5, 0}, {35, 37, 37, 37, 36, 35}},
        // Entered again, the loop counts from 0 once more.
        {"loop entered twice",
         {25, 33, 3, 1, 1, 0, 31, 208, 4, 33, 5, 0, 1, 2},
         {35, 37, 37, 36, 37, 37, 36, 37, 35}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int tests = 0;
        rig.tool->sequencer.setCondition(static_cast<Cond>(208), [&] { return ++tests >= 2; });
        Sequencer& s = rig.tool->sequencer;
        run(1);
        s.beginProgram();
        for (const std::int32_t element : c.program) {
            s.append(element);
        }
        s.endProgram();
        s.ScriptPc = 0;
        EXPECT_EQ(run(c.sent.size()), c.sent);
    }
}

TEST_F(SequencerTest, ScriptErrorIsReportedOnceAndExecutionGoesOn) {
    std::vector<std::string> errors;
    rig.tool->showMessage = [&](int kind, const std::string& text) {
        EXPECT_EQ(kind, 4);
        errors.push_back(text);
    };
    Sequencer& s = rig.tool->sequencer;
    run(1);
    s.beginProgram();
    s.append({15, 16, 31, 5, 0});
    s.endProgram();
    s.ScriptPc = 0;
    EXPECT_EQ(run(2), (Codes{36, 35}));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Error In Script\n\rScript number : 1\n\rScript : 15");
}

TEST_F(SequencerTest, LoaderPreparationPollsEightTimesThenOpensLoader) {
    int loaderOpened = 0;
    rig.tool->sequencer.setStep(Step::OpenLoader, [&] { ++loaderOpened; });
    run(1);
    rig.tool->sequencer.RequestOperation(Op::PrepareLoader);
    EXPECT_EQ(run(9), (Codes{34, 35, 35, 35, 35, 35, 35, 35, 35}));
    rig.host.advance(500);
    EXPECT_EQ(loaderOpened, 1);
}

TEST_F(SequencerTest, TransmitWithSaveLoadDataSendsNameConfigurationTableCalibrationAdjustment) {
    Tool& t = *rig.tool;
    t.settings.Save_Load_Data = true;
    bool nameChanged = true;
    // The name differs until it has been prepared for storing.
    t.sequencer.prepareNameChange = [&] { return std::exchange(nameChanged, false); };
    int remaining = 100;
    t.requests.rpmTableRemaining = [&] { return remaining; };
    t.requests.rpmTableChunk = [&](int n) {
        remaining -= n;
        return std::vector<std::uint8_t>(static_cast<std::size_t>(n), 7);
    };
    t.sequencer.setCondition(Cond::RpmTableChanged, [&] { return remaining > 0; });
    EXPECT_EQ(operation(Op::TransmitCalibration),
              (Codes{49, 45, 49, 45, 49, 50, 46, 49, 54, 49, 54, 49, 51, 49, 52, 35}));
    // The table went out in chunks of 64 and 36 bytes.
    std::vector<std::size_t> chunkLengths;
    for (const auto& f : rig.port.writes) {
        if (f[1] == 54) {
            chunkLengths.push_back(f.size());
        }
    }
    EXPECT_EQ(chunkLengths, (std::vector<std::size_t>{67, 39}));
}

TEST_F(SequencerTest, OperationWaitingBehindTheNameIsCarriedOutAfterIt) {
    bool nameChanged = true;
    // The name differs until it has been prepared for storing.
    rig.tool->sequencer.prepareNameChange = [&] { return std::exchange(nameChanged, false); };
    EXPECT_EQ(operation(Op::ModeSwitch), (Codes{49, 45, 34, 35}));
}

TEST_F(SequencerTest, ReadWithSaveLoadDataReadsEverything) {
    rig.tool->settings.Save_Load_Data = true;
    run(1);
    rig.tool->sequencer.RequestRead(Op::ReadCalibration);
    EXPECT_EQ(rig.tool->sequencer.PendingOperation, Op::ReadEverything);
}

TEST_F(SequencerTest, AParameterAskedForWhileAWholeWriteWaitsDoesNotPushItAside) {
    run(1);
    auto& seq = rig.tool->sequencer;
    for (const int whole : {Op::TransmitEverything, Op::TransmitConfiguration}) {
        seq.PendingOperation = 0;
        seq.RequestOperation(whole);
        const int waiting = seq.PendingOperation;
        seq.RequestOperation(65);  // an edit on the page, sent at once
        EXPECT_EQ(seq.PendingOperation, waiting) << whole;
    }
    // Anything else still takes the place of what waits, and a parameter waits as before.
    seq.RequestOperation(Op::ModeSwitch);
    EXPECT_EQ(seq.PendingOperation, Op::ModeSwitch);
    seq.RequestOperation(65);
    EXPECT_EQ(seq.PendingOperation, 65);
}

TEST_F(SequencerTest, OperationsAreIgnoredWhileDisconnected) {
    rig.tool->run.ControllerConnected = false;
    rig.tool->sequencer.RequestOperation(3);
    rig.tool->sequencer.RequestRead(3);
    EXPECT_EQ(rig.tool->sequencer.PendingOperation, 0);
}

TEST(RequestBuilders, LiveDataBeforeIdentificationExpectsThirtyNineBytes) {
    ToolRig rig;
    rig.tool->requests.request(35);
    EXPECT_EQ(rig.ex().RxExpectedLength, 39);
    EXPECT_EQ(rig.ex().TxLength, 5);
}

struct StateCase {
    int variant;
    int controllerState;
    std::array<bool, 8> buttons;
    int injectors;
    bool stroke;
    std::uint8_t b2, b3;
};

TEST(RequestBuilders, ModeRequestVariants) {
    const std::array<bool, 8> none{};
    const std::array<bool, 8> some{true, false, true, false, true, false, true, true};
    const std::vector<StateCase> cases{
        {1, 1, none, 4, false, 0, 2},    {1, 2, none, 4, false, 0, 4},
        {1, 4, none, 4, false, 0, 1},    {2, 2, some, 4, false, 0, 0x54},
        {2, 2, some, 6, false, 0x14, 0x54}, {2, 2, some, 8, false, 0xD4, 0x54},
        {3, 4, none, 4, true, 0, 0x81},  {4, 1, none, 4, false, 0, 2},
    };
    for (const auto& c : cases) {
        ToolRig rig;
        auto& h = rig.tool->requests;
        rig.tool->run.ControllerState = c.controllerState;
        h.injectorButtons = [&] { return c.buttons; };
        h.injectorCount = [&] { return c.injectors; };
        h.strokeTicked = [&] { return c.stroke; };
        rig.tool->requests.requestState(c.variant);
        EXPECT_EQ(rig.ex().TxBuffer[1], 34);
        EXPECT_EQ(rig.ex().TxBuffer[2], c.b2) << "variant " << c.variant;
        EXPECT_EQ(rig.ex().TxBuffer[3], c.b3) << "variant " << c.variant;
        EXPECT_EQ(rig.ex().RxExpectedLength, 3);
    }
}

TEST(Identification, VersionTextAndBlockLengths) {
    EXPECT_EQ(parseFirmwareVersion("3.05"), 305);
    EXPECT_EQ(parseFirmwareVersion("305 "), 305);
    EXPECT_EQ(parseFirmwareVersion("3.x5"), 0);
    EXPECT_EQ(parseFirmwareVersion("4.5"), 405);
    // Own family, firmware 4.49.
    const std::vector<std::uint8_t> reply{
        0x1A, 0x30, 0x2E, 0x44, 0x75, 0x76, 0x65, 0x6C, 0x34, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
        0x20, 0x20, 0x20, 0x20, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x31, 0x34,
        0x2E, 0x34, 0x39, 0x00, 0x17, 0x70, 0x00, 0x04, 0xB0, 0x5C, 0x7A, 0x36, 0x08, 0x20, 0x00,
        0x00, 0x00, 0x00, 0x0B};
    const Identification id = decodeIdentification(ByteReader(reply), {});
    EXPECT_FALSE(id.malformed);
    EXPECT_EQ(id.name, "Duvel4");
    EXPECT_EQ(id.FirmwareVersion, 449);
    EXPECT_EQ(id.Work_Gas, 6000u);
    EXPECT_EQ(id.Work_Petrol, 1200u);
    EXPECT_EQ(id.lengths.LiveDataLength, 92);
    EXPECT_EQ(id.lengths.ConfigBlockLength, 122);
    EXPECT_EQ(id.lengths.AdjustBlockLength, 8);
    // A block length whose reply would not fit a frame keeps the default.
    std::vector<std::uint8_t> bad = reply;
    bad[39] = 253;
    EXPECT_EQ(decodeIdentification(ByteReader(bad), {}).lengths.LiveDataLength, 36);
    // A reply that ends before the working times is malformed; the lengths it lacks keep their
    // defaults.
    const Identification cut =
        decodeIdentification(ByteReader(std::span(reply).first(36)), {});
    EXPECT_TRUE(cut.malformed);
    EXPECT_EQ(cut.name, "Duvel4");
    EXPECT_EQ(cut.lengths.LiveDataLength, 36);
}

}  // namespace
}  // namespace kx::test
