/*
 * Tests the service-interval codec and the control that edits it. decodeServiceReply reads a reply
 * whose byte layout depends on the firmware number, and encodeServiceWrite builds the outgoing
 * frame. ServiceIntervalControl keeps a Configuration_Class record, a status line and a stream of
 * requested operations in step. ServiceRig wires one control to a ToolRig's connection, run flags
 * and status line, and records every operation the control asks for. Its decode() helper feeds the
 * control replies in the firmware-399 layout. The window tests then drive mileage, speed, set
 * point and block changes and read back the record, the shown values and the status line.
 */
#include "config/service_interval.h"

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "support/tool_fixture.h"

namespace kx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Set point 0x0102 h, counter 0x00030405 min, speed 0x2A.
TEST(ServiceCodec, DecodesTheLayoutOfEachFirmware) {
    // Every case encodes the same speed, set point and counter, so one set of expectations checks
    // all layouts; only the block flag varies.
    struct Case {
        int firmware;
        Bytes reply;
        bool block;
    };
    // The cases show the layouts. Up to 399, byte 2 is the speed, bytes 3-4 hold the set point
    // high byte first, and bytes 5-8 hold the counter big-endian with the block in the top bit of
    // byte 5. At 400 the set point becomes 0x02,0x01. The counter becomes high word 0x0003 as
    // 0x03,0x00, then low word 0x0405 as 0x05,0x04. From 401 an extra byte at index 2 (0x77 or
    // 0x00) shifts everything by one and is not taken as the speed.
    const Case cases[] = {
        {399, {26, 59, 0x2A, 0x01, 0x02, 0x00, 0x03, 0x04, 0x05, 0}, false},
        {399, {26, 59, 0x2A, 0x01, 0x02, 0x80, 0x03, 0x04, 0x05, 0}, true},
        // From 400 on: words low byte first, the counter's high word before its low word.
        {400, {26, 59, 0x2A, 0x02, 0x01, 0x03, 0x00, 0x05, 0x04, 0}, false},
        {400, {26, 59, 0x2A, 0x02, 0x01, 0x03, 0x80, 0x05, 0x04, 0}, true},
        {401, {26, 59, 0x77, 0x2A, 0x02, 0x01, 0x03, 0x00, 0x05, 0x04, 0}, false},
        // The block bit arrives in byte 7 and is removed from the counter.
        {450, {26, 59, 0x00, 0x2A, 0x02, 0x01, 0x03, 0x80, 0x05, 0x04, 0}, true},
    };
    for (const auto& c : cases) {
        // The firmware number alone picks the layout; the same reply bytes would decode
        // differently under another number.
        const auto r = decodeServiceReply(ByteReader(c.reply), c.firmware);
        // ASSERT rather than EXPECT, so a failed decode stops before the empty result is
        // dereferenced.
        ASSERT_TRUE(r) << c.firmware;
        EXPECT_EQ(r->speed, 0x2A) << c.firmware;
        EXPECT_EQ(r->setPoint, 0x0102) << c.firmware;
        // The counter must equal 0x00030405 even when the block bit is set, so the decoder masks
        // bit 31 off before storing the counter.
        EXPECT_EQ(r->counter, 0x00030405u) << c.firmware;
        EXPECT_EQ(r->block, c.block) << c.firmware;
    }
}

// Each layout has a minimum length. Firmware 450 needs ten bytes (two header bytes, the extra
// byte, seven data bytes), so nine are refused. Eight bytes are too few for 399, and an empty
// reader is refused outright.
TEST(ServiceCodec, RefusesRepliesTooShortForTheirLayout) {
    const Bytes tenBytes{26, 59, 0, 0x2A, 0x02, 0x01, 0x03, 0x00, 0x05, 0x04};
    // Returns a reader over the first n bytes of the same buffer, so each call differs only in
    // length, never in content.
    const auto firstBytes = [&tenBytes](std::size_t n) {
        return ByteReader(std::span(tenBytes).first(n));
    };
    EXPECT_FALSE(decodeServiceReply(firstBytes(9), 450));
    EXPECT_TRUE(decodeServiceReply(firstBytes(10), 450));
    EXPECT_FALSE(decodeServiceReply(firstBytes(8), 399));
    EXPECT_FALSE(decodeServiceReply(ByteReader{}, 399));
}

