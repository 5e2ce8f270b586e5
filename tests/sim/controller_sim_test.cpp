/*
 * Checks the simulated controller byte for byte, mostly through a `Line` that wraps one
 * `ControllerSim` (`line.sim`) built from a `SimConfig` and whose `ask` takes one request frame
 * and returns the joined reply bytes, empty when nothing is answered. The groups cover the
 * handshake per family, the identification reply and the block lengths it announces, the
 * configuration block's layout and per-firmware byte order, single and announced block writes, the
 * stored name, fuel-mode switching as seen in live data, clearing the error memory, and framing of
 * a raw byte stream through `receive`, which takes a timestamp in milliseconds. Each test builds
 * its own controller, so no state carries between tests.
 */
#include "sim/controller_sim.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/firmware.h"
#include "sim_test_util.h"
#include "support/case_names.h"

namespace kx::sim::test {
namespace {

// --- handshake -----------------------------------------------------------------------------------

struct HandshakeCase {
    // Used as the generated test name, so each value must be unique and a valid identifier.
    const char* name;
    int family;
    const char* request;
    // Compared after `hex`, so an empty string stands for an empty reply, which means the
    // controller stayed silent.
    const char* reply;  // empty: no answer
};

// One instance per `HandshakeCase`; every case runs on firmware 4.49, so only the family and the
// bytes vary.
class HandshakeTest : public testing::TestWithParam<HandshakeCase> {};

// Covers both directions: a frame of the other family, or one with a bad last byte, gets no reply
// at all rather than an error reply.
TEST_P(HandshakeTest, AnswersOnlyItsOwnFamily) {
    const auto& c = GetParam();
    Line line(configFor(c.family, "4.49"));
    EXPECT_EQ(line.ask(hex(c.request)), hex(c.reply));
}

INSTANTIATE_TEST_SUITE_P(
    Families, HandshakeTest,
    testing::Values(HandshakeCase{"OwnFamilyChallenge", 26, "1A 21 3C A7 1E", "1A 21 2E F1 5A"},
                    // rotl3(0x00 ^ 0x00 ^ 0xA5) = 0x2D
                    HandshakeCase{"OwnFamilyZeroChallenge", 26, "1A 21 00 00 3B", "1A 21 2E 2D 96"},
                    // rotl3(0xFF ^ 0x12 ^ 0xA5) = rotl3(0x48) = 0x42
                    HandshakeCase{"OwnFamilyHighBitsWrap", 26, "1A 21 FF 12 4C", "1A 21 2E 42 AB"},
                    HandshakeCase{"KzFamily", 23, "17 21 21 21 7A", "17 21 2E 66"},
                    HandshakeCase{"OwnFamilyIgnoresKz", 26, "17 21 21 21 7A", ""},
                    HandshakeCase{"KzIgnoresOwnFamily", 23, "1A 21 3C A7 1E", ""},
                    HandshakeCase{"BadChecksum", 26, "1A 21 3C A7 1F", ""},
                    HandshakeCase{"KzBadChecksum", 23, "17 21 21 21 7B", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The third byte of the handshake reply carries the identification length, and the identification
// reply is that length plus three bytes: 47 gives 50.
TEST(Handshake, AnnouncesTheConfiguredIdentificationLength) {
    SimConfig config;
    config.identLength = 47;
    Line line(config);
    EXPECT_EQ(line.ask(hex("1A 21 3C A7 1E")), frame({0x1A, 0x21, 47, 0xF1}));
    const Bytes ident = line.ask(plainRead(26, 48));
    // Also checks that the full reply stays correctly framed when the length differs from the
    // shipped one.
    ASSERT_EQ(ident.size(), 50u);
    EXPECT_EQ(ident[2], 47);
    EXPECT_TRUE(checksumValid(ident));
}

// --- identification --------------------------------------------------------------------------

SimConfig duvel4(int family, const char* version) {
    SimConfig c = configFor(family, version);
    c.name = "Duvel4";
    c.ident = "0000000001";
    c.workGasMinutes = 6000;
    c.workPetrolMinutes = 1200;
    return c;
}

// Compares the whole frame, so any change in field order, padding or checksum shows up here.
TEST(Identification, Firmware449MatchesReferenceReply) {
    Line line(duvel4(26, "4.49"));
    EXPECT_EQ(line.ask(hex("1A 30 30 30 AA")),
              hex("1A 30 2E 44 75 76 65 6C 34 20 20 20 20 20 20 20 20 20 20 30 30 30 30 30 30 30 "
                  "30 30 31 34 2E 34 39 00 17 70 00 04 B0 5C 7A 36 08 20 00 00 00 00 0B"));
}

// Differs from the 4.49 reply only in the version text and a few firmware-dependent bytes near the
// end.
TEST(Identification, Firmware370MatchesReferenceReply) {
    Line line(duvel4(26, "3.70"));
    EXPECT_EQ(line.ask(hex("1A 30 30 30 AA")),
              hex("1A 30 2E 44 75 76 65 6C 34 20 20 20 20 20 20 20 20 20 20 30 30 30 30 30 30 30 "
                  "30 30 31 33 2E 37 30 00 17 70 00 04 B0 36 70 36 04 20 00 00 22 00 F2"));
}

// The KZ controller builds the same payload but echoes its own frame type, and the checksum is
// then recomputed by `frame`; a request of the other family gets nothing back.
TEST(Identification, KzFamilyEchoesItsFrameType) {
    Line line(duvel4(23, "3.70"));
    Bytes expected =
        hex("17 30 2E 44 75 76 65 6C 34 20 20 20 20 20 20 20 20 20 20 30 30 30 30 30 30 30 "
            "30 30 31 33 2E 37 30 00 17 70 00 04 B0 36 70 36 04 20 00 00 22 00");
    expected = frame(expected);
    EXPECT_EQ(line.ask(hex("17 30 30 30 A7")), expected);
    EXPECT_TRUE(line.ask(hex("1A 30 30 30 AA")).empty());
}

// Byte 39 of the identification is the live-data length and byte 40 the configuration data length.
// For firmware 3.05 that gives 54 and 2 × 56 = 112; for 8.70, `liveLength` 60 overrides byte 39,
// and a live-data read then returns 60 + 3 = 63 bytes.
TEST(Identification, BlockLengthsFollowFirmwareAndOverrides) {
    Line old(configFor(26, "3.05"));
    const Bytes a = old.ask(plainRead(26, 48));
    EXPECT_EQ(old.sim.firmware(), 305);
    EXPECT_EQ(a[39], 54);
    EXPECT_EQ(a[40], 2 * 56);
    EXPECT_EQ(a[42], 4);

    SimConfig c = configFor(26, "8.70");
    c.liveLength = 60;
    c.obdStatusLength = 40;
    Line full(c);
    // Overrides in `SimConfig` win over the firmware's defaults, but the configuration length
    // still follows the firmware's list: 71 parameters at 8.70.
    const Bytes b = full.ask(plainRead(26, 48));
    EXPECT_EQ(b[39], 60);
    EXPECT_EQ(b[40], 2 * 71);
    EXPECT_EQ(b[46], 34);
    EXPECT_EQ(b[47], 40);
    EXPECT_EQ(full.ask(plainRead(26, 35)).size(), 63u);
}

// The name field takes 16 bytes at offsets 3 to 18, and a longer name is cut rather than shifting
// the 10-byte serial that follows at offset 19.
TEST(Identification, LongNameIsCutToSixteenCharacters) {
    SimConfig c;
    c.name = "ABCDEFGHIJKLMNOPQRST";
    Line line(c);
    const Bytes r = line.ask(plainRead(26, 48));
    EXPECT_EQ(std::string(r.begin() + 3, r.begin() + 19), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(std::string(r.begin() + 19, r.begin() + 29), "0000000001");
}

// --- configuration block and writes ------------------------------------------------------------

// Position of a parameter in the configuration block reply.
std::size_t blockPos(int fw, int code) {
    // The reply holds two header bytes and then two bytes per parameter in list order, so the
    // parameter at index i starts at 2 + 2i.
    const auto list = fullParameterList(fw);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == code) {
            return 2 + 2 * i;
        }
    }
    // Returning 0 after the failure lets the calling test go on without indexing past the block;
    // the earlier `ADD_FAILURE` has already failed the test.
    ADD_FAILURE() << "code " << code << " not in the list of " << fw;
    return 0;
}

// Block size is 2 × parameters + 3 (header and final byte): 125 bytes means 61 parameters at 4.49,
// and 115 means 56 at 3.05.
TEST(ConfigBlock, LengthAndFirstEntriesPerFirmware) {
    Line now(configFor(26, "4.49"));
    const Bytes r449 = now.ask(hex("1A 24 24 24 86"));
    ASSERT_EQ(r449.size(), 125u);
    EXPECT_TRUE(checksumValid(r449));
    // Car id 0x1234 and 1-bar calibration 1316 (0x0524), words low byte first.
    EXPECT_EQ(Bytes(r449.begin() + 2, r449.begin() + 6), hex("34 12 24 05"));

    // The same two words read in the opposite order at 3.05, because words are sent high byte
    // first before firmware 4.00.
    Line old(configFor(26, "3.05"));
    const Bytes r305 = old.ask(plainRead(26, 36));
    ASSERT_EQ(r305.size(), 2u * 56 + 3);
    EXPECT_EQ(Bytes(r305.begin() + 2, r305.begin() + 6), hex("12 34 05 24"));
}

// `a` and `b` are sent in that order in the write frame; `first` and `second` are where they must
// appear in the block read back.
struct WriteCase {
    const char* version;
    int code;
    std::uint8_t a, b;
    std::uint8_t first, second;  // expected in the block
};

class ParameterWriteTest : public testing::TestWithParam<WriteCase> {};

// The simulator stores a write exactly as received and applies the firmware's byte order only when
// it builds the block.
TEST_P(ParameterWriteTest, SingleWriteShowsInTheBlockInFirmwareByteOrder) {
    const auto& c = GetParam();
    Line line(configFor(26, c.version));
    const auto code = static_cast<std::uint8_t>(c.code);
    EXPECT_EQ(line.ask(frame({0x1A, code, c.a, c.b})), ack(26, c.code));
    const Bytes block = line.ask(plainRead(26, 36));
    const std::size_t pos = blockPos(line.sim.firmware(), c.code);
    EXPECT_EQ(block[pos], c.first);
    EXPECT_EQ(block[pos + 1], c.second);
    EXPECT_EQ(line.sim.parameter(c.code), (std::array<std::uint8_t, 2>{c.a, c.b}));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ParameterWriteTest,
    testing::Values(WriteCase{"4.49", 66, 0x01, 0x2C, 0x2C, 0x01},  // word: swapped from 400
                    WriteCase{"3.05", 66, 0x01, 0x2C, 0x01, 0x2C},
                    WriteCase{"4.49", 70, 0x03, 0x06, 0x03, 0x06},  // byte pair: never swapped
                    WriteCase{"4.00", 90, 0x10, 0x05, 0x05, 0x10},
                    WriteCase{"3.99", 90, 0x10, 0x05, 0x10, 0x05},
                    WriteCase{"4.52", 134, 0x01, 0x00, 0x01, 0x00},  // yellow wire: pair
                    WriteCase{"4.49", 134, 0x1D, 0x4C, 0x4C, 0x1D},  // otherwise a speed word
                    WriteCase{"4.49", 163, 0x07, 0x80, 0x07, 0x80},
                    WriteCase{"8.70", 163, 0x00, 0x07, 0x07, 0x00},
                    WriteCase{"4.49", 164, 0x02, 0x80, 0x02, 0x80}),
    kx::test::caseNames([](const WriteCase& c) {
        return kx::test::caseName("firmware", c.version, "code", c.code);
    }));

// Code 138 is not in the 3.70 list, so the block stays at 2 × 56 + 3 = 115 bytes, yet the value is
// still acknowledged and kept.
TEST(ConfigWrite, SingleWriteOfCodeOutsideTheListIsAcknowledgedAndKept) {
    Line line(configFor(26, "3.70"));
    EXPECT_EQ(line.ask(frame({0x1A, 138, 0x40, 0x11})), ack(26, 138));
    EXPECT_EQ(line.sim.parameter(138), (std::array<std::uint8_t, 2>{0x40, 0x11}));
    EXPECT_EQ(line.ask(plainRead(26, 36)).size(), 115u);
}

// The announcement gives 12 (0x000C) bytes, which fits the block frame: two header bytes, three
// triples of code and two value bytes (66, 68 and 95), and the final byte. Read back at 4.49, all
// three come out swapped.
TEST(ConfigWrite, AnnouncedBlockWriteChangesTheBlock) {
    Line line(configFor(26, "4.49"));
    EXPECT_EQ(line.ask(hex("1A 31 00 0C 57")), hex("1A 31 4B"));
    EXPECT_EQ(line.ask(hex("1A 32 42 01 2C 44 00 C8 5F 12 34 6C")), hex("1A 32 4C"));
    const Bytes block = line.ask(plainRead(26, 36));
    EXPECT_EQ(block[blockPos(449, 66)], 0x2C);
    EXPECT_EQ(block[blockPos(449, 66) + 1], 0x01);
    EXPECT_EQ(block[blockPos(449, 68)], 0xC8);
    EXPECT_EQ(block[blockPos(449, 68) + 1], 0x00);
    EXPECT_EQ(block[blockPos(449, 95)], 0x34);
    EXPECT_EQ(block[blockPos(449, 95) + 1], 0x12);
}

// Each parameter is written as (code, 0xFF − code); because 255 is odd the two bytes always
// differ, so a missed or spurious swap is always visible.
TEST(ConfigWrite, FullBlockWriteRoundTripsEveryParameter) {
    for (const char* version : {"3.70", "4.49", "8.70"}) {
        SCOPED_TRACE(version);
        Line line(configFor(26, version));
        const int fw = line.sim.firmware();
        const auto list = fullParameterList(fw);
        Bytes write{0x1A, 0x32};
        for (int code : list) {
            write.push_back(static_cast<std::uint8_t>(code));
            write.push_back(static_cast<std::uint8_t>(code));
            write.push_back(static_cast<std::uint8_t>(0xFF - code));
        }
        write = frame(write);
        // The announced length is the whole framed write, header and final byte included; it must
        // fit in one byte.
        const auto len = static_cast<std::uint8_t>(write.size());
        ASSERT_EQ(line.ask(frame({0x1A, 0x31, 0x00, len})), ack(26, 49));
        ASSERT_EQ(line.ask(write), ack(26, 50));
        const Bytes block = line.ask(plainRead(26, 36));
        ASSERT_EQ(block.size(), 2 * list.size() + 3);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const int code = list[i];
            // Mirrors the simulator's rule: words are swapped from firmware 400 on, and byte pairs
            // never are.
            const bool swapped = fw >= 400 && !isBytePairParameter(code, fw);
            EXPECT_EQ(block[2 + 2 * i], swapped ? 0xFF - code : code) << "code " << code;
            EXPECT_EQ(block[3 + 2 * i], swapped ? code : 0xFF - code) << "code " << code;
        }
    }
}

// The announcement is not used up by the block it precedes: the same block is accepted again, and
// the announced length still reads 12.
TEST(ConfigWrite, AnnouncedLengthIsKeptForARepeatedBlock) {
    Line line(configFor(26, "4.49"));
    const Bytes block = hex("1A 32 42 01 2C 44 00 C8 5F 12 34 6C");
    ASSERT_EQ(line.ask(hex("1A 31 00 0C 57")), hex("1A 31 4B"));
    ASSERT_EQ(line.ask(block), hex("1A 32 4C"));
    EXPECT_EQ(line.ask(block), hex("1A 32 4C"));
    EXPECT_EQ(line.sim.announcedLength(), 12);
}

// --- stored name, mode switch, error memory ------------------------------------------------

TEST(CarName, ReadsBlankUntilWritten) {
    // An unwritten name reads as eight 0xFF bytes; the write is announced with 11 bytes, which is
    // the two header bytes, eight name bytes and the final byte.
    Line line(configFor(26, "4.49"));
    EXPECT_EQ(line.ask(hex("1A 2C 08 08 56")), hex("1A 2C FF FF FF FF FF FF FF FF 3E"));
    ASSERT_EQ(line.ask(frame({0x1A, 0x31, 0x00, 0x0B})), ack(26, 49));
    const Bytes write = frame({0x1A, 0x2D, 'K', 'X', '0', '1', '2', 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(line.ask(write), hex("1A 2D 47"));
    EXPECT_EQ(line.ask(hex("1A 2C 08 08 56")),
              frame({0x1A, 0x2C, 'K', 'X', '0', '1', '2', 0xFF, 0xFF, 0xFF}));
}

// The KZ write is acknowledged without a preceding announcement, and the read returns the name in
// KZ framing.
TEST(CarName, KzFamilyUsesItsFrameType) {
    Line line(configFor(23, "3.70"));
    const Bytes write = frame({0x17, 0x2D, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'});
    EXPECT_EQ(line.ask(write), hex("17 2D 44"));
    EXPECT_EQ(line.ask(frame({0x17, 0x2C, 8, 8})),
              frame({0x17, 0x2C, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'}));
}

// `b2` and `b3` are the two payload bytes of request 0x22; `state` is the fuel state the
// controller then reports.
struct ModeCase {
    const char* name;
    std::uint8_t b2, b3;
    int state;
    std::uint8_t gasMask;  // injectors reported on gas, bit 0 = injector 1
    bool stroke;
};

class ModeSwitchTest : public testing::TestWithParam<ModeCase> {};

TEST_P(ModeSwitchTest, LiveDataReportsStateAndInjectors) {
    const auto& c = GetParam();
    Line line(configFor(26, "4.49"));
    // Parameter 70 set to (1, 8) gives eight injectors, so every injector can show gas; with (1,
    // 3), as in `GasOnlyOnConfiguredInjectors`, only the mask 0x07 appears.
    line.sim.setParameter(70, 1, 8);
    EXPECT_EQ(line.ask(frame({0x1A, 0x22, c.b2, c.b3})), hex("1A 22 3C"));
    EXPECT_EQ(line.sim.fuelState(), c.state);

    const LiveReply live(line.ask(plainRead(26, 35)), 449);
    EXPECT_EQ(live.fuelState(), c.state);
    EXPECT_EQ((live.byte(4) & 0x08) != 0, c.stroke);
    const unsigned statusC = live.byte(8);
    const unsigned statusD = live.byte(16);
    // The gas mask is spread over two status bytes: injectors 1 to 4 sit in the high nibble of
    // byte 8, injector 5 in its bit 2 and injector 6 in its bit 3, and injectors 7 and 8 in bits 6
    // and 7 of byte 16. For example, `GasInjectors2And4` reassembles to 0x0A.
    const unsigned reported = (statusC >> 4 & 0x0F) | (statusC >> 2 & 1) << 4 |
                              (statusC >> 3 & 1) << 5 | (statusD >> 6 & 1) << 6 |
                              (statusD >> 7 & 1) << 7;
    EXPECT_EQ(reported, c.gasMask);
    // Gas times only where an injector runs on gas.
    const int gasPos[8] = {28, 30, 32, 34, 42, 44, 82, 84};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(live.word(gasPos[i]) != 0, ((c.gasMask >> i) & 1) != 0) << "injector " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, ModeSwitchTest,
                         testing::Values(ModeCase{"GasAllInjectors", 0x00, 0x04, 4, 0xFF, false},
                                         ModeCase{"GasInjector1", 0x00, 0x14, 4, 0x01, false},
                                         ModeCase{"GasInjectors2And4", 0x00, 0xA4, 4, 0x0A, false},
                                         ModeCase{"GasInjectors1And5", 0x14, 0x14, 4, 0x11, false},
                                         ModeCase{"GasInjector8", 0x84, 0x04, 4, 0x80, false},
                                         ModeCase{"DirectInjectionWindow", 0x00, 0x0C, 4, 0xFF,
                                                  false},
                                         ModeCase{"Transitional", 0x00, 0x02, 2, 0x01, false},
                                         ModeCase{"Petrol", 0x00, 0x01, 1, 0x00, false},
                                         ModeCase{"PetrolStroke", 0x00, 0x81, 1, 0x00, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModeSwitch, GasOnlyOnConfiguredInjectors) {
    Line line(configFor(26, "3.05"));
    line.sim.setParameter(70, 1, 3);
    ASSERT_EQ(line.ask(frame({0x1A, 0x22, 0x00, 0x04})), hex("1A 22 3C"));
    const LiveReply live(line.ask(plainRead(26, 35)), 305);
    EXPECT_EQ(live.byte(8) >> 4, 0x07u);
    EXPECT_EQ(live.gas(3), 0u);
    EXPECT_NE(live.gas(2), 0u);
}

// Payload 0x0003 matches no state: the controller still acknowledges it but stays in state 4 from
// the previous switch.
TEST(ModeSwitch, UnknownStateIsAcknowledgedButIgnored) {
    Line line(configFor(26, "4.49"));
    ASSERT_EQ(line.ask(frame({0x1A, 0x22, 0x00, 0x04})), hex("1A 22 3C"));
    EXPECT_EQ(line.ask(frame({0x1A, 0x22, 0x00, 0x03})), hex("1A 22 3C"));
    EXPECT_EQ(line.sim.fuelState(), 4);
}

// Run on both sides of 4.00 to confirm that the error bytes sit at offsets 36 and 37 of the live
// reply in either layout.
TEST(ErrorMemory, ClearRequestZeroesTheErrorBytes) {
    for (const char* version : {"3.05", "4.49"}) {
        SCOPED_TRACE(version);
        Line line(configFor(26, version));
        const int fw = line.sim.firmware();
        line.sim.setErrorBytes(0x05, 0x81);
        const LiveReply before(line.ask(plainRead(26, 35)), fw);
        EXPECT_EQ(before.byte(36), 0x05u);
        EXPECT_EQ(before.byte(37), 0x81u);
        EXPECT_EQ(line.ask(hex("1A 26 26 26 8C")), hex("1A 26 40"));
        const LiveReply after(line.ask(plainRead(26, 35)), fw);
        EXPECT_EQ(after.byte(36), 0u);
        EXPECT_EQ(after.byte(37), 0u);
    }
}

// --- framing on a byte stream ------------------------------------------------------------------

TEST(Framing, RequestSplitOverSeveralReadsIsAnsweredWhenComplete) {
    // The three-argument `receive` takes a pointer, a byte count and a time; no reply comes until
    // the fifth byte completes the frame.
    ControllerSim sim;
    const Bytes req = hex("1A 30 30 30 AA");
    EXPECT_TRUE(sim.receive(req.data(), 2, 0).empty());
    EXPECT_TRUE(sim.receive(req.data() + 2, 2, 10).empty());
    const Bytes reply = joined(sim.receive(req.data() + 4, 1, 20));
    EXPECT_EQ(reply.size(), 49u);
}

// The controller has to skip bytes until a frame start whose full length and checksum fit; the
// skipped input is noted as "discarded" in the trace.
TEST(Framing, ResynchronisesAfterGarbage) {
    ControllerSim sim;
    Bytes stream = hex("00 FF 1A 1A 30 17 23 23 23");  // noise, a false start and a torn frame
    const Bytes req = hex("1A 23 23 23 83");
    stream.insert(stream.end(), req.begin(), req.end());
    const Bytes reply = joined(sim.receive(stream, 0));
    ASSERT_EQ(reply.size(), 95u);
    EXPECT_EQ(reply[1], 0x23);
    EXPECT_TRUE(checksumValid(reply));
    bool discarded = false;
    for (const auto& e : sim.trace()) {
        discarded = discarded || e.note == "discarded";
    }
    EXPECT_TRUE(discarded);
}

// A controller whose trace nobody reads keeps none, however long it runs.
TEST(Framing, WithoutATraceNothingIsKept) {
    // With `keepTrace` off, 100 exchanges leave the trace empty, so long runs do not build up
    // memory.
    SimConfig config;
    config.keepTrace = false;
    ControllerSim sim(config);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(joined(sim.receive(hex("1A 23 23 23 83"), i * 100)).size(), 95u);
    }
    EXPECT_TRUE(sim.trace().empty());
}

// Each reply is returned as its own chunk, in request order, rather than one joined buffer, so a
// caller can time each reply separately.
TEST(Framing, SeveralFramesInOneReadGetOneReplyEach) {
    ControllerSim sim;
    Bytes stream = hex("1A 31 00 0C 57 1A 32 42 01 2C 44 00 C8 5F 12 34 6C 1A 26 26 26 8C");
    const auto chunks = sim.receive(stream, 0);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].bytes, hex("1A 31 4B"));
    EXPECT_EQ(chunks[1].bytes, hex("1A 32 4C"));
    EXPECT_EQ(chunks[2].bytes, hex("1A 26 40"));
}

// The gap limit lies between 299 and 300 ms: at 300 ms the two waiting bytes are dropped, and at
// 299 ms they join with the next three into one frame.
TEST(Framing, StalePartialInputIsDiscardedAfterSilence) {
    const Bytes req = hex("1A 23 23 23 83");
    {
        ControllerSim sim;
        ASSERT_TRUE(sim.receive(req.data(), 2, 0).empty());
        // 300 ms of silence: the torn start is gone, the next whole frame stands alone.
        EXPECT_EQ(joined(sim.receive(req, 300)).size(), 95u);
    }
    {
        ControllerSim sim;
        ASSERT_TRUE(sim.receive(req.data(), 2, 0).empty());
        // Within the gap the bytes still belong to the torn frame: it completes it.
        EXPECT_EQ(joined(sim.receive(req.data() + 2, 3, 299)).size(), 95u);
    }
}

// The frame length of code 60 comes from its code, not its payload, so the embedded request is
// consumed as data and the next real request is still answered.
TEST(Framing, UnansweredCommandsAreStillFramedWhole) {
    ControllerSim sim;
    // 60 (direct-injection control, not answered by this controller) has 11 bytes; its payload
    // holds a valid-looking live-data request that must not be answered.
    Bytes control = frame(hex("1A 3C 00 1A 23 23 23 83 00 00"));
    EXPECT_TRUE(sim.receive(control, 0).empty());
    EXPECT_EQ(joined(sim.receive(hex("1A 30 30 30 AA"), 100)).size(), 49u);
}

// The announced 8 bytes cover the whole calibration frame, so its inner bytes are never parsed as
// a request, and framing returns to normal afterwards.
TEST(Framing, AnnouncedBlockIsFramedWhole) {
    ControllerSim sim;
    // A calibration write announced with 8 bytes whose payload looks like a live-data request:
    // only the block is acknowledged.
    ASSERT_EQ(joined(sim.receive(hex("1A 31 00 08 53"), 0)), hex("1A 31 4B"));
    Bytes block = frame(hex("1A 33 1A 23 23 23 83"));
    const auto chunks = sim.receive(block, 100);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].bytes, hex("1A 33 4D"));
    EXPECT_EQ(joined(sim.receive(hex("1A 30 30 30 AA"), 200)).size(), 49u);
}

// Unknown codes 0x20 and 0xB1 are consumed without an answer, and the next known request is framed
// and answered normally.
TEST(Framing, UnknownCodeGetsNoAnswer) {
    ControllerSim sim;
    EXPECT_TRUE(sim.receive(frame(hex("1A 20 20 20")), 0).empty());
    EXPECT_TRUE(sim.receive(frame(hex("1A B1 00 00")), 100).empty());
    EXPECT_EQ(joined(sim.receive(hex("1A 26 26 26 8C"), 200)), hex("1A 26 40"));
}

}  // namespace
}  // namespace kx::sim::test
