// Calibration, map points, adjustment, RPM table, password, service interval and control word:
// the blocks the tool reads at connection and writes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "sim/controller_sim.h"
#include "sim_test_util.h"

namespace kx::sim::test {
namespace {

// 49 announcing the frame, then the frame itself; returns the reply to the frame.
Bytes announced(Line& line, const Bytes& body) {
    const Bytes f = frame(body);
    const auto len = static_cast<std::uint8_t>(f.size());
    // The announcement is request 49 (0x31) with the full frame length, checksum included, as its
    // last byte. It must be acknowledged before the frame itself is sent.
    const Bytes ack49 = line.ask(frame({body[0], 0x31, 0x00, len}));
    EXPECT_EQ(ack49, ack(body[0], 49));
    return line.ask(f);
}

Bytes repeat(std::uint8_t value, std::size_t count) {
    return Bytes(count, value);
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// --- reference replies ---------------------------------------------------------------------------

struct ReplyCase {
    const char* name;
    const char* version;
    const char* request;
    Bytes reply;
};

class ReferenceReplyTest : public testing::TestWithParam<ReplyCase> {};

// Each case starts a fresh family-26 controller of the given version, so no earlier write affects
// the reply.
TEST_P(ReferenceReplyTest, MatchesByteForByte) {
    const auto& c = GetParam();
    Line line(configFor(26, c.version));
    EXPECT_EQ(line.ask(hex(c.request)), c.reply);
}

// 32 bytes per side, the points followed by zero padding; with header and checksum, a points reply
// is 35 bytes.
const Bytes kPetrolPoints = concat(hex("00 00 00 00 00 16 1A 1E 24 2A 31 39 42"), repeat(0, 19));
const Bytes kGasPoints = concat(hex("00 00 00 00 00 16 1A 1F 25 2C 34"), repeat(0, 21));

// The pairs show the byte-order rule: the same calibration, table-start and service values appear
// high byte first for 3.05 and low byte first for 4.49. For the service block that order starts at
// 4.00, and 4.49 adds a leading zero byte. 4.49 has eight adjustment factors against four and a 13
// × 24 RPM table against 8 × 12. Reads of 41 and 42 answer 32 zeros, and the control-word and
// table-size writes get the bare acknowledgement.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReferenceReplyTest,
    testing::Values(
        // The shipped map (factor 0.92 after point 0, gas 0.92 of petrol plus 1.5 ms); words
        // low byte first from 400.
        ReplyCase{"Calibration449", "4.49", "1A 25 25 25 89",
                  hex("1A 25 80 00 DC 05 00 00 75 00 0C 0D D0 07 75 00 3C 14 A0 0F 75 00 "
                      "6C 1B 70 17 75 00 34 26 28 23 75 00 FC 30 E0 2E 75 00 5C 3F 80 3E 75 "
                      "00 BC 4D 20 4E 75 00 B4 5F A8 61 10")},
        ReplyCase{"Calibration305", "3.05", "1A 25 25 25 89",
                  hex("1A 25 00 80 05 DC 00 00 00 75 0D 0C 07 D0 00 75 14 3C 0F A0 00 75 "
                      "1B 6C 17 70 00 75 26 34 23 28 00 75 30 FC 2E E0 00 75 3F 5C 3E 80 00 "
                      "75 4D BC 4E 20 00 75 5F B4 61 A8 10")},
        ReplyCase{"Adjustment449", "4.49", "1A 2B 2B 2B 9B",
                  hex("1A 2B 80 80 80 80 80 80 80 80 45")},
        ReplyCase{"Adjustment305", "3.05", "1A 2B 2B 2B 9B", hex("1A 2B 80 80 80 80 45")},
        ReplyCase{"GasPoints449", "4.49", "1A 27 27 27 8F",
                  frame(concat(hex("1A 27"), kGasPoints))},
        ReplyCase{"PetrolPoints305", "3.05", "1A 28 28 28 92",
                  frame(concat(hex("1A 28"), kPetrolPoints))},
        ReplyCase{"ClearGasPoints", "4.49", "1A 29 29 29 95",
                  frame(concat(hex("1A 29"), repeat(0, 32)))},
        ReplyCase{"ClearPetrolPoints", "3.05", "1A 2A 2A 2A 98",
                  frame(concat(hex("1A 2A"), repeat(0, 32)))},
        ReplyCase{"TableSize449", "4.49", "1A 2F 2F 2F A7", hex("1A 2F 0D 18 6E")},
        ReplyCase{"TableSize305", "3.05", "1A 2F 2F 2F A7", hex("1A 2F 08 0C 5D")},
        // Speed words of 0, 500, 1000 rpm: 0 rpm is FF FF, the others in firmware byte order.
        ReplyCase{"TableStart449", "4.49", "1A 37 06 06 5D", frame(hex("1A 37 FF FF 60 EA 30 75"))},
        ReplyCase{"TableStart305", "3.05", "1A 37 06 06 5D", frame(hex("1A 37 FF FF EA 60 75 30"))},
        ReplyCase{"NoPassword449", "4.49", "1A 39 40 40 D3",
                  concat(hex("1A 39"), concat(repeat(0xFF, 64), hex("13")))},
        ReplyCase{"NoPassword305", "3.05", "1A 39 40 40 D3",
                  concat(hex("1A 39"), concat(repeat(0xFF, 64), hex("13")))},
        // Speed 20, set point 200, 12000 minutes left.
        ReplyCase{"Service305", "3.05", "1A 3B 3B 3B CB", hex("1A 3B 14 00 C8 00 00 2E E0 3F")},
        ReplyCase{"Service400", "4.00", "1A 3B 3B 3B CB", hex("1A 3B 14 C8 00 00 00 E0 2E 3F")},
        ReplyCase{"Service449", "4.49", "1A 3B 3B 3B CB", hex("1A 3B 00 14 C8 00 00 00 E0 2E 3F")},
        ReplyCase{"ControlWord", "4.49", "1A 35 00 04 53", hex("1A 35 4F")},
        ReplyCase{"TableSizeWrite", "4.49", "1A 2E 0D 18 6D", hex("1A 2E 48")}),
    [](const auto& info) { return std::string(info.param.name); });

// Family 23 answers with its own type byte 0x17 first, and the checksum covers that byte.
TEST(ReferenceReply, KzFamilyEchoesItsType) {
    Line line(configFor(23, "3.70"));
    EXPECT_EQ(line.ask(plainRead(23, 47)), hex("17 2F 08 0C 5A"));
    EXPECT_EQ(line.ask(plainRead(23, 43)), hex("17 2B 80 80 80 80 42"));
}

// Lengths set in SimConfig show in the identification reply at bytes 41 to 43 and fix the block
// replies: calibration 2 + 60 + 1 = 63 bytes, each points block 2 + 16 + 1 = 19, adjustment 2 + 10
// + 1 = 13.
TEST(BlockLengths, RepliesFollowTheIdentification) {
    SimConfig c = configFor(26, "4.49");
    c.mapLength = 16;
    c.calibrationLength = 60;
    c.adjustLength = 10;
    Line line(c);
    const Bytes ident = line.ask(plainRead(26, 48));
    EXPECT_EQ(ident[41], 60);
    EXPECT_EQ(ident[42], 10);
    EXPECT_EQ(ident[43], 16);
    for (auto [code, length] : {std::pair{37, 63u}, {39, 19u}, {40, 19u}, {41, 19u}, {43, 13u}}) {
        const Bytes r = line.ask(plainRead(26, code));
        EXPECT_EQ(r.size(), length) << "code " << code;
        EXPECT_TRUE(checksumValid(r)) << "code " << code;
    }
    // Factors the controller does not have read as 1.00.
    const Bytes adjust = line.ask(plainRead(26, 43));
    // Bytes 10 and 11 are factors nine and ten, beyond the eight of the default 4.49 adjustment
    // block.
    EXPECT_EQ(adjust[10], 0x80);
    EXPECT_EQ(adjust[11], 0x80);
}

// --- calibration ---------------------------------------------------------------------------------

TEST(Calibration, BlockWriteReadsBackInFirmwareByteOrder) {
    for (const char* version : {"3.05", "4.49"}) {
        SCOPED_TRACE(version);
        Line line(configFor(26, version));
        const bool lowFirst = line.sim.firmware() >= 400;
        // Point k: factor 0x0100 + k, gas 0x2000 + k, petrol 0x1000 + k (idle marker on point 2).
        Bytes write{0x1A, 0x33};
        // Block 51 (0x33) is a list of code, high byte, low byte triples; the sender always puts
        // the high byte first, whatever the firmware.
        auto triple = [&write](int code, unsigned value) {
            write.push_back(static_cast<std::uint8_t>(code));
            write.push_back(static_cast<std::uint8_t>(value >> 8));
            write.push_back(static_cast<std::uint8_t>(value & 0xFF));
        };
        // Points 0 to 5 use codes 97 to 114 and points 6 to 8 codes 118 to 126, three per point:
        // factor, gas, petrol. E.g. k = 6 starts at 118.
        for (int k = 0; k < 9; ++k) {
            const int base = k < 6 ? 97 + 3 * k : 118 + 3 * (k - 6);
            const auto uk = static_cast<unsigned>(k);
            triple(base, 0x0100 + uk);
            triple(base + 1, 0x2000 + uk);
            triple(base + 2, (k == 2 ? 0x8000u : 0u) | (0x1000 + uk));
        }
        triple(95, 0x4321);
        // Two header bytes plus 28 triples: 9 points × 3 codes, and code 95.
        ASSERT_EQ(write.size(), 86u);  // 87 with the checksum
        EXPECT_EQ(announced(line, write), ack(26, 51));

        // The read-back is 2 + 9 × 6 + 1 = 57 bytes, three words per point in firmware byte order,
        // so the word helper reads low byte first from 400.
        const Bytes r = line.ask(plainRead(26, 37));
        ASSERT_EQ(r.size(), 57u);
        ASSERT_TRUE(checksumValid(r));
        auto word = [&r, lowFirst](std::size_t pos) {
            return lowFirst ? r[pos] | r[pos + 1] << 8 : r[pos] << 8 | r[pos + 1];
        };
        for (int k = 0; k < 9; ++k) {
            const auto at = static_cast<std::size_t>(2 + 6 * k);
            EXPECT_EQ(word(at), 0x0100 + k) << "point " << k;
            EXPECT_EQ(word(at + 2), 0x2000 + k) << "point " << k;
            EXPECT_EQ(word(at + 4), (k == 2 ? 0x8000 : 0) + 0x1000 + k) << "point " << k;
        }
        // Code 95 goes into the parameter store high byte first on both firmwares; the 57
        // calibration bytes have no room for it.
        EXPECT_EQ(line.sim.parameter(95), (std::array<std::uint8_t, 2>{0x43, 0x21}));
    }
}

TEST(Calibration, GasTimesOfInjectorsOnGasFollowTheMap) {
    for (const char* version : {"3.05", "4.49"}) {
        SCOPED_TRACE(version);
        Line line(configFor(26, version));
        const int fw = line.sim.firmware();
        // Gas 1 ms above petrol up to 9 ms, then rising half as fast: 10000 at 9000, 11500 at
        // 12000.
        const int petrol[9] = {0, 2000, 4000, 6000, 9000, 12000, 16000, 20000, 25000};
        const int gas[9] = {1000, 3000, 5000, 7000, 10000, 11500, 13500, 15500, 18000};
        Bytes write{0x1A, 0x33};
        for (int k = 0; k < 9; ++k) {
            const int base = k < 6 ? 97 + 3 * k : 118 + 3 * (k - 6);
            // Factor words are 128 up to point 4 and 64 after; the expected gas times below follow
            // from the gas column alone.
            const int factor = k <= 4 ? 128 : 64;
            const int values[3] = {factor, gas[k], petrol[k]};
            for (int i = 0; i < 3; ++i) {
                write.push_back(static_cast<std::uint8_t>(base + i));
                write.push_back(static_cast<std::uint8_t>(values[i] >> 8));
                write.push_back(static_cast<std::uint8_t>(values[i] & 0xFF));
            }
        }
        ASSERT_EQ(announced(line, write), ack(26, 51));
        // Injectors 1 and 2 on gas.
        ASSERT_EQ(line.ask(frame({0x1A, 0x22, 0x00, 0x34})), hex("1A 22 3C"));
        // Every poll must land on a petrol time above 2000. For petrol 3000 the gas is 4000; for
        // 12000 it is 10000 + 3000 / 2 = 11500. The on-gas flag 0x8000 is masked off, and injector
        // 3 stays on petrol with no gas time.
        for (int i = 0; i < 5; ++i) {
            const LiveReply r(line.ask(plainRead(26, 35)), fw);
            for (int inj = 0; inj < 2; ++inj) {
                const int t = static_cast<int>(r.petrol(inj));
                ASSERT_GT(t, 2000);
                const int expected = t <= 9000 ? t + 1000 : 10000 + (t - 9000) / 2;
                EXPECT_EQ(static_cast<int>(r.gas(inj) & 0x7FFF), expected) << "petrol " << t;
            }
            EXPECT_EQ(r.gas(2), 0u);
        }
    }
}

TEST(Calibration, BlockWriteKeepsOnlyCalibrationCodes) {
    Line line(configFor(26, "4.49"));
    const auto before66 = line.sim.parameter(66);
    const auto before115 = line.sim.parameter(115);
    // 66 is a configuration code and 115 an adjustment factor: neither belongs in this block.
    EXPECT_EQ(announced(line, {0x1A, 0x33, 97, 0x00, 0x90, 66, 0x12, 0x34, 115, 0x10, 0x20}),
              ack(26, 51));
    EXPECT_EQ(line.sim.parameter(97), (std::array<std::uint8_t, 2>{0x00, 0x90}));
    EXPECT_EQ(line.sim.parameter(66), before66);
    EXPECT_EQ(line.sim.parameter(115), before115);
    // On 4.49 the low byte 0x90 of the new 0x0090 is the first data byte of the calibration reply.
    EXPECT_EQ(line.ask(plainRead(26, 37))[2], 0x90);
}

// --- adjustment ----------------------------------------------------------------------------------

TEST(Adjustment, BlockWriteReadsBackFactorOneFirst) {
    // Each code carries two factor bytes: 115, 116, 117 and 127 give 81 82 up to 87 88, read back
    // in that order. Codes 95 and 66 in the same block are not adjustment factors, and 66 is
    // checked to stay unchanged.
    const Bytes write = {0x1A, 0x34, 115,  0x81, 0x82, 116,  0x83, 0x84, 117,  0x85,
                         0x86, 127,  0x87, 0x88, 95,   0x12, 0x34, 66,   0x00, 0x01};
    Line now(configFor(26, "4.49"));
    EXPECT_EQ(announced(now, write), ack(26, 52));
    EXPECT_EQ(now.ask(plainRead(26, 43)), frame(hex("1A 2B 81 82 83 84 85 86 87 88")));
    EXPECT_NE(now.sim.parameter(66), (std::array<std::uint8_t, 2>{0x00, 0x01}));

    Line old(configFor(26, "3.05"));
    // 3.05 has four factors, so the same block reads back only the bytes of codes 115 and 116.
    EXPECT_EQ(announced(old, write), ack(26, 52));
    EXPECT_EQ(old.ask(plainRead(26, 43)), frame(hex("1A 2B 81 82 83 84")));
}

// --- map points ----------------------------------------------------------------------------------

TEST(MapPoints, ClearingOneSideLeavesTheOther) {
    // Reading 41 clears the gas points and answers 32 zeros, while the petrol points (40) keep the
    // shipped map. Reading 42 does the same for the petrol side, even after setMapPoints changed
    // it.
    Line line(configFor(26, "4.49"));
    const Bytes zeros = repeat(0, 32);
    EXPECT_EQ(line.ask(plainRead(26, 41)), frame(concat(hex("1A 29"), zeros)));
    EXPECT_EQ(line.ask(plainRead(26, 39)), frame(concat(hex("1A 27"), zeros)));
    EXPECT_EQ(line.ask(plainRead(26, 40)), frame(concat(hex("1A 28"), kPetrolPoints)));

    line.sim.setMapPoints(MapSide::Petrol, {0xC5, 7});
    EXPECT_EQ(line.ask(plainRead(26, 40)), frame(concat(hex("1A 28 C5 07"), repeat(0, 30))));
    EXPECT_EQ(line.ask(plainRead(26, 42)), frame(concat(hex("1A 2A"), zeros)));
    EXPECT_EQ(line.sim.mapPoints(MapSide::Petrol), zeros);
}

// --- RPM table -----------------------------------------------------------------------------------

// Image as the tool sends it: counts, speed words, time bytes, cells; every byte distinct enough
// that a lost, doubled or shifted chunk shows.
Bytes tableImage(int cols, int rows) {
    // The counts, then 2 × cols speed bytes, rows time bytes and cols × rows cells: 13 × 24 gives
    // 26 + 24 + 312 = 362 data bytes, 364 with the counts.
    Bytes image{static_cast<std::uint8_t>(cols), static_cast<std::uint8_t>(rows)};
    const int rest = 2 * cols + rows + cols * rows;
    for (int i = 0; i < rest; ++i) {
        image.push_back(static_cast<std::uint8_t>((i * 7 + 3) & 0xFF));
    }
    return image;
}

// Sends 46 (0x2E) with the counts, then the whole image, counts included, in announced 54 (0x36)
// chunks of at most 64 bytes; 364 bytes go as five chunks of 64 and one of 44.
void writeTable(Line& line, const Bytes& image) {
    ASSERT_EQ(line.ask(frame({0x1A, 0x2E, image[0], image[1]})), ack(26, 46));
    for (std::size_t at = 0; at < image.size(); at += 64) {
        const std::size_t n = std::min<std::size_t>(64, image.size() - at);
        Bytes chunk{0x1A, 0x36};
        chunk.insert(chunk.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                     image.begin() + static_cast<std::ptrdiff_t>(at + n));
        ASSERT_EQ(announced(line, chunk), ack(26, 54));
    }
}

// Reads the table the way the tool does: 47, then chunks of at most 64 bytes.
Bytes readTable(Line& line, std::size_t total) {
    // Each 55 (0x37) request gives its length n twice and gets 2 + n + 1 bytes back, of which only
    // the n data bytes are kept; 362 bytes take five reads of 64 and one of 42.
    const Bytes size = line.ask(plainRead(26, 47));
    EXPECT_EQ(size.size(), 5u);
    Bytes image;
    while (image.size() < total) {
        const auto n = static_cast<std::uint8_t>(std::min<std::size_t>(64, total - image.size()));
        const Bytes r = line.ask(frame({0x1A, 0x37, n, n}));
        EXPECT_EQ(r.size(), n + 3u);
        EXPECT_TRUE(checksumValid(r));
        image.insert(image.end(), r.begin() + 2, r.end() - 1);
    }
    return image;
}

// The stored image and the 55 reads exclude the two count bytes, which come back through 47
// instead. 4.49 takes both 13 × 24 and 5 × 6, while 3.05 is given its own 8 × 12.
TEST(RpmTable, ChunkedWriteReadsBackWithoutTheCounts) {
    struct Case {
        const char* version;
        int cols, rows;
    };
    for (const auto& c : {Case{"4.49", 13, 24}, Case{"4.49", 5, 6}, Case{"3.05", 8, 12}}) {
        SCOPED_TRACE(std::string(c.version) + " " + std::to_string(c.cols));
        Line line(configFor(26, c.version));
        const Bytes image = tableImage(c.cols, c.rows);
        writeTable(line, image);
        EXPECT_EQ(line.ask(plainRead(26, 47)), frame({0x1A, 0x2F, static_cast<std::uint8_t>(c.cols),
                                                      static_cast<std::uint8_t>(c.rows)}));
        const Bytes stored(image.begin() + 2, image.end());
        EXPECT_EQ(readTable(line, stored.size()), stored);
        EXPECT_EQ(line.sim.rpmImage(), stored);
    }
}

// image[24..25] is the thirteenth speed word: 30000000 / 6000 = 5000. Bytes 26 to 49 are the 24
// row times, the last being 230, and all 312 cells from byte 50 hold 128.
TEST(RpmTable, DefaultImageHasTheDefaultAxesAndNeutralCells) {
    Line line(configFor(26, "4.49"));
    const Bytes image = readTable(line, 362);
    // 13 speed words: 0 rpm, then 30000000 / rpm, low byte first.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), hex("FF FF 60 EA"));
    EXPECT_EQ(image[24] | image[25] << 8, 5000);  // 6000 rpm
    // 24 rows of 0..23 ms in 0.1 ms.
    EXPECT_EQ(image[26], 0);
    EXPECT_EQ(image[49], 230);
    EXPECT_EQ(std::count(image.begin() + 50, image.end(), 128), 312);
}

// A table is stored only when every byte announced by 46 has arrived with matching counts; until
// then the old image stays.
TEST(RpmTable, IncompleteOrMismatchedWriteKeepsTheOldTable) {
    Line line(configFor(26, "4.49"));
    const Bytes before = line.sim.rpmImage();
    const Bytes image = tableImage(13, 24);

    // Only the first chunk arrives.
    ASSERT_EQ(line.ask(frame({0x1A, 0x2E, 13, 24})), ack(26, 46));
    ASSERT_EQ(announced(line, concat(hex("1A 36"), Bytes(image.begin(), image.begin() + 64))),
              ack(26, 54));
    EXPECT_EQ(line.sim.rpmImage(), before);

    // A new 46 restarts the write; counts that disagree with it are not taken.
    Bytes wrong = tableImage(4, 4);
    // Changing the row count to 6 makes the chunk disagree with the 4 × 4 announced by 46, so it
    // is discarded and the column count stays 13.
    wrong[1] = 6;
    ASSERT_EQ(line.ask(frame({0x1A, 0x2E, 4, 4})), ack(26, 46));
    ASSERT_EQ(announced(line, concat(hex("1A 36"), wrong)), ack(26, 54));
    EXPECT_EQ(line.sim.rpmImage(), before);
    EXPECT_EQ(line.sim.rpmColumns(), 13);

    // The full write after a fresh 46 counts from its start.
    writeTable(line, image);
    EXPECT_EQ(line.sim.rpmImage(), Bytes(image.begin() + 2, image.end()));
}

// 3.05 keeps its 8 × 12 table: each chunk of a 13 × 24 write is acknowledged, yet image and size
// stay unchanged.
TEST(RpmTable, FixedSizeControllerRefusesOtherSizes) {
    Line line(configFor(26, "3.05"));
    const Bytes before = line.sim.rpmImage();
    writeTable(line, tableImage(13, 24));
    EXPECT_EQ(line.sim.rpmImage(), before);
    EXPECT_EQ(line.ask(plainRead(26, 47)), hex("1A 2F 08 0C 5D"));
}

// 4.20 answers none of the table codes 46, 47 and 55, while an adjustment read still gets its
// 11-byte reply.
TEST(RpmTable, FirmwareWithoutTheTableDoesNotAnswer) {
    Line line(configFor(26, "4.20"));
    for (int code : {46, 47, 55}) {
        EXPECT_TRUE(line.ask(plainRead(26, code)).empty()) << "code " << code;
    }
    EXPECT_EQ(line.ask(plainRead(26, 43)).size(), 11u);
}

// 8 × 12 is 124 bytes. A read past the end gets 0xFF for each byte, and a new 47 sets reading back
// to the start.
TEST(RpmTable, ReadPastTheEndIsPadded) {
    Line line(configFor(26, "3.05"));
    const Bytes image = readTable(line, 124);
    EXPECT_EQ(line.ask(frame({0x1A, 0x37, 2, 2})), frame({0x1A, 0x37, 0xFF, 0xFF}));
    // 47 restarts the read.
    EXPECT_EQ(readTable(line, 124), image);
}

// The reply to the third chunk (at 128) is dropped and the tool sends the identical frame again
// without a new 49. The resend is acknowledged and the chunk is not stored twice, so the table
// arrives whole.
TEST(RpmTable, ResentChunkAfterALostReplyIsNotStoredTwice) {
    Line line(configFor(26, "4.49"));
    const Bytes image = tableImage(13, 24);
    ASSERT_EQ(line.ask(frame({0x1A, 0x2E, 13, 24})), ack(26, 46));
    for (std::size_t at = 0; at < image.size(); at += 64) {
        const std::size_t n = std::min<std::size_t>(64, image.size() - at);
        const Bytes chunk =
            frame(concat(hex("1A 36"), Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
                                             image.begin() + static_cast<std::ptrdiff_t>(at + n))));
        ASSERT_EQ(line.ask(frame({0x1A, 0x31, 0x00, static_cast<std::uint8_t>(chunk.size())})),
                  ack(26, 49));
        if (at == 128) {
            line.sim.dropReplies(1);
            ASSERT_TRUE(line.ask(chunk).empty());
        }
        ASSERT_EQ(line.ask(chunk), ack(26, 54));  // the tool resends without a new 49
    }
    EXPECT_EQ(line.sim.rpmImage(), Bytes(image.begin() + 2, image.end()));
}

// After a full read, 47 restarts. The second 64-byte read is corrupted once, and its identical
// resend returns the same bytes, not the next 64, so five good reads of 64 and one of 42 still
// rebuild the 362 bytes.
TEST(RpmTable, ResentReadAfterACorruptReplyGetsTheSameBytes) {
    Line line(configFor(26, "4.49"));
    const Bytes expected = readTable(line, 362);
    ASSERT_EQ(line.ask(plainRead(26, 47)).size(), 5u);
    const Bytes chunk = frame({0x1A, 0x37, 64, 64});
    Bytes image;
    for (int i = 0; i < 5; ++i) {
        if (i == 1) {
            line.sim.corruptNextChecksum();
            const Bytes bad = line.ask(chunk);
            ASSERT_FALSE(checksumValid(bad));
        }
        const Bytes r = line.ask(chunk);
        ASSERT_TRUE(checksumValid(r));
        image.insert(image.end(), r.begin() + 2, r.end() - 1);
    }
    const Bytes last = line.ask(frame({0x1A, 0x37, 42, 42}));
    image.insert(image.end(), last.begin() + 2, last.end() - 1);
    EXPECT_EQ(image, expected);
}

TEST(RpmTable, WithoutTheReplayARepeatedChunkOrReadIsCarriedOutAgain) {
    Line line(configFor(26, "4.49"));
    // With replay off, every identical request is carried out again.
    line.sim.replayRepeatedRequests(false);
    const Bytes stored = line.sim.rpmImage();

    // A read whose reply was corrupted: the same request gets the next bytes.
    ASSERT_EQ(line.ask(plainRead(26, 47)).size(), 5u);
    const Bytes chunk = frame({0x1A, 0x37, 64, 64});
    line.sim.corruptNextChecksum();
    // The corrupted read already consumed bytes 0 to 63, so its resend returns 64 to 127.
    ASSERT_FALSE(checksumValid(line.ask(chunk)));
    const Bytes again = line.ask(chunk);
    ASSERT_TRUE(checksumValid(again));
    EXPECT_EQ(Bytes(again.begin() + 2, again.end() - 1),
              Bytes(stored.begin() + 64, stored.begin() + 128));

    // A write whose acknowledgement was lost: the chunk sent again is appended again.
    const Bytes image = tableImage(13, 24);
    ASSERT_EQ(line.ask(frame({0x1A, 0x2E, 13, 24})), ack(26, 46));
    for (std::size_t at = 0; at < image.size(); at += 64) {
        const std::size_t n = std::min<std::size_t>(64, image.size() - at);
        const Bytes body =
            concat(hex("1A 36"), Bytes(image.begin() + static_cast<std::ptrdiff_t>(at),
                                       image.begin() + static_cast<std::ptrdiff_t>(at + n)));
        // The acknowledgement of the second chunk is dropped and the resend is appended as well,
        // which shifts the rest of the image.
        if (at == 64) {
            const Bytes chunk = frame(body);
            ASSERT_EQ(line.ask(frame({0x1A, 0x31, 0x00, static_cast<std::uint8_t>(chunk.size())})),
                      ack(26, 49));
            line.sim.dropReplies(1);
            ASSERT_TRUE(line.ask(chunk).empty());
            ASSERT_EQ(line.ask(chunk), ack(26, 54));
        } else {
            ASSERT_EQ(announced(line, body), ack(26, 54));
        }
    }
    EXPECT_NE(line.sim.rpmImage(), Bytes(image.begin() + 2, image.end()));
    // A fresh 46 restarts the write and the table arrives whole.
    writeTable(line, image);
    EXPECT_EQ(line.sim.rpmImage(), Bytes(image.begin() + 2, image.end()));
}

// --- password ------------------------------------------------------------------------------------

TEST(Password, WriteReadsBack) {
    // The 64-byte area sent with 56 (0x38) reads back unchanged through 57 (0x39) with length
    // 0x40. Deleting sets only the first eight bytes to 0xFF and writes the rest of the area as it
    // was.
    for (const char* version : {"3.05", "4.49"}) {
        SCOPED_TRACE(version);
        Line line(configFor(26, version));
        Bytes area = concat(Bytes{'1', '2', '3', '4'}, repeat(0xFF, 4));
        area = concat(area, Bytes{'O', 'w', 'n', 'e', 'r'});
        area.resize(64, 0xFF);
        EXPECT_EQ(announced(line, concat(hex("1A 38"), area)), ack(26, 56));
        EXPECT_EQ(line.ask(hex("1A 39 40 40 D3")), frame(concat(hex("1A 39"), area)));

        // Deleting: eight 0xFF, the owner record stays.
        std::fill(area.begin(), area.begin() + 8, 0xFF);
        EXPECT_EQ(announced(line, concat(hex("1A 38"), area)), ack(26, 56));
        EXPECT_EQ(line.ask(hex("1A 39 40 40 D3")), frame(concat(hex("1A 39"), area)));
    }
}

// --- service interval ----------------------------------------------------------------------------

TEST(ServiceInterval, WriteReadsBackInTheFirmwareLayout) {
    // Each firmware's write is given in its own layout. The reads show 3.05 with every word high
    // byte first, 4.00 with words low byte first, and 4.49 with a leading zero byte before that
    // layout; serviceInterval decodes the same values for all three.
    struct Case {
        const char* version;
        const char* write;  // after T, code
        const char* read;   // reply data
    };
    // Speed 30, set point 300 (0x012C), counter 18000 (0x4650) with the block bit.
    for (const auto& c : {Case{"3.05", "1E 01 2C 80 00 46 50", "1E 01 2C 80 00 46 50"},
                          Case{"4.00", "1E 01 2C 80 00 46 50", "1E 2C 01 00 80 50 46"},
                          Case{"4.49", "00 1E 01 2C 80 00 46 50", "00 1E 2C 01 00 80 50 46"}}) {
        SCOPED_TRACE(c.version);
        Line line(configFor(26, c.version));
        EXPECT_EQ(announced(line, concat(hex("1A 3A"), hex(c.write))), ack(26, 58));
        EXPECT_EQ(line.ask(plainRead(26, 59)), frame(concat(hex("1A 3B"), hex(c.read))));
        const ServiceInterval s = line.sim.serviceInterval();
        EXPECT_EQ(s.speed, 30);
        EXPECT_EQ(s.setPoint, 300);
        EXPECT_EQ(s.counter, 18000u);
        EXPECT_TRUE(s.blocked);
    }
}

// --- control word --------------------------------------------------------------------------------

TEST(ControlWord, InjectionTypeDetectionEndsWithOneDataSavedReport) {
    Line line(configFor(26, "4.49"));
    // Parameter 82 is set to 10, 0x25 before control word 1 starts the detection.
    line.sim.setParameter(82, 10, 0x25);  // lambda on, mono and non-sequential flagged
    ASSERT_EQ(line.ask(frame({0x1A, 0x35, 0x00, 0x01})), ack(26, 53));
    EXPECT_EQ(line.sim.controlWord(), 1);
    // Byte 6 keeps engine running and pressure normal throughout. The data-saved bit 0x10 appears
    // on exactly one poll, the third, and the second byte of parameter 82 ends as 0x01.
    std::vector<bool> saved;
    for (int i = 0; i < 5; ++i) {
        const LiveReply live(line.ask(plainRead(26, 35)), 449);
        saved.push_back((live.byte(6) & 0x10) != 0);
        EXPECT_EQ(live.byte(6) & 0xC0, 0xC0u);
    }
    EXPECT_EQ(saved, (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(line.sim.parameter(82), (std::array<std::uint8_t, 2>{10, 0x01}));
}

// The speed input follows the threshold written as parameter 128: twice the speed below the
// low edge, none above the high edge; the measurement flag (bit 7 of byte A) does not change
// the threshold and is counted.
TEST(RpmThreshold, TheReportedSpeedFollowsTheWrittenThreshold) {
    struct Case {
        // a holds the high bits and the flag bit 0x80, b the low byte: 0x01 0xEB is 491 and 0x01
        // 0xEC is 492. The flagged write 0x80 21 gives the same threshold 51 as 0x00 21 and is the
        // only one counted.
        std::uint8_t a, b;  // the parameter as written
        int threshold;
        int rpm;
        int flagged;
    };
    // Codes: 20 (0.48 V), 21 (0.51 V), 491 (11.99 V), 492 (12.02 V), 21 with the flag.
    const Case cases[] = {{0x00, 20, 48, 1600, 0},
                          {0x00, 21, 51, 800, 0},
                          {0x01, 0xEB, 1199, 800, 0},
                          {0x01, 0xEC, 1202, 0, 0},
                          {0x80, 21, 51, 800, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        Line line(configFor(26, "4.49"));
        ASSERT_EQ(line.ask(frame({0x1A, 128, c.a, c.b})), ack(26, 128));
        EXPECT_EQ(line.sim.rpmThreshold(), c.threshold);
        EXPECT_EQ(line.sim.measurementThresholdWrites(), c.flagged);
        EXPECT_EQ(LiveReply(line.ask(plainRead(26, 35)), 449).rpm(), c.rpm);
    }
}

TEST(ControlWord, TheDetectionFindsTheTypeItWasGiven) {
    using Injection = SimConfig::Injection;
    struct Case {
        Injection type;
        std::uint8_t flags;
    };
    // The second byte of parameter 82 ends as 0x01 for sequential, 0x21 for non-sequential and
    // 0x05 for mono, and only control word 1 is recorded as written.
    for (const Case c : {Case{Injection::Sequential, 0x01}, Case{Injection::NonSequential, 0x21},
                         Case{Injection::Mono, 0x05}}) {
        Line line(configFor(26, "4.49"));
        line.sim.setParameter(82, 10, 0x25);
        line.sim.setDetectedInjection(c.type);
        line.ask(frame({0x1A, 0x35, 0x00, 0x01}));
        for (int i = 0; i < 3; ++i) {
            line.ask(plainRead(26, 35));
        }
        EXPECT_EQ(line.sim.parameter(82)[1], c.flags);
        EXPECT_EQ(line.sim.controlWordsWritten(), std::vector<std::uint16_t>{1});
    }
}

// Control word 2 zeros the first byte of parameter 164 and keeps the second (0x80); over four
// polls the data-saved bit never shows.
TEST(ControlWord, ClearsTheEmergencyStartCounter) {
    Line line(configFor(26, "4.49"));
    line.sim.setParameter(164, 3, 0x80);
    ASSERT_EQ(line.ask(frame({0x1A, 0x35, 0x00, 0x02})), ack(26, 53));
    EXPECT_EQ(line.sim.parameter(164), (std::array<std::uint8_t, 2>{0, 0x80}));
    // No detection was started.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(LiveReply(line.ask(plainRead(26, 35)), 449).byte(6) & 0x10, 0u);
    }
}

// --- the tool's connection reads in order --------------------------------------------------------

TEST(Connection, EveryReadOfTheConnectionScriptIsAnswered) {
    struct Case {
        const char* version;
        std::vector<std::pair<Bytes, std::size_t>> exchanges;  // request, reply length
    };
    // Each list is the tool's connection script for one version. Every reply must have the listed
    // length, echo type and code, and carry a valid checksum. The 4.49 table is read as five
    // chunks of 64 and one of 42 (362 bytes), the 3.70 table as 64 + 60 (124), and only the 3.70
    // script reads the service block.
    const Case cases[] = {
        {"4.49",
         {{hex("1A 21 3C A7 1E"), 5},
          {hex("1A 30 30 30 AA"), 49},
          {hex("1A 39 40 40 D3"), 67},
          {hex("1A 23 23 23 83"), 95},
          {hex("1A 2C 08 08 56"), 11},
          {hex("1A 24 24 24 86"), 125},
          {hex("1A 25 25 25 89"), 57},
          {hex("1A 27 27 27 8F"), 35},
          {hex("1A 28 28 28 92"), 35},
          {hex("1A 2B 2B 2B 9B"), 11},
          {hex("1A 2F 2F 2F A7"), 5},
          {hex("1A 37 40 40 D1"), 67},
          {hex("1A 37 40 40 D1"), 67},
          {hex("1A 37 40 40 D1"), 67},
          {hex("1A 37 40 40 D1"), 67},
          {hex("1A 37 40 40 D1"), 67},
          {hex("1A 37 2A 2A A5"), 45},
          {hex("1A 23 23 23 83"), 95}}},
        {"3.70",
         {{hex("1A 21 3C A7 1E"), 5},
          {hex("1A 30 30 30 AA"), 49},
          {hex("1A 39 40 40 D3"), 67},
          {hex("1A 23 23 23 83"), 57},
          {hex("1A 3B 3B 3B CB"), 10},
          {hex("1A 2C 08 08 56"), 11},
          {hex("1A 24 24 24 86"), 115},
          {hex("1A 25 25 25 89"), 57},
          {hex("1A 27 27 27 8F"), 35},
          {hex("1A 28 28 28 92"), 35},
          {hex("1A 2B 2B 2B 9B"), 7},
          {hex("1A 2F 2F 2F A7"), 5},
          {hex("1A 37 40 40 D1"), 67},
          {hex("1A 37 3C 3C C9"), 63},
          {hex("1A 23 23 23 83"), 57}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Line line(configFor(26, c.version));
        for (const auto& [request, length] : c.exchanges) {
            const Bytes r = line.ask(request);
            ASSERT_EQ(r.size(), length) << "code " << int{request[1]};
            EXPECT_EQ(r[0], request[0]);
            EXPECT_EQ(r[1], request[1]);
            EXPECT_TRUE(checksumValid(r)) << "code " << int{request[1]};
        }
    }
}

}  // namespace
}  // namespace kx::sim::test