// The written frame is speed, then the set point high byte first, then a four-byte counter. The
// counter is always the full interval in minutes, 100 h × 60 = 6000 = 0x1770, with the block in
// its top bit (0x80). Service_Time_Cnt is ignored.
TEST(ServiceCodec, WritesTheFullIntervalHighByteFirstWithTheBlockBit) {
    Configuration_Class r;
    r.Service_Time = 100;
    r.Service_Time_Cnt = 5;  // whatever remains, a write restarts the count
    r.Service_Time_Speed = 30;
    r.Service_Time_Block = true;
    // 100 h = 6000 min = 0x1770.
    EXPECT_EQ(encodeServiceWrite(r, 399), (Bytes{30, 0x00, 0x64, 0x80, 0x00, 0x17, 0x70}));
    // Unlike the reply, the write keeps high-byte-first order at firmware 400.
    EXPECT_EQ(encodeServiceWrite(r, 400), (Bytes{30, 0x00, 0x64, 0x80, 0x00, 0x17, 0x70}));
    // From 401 a zero byte leads the frame, mirroring the extra byte in that firmware's reply.
    EXPECT_EQ(encodeServiceWrite(r, 401), (Bytes{0, 30, 0x00, 0x64, 0x80, 0x00, 0x17, 0x70}));
    // These lengths match the reply sizes in the decode test: ten bytes, and eleven with the extra
    // byte.
    EXPECT_EQ(serviceFrameLength(400), 10);
    EXPECT_EQ(serviceFrameLength(401), 11);

    // Values from a file beyond their widths are clamped, not wrapped.
    r.Service_Time = 70000;
    // 300 does not fit the speed byte and 70000 h does not fit sixteen bits. The expected 255 and
    // 0xFFFF show saturation, where wrapping would give 44 and 4464.
    r.Service_Time_Speed = 300;
    r.Service_Time_Block = false;
    const Bytes big = encodeServiceWrite(r, 399);
    EXPECT_EQ(big[0], 255);
    EXPECT_EQ((big[1] << 8 | big[2]), 0xFFFF);
    // With the block off, the top bit of the counter's first byte must be clear.
    EXPECT_EQ(big[3] & 0x80, 0);
}

// A control of its own record; a tool lends the connection, the run flags and the status line.
struct ServiceRig {
    // Connected at firmware 399, so the control parses the layout that decode() builds. The
    // connection is kept in links, and every requested operation code is appended to operations.
    ServiceRig() {
        tools.tool->run.ControllerConnected = true;
        tools.tool->connection.FirmwareVersion = 399;
        links += service.operationRequested.connect([this](int op) { operations.push_back(op); });
    }
    // The keys on the status line, each with the service's colour pair.
    std::set<std::string> status() const {
        // Entries are numbered from 1 to Count(). Each one is also checked for colour pair 66, so
        // any notice in another colour fails whichever test reads the status.
        const KxMSG_Class& line = tools.tool->statusLine;
        std::set<std::string> keys;
        for (int i = 1; i <= line.Count(); ++i) {
            EXPECT_EQ(line.entryPair(i), 66);
            keys.insert(line.entryText(i));
        }
        return keys;
    }
    // Builds a 399-layout reply with the block folded into bit 31 of the counter. For example, set
    // point 100, counter 0 and block on give the data bytes 20, 0x00, 0x64, 0x80, 0, 0, 0.
    void decode(int setPoint, std::uint32_t counter, bool block, int speed = 20) {
        const std::uint32_t c = counter | (block ? 0x80000000u : 0u);
        const Bytes reply{26,
                          59,
                          static_cast<std::uint8_t>(speed),
                          static_cast<std::uint8_t>(setPoint >> 8),
                          static_cast<std::uint8_t>(setPoint),
                          static_cast<std::uint8_t>(c >> 24),
                          static_cast<std::uint8_t>(c >> 16),
                          static_cast<std::uint8_t>(c >> 8),
                          static_cast<std::uint8_t>(c),
                          0};
        service.DecodeService(Reply{59, reply, 0});
    }
    bool has(const char* key) const { return status().count(key) > 0; }

