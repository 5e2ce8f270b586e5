/*
 * Tests ExchangeFaultLog, which turns a failed request/reply exchange into window lines and an
 * appended entry in a file in a temporary directory, stamped from a fixed clock. Each fault kind
 * is checked for its heading and detail lines, and the password area of write frames and replies
 * is masked in every output. Timer state changes are collected with a cap and flushed under a
 * heading, and clear() removes the file and the window lines. A final test runs the log inside the
 * whole tool, where reports are written only after fault logging is switched on and the first
 * report is signalled once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "link/exchange_fault_log.h"
#include "link/frame.h"
#include "support/temp_dir.h"
#include "support/tool_fixture.h"

namespace kx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class FaultLogTest : public ::testing::Test {
protected:
    // dir and clock are declared before log, so both exist when the log is constructed from them.
    FaultLogTest() : log(dir.path() / "KZ_TxRx.err", clock) {}

    // The first two sent and received bytes are copied from the vectors, with 0 where a vector is
    // shorter, so an empty reply gives rx0 = rx1 = 0.
    ExchangeSnapshot snap(Bytes tx, Bytes rx) {
        ExchangeSnapshot s;
        s.tx = std::move(tx);
        s.rx = std::move(rx);
        s.sent0 = s.tx.size() > 0 ? s.tx[0] : 0;
        s.sent1 = s.tx.size() > 1 ? s.tx[1] : 0;
        s.rx0 = s.rx.size() > 0 ? s.rx[0] : 0;
        s.rx1 = s.rx.size() > 1 ? s.rx[1] : 0;
        return s;
    }

    TempDir dir;
    FixedClock clock;
    ExchangeFaultLog log;
};

struct KindCase {
    ExchangeFault kind;
    std::vector<std::uint8_t> rx;
    std::vector<std::string> firstLines;
};

TEST_F(FaultLogTest, EachKindWritesItsLines) {
    const Bytes tx{26, 35, 35, 35, 131};
    // One five-byte request serves every case; only the kind and the reply change. Buffer
    // positions are numbered from 1 in the text: a reply byte 36 against request byte 35 at index
    // 1 prints as [2] with 24 h and 23 h. The checksum case prints computedChecksum 0x3E against
    // the received 0, and the length case prints the expected 6 and received 2 in decimal.
    const std::vector<KindCase> cases{
        {ExchangeFault::CheckFailed, {26, 35, 1, 2, 0}, {"Not equally KS", "Calc KS = 3E h <> Receive KS = 00 h"}},
        {ExchangeFault::CheckFailed, {26, 36, 1, 2, 65}, {"Not equally Rx & Tx buffers [2]", "Rx buf [2] = 24 h <> Tx buf [2] = 23 h"}},
        {ExchangeFault::CheckFailed, {23, 35, 1, 2, 61}, {"Not equally Rx & Tx buffers [1]", "Rx buf [1] = 17 h <> Tx buf [1] = 1A h"}},
        {ExchangeFault::WrongLength, {26, 35}, {"The quantity of byte is not equal Rx & Tx", "Expected byte = 6 d <> Receive byte = 2 d"}},
        {ExchangeFault::UnhandledFrameType, {26, 35, 61}, {"First transmitt command dont exist", "Sending_Buf[1] = 1A h"}},
        {ExchangeFault::NotTransmitted, {}, {"Data are not transmission Tx", "Quantity : 5; Data :  1A 23 23 23 83"}},
        {ExchangeFault::Repeated, {}, {"Repeated data transmission Tx", "Quantity : 5; Data :  1A 23 23 23 83"}},
    };
    for (const auto& c : cases) {
        ExchangeFaultArgs args;
        args.kind = c.kind;
        args.computedChecksum = 0x3E;
        args.receivedChecksum = 0;
        args.receivedCount = static_cast<int>(c.rx.size());
        args.expectedCount = 6;
        // Window lines accumulate across reports, so each case is checked from the count taken
        // before its own report.
        const auto before = log.windowLines().size();
        log.report(args, snap(tx, c.rx));
        const auto& lines = log.windowLines();
        ASSERT_GE(lines.size(), before + c.firstLines.size());
        for (std::size_t i = 0; i < c.firstLines.size(); ++i) {
            EXPECT_EQ(lines[before + i], c.firstLines[i]);
        }
        // Every report ends with an empty line.
        EXPECT_EQ(lines.back(), "");
    }
}

// The write and the reply both carry the 64-byte area and a correct checksum. Reporting them under
// two kinds sends the bytes through both the Tx and the Rx formatting paths.
TEST_F(FaultLogTest, PasswordAreaIsNeverShownOrWritten) {
    // A write of the password area "KX12" (request 56) and a reply to its read (57).
    Bytes area(64, 0xFF);
    const std::string password = "KX12";
    std::copy(password.begin(), password.end(), area.begin());
    Bytes write{26, 56};
    write.insert(write.end(), area.begin(), area.end());
    write.push_back(frameChecksum(write.data(), write.size()));
    Bytes reply{26, 57};
    reply.insert(reply.end(), area.begin(), area.end());
    reply.push_back(frameChecksum(reply.data(), reply.size()));

    for (const ExchangeFault kind : {ExchangeFault::NotTransmitted, ExchangeFault::CheckFailed}) {
        ExchangeFaultArgs args;
        args.kind = kind;
        log.report(args, snap(write, reply));
    }
    // The Tx and Rx text fields, every window line and the file are searched together, so a leak
    // in any output fails the test.
    std::string everything = log.txBytesText + log.rxBytesText;
    for (const auto& line : log.windowLines()) {
        everything += line + "\n";
    }
    everything += dir.read("KZ_TxRx.err");
    // "K" and "X": the first bytes of the password in hexadecimal.
    EXPECT_EQ(everything.find("4B 58"), std::string::npos) << everything;
    // The write frame's two header bytes stay readable, followed by masked bytes.
    EXPECT_NE(everything.find("1A 38 ** **"), std::string::npos) << everything;
}

// Frames without a password area print exactly as hexByteList does. In the write frame every byte
// between the two header bytes and the final byte is masked: five of the eight here.
TEST(FrameByteList, HidesOnlyThePasswordArea) {
    const Bytes read{26, 57, 57, 57, 133};  // the read request carries no secret
    EXPECT_EQ(frameByteList(read.data(), read.size()), hexByteList(read.data(), read.size()));
    const Bytes live{26, 35, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(frameByteList(live.data(), live.size()), hexByteList(live.data(), live.size()));
    const Bytes write{26, 56, 0x4B, 0x58, 0x31, 0x32, 0xFF, 0x99};
    EXPECT_EQ(frameByteList(write.data(), write.size()), " 1A 38 ** ** ** ** ** 99");
}

// An entry holds the clock's stamp, the heading and detail lines, Tx and Rx summaries, and then
// the full byte lists. Summary data is cut to five bytes plus "..." when longer, so the 5-byte Tx
// is whole while the 7-byte Rx stops after 03. Each line ends in CRLF, and an empty CRLF line
// closes the entry.
TEST_F(FaultLogTest, FileEntryHasStampLinesAndFields) {
    ExchangeFaultArgs args;
    args.kind = ExchangeFault::WrongLength;
    args.receivedCount = 7;
    args.expectedCount = 95;
    log.report(args, snap({26, 35, 35, 35, 131}, {26, 35, 1, 2, 3, 4, 5}));
    EXPECT_EQ(dir.read("KZ_TxRx.err"),
              "13.12.2026 09:05:07\r\n"
              "The quantity of byte is not equal Rx & Tx\r\n"
              "Expected byte = 95 d <> Receive byte = 7 d\r\n"
              "Tx quantity : 5; Data :  1A 23 23 23 83\r\n"
              "Rx quantity : 7; Data :  1A 23 01 02 03...\r\n"
              "Tx = 5 -  1A 23 23 23 83\r\n"
              "Rx = 7 -  1A 23 01 02 03 04 05\r\n"
              "\r\n");
    // A second entry is appended, never replacing the first.
    args.receivedCount = 1;
    // A second report with one received byte must be added after the first entry.
    log.report(args, snap({26, 35, 35, 35, 131}, {26}));
    EXPECT_NE(dir.read("KZ_TxRx.err").find("Receive byte = 1 d"), std::string::npos);
    EXPECT_NE(dir.read("KZ_TxRx.err").find("Receive byte = 7 d"), std::string::npos);
}

// Fifteen watchdog toggles produce more collected lines than the cap allows, so the collection
// stops at MaxCollectedLines. writeCollected moves those lines to the window under one heading
// line, which makes the window cap + 1 lines long, and it empties the collection.
TEST_F(FaultLogTest, MoreThanTwentyLinesBeforeAWriteKeepTwenty) {
    ExchangeSnapshot s = snap({26, 35, 35, 35, 131}, {});
    for (int i = 0; i < 15; ++i) {
        s.watchdogRunning = !s.watchdogRunning;
        log.compareTimerStates(s);
    }
    EXPECT_EQ(log.collectedLines().size(), ExchangeFaultLog::MaxCollectedLines);
    log.writeCollected();
    EXPECT_EQ(log.windowLines().size(), ExchangeFaultLog::MaxCollectedLines + 1);
    EXPECT_EQ(log.windowLines()[0], "Changes of a condition of the CONNECT timer");
    EXPECT_EQ(log.windowLines()[1], "Connect Timer = True");
    EXPECT_TRUE(log.collectedLines().empty());
}

// The first report records the sending timer as running with interval 500. After the timer is
// stopped, the second report logs the change under its heading, with the interval, directly before
// the fault's own lines.
TEST_F(FaultLogTest, TimerChangeBetweenReportsIsLoggedWithKindTenAgain) {
    ExchangeSnapshot s = snap({26, 35, 35, 35, 131}, {});
    s.sendingTimerRunning = true;
    s.sendingInterval = 500;
    ExchangeFaultArgs args;
    args.kind = ExchangeFault::Repeated;
    log.report(args, s);
    s.sendingTimerRunning = false;
    log.report(args, s);
    const auto& lines = log.windowLines();
    const auto at = std::find(lines.begin(), lines.end(), "Changes of a condition of the SENDING timer");
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*(at + 1), "Sending Timer = False;  Intrval = 500");
    EXPECT_EQ(*(at + 2), "Data are not transmission Tx");
}

// clear() removes both the file and the window lines.
TEST_F(FaultLogTest, ClearDeletesFile) {
    ExchangeFaultArgs args;
    args.kind = ExchangeFault::NotTransmitted;
    log.report(args, snap({26, 35}, {}));
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "KZ_TxRx.err"));
    log.clear();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "KZ_TxRx.err"));
    EXPECT_TRUE(log.windowLines().empty());
}

// A finished frame with no reply: after the 60 ms reply delay and the 500 ms timeout nothing is
// written while logging is off. Once LogExchangeFaults is set, the next unanswered repeats are
// reported, the file appears and firstReport fires only once.
TEST(FaultLogInTool, ReportsOnlyInServiceModeAndOpensWindowOnce) {
    ToolRig rig;
    int opened = 0;
    auto opening = rig.tool->faultLog.firstReport.connect([&] { ++opened; });
    rig.ex().port().onOpened = [&] { rig.ex().PortOpened = true; };
    rig.port.open();
    rig.ex().TxBuffer[0] = 26;
    rig.ex().TxBuffer[1] = 35;
    rig.ex().TxLength = 5;
    rig.ex().RxExpectedLength = 6;
    rig.ex().FinishFrame();
    rig.host.advance(60 + 500);
    EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / "KZ_TxRx.err"));
    rig.ex().LogExchangeFaults = true;
    rig.host.advance(1000);
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(std::filesystem::exists(rig.dir.path() / "KZ_TxRx.err"));
}

}  // namespace
}  // namespace kx::test