    // Declaration order is initialisation order: tools and record must precede service, whose
    // initialiser binds references into both.
    ToolRig tools;
    Configuration_Class record;
    // The text lookup translates only the remains label and returns every other key unchanged.
    // That way status() sees raw keys, and remainsText() shows "Remains, h".
    ServiceIntervalControl service{{record, tools.tool->connection, tools.tool->run,
                                    tools.tool->statusLine, [](const std::string& key) {
                                        return key == "Label_CFG_ST_Remains"
                                                   ? std::string("Remains, h")
                                                   : key;
                                    }}};
    std::vector<int> operations;
    Connections links;
};

// A service is due only when the set point is non-zero and no minutes remain. It is marked blocked
// only when it is also due and the block bit came with it.
TEST(DecodeService, MarksADueOrBlockedServiceOnTheStatusLine) {
    struct Case {
        int setPoint;
        std::uint32_t counter;
        bool block;
        bool due;
        bool blocked;
    };
    const Case cases[] = {
        {100, 0, false, true, false},
        {100, 0, true, true, true},
        {100, 1, true, false, false},  // minutes left: nothing to mark, block or not
        {0, 0, true, false, false},    // the function is off
    };
    for (const auto& c : cases) {
        ServiceRig rig;
        rig.decode(c.setPoint, c.counter, c.block);
        // Decoding also copies the set point, the counter without its block bit, and the block
        // flag into the record.
        EXPECT_EQ(rig.record.Service_Time, c.setPoint);
        EXPECT_EQ(rig.record.Service_Time_Cnt, static_cast<std::int32_t>(c.counter));
        EXPECT_EQ(rig.record.Service_Time_Block, c.block);
        EXPECT_EQ(rig.has("ST_Message_Din_Indic"), c.due) << c.setPoint << " " << c.counter;
        EXPECT_EQ(rig.has("ST_Message_Block_Indic"), c.blocked) << c.setPoint << " " << c.block;
    }
}

// A later reply with 6000 minutes left shows the service was reset elsewhere. Both notices must go
// without any action in the window.
TEST(DecodeService, AServiceDoneElsewhereClearsTheNotices) {
    ServiceRig rig;
    rig.decode(100, 0, true);
    // Counter 0 with the block on gives two entries: the due notice and the block notice.
    ASSERT_EQ(rig.status().size(), 2u);
    rig.decode(100, 6000, true);
    EXPECT_TRUE(rig.status().empty());
}

TEST(ServiceWindow, MileageAndSetPointFollowEachOther) {
    ServiceRig rig;
    // Set point 200 h and counter 12000 min (also 200 h) at 20 km/h give 200 × 20 = 4000 shown.
    rig.decode(200, 12000, false, 20);
    EXPECT_EQ(rig.service.mileageShown, 4000);
    EXPECT_EQ(rig.service.speedShown, 20);

    // The set point is derived as mileage over the shown speed: 5000 / 20 = 250 h.
    rig.service.mileageChanged(5000);
    EXPECT_EQ(rig.record.Service_Time, 250);

    // The speed arrows alone change nothing; the next mileage change takes the speed.
    rig.service.speedChanged(50);
    EXPECT_EQ(rig.record.Service_Time_Speed, 20);
    EXPECT_EQ(rig.record.Service_Time, 250);
    // This mileage change takes the pending speed 50 into the record, then derives 5000 / 50 = 100
    // h.
    rig.service.mileageChanged(5000);
    EXPECT_EQ(rig.record.Service_Time_Speed, 50);
    EXPECT_EQ(rig.record.Service_Time, 100);

    // The reverse direction: 120 h × 50 = 6000 shown mileage.
    rig.service.setPointChanged(120);
    EXPECT_EQ(rig.service.mileageShown, 6000);

    // Speed 0: no interval can be derived, the set point stays.
    rig.service.speedChanged(0);
    rig.service.mileageChanged(3000);
    EXPECT_EQ(rig.record.Service_Time, 120);
    EXPECT_EQ(rig.record.Service_Time_Speed, 50);
}

// Set restarts the counter at the full interval, 200 h × 60 = 12000 min, and requests operation
// 30. Disable zeroes the interval, counter and block and also requests 30. Refresh requests 31.
// Both Set and Disable clear the notices.
TEST(ServiceWindow, SettingRestartsTheCountAndDisablingClearsEverything) {
    ServiceRig rig;
    rig.decode(100, 0, true);
    rig.service.setPointChanged(200);
    rig.service.Set();
    EXPECT_EQ(rig.record.Service_Time_Cnt, 12000);
    // The remains text shows counter minutes as hours with two decimals: 12000 / 60 = 200.00.
    EXPECT_EQ(rig.service.remainsText(), "Remains, h 200.00");
    EXPECT_EQ(rig.operations, std::vector<int>{30});
    EXPECT_TRUE(rig.status().empty());

    // A fresh due-and-blocked reply restores both notices, so Disable is shown to clear them
    // again.
    rig.decode(100, 0, true);
    rig.service.Disable();
    EXPECT_EQ(rig.record.Service_Time, 0);
    EXPECT_EQ(rig.record.Service_Time_Cnt, 0);
    EXPECT_FALSE(rig.record.Service_Time_Block);
    EXPECT_EQ(rig.operations, (std::vector<int>{30, 30}));
    EXPECT_TRUE(rig.status().empty());

    rig.service.Refresh();
    EXPECT_EQ(rig.operations, (std::vector<int>{30, 30, 31}));
}

// The set point 40000 from the controller is above what the window allows. Set clamps it to
// MaxSetPoint before deriving the counter, and the bytes then sent carry 32000.
TEST(ServiceWindow, SettingSendsNoMoreThanTheWindowCanShow) {
    ServiceRig rig;
    // A set point beyond the window's range, written by something else.
    rig.decode(40000, 0, false);
    rig.service.Set();
    EXPECT_EQ(rig.record.Service_Time, ServiceIntervalControl::MaxSetPoint);
    EXPECT_EQ(rig.record.Service_Time_Cnt, ServiceIntervalControl::MaxSetPoint * 60);
    const Bytes sent = encodeServiceWrite(rig.record, 399);
    EXPECT_EQ((sent[1] << 8 | sent[2]), 32000);
}

// The block box adds or removes the block notice only while the service is due. With 90 minutes
// left it changes the record's flag but shows nothing.
TEST(ServiceWindow, BlockBoxMovesTheBlockNoticeOnlyWhileDue) {
    ServiceRig rig;
    rig.decode(100, 0, false);
    rig.service.blockChanged(true);
    EXPECT_TRUE(rig.has("ST_Message_Block_Indic"));
    rig.service.blockChanged(false);
    EXPECT_FALSE(rig.has("ST_Message_Block_Indic"));

    rig.decode(100, 90, false);
    rig.service.blockChanged(true);
    EXPECT_TRUE(rig.record.Service_Time_Block);
    EXPECT_FALSE(rig.has("ST_Message_Block_Indic"));
    // 90 min / 60 = 1.50 h.
    EXPECT_EQ(rig.service.remainsText(), "Remains, h 1.50");
}

}  // namespace
}  // namespace kx::test
