/*
 * Exercises the live-data path of the link layer, from raw controller replies to the figures the
 * panel shows. decodeLiveReply reads a reply through a ByteReader, according to LiveDecodeInputs,
 * into LiveData and LiveExtras; the conversion helpers and TemperatureTable supply its scaled
 * values. LiveDataProcessor runs on top of the decoder, keeping AveragingWindow state and driving
 * named timers from a VirtualTimerHost, so those tests feed replies and advance virtual time. The
 * last groups cover the injection-diagram geometry, range classification and its settings keys,
 * and formatLivePanel. Temperature tests write a linear table first, so that each decoded
 * temperature shows which reading produced it.
 */
#include "link/live_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "link/live_panel.h"
#include "link/live_processor.h"
#include "shell/key_value_table.h"
#include "support/temp_dir.h"
#include "support/virtual_timer_host.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A table whose entry for reading i is i - 400, so a decoded temperature names its reading.
void writeLinearTable(const fs::path& file, int entries = 1024) {
    // Writes each entry as two bytes, low byte first. Negative values go through int16_t so that
    // the uint16_t holds their two's-complement form: entry 0 is -400, stored as 0xFE70, so the
    // bytes 0x70 and 0xFE are written.
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < entries; ++i) {
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(i - 400));
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>(v >> 8));
    }
}

// Firmware 3.70, high byte first, 57 bytes.
const Bytes Reply370 = {
    0x1A, 0x23,
    0x3A, 0x98,              // period 15000: 2000 rpm
    0x41, 0xF4,              // status A: state 4, vaporizer reading 500
    0xC1, 0x2C,              // status B: engine running, pressure normal; gas reading 300
    0x55, 0x2C,              // status C: injectors 1, 3 (and 5) on gas; level reading 300
    0x02, 0x00,              // vaporizer pressure 512
    0x00, 0xC8,              // manifold pressure 200
    0x00, 0xCD,              // lambda 205
    0xC5, 0x50,              // status D: LANOS, injectors 7, 8; inside reading 336
    0x02, 0xB2,              // supply 690
    0x0B, 0xB8, 0x0B, 0xC2, 0x0B, 0xAE, 0x0B, 0xB8,  // petrol 3000 3010 2990 3000
    0x0D, 0xAC, 0x0E, 0x10, 0x0D, 0x48, 0x0D, 0xAC,  // gas 3500 3600 3400 3500
    0x01, 0x10,              // error bytes
    0x05, 0x08,              // level-mode value, state
    0x00, 0x01, 0x02, 0x03,  // consumption counter
    0x01, 0xD4, 0xC0, 0x00, 0x75, 0x30, 0x00, 0xEA, 0x60, 0x01, 0x5F, 0x90,  // diagram
    0x9B,
};

// Firmware 4.49 as it arrives: every pair after the header low byte first, 95 bytes.
const Bytes Reply449 = {
    0x1A, 0x23,
    0x4C, 0x1D,              // period 7500: 4000 rpm
    0xF4, 0xC1,              // status A: quartz error, state 4, vaporizer reading 500
    0x2C, 0x41,              // status B: pressure normal, engine off; gas reading 300
    0x2C, 0xFD,              // status C: injectors 1-6 on gas; level reading 300
    0x00, 0x02, 0xC8, 0x00,  // pressures 512, 200
    0xCD, 0x00,              // lambda 205
    0x50, 0x81,              // status D: injector 8 on gas; inside reading 336
    0xB2, 0x02,              // supply 690
    0xB8, 0x0B, 0xC2, 0x0B, 0xAE, 0x0B, 0xB8, 0x0B,  // petrol 1-4
    0xAC, 0x0D, 0x10, 0x0E, 0x48, 0x0D, 0xAC, 0x0D,  // gas 1-4
    0x02, 0x00,              // error bytes 0x00, 0x02
    0xCC, 0x0B, 0xA4, 0x0B,  // petrol 5, 6: 3020 2980
    0xC0, 0x0D, 0x98, 0x0D,  // gas 5, 6: 3520 3480
    0x01, 0x00, 0x03, 0x02,  // counter 00 01 02 03
    0x07, 0x04,              // level-mode state 4, value 7
    0x01, 0x00, 0xC0, 0xD4, 0x00, 0x00, 0x20, 0x4E, 0x00, 0x00, 0x40, 0x9C,  // diagram 1-3
    0x00, 0x00, 0x60, 0xEA, 0x01, 0x00, 0x80, 0x38, 0x01, 0x00, 0xA0, 0x86,  // diagram 4-6
    0x00, 0x01,              // second lambda 256
    0xE0, 0x0B, 0x90, 0x0B,  // petrol 7, 8: 3040 2960
    0xD4, 0x0D, 0x84, 0x0D,  // gas 7, 8: 3540 3460
    0x01, 0x00, 0xB0, 0xAD, 0x01, 0x00, 0x38, 0xC1,  // diagram 7, 8
    0x63,
};

// Fixture that decodes into one LiveData and LiveExtras, which persist across the calls made
// inside a single test.
class LiveDecodeTest : public ::testing::Test {
protected:
    // The table member is constructed before this body writes its file. The missing-file test
    // shows that a table picks up a file that appears later without a reload, so lookups here
    // still find the entries.
    LiveDecodeTest() { writeLinearTable(tablePath()); }
    fs::path tablePath() const { return dir.path() / "KALMIR 5.dat"; }

    // Wraps the whole reply in a ByteReader, so the decoder sees exactly reply.size() bytes.
    void decode(const Bytes& reply, LiveDecodeInputs in) {
        decodeLiveReply(ByteReader(reply), in, table, data, extras);
    }

    // Declared before table: members are initialised in declaration order, and table's initializer
    // already calls dir.path().
    TempDir dir;
    TemperatureTable table{dir.path() / "KALMIR 5.dat"};
    LiveData data;
    LiveExtras extras;
};

// Traces Reply370 through the linear table. Vaporizer reading 500 gives 500 - 400 = 100 tenths,
// gas 300 gives -100, and inside 336 gives -64. The rpm is the 15000 period taken to 2000.
TEST_F(LiveDecodeTest, Firmware370ReplyDecodesEveryField) {
    LiveDecodeInputs in;
    in.firmwareVersion = 370;
    in.injectorCount = 4;
    in.pressure1Bar = 1316;
    in.diagramWanted = true;
    decode(Reply370, in);

    EXPECT_FALSE(extras.malformed);
    EXPECT_EQ(data.Rpm, 2000);
    EXPECT_EQ(data.ControllerState, 4);
    EXPECT_EQ(data.TempVaporizer, 100);
    EXPECT_EQ(data.TempGas, -100);
    EXPECT_EQ(data.TempInside, -64);
    // 3.70 uses the alternative scale: K = 0.8479.
    EXPECT_EQ(data.PressVaporizer, 225);
    EXPECT_EQ(data.PressManifold, 88);
    // The difference is vaporizer minus manifold, after both are scaled: 225 - 88 = 137.
    EXPECT_EQ(data.PressDiff, 137);
    // Lambda 205 scales to 205 * 500 / 1023 = 100.19, and the integer result keeps 100. The lambda
    // byte uses truncating division: (205 - 512) / 8 = -38, plus 128 gives 90.
    EXPECT_EQ(data.Lambda, 100);
    EXPECT_EQ(data.Lambda2, 0);
    EXPECT_EQ(data.LambdaByte, (205 - 512) / 8 + 128);
    // The supply word 690 is shown as 1380.
    EXPECT_EQ(data.Supply, 1380);
    EXPECT_EQ(data.LevelRaw, 300);
    EXPECT_EQ(data.PetrolTime, (std::array<int, 8>{3000, 3010, 2990, 3000, 0, 0, 0, 0}));
    EXPECT_EQ(data.GasTime, (std::array<int, 8>{3500, 3600, 3400, 3500, 0, 0, 0, 0}));
    // Status C also marks injector 5, but only four injectors are configured, so only 1 and 3 read
    // true.
    EXPECT_EQ(data.InjectorOnGas,
              (std::array<bool, 8>{true, false, true, false, false, false, false, false}));
    EXPECT_EQ(extras.errorA, 0x01);
    EXPECT_EQ(extras.errorB, 0x10);
    EXPECT_EQ(extras.levelModeValue, 5);
    EXPECT_EQ(extras.levelModeState, 8);
    // The four counter bytes are read high first as one 32-bit value.
    EXPECT_EQ(extras.consumptionCounter, 0x00010203u);
    // Each diagram start is three bytes, high first: 0x01D4C0 = 120000, 0x007530 = 30000, 0x00EA60
    // = 60000 and 0x015F90 = 90000.
    EXPECT_EQ(extras.diagramStart,
              (std::array<std::uint32_t, 8>{120000, 30000, 60000, 90000, 0, 0, 0, 0}));
    EXPECT_TRUE(extras.lanosMode);
    EXPECT_FALSE(extras.quartzError);
    EXPECT_EQ(extras.clockFrequencyText, "64");
    // 3.70 has blow-off, but the bit is clear.
    EXPECT_FALSE(extras.blowOffActive);
}

// Layout 4.49 carries the same readings as 3.70 plus four more injectors and a second lambda.
// Every word arrives byte-swapped, and the decoder has to turn each pair back before reading it.
TEST_F(LiveDecodeTest, Firmware449ReplyIsSwappedBackAndDecodesEveryField) {
    LiveDecodeInputs in;
    in.firmwareVersion = 449;
    in.injectorCount = 8;
    in.pressure1Bar = 1316;
    in.diagramWanted = true;
    decode(Reply449, in);

    EXPECT_FALSE(extras.malformed);
    // The pair 0x4C, 0x1D swapped back is 0x1D4C = 7500, which gives 4000 rpm.
    EXPECT_EQ(data.Rpm, 4000);
    EXPECT_EQ(data.ControllerState, 4);
    EXPECT_EQ(data.TempVaporizer, 100);
    EXPECT_EQ(data.TempGas, -100);
    EXPECT_EQ(data.TempInside, -64);
    EXPECT_EQ(data.PressVaporizer, 225);
    EXPECT_EQ(data.PressManifold, 88);
    EXPECT_EQ(data.PressDiff, 137);
    EXPECT_EQ(data.Lambda, 100);
    // The second lambda word 0x0100 = 256 scales to 256 * 500 / 1023 = 125.1, which reads as 125.
    EXPECT_EQ(data.Lambda2, 125);
    EXPECT_EQ(data.Supply, 1380);
    EXPECT_EQ(data.LevelRaw, 300);
    EXPECT_EQ(data.PetrolTime,
              (std::array<int, 8>{3000, 3010, 2990, 3000, 3020, 2980, 3040, 2960}));
    EXPECT_EQ(data.GasTime,
              (std::array<int, 8>{3500, 3600, 3400, 3500, 3520, 3480, 3540, 3460}));
    EXPECT_EQ(data.InjectorOnGas,
              (std::array<bool, 8>{true, true, true, true, true, true, false, true}));
    EXPECT_EQ(extras.errorA, 0x00);
    // The error pair 0x02, 0x00 swapped back gives errorA 0x00 and errorB 0x02.
    EXPECT_EQ(extras.errorB, 0x02);
    EXPECT_EQ(extras.levelModeState, 4);
    EXPECT_EQ(extras.levelModeValue, 7);
    EXPECT_EQ(extras.consumptionCounter, 0x00010203u);
    // In this layout each diagram start spans two swapped words. For example, 0x01,0x00 and
    // 0xC0,0xD4 become 0x0001 and 0xD4C0, which is 0x0001D4C0 = 120000.
    EXPECT_EQ(extras.diagramStart, (std::array<std::uint32_t, 8>{120000, 20000, 40000, 60000,
                                                                 80000, 100000, 110000, 115000}));
    // The 0xF4 high byte of status A has bit 7 set. That bit is the quartz error, and with it the
    // clock text reads "8" whatever the version.
    EXPECT_TRUE(extras.quartzError);
    EXPECT_EQ(extras.clockFrequencyText, "8");
    EXPECT_FALSE(extras.lanosMode);
}

// Per-injector times, gas flags and diagram starts past injectorCount must be left at zero, even
// when the reply carries them.
TEST_F(LiveDecodeTest, InjectorsBeyondTheConfiguredNumberStayZero) {
    LiveDecodeInputs in;
    in.firmwareVersion = 449;
    in.injectorCount = 4;
    in.diagramWanted = true;
    decode(Reply449, in);
    EXPECT_EQ(data.PetrolTime, (std::array<int, 8>{3000, 3010, 2990, 3000, 0, 0, 0, 0}));
    EXPECT_EQ(data.GasTime, (std::array<int, 8>{3500, 3600, 3400, 3500, 0, 0, 0, 0}));
    EXPECT_EQ(data.InjectorOnGas,
              (std::array<bool, 8>{true, true, true, true, false, false, false, false}));
    EXPECT_EQ(extras.diagramStart[4], 0u);
    EXPECT_EQ(extras.diagramStart[7], 0u);

    // Below 4.00 the layout has four injectors whatever the configuration says.
    in.firmwareVersion = 370;
    in.injectorCount = 8;
    // Reply370 has only four injector slots, so slots 5-8 stay clear although eight are
    // configured.
    decode(Reply370, in);
    EXPECT_EQ(data.PetrolTime[4], 0);
    EXPECT_FALSE(data.InjectorOnGas[4]);
    EXPECT_FALSE(data.InjectorOnGas[7]);
}

// diagramWanted defaults to false, and then no diagram start is decoded.
TEST_F(LiveDecodeTest, DiagramValuesOnlyWhileTheDiagramIsShown) {
    LiveDecodeInputs in;
    in.firmwareVersion = 370;
    decode(Reply370, in);
    EXPECT_EQ(extras.diagramStart, (std::array<std::uint32_t, 8>{}));
}

// From firmware 4.00 on, the words come low byte first: the same period (0x927C, 800 rpm) reads
// from the bytes as the version orders them, on both sides of the boundary.
TEST_F(LiveDecodeTest, ByteOrderOfWordsTurnsAtFirmware400) {
    // A minimal reply: header, period word, status A word and one trailing byte. The status A high
    // byte 0x10 carries state 1 in bits 4-6.
    const Bytes highFirst = {0x1A, 0x23, 0x92, 0x7C, 0x10, 0x00, 0x00};
    const Bytes lowFirst = {0x1A, 0x23, 0x7C, 0x92, 0x00, 0x10, 0x00};
    struct Case {
        int version;
        const Bytes& reply;
    };
    // Versions 399 and 400 bracket the switch. In each case the reply is ordered the way that
    // version sends it.
    for (const Case& c : {Case{305, highFirst}, Case{399, highFirst}, Case{400, lowFirst},
                          Case{405, lowFirst}}) {
        SCOPED_TRACE(c.version);
        LiveDecodeInputs in;
        in.firmwareVersion = c.version;
        decode(c.reply, in);
        EXPECT_EQ(data.Rpm, 800);
        EXPECT_EQ(data.ControllerState, 1);
    }
}

// Bits 4-6 of status A are the state. Only 1, 2 and 4 are taken; any other value keeps the state
// decoded before. For example, 0x30 (state 3) leaves the 1 set by 0x10, and 0x50 (state 5) leaves
// the 4 set by 0x40.
TEST_F(LiveDecodeTest, StateKeptWhenTheReplyCarriesAnotherValue) {
    LiveDecodeInputs in;
    in.firmwareVersion = 370;
    Bytes reply = Reply370;
    for (const auto& [statusA, expected] : std::vector<std::pair<int, int>>{
             {0x10, 1}, {0x30, 1}, {0x20, 2}, {0x00, 2}, {0x70, 2}, {0x40, 4}, {0x50, 4}}) {
        // Byte 4 is the status A high byte in the 3.70 layout.
        reply[4] = static_cast<std::uint8_t>(statusA);
        decode(reply, in);
        EXPECT_EQ(data.ControllerState, expected) << "status A " << statusA;
    }
}

// 0xC1 sets the quartz bit (bit 7) of status A, and 0x41 clears it. The cases pin the boundaries
// without quartz: 154 and 200 give "32", 155 and 199 give "64", 349 gives "32" and 350 gives "64".
// With quartz set, both versions give "8".
TEST_F(LiveDecodeTest, ClockFrequencyByVersionAndQuartzError) {
    Bytes reply = Reply370;
    struct Case {
        int version;
        bool quartz;
        const char* text;
    };
    for (const Case& c : {Case{370, false, "64"}, Case{350, false, "64"}, Case{349, false, "32"},
                          Case{155, false, "64"}, Case{199, false, "64"}, Case{200, false, "32"},
                          Case{154, false, "32"}, Case{449, true, "8"}, Case{305, true, "8"}}) {
        reply[4] = static_cast<std::uint8_t>(c.quartz ? 0xC1 : 0x41);
        LiveDecodeInputs in;
        in.firmwareVersion = c.version;
        decode(reply, in);
        EXPECT_EQ(extras.clockFrequencyText, c.text) << c.version;
        EXPECT_EQ(extras.quartzError, c.quartz);
    }
}

// Version 170 still decodes the vaporizer temperature, but it leaves the gas and inside
// temperatures and all three pressures at zero.
TEST_F(LiveDecodeTest, FirstGenerationHasNoGasTemperatureInsideTemperatureOrPressures) {
    LiveDecodeInputs in;
    in.firmwareVersion = 170;
    decode(Reply370, in);
    EXPECT_EQ(data.TempVaporizer, 100);
    EXPECT_EQ(data.TempGas, 0);
    EXPECT_EQ(data.TempInside, 0);
    EXPECT_EQ(data.PressVaporizer, 0);
    EXPECT_EQ(data.PressManifold, 0);
    EXPECT_EQ(data.PressDiff, 0);
}

// In this family at 160, bit 7 of a gas-time high byte marks that injector as on gas and is
// stripped from the time. Status C is zeroed so that only these flags can set InjectorOnGas.
TEST_F(LiveDecodeTest, Firmware160OfTheOtherFamilyCarriesFlagsInTheGasTimes) {
    Bytes reply = Reply370;
    reply[8] = 0x00;   // no flags in status C
    reply[28] = 0x8D;  // injector 1: flag + 0x0DAC
    reply[32] = 0x8D;  // injector 3: flag + 0x0D48
    LiveDecodeInputs in;
    in.firmwareVersion = 160;
    in.ownFamily = false;
    decode(reply, in);
    EXPECT_EQ(data.InjectorOnGas,
              (std::array<bool, 8>{true, false, true, false, false, false, false, false}));
    // Injector 1 reads 0x8DAC with the flag stripped, leaving 0x0DAC. Injector 3 reads 0x8D48,
    // leaving 0x0D48.
    EXPECT_EQ(data.GasTime, (std::array<int, 8>{0x0DAC, 0x0E10, 0x0D48, 0x0DAC, 0, 0, 0, 0}));

    // Own family: the same bit is kept as part of the time and is not read as a flag.
    in.ownFamily = true;
    decode(reply, in);
    EXPECT_EQ(data.GasTime[0], 0x8DAC);
    EXPECT_FALSE(data.InjectorOnGas[0]);
}

TEST_F(LiveDecodeTest, ManifoldAboveVaporizerGivesNoNegativeDifference) {
    Bytes reply = Reply370;
    // Byte 12 is the manifold high byte. With it set, the manifold word is 0x03C8 = 968, above the
    // vaporizer's 512.
    reply[12] = 0x03;  // manifold 0x3C8 above vaporizer 0x200
    LiveDecodeInputs in;
    in.firmwareVersion = 370;
    decode(reply, in);
    EXPECT_GT(data.PressManifold, data.PressVaporizer);
    // The negative difference is clamped to zero.
    EXPECT_EQ(data.PressDiff, 0);
}

// With the reserve level sensor, LevelRaw takes the consumption counter, and the level reading
// moves to extras.levelSensorRaw.
TEST_F(LiveDecodeTest, ReserveLevelSensorShowsTheConsumptionCounter) {
    LiveDecodeInputs in;
    in.firmwareVersion = 370;
    in.reserveLevelSensor = true;
    decode(Reply370, in);
    EXPECT_EQ(data.LevelRaw, 0x00010203);
    EXPECT_EQ(extras.levelSensorRaw, 300);
}

// A disconnected decode ignores the reply bytes. Figures read zero, the clock text reads "0" and
// the controller state reads 2.
TEST_F(LiveDecodeTest, DisconnectedDecodesZerosWhateverTheBufferHolds) {
    LiveDecodeInputs in;
    in.firmwareVersion = 449;
    in.injectorCount = 8;
    in.connected = false;
    decode(Reply449, in);
    EXPECT_EQ(data.Rpm, 0);
    EXPECT_EQ(data.TempVaporizer, 0);
    EXPECT_EQ(data.TempGas, 0);
    EXPECT_EQ(data.PressVaporizer, 0);
    EXPECT_EQ(data.Supply, 0);
    EXPECT_EQ(data.PetrolTime, (std::array<int, 8>{}));
    EXPECT_EQ(extras.clockFrequencyText, "0");
    EXPECT_EQ(data.ControllerState, 2);
}

// A controller announcing a shorter reply: only what arrived is decoded, the rest reads 0 and
// nothing past the received bytes (nor the checksum) is taken as data.
TEST_F(LiveDecodeTest, ShortRepliesDecodeOnlyWhatWasReceived) {
    LiveDecodeInputs in;
    in.firmwareVersion = 449;
    in.injectorCount = 8;
    in.diagramWanted = true;
    // Data up to byte 37, checksum at 38; the buffer beyond holds an older reply.
    Bytes buffer = Reply449;
    // The 0xEE fill stands for stale bytes. They lie outside the span given to the decoder and
    // must never appear in a value.
    buffer.resize(256, 0xEE);
    // Thirty-nine bytes: bytes 20-35 carry petrol and gas times 1-4 in this layout, so only those
    // decode.
    decodeLiveReply(ByteReader(std::span(buffer).first(39)), in, table, data, extras);
    EXPECT_TRUE(extras.malformed);
    EXPECT_EQ(data.PetrolTime, (std::array<int, 8>{3000, 3010, 2990, 3000, 0, 0, 0, 0}));
    EXPECT_EQ(data.GasTime[4], 0);
    EXPECT_EQ(data.GasTime[7], 0);
    EXPECT_EQ(data.Lambda2, 0);
    EXPECT_EQ(extras.consumptionCounter, 0u);
    EXPECT_EQ(extras.diagramStart, (std::array<std::uint32_t, 8>{}));

    // An odd data length leaves the last byte unpaired; it is not data of a word.
    decodeLiveReply(ByteReader(std::span(buffer).first(4)), in, table, data, extras);
    EXPECT_EQ(data.Rpm, 0);
    EXPECT_TRUE(extras.malformed);
}

// A reply cut after any number of bytes, the buffer beyond still holding an older reply: every
// value is either the one the whole reply gives or the one of a reading that did not arrive,
// never a mix of received and missing bytes, nor a byte taken for its neighbour.
TEST_F(LiveDecodeTest, EveryCutOfAReplyGivesWholeValuesOrNone) {
    struct Layout {
        const char* name;
        int version;
        const Bytes& reply;
    };
    // Both layouts are cut at every length from 0 to the full size. Each cut is checked against
    // the values of the whole reply.
    for (const Layout& layout : {Layout{"3.70", 370, Reply370}, Layout{"4.49", 449, Reply449}}) {
        LiveDecodeInputs in;
        in.firmwareVersion = layout.version;
        in.injectorCount = 8;
        in.diagramWanted = true;
        // Decoding skips a state byte that has not arrived, and an unaccepted value keeps the
        // previous state. Setting 2 before each decode makes 2 the "none" value that the state
        // check expects.
        data.ControllerState = 2;
        decode(layout.reply, in);
        const LiveData whole = data;
        const LiveExtras wholeExtras = extras;

        Bytes buffer(256, 0xEE);
        for (int size = 0; size <= static_cast<int>(layout.reply.size()); ++size) {
            SCOPED_TRACE(std::string(layout.name) + ", " + std::to_string(size) + " bytes");
            // The buffer only grows: the bytes past size are still 0xEE, outside the span the
            // decoder receives.
            std::copy_n(layout.reply.begin(), size, buffer.begin());
            data.ControllerState = 2;
            decodeLiveReply(ByteReader(std::span(buffer).first(static_cast<std::size_t>(size))),
                            in, table, data, extras);
            // Every byte of the reply is read: a cut one lacks a field.
            EXPECT_EQ(extras.malformed, size < static_cast<int>(layout.reply.size()));
            // Each value must equal either its whole-reply value or its "none" value. A mix of
            // received bytes and fill, or a byte read from its neighbour, would match neither.
            const auto wholeOrNone = [](const char* what, auto got, auto full, auto none) {
                EXPECT_TRUE(got == full || got == none) << what << ": " << got;
            };
            wholeOrNone("rpm", data.Rpm, whole.Rpm, 0);
            wholeOrNone("state", data.ControllerState, whole.ControllerState, 2);
            wholeOrNone("vaporizer temperature", data.TempVaporizer, whole.TempVaporizer, 0);
            wholeOrNone("gas temperature", data.TempGas, whole.TempGas, 0);
            wholeOrNone("inside temperature", data.TempInside, whole.TempInside, 0);
            wholeOrNone("vaporizer pressure", data.PressVaporizer, whole.PressVaporizer, 0);
            wholeOrNone("manifold pressure", data.PressManifold, whole.PressManifold, 0);
            wholeOrNone("lambda", data.Lambda, whole.Lambda, 0);
            wholeOrNone("lambda 2", data.Lambda2, whole.Lambda2, 0);
            wholeOrNone("supply", data.Supply, whole.Supply, 0);
            wholeOrNone("level", data.LevelRaw, whole.LevelRaw, std::int64_t{0});
            for (std::size_t i = 0; i < MaxInjectors; ++i) {
                wholeOrNone("petrol time", data.PetrolTime[i], whole.PetrolTime[i], 0);
                wholeOrNone("gas time", data.GasTime[i], whole.GasTime[i], 0);
                wholeOrNone("diagram", extras.diagramStart[i], wholeExtras.diagramStart[i], 0u);
            }
            // Unary plus promotes the uint8_t fields to int. The comparison with 0 is then on
            // ints, and a failure message prints a number instead of a character.
            wholeOrNone("status A", +extras.statusA, +wholeExtras.statusA, 0);
            wholeOrNone("status B", +extras.statusB, +wholeExtras.statusB, 0);
            wholeOrNone("status C", +extras.statusC, +wholeExtras.statusC, 0);
            wholeOrNone("status D", +extras.statusD, +wholeExtras.statusD, 0);
            wholeOrNone("error A", +extras.errorA, +wholeExtras.errorA, 0);
            wholeOrNone("error B", +extras.errorB, +wholeExtras.errorB, 0);
            wholeOrNone("level mode", extras.levelModeValue, wholeExtras.levelModeValue, 0);
            wholeOrNone("level state", extras.levelModeState, wholeExtras.levelModeState, 0);
            wholeOrNone("counter", extras.consumptionCounter, wholeExtras.consumptionCounter, 0u);
        }
    }
}

TEST_F(LiveDecodeTest, MalformedRepliesNeverReadPastTheirEnd) {
    // A fixed seed makes every run feed the same 2000 replies, so a failure can be reproduced.
    std::mt19937 rng(20261213);
    LiveDecodeInputs in;
    in.injectorCount = 8;
    in.diagramWanted = true;
    for (int round = 0; round < 2000; ++round) {
        // Sizes 0-299 include empty replies, cut replies and replies longer than either layout.
        const int size = static_cast<int>(rng() % 300);
        Bytes reply(static_cast<std::size_t>(size));
        for (auto& b : reply) {
            b = static_cast<std::uint8_t>(rng());
        }
        in.firmwareVersion = round % 2 ? 449 : 370;
        // Other-family decoding runs in every third round, and own-family decoding in the rest.
        in.ownFamily = round % 3 != 0;
        // pressure1Bar can be 0, the no-scale case, which pressureFromRaw returns as 0.
        in.pressure1Bar = static_cast<int>(rng() % 3000);
        // A vector of exactly `size` bytes: the sanitizers catch any read beyond.
        decodeLiveReply(ByteReader(reply), in, table, data, extras);
        // Whatever the bytes, the difference is clamped at zero. The lambda byte stays within a
        // byte because the raw value is cut to 10 bits: (0 - 512) / 8 + 128 = 64 and (1023 - 512)
        // / 8 + 128 = 191.
        EXPECT_GE(data.PressDiff, 0);
        EXPECT_GE(data.LambdaByte, 0);
        EXPECT_LE(data.LambdaByte, 255);
    }
    // A default ByteReader holds no bytes at all.
    decodeLiveReply(ByteReader{}, in, table, data, extras);
    EXPECT_EQ(data.Rpm, 0);
    EXPECT_TRUE(extras.malformed);
    decodeLiveReply(ByteReader(std::span(Reply449).first(1)), in, table, data, extras);
    EXPECT_EQ(data.Rpm, 0);
    EXPECT_TRUE(extras.malformed);
}

// ---------------------------------------------------------------------------------------------
// Conversions

TEST(LiveConversionTest, EngineSpeedFromPeriod) {
    struct Case {
        std::uint16_t raw;
        int rpm;
    };
    // The cases fit min(8000, 30000000 / period), truncated. For example, 30000000 / 3751 = 7997.9
    // gives 7997, while 3749 would give 8002 and is capped. Periods 0 and 0xFFFF both read 0 rpm.
    for (const Case& c : {Case{0, 0}, Case{0xFFFF, 0}, Case{1, 8000}, Case{3749, 8000},
                          Case{3750, 8000}, Case{3751, 7997}, Case{37500, 800},
                          Case{0xFFFE, 457}}) {
        EXPECT_EQ(rpmFromPeriod(c.raw), c.rpm) << c.raw;
    }
}

// Scaling is linear in the 10-bit reading and divided by pressure1Bar. Half is added, then ties
// round to even, so 500.5 becomes 500 and 625.5 becomes 626.
TEST(LiveConversionTest, PressureAddsAHalfThenRoundsTiesToEven) {
    struct Case {
        std::uint16_t raw;
        int pressure1Bar;
        double k;
        int expected;
    };
    for (const Case& c : {
             Case{128, 250, 1.0, 251},      // 250.24 + 0.5: the configuration rule would say 250
             Case{1, 1316, 1.0, 1},         // 0.37 + 0.5
             Case{512, 1316, 1.0, 191},     // 190.16 + 0.5
             Case{512, 1316, 0.8479, 225},  // 224.27 + 0.5
             Case{1023, 1000, 1.0, 500},    // exactly 500.5: to even
             Case{1023, 800, 1.0, 626},     // exactly 625.5: to even
             Case{0x0400, 1316, 1.0, 0},    // reading 0 with noise above bit 9: 0.5 to even
             Case{0, 1316, 1.0, 0},         // both bytes 0
             Case{512, 0, 1.0, 0},          // no scale
             Case{0xFE00 | 512, 1316, 1.0, 191},  // bits above 9 ignored
         }) {
        EXPECT_EQ(pressureFromRaw(c.raw, c.pressure1Bar, c.k), c.expected)
            << c.raw << " " << c.pressure1Bar << " " << c.k;
    }
    // Versions 370 and 449 use 0.8479; 446 and 0 use 1.0. Dividing by 0.8479 is what lifts 190.16
    // to 224.27 in the case above.
    EXPECT_DOUBLE_EQ(pressureFactor(449), 0.8479);
    EXPECT_DOUBLE_EQ(pressureFactor(446), 1.0);
    EXPECT_DOUBLE_EQ(pressureFactor(0), 1.0);
}

TEST(LiveConversionTest, LambdaAndItsByte) {
    struct Case {
        std::uint16_t raw;
        int lambda;
        int byte;
    };
    // Both conversions take the low 10 bits. Lambda is raw * 500 / 1023, truncated: 512 gives 250
    // and 1023 gives 500. The byte is (raw - 512) / 8 + 128 with truncating division, so raw 1
    // gives -511 / 8 = -63, plus 128 gives 65.
    for (const Case& c : {Case{0, 0, 64}, Case{1, 0, 65}, Case{205, 100, 90},
                          Case{512, 250, 128}, Case{1023, 500, 191},
                          // Noise above the converter's 10 bits changes neither.
                          Case{0xFC00 | 512, 250, 128}, Case{0xFFFF, 500, 191}}) {
        EXPECT_EQ(lambdaFromRaw(c.raw), c.lambda) << c.raw;
        EXPECT_EQ(lambdaByteFromRaw(c.raw), c.byte) << c.raw;
    }
}

// ---------------------------------------------------------------------------------------------
// Temperature table

TEST(TemperatureTableTest, MissingFileWarnsOnceAndReadsZeroUntilItAppears) {
    TempDir dir;
    TemperatureTable table(dir.path() / "KALMIR 5.dat");
    // The text hook wraps each key in angle brackets, so the warning shows which keys it was built
    // from.
    table.text = [](const std::string& key) { return "<" + key + ">"; };
    std::vector<std::string> warnings;
    table.onMissing = [&](const std::string& text) { warnings.push_back(text); };

    // Each lookup on a missing file reads 0, but the warning is raised only on the first one.
    EXPECT_EQ(table.lookup(500), 0);
    EXPECT_EQ(table.lookup(300), 0);
    EXPECT_EQ(table.lookup(336), 0);
    ASSERT_EQ(warnings.size(), 1u);
    // The warning is the path followed by the texts of the two keys.
    EXPECT_EQ(warnings[0], (dir.path() / "KALMIR 5.dat").string() +
                               " <Error_File_not_found> <Error_Temperature>");

    // Once the file exists, the next lookup reads it without a reload and without another warning.
    writeLinearTable(dir.path() / "KALMIR 5.dat");
    EXPECT_EQ(table.lookup(500), 100);
    EXPECT_EQ(warnings.size(), 1u);

    // Gone again (reload after a change of folder): one more warning.
    fs::remove(dir.path() / "KALMIR 5.dat");
    // A reload with the file gone again re-arms the warning: two more lookups add exactly one.
    table.reload();
    EXPECT_EQ(table.lookup(500), 0);
    EXPECT_EQ(table.lookup(500), 0);
    EXPECT_EQ(warnings.size(), 2u);
}

// Little-endian bytes of 0.1 degC values.
std::string tableBytes(const std::vector<int>& tenths) {
    // Same encoding as writeLinearTable: two's complement through int16_t, low byte first.
    std::string bytes;
    for (const int t : tenths) {
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(t));
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    }
    return bytes;
}

// Returns the values writeLinearTable stores, i - 400 for each i, so those tables can be compared
// case by case.
std::vector<int> linearTenths(int entries) {
    std::vector<int> tenths;
    for (int i = 0; i < entries; ++i) {
        tenths.push_back(i - 400);
    }
    return tenths;
}

std::string randomBytes(std::size_t count) {
    // A fixed seed, so the "random bytes" case holds the same 2048 bytes on every run.
    std::mt19937 random(19);
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes += static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

// A file that is no table a sensor could have counts as a missing one: one warning, no
// temperatures. A shorter table is a table; readings beyond its end read 0.
TEST(TemperatureTableTest, OnlyATableASensorCouldHaveIsUsed) {
    struct Case {
        const char* name;
        std::string bytes;
        // Reading and its temperature when the table is used; nothing when it is refused.
        std::vector<std::pair<int, int>> reads;
    };
    // The dip makes entry 500 equal entry 498, one below entry 499, so the run falls once in the
    // middle of a rising table.
    std::vector<int> dip = linearTenths(1024);
    dip[500] = dip[498];
    std::vector<int> outOfRange = linearTenths(1024);
    // One tenth above the highest the table allows. The "range limits" case shows the limits read
    // -1000 and 3000.
    outOfRange[1023] = TemperatureTable::HighestTenths + 1;
    // Accepted tables run one way. The rising case, the two-value case and a falling run with
    // equal neighbours at both ends all pass; flat, dipping and returning runs fail. Lookups past
    // a table's end, or below 0, read 0.
    const std::vector<Case> cases{
        {"whole rising table", tableBytes(linearTenths(1024)), {{0, -400}, {1023, 623}, {1024, 0}}},
        {"two values", tableBytes({-100, 300}), {{0, -100}, {1, 300}, {2, 0}, {1023, 0}, {-1, 0}}},
        {"falling, level at both ends", tableBytes({1500, 1500, 900, 20, -400, -400}),
         {{0, 1500}, {2, 900}, {5, -400}, {6, 0}}},
        {"range limits", tableBytes({TemperatureTable::LowestTenths, TemperatureTable::HighestTenths}),
         {{0, -1000}, {1, 3000}}},
        {"empty", "", {}},
        {"one value", tableBytes({250}), {}},
        {"random bytes", randomBytes(2048), {}},
        {"a stray byte after the values", tableBytes({-100, 300}) + '\x01', {}},
        {"more values than readings", tableBytes(linearTenths(1025)), {}},
        {"all the same", tableBytes(std::vector<int>(1024, 200)), {}},
        {"all zero", std::string(2048, '\0'), {}},
        {"a value beyond the sensor", tableBytes(outOfRange), {}},
        {"a dip in the run", tableBytes(dip), {}},
        {"first and last the same", tableBytes({0, 500, 0}), {}},
    };
    TempDir dir;
    const fs::path file = dir.path() / "KALMIR 5.dat";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner scope closes the stream, so the bytes are flushed to disk before the table
            // opens the file.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        TemperatureTable table(file);
        table.text = [](const std::string& key) { return "<" + key + ">"; };
        std::vector<std::string> warnings;
        table.onMissing = [&](const std::string& text) { warnings.push_back(text); };
        // A case lists reads only when its table is expected to be used.
        const bool used = !c.reads.empty();
        if (used) {
            for (const auto& [raw, tenths] : c.reads) {
                EXPECT_EQ(table.lookup(raw), tenths) << raw;
            }
            EXPECT_TRUE(warnings.empty());
        } else {
            for (const int raw : {0, 1, 2, 500, 1023}) {
                EXPECT_EQ(table.lookup(raw), 0) << raw;
            }
            // A refused table gives exactly one warning, with the same text as a missing file.
            EXPECT_EQ(warnings, std::vector<std::string>{
                                    file.string() + " <Error_File_not_found> <Error_Temperature>"});
        }
        // loaded() has to agree with whether the file was taken as a table.
        EXPECT_EQ(table.loaded(), used);
    }
}

TEST(TemperatureTableTest, ShippedTableCoversTheSensorSensibly) {
    // KX_DATA_DIR comes from the build. 2048 bytes hold one two-byte entry for each of the 1024
    // readings.
    const fs::path file = fs::path(KX_DATA_DIR) / "KALMIR 5.dat";
    ASSERT_EQ(fs::file_size(file), 2048u);
    TemperatureTable table(file);
    // Starts below any allowed value, so the first reading always passes the rising check.
    int previous = -10000;
    for (int raw = 0; raw < 1024; ++raw) {
        const int t = table.lookup(raw);
        EXPECT_GE(t, previous) << raw;  // a warmer sensor reads higher
        EXPECT_GE(t, -400);
        EXPECT_LE(t, 1500);
        previous = t;
    }
    // Divider of 4.7 kOhm (25 degC, beta 3950) against 1 kOhm: 25 degC reads 180, 80 degC 640.
    EXPECT_NEAR(table.lookup(180), 250, 5);
    EXPECT_NEAR(table.lookup(640), 800, 5);
    EXPECT_EQ(table.lookup(0), -400);
    EXPECT_EQ(table.lookup(1023), 1500);
}

// ---------------------------------------------------------------------------------------------
// Averaging window

TEST(AveragingWindowTest, ShowsTheFirstNSamplesThenTheMeanOfTheNBefore) {
    // A window of 3 shows each of its first three samples as they are. After that, each new sample
    // shows the mean of the three held before it and then replaces the oldest of them.
    AveragingWindow w;
    std::vector<int> shown;
    for (int s : {100, 200, 300, 400, 500, 0}) {
        shown.push_back(w.add(s, 3));
    }
    // 400 -> mean(100, 200, 300); 500 -> mean(200, 300, 400); 0 -> mean(300, 400, 500)
    EXPECT_EQ(shown, (std::vector<int>{100, 200, 300, 200, 300, 400}));
    // The zero was taken in once the window was full.
    EXPECT_EQ(w.add(0, 3), (400 + 500 + 0) / 3);
}

TEST(AveragingWindowTest, ZerosAreSkippedWhileFilling) {
    AveragingWindow w;
    EXPECT_EQ(w.add(100, 3), 100);
    // While filling, a zero is shown but not stored: the window still holds only the 100.
    EXPECT_EQ(w.add(0, 3), 0);
    EXPECT_EQ(w.count(), 1);
    EXPECT_EQ(w.add(200, 3), 200);
    EXPECT_EQ(w.add(300, 3), 300);
    // The window is full with 100, 200 and 300, so 600 shows their mean, 200.
    EXPECT_EQ(w.add(600, 3), 200);
}

TEST(AveragingWindowTest, SizeIsHeldTo1To100AndAShrinkKeepsTheNewest) {
    AveragingWindow w;
    // A size of 0 or less would divide by zero; it counts as 1.
    EXPECT_EQ(w.add(100, 0), 100);
    // A size of -5 is held to 1: the window is full with 100, shows 100 and then holds 300.
    EXPECT_EQ(w.add(300, -5), 100);
    EXPECT_EQ(w.add(500, 1), 300);

    AveragingWindow big;
    for (int i = 1; i <= 150; ++i) {
        // A requested size of 1000 is held to 100, so 150 samples leave 100 in the window.
        big.add(i, 1000);
    }
    EXPECT_EQ(big.count(), 100);
    EXPECT_TRUE(big.full(100));

    AveragingWindow shrink;
    for (int s : {10, 20, 30, 40, 50}) {
        shrink.add(s, 5);
    }
    // Down to 2: the newest two (40, 50) remain.
    EXPECT_EQ(shrink.add(70, 2), 45);
    EXPECT_EQ(shrink.count(), 2);
}

// ---------------------------------------------------------------------------------------------
// Processor

// A live-data reply of firmware 3.70, normalised layout, for the processing tests.
struct ReplyBuilder {
    // Builds a 57-byte 3.70 reply, the size of Reply370, with the same field offsets. It starts
    // with period 37500 (800 rpm), status B byte 0xC0 and state 1.
    Bytes bytes = Bytes(57, 0);
    ReplyBuilder() {
        bytes[0] = 0x1A;
        bytes[1] = 0x23;
        word(2, 37500);
        bytes[6] = 0xC0;
        state(1);
    }
    // Writes v high byte first, the order of the 3.70 layout.
    ReplyBuilder& word(int pos, int v) {
        bytes[static_cast<std::size_t>(pos)] = static_cast<std::uint8_t>(v >> 8);
        bytes[static_cast<std::size_t>(pos + 1)] = static_cast<std::uint8_t>(v);
        return *this;
    }
    ReplyBuilder& state(int s) {
        // Mask 0x8F clears bits 4-6 of status A and keeps the other bits, such as the blow-off and
        // stroke bits that tests set.
        bytes[4] = static_cast<std::uint8_t>((bytes[4] & 0x8F) | (s << 4));
        return *this;
    }
    // Petrol times 1-4 go in bytes 20-27, and gas times in bytes 28-35.
    ReplyBuilder& petrol(std::array<int, 4> t) {
        for (int i = 0; i < 4; ++i) {
            word(20 + 2 * i, t[static_cast<std::size_t>(i)]);
        }
        return *this;
    }
    ReplyBuilder& gas(std::array<int, 4> t) {
        for (int i = 0; i < 4; ++i) {
            word(28 + 2 * i, t[static_cast<std::size_t>(i)]);
        }
        return *this;
    }
    ReplyBuilder& statusB(int b) {
        bytes[6] = static_cast<std::uint8_t>(b);
        return *this;
    }
};

class LiveProcessorTest : public ::testing::Test {
protected:
    LiveProcessorTest() {
        writeLinearTable(dir.path() / "KALMIR 5.dat");
        // The cut-off wait runs from start-up, so petrol times that never change are zeroed two
        // seconds in.
        cutOffTimer->start();  // runs from start-up
        in.decode.firmwareVersion = 370;
        in.decode.injectorCount = 4;
        // Records each status-line action in the text form built by describe, and each requested
        // sound.
        links += p.shortPulseLineChanged.connect(
            [this](const StatusLineAction& a) { lines.push_back(describe(a)); });
        links += p.soundRequested.connect([this](int n) { sounds.push_back(n); });
    }

    static std::string describe(const StatusLineAction& a) {
        // Indexed by the action kind as an int: 0 is push and 1 is remove.
        static const char* const kinds[] = {"push", "remove"};
        // The pair number is appended only when it is nonzero, so remove lines carry none.
        return std::string(kinds[static_cast<int>(a.kind)]) + " " + a.key +
               (a.pair ? " " + std::to_string(a.pair) : "");
    }

    void feed(const ReplyBuilder& r) {
        p.DecodeLiveData(Reply{35, r.bytes, 0}, in);
    }
    // One reply every 200 ms, as polling does.
    void feedFor(const ReplyBuilder& r, int ms) {
        // Feeds before each 200 ms step: 1800 ms means nine replies, and the clock ends 1800 ms
        // later.
        for (int t = 0; t < ms; t += 200) {
            feed(r);
            host.advance(200);
        }
    }

    // The host and the timers are declared before p, which is built from references to them, so
    // they exist when p is initialised.
    VirtualTimerHost host;
    TempDir dir;
    std::unique_ptr<Timer> cutOffTimer = host.createTimer("Timer_Cut_Off", 2000);
    std::unique_ptr<Timer> shortPulseTimer = host.createTimer("Timer_Short_Pulse", 10000);
    std::unique_ptr<Timer> blinkTimer = host.createTimer("Timer_AVR_Blink", 250);
    std::unique_ptr<Timer> diagramTimer = host.createTimer("Timer_Injection_Diagram", 5000);
    // What the calibration map answers; none counts as inside.
    std::function<bool(int)> insideMap;
    // The text hook returns the key unchanged, so status lines carry the raw keys. A missing
    // insideMap counts as inside the map.
    LiveDataProcessor p{{{*cutOffTimer, *shortPulseTimer, *blinkTimer, *diagramTimer},
                         dir.path() / "KALMIR 5.dat",
                         [](const std::string& key) { return key; },
                         [this](int us) { return !insideMap || insideMap(us); }}};
    LiveInputs in;
    std::vector<std::string> lines;
    std::vector<int> sounds;
    Connections links;
};

TEST_F(LiveProcessorTest, AveragingFollowsTheWindowAndTheState) {
    in.averagingNum = 3;
    // On petrol: petrol averaged, gas passed through and its windows kept empty.
    const std::vector<int> petrol{2000, 2200, 2400, 2600, 2800};
    std::vector<int> shown;
    for (int t : petrol) {
        // The gas times ride along while on petrol. They are shown unaveraged, and their window
        // stays empty.
        feed(ReplyBuilder().state(1).petrol({t, t, t, t}).gas({900, 900, 900, 900}));
        shown.push_back(p.live.PetrolAvg[0]);
        EXPECT_EQ(p.live.GasAvg[0], 900);
        EXPECT_EQ(p.gasWindow(0).count(), 0);
        host.advance(100);
    }
    // The fourth sample shows the mean of 2000, 2200 and 2400, which is 2200; the fifth shows the
    // mean of 2200, 2400 and 2600, which is 2400.
    EXPECT_EQ(shown, (std::vector<int>{2000, 2200, 2400, 2200, 2400}));
    EXPECT_EQ(p.live.PetrolMean, 2800);
    EXPECT_EQ(p.live.PetrolMeanAvg, 2400);
    EXPECT_EQ(p.live.GasMean, 0);
    EXPECT_EQ(p.live.GasMeanAvg, 0);

    // On gas: gas averaged too.
    shown.clear();
    for (int g : {3000, 3300, 3600, 3900}) {
        // The 2801 differs from the last petrol reply, so the petrol times count as changing.
        feed(ReplyBuilder().state(4).petrol({2800, 2800, 2800, 2801}).gas({g, g, g, g}));
        shown.push_back(p.live.GasAvg[0]);
        host.advance(100);
    }
    // The fourth gas sample shows the mean of 3000, 3300 and 3600, which is 3300.
    EXPECT_EQ(shown, (std::vector<int>{3000, 3300, 3600, 3300}));
    EXPECT_EQ(p.live.GasMean, 3900);
    EXPECT_EQ(p.live.GasMeanAvg, 3300);

    // Back to petrol: the gas windows are emptied.
    feed(ReplyBuilder().state(1).petrol({2800, 2800, 2800, 2802}));
    EXPECT_EQ(p.gasWindow(0).count(), 0);
}

TEST_F(LiveProcessorTest, FirstNNonZeroSamplesAreShownUnaveraged) {
    in.averagingNum = 20;
    for (int i = 1; i <= 20; ++i) {
        feed(ReplyBuilder().petrol({1000 + 10 * i, 0, 0, 0}));
        ASSERT_EQ(p.live.PetrolAvg[0], 1000 + 10 * i) << i;
        host.advance(100);
    }
    feed(ReplyBuilder().petrol({5000, 0, 0, 0}));
    // The 21st sample shows the mean of the 20 held: (1010 + 1200) / 2 = 1105.
    EXPECT_EQ(p.live.PetrolAvg[0], 1000 + 10 * 21 / 2);  // mean of 1010..1200
}

TEST_F(LiveProcessorTest, AveragingOffShowsRawTimes) {
    in.averaging = false;
    for (int t : {2000, 3000, 4000, 5000}) {
        feed(ReplyBuilder().state(4).petrol({t, t, t, t}).gas({t + 1, t + 1, t + 1, t + 1}));
        EXPECT_EQ(p.live.PetrolAvg[0], t);
        EXPECT_EQ(p.live.GasAvg[3], t + 1);
        host.advance(100);
    }
}

// The means average only the nonzero times among the configured injectors: (3000 + 2000) / 2 =
// 2500, and gas gives (4000 + 3000) / 2 = 3500.
TEST_F(LiveProcessorTest, MeansCountOnlyNonZeroConfiguredInjectors) {
    feed(ReplyBuilder().state(4).petrol({3000, 0, 2000, 0}).gas({4000, 3000, 0, 0}));
    EXPECT_EQ(p.live.PetrolMean, 2500);
    EXPECT_EQ(p.live.GasMean, 3500);
    // With one injector configured, the 9000 values in slots 2-4 are ignored.
    in.decode.injectorCount = 1;
    feed(ReplyBuilder().state(4).petrol({3001, 9000, 9000, 9000}).gas({4000, 9000, 0, 0}));
    EXPECT_EQ(p.live.PetrolMean, 3001);
    EXPECT_EQ(p.live.GasMean, 4000);
    // All times are zero, so no injector counts and the mean reads 0.
    feed(ReplyBuilder().state(4));
    EXPECT_EQ(p.live.PetrolMean, 0);
}

TEST_F(LiveProcessorTest, HeldPetrolTimeZeroesAllTimesAfterTwoSeconds) {
    const auto held = ReplyBuilder().state(4).petrol({3000, 3010, 2990, 3000}).gas({3500, 3500,
                                                                                    3500, 3500});
    // Unchanged petrol times for 1800 ms stay below the 2000 ms cut-off.
    feedFor(held, 1800);
    EXPECT_EQ(p.live.PetrolTime[0], 3000);
    EXPECT_EQ(p.live.GasAvg[1], 3500);
    // By 2200 ms the times have been held past the cut-off, and the next reply zeroes every time,
    // average, mean and window.
    feedFor(held, 400);
    feed(held);
    EXPECT_EQ(p.live.PetrolTime, (std::array<int, 8>{}));
    EXPECT_EQ(p.live.GasTime, (std::array<int, 8>{}));
    EXPECT_EQ(p.live.PetrolAvg, (std::array<int, 8>{}));
    EXPECT_EQ(p.live.GasAvg, (std::array<int, 8>{}));
    EXPECT_EQ(p.live.PetrolMean, 0);
    EXPECT_EQ(p.live.GasMean, 0);
    EXPECT_EQ(p.petrolWindow(0).count(), 0);

    // Injector 1 changes: times come back and the two seconds start again.
    const auto moving = ReplyBuilder().state(4).petrol({3100, 3010, 2990, 3000});
    // Any change brings the times back and restarts the cut-off timer.
    feed(moving);
    EXPECT_EQ(p.live.PetrolTime[0], 3100);
    EXPECT_TRUE(cutOffTimer->isActive());
}

TEST_F(LiveProcessorTest, ChangesOfAnyOfTheFirstFourPetrolTimesRestartTheCutOffWait) {
    auto r = ReplyBuilder().petrol({3000, 3000, 3000, 3000});
    // Fifteen replies 200 ms apart cover 3000 ms. Injector 4 alternates 3000 and 3001, so each
    // reply differs from the one before and the wait never expires.
    for (int i = 0; i < 15; ++i) {
        r.petrol({3000, 3000, 3000, 3000 + (i % 2)});
        feed(r);
        host.advance(200);
    }
    feed(r);
    EXPECT_EQ(p.live.PetrolTime[0], 3000);
}

TEST_F(LiveProcessorTest, BlowOffZeroesPetrolAndGasUnlessBlowOffRuns) {
    auto r = ReplyBuilder().state(4).petrol({3000, 3000, 3000, 3000}).gas({3500, 3500, 3500, 3500});
    // Bit 2 of status A is the blow-off bit. On 3.70 it zeroes petrol and gas times.
    r.bytes[4] |= 0x04;  // blow-off active
    feed(r);
    EXPECT_EQ(p.live.PetrolTime[0], 0);
    EXPECT_EQ(p.live.GasTime[0], 0);
    // Status B bit 2 marks blow-off as running; gas times then survive, and so does their mean.
    r.statusB(0xC4);  // blow-off running keeps the gas times
    feed(r);
    EXPECT_EQ(p.live.PetrolTime[0], 0);
    EXPECT_EQ(p.live.GasTime[0], 3500);
    EXPECT_EQ(p.live.GasMean, 3500);

    // Firmware without blow-off ignores the bit.
    in.decode.firmwareVersion = 350;
    r.statusB(0xC0);
    feed(r);
    EXPECT_EQ(p.live.PetrolTime[0], 3000);
}

TEST_F(LiveProcessorTest, GasPulsesInTransitionKeepTheGasWindows) {
    in.averagingNum = 3;
    for (int i = 0; i < 3; ++i) {
        // State 4 with changing petrol times fills injector 1's gas window to 3.
        feed(ReplyBuilder().state(4).petrol({3000 + i, 3000, 3000, 3000}).gas({3500, 0, 0, 0}));
    }
    ASSERT_EQ(p.gasWindow(0).count(), 3);
    // A state-2 reply that still carries gas pulses sets the flag. It keeps the windows, and the
    // gas mean reads 0.
    feed(ReplyBuilder().state(2).petrol({3005, 3000, 3000, 3000}).gas({3500, 0, 0, 0}));
    EXPECT_TRUE(p.gasPulsesInTransition);
    EXPECT_EQ(p.gasWindow(0).count(), 3);
    EXPECT_EQ(p.live.GasMean, 0);
    // State 2 with no gas pulses clears the flag and empties the windows.
    feed(ReplyBuilder().state(2).petrol({3006, 3000, 3000, 3000}));
    EXPECT_FALSE(p.gasPulsesInTransition);
    EXPECT_EQ(p.gasWindow(0).count(), 0);
}

TEST_F(LiveProcessorTest, ShortPulseWarningShowsTheLargestAndHoldsTenSeconds) {
    // An 850 us petrol pulse is short. The line shows it as 0.8, truncated to tenths of a ms,
    // pushes it with pair 58 and requests the short-pulse sound.
    feed(ReplyBuilder().petrol({850, 3000, 3000, 3000}));
    EXPECT_EQ(lines, (std::vector<std::string>{"push Error_Short_Pulse_ON 0.8 Dim_MS_Short 58"}));
    EXPECT_EQ(sounds, (std::vector<int>{LiveSound::ShortPulse}));

    // A longer one replaces the line; a shorter one keeps it; no second sound.
    host.advance(200);
    lines.clear();
    // A longer short pulse, 1150 us, removes the old line and pushes one showing 1.1. The 700 us
    // pulse that follows is shorter and changes nothing.
    feed(ReplyBuilder().petrol({3000, 1150, 3000, 3001}));
    feed(ReplyBuilder().petrol({3000, 700, 3000, 3002}));
    EXPECT_EQ(lines, (std::vector<std::string>{"remove Error_Short_Pulse_ON 0.8 Dim_MS_Short",
                                               "push Error_Short_Pulse_ON 1.1 Dim_MS_Short 58"}));
    EXPECT_EQ(sounds.size(), 1u);

    // Held for 10 s after the last short pulse, then removed.
    lines.clear();
    // The hold is 10000 ms after the last short pulse at 200 ms. At 10100 ms the line is still
    // shown; at 10300 ms it is removed and the text is cleared.
    host.advance(9900);
    EXPECT_TRUE(lines.empty());
    host.advance(200);
    EXPECT_EQ(lines, (std::vector<std::string>{"remove Error_Short_Pulse_ON 1.1 Dim_MS_Short"}));
    EXPECT_TRUE(p.shortPulseText.empty());

    // Pulses of 1200 us and more are not short.
    lines.clear();
    // 1200 us is the first length not counted as short.
    feed(ReplyBuilder().petrol({1200, 3000, 3000, 3003}));
    EXPECT_TRUE(lines.empty());
}

TEST_F(LiveProcessorTest, PetrolFilterEndsTheShortPulseWarning) {
    // With sound off, the warning line still appears but no sound is requested.
    in.soundOn = false;
    feed(ReplyBuilder().petrol({900, 3000, 3000, 3000}));
    ASSERT_FALSE(p.shortPulseText.empty());
    EXPECT_TRUE(sounds.empty());
    in.petrolFilterOn = true;
    // With the filter on at 1000, a 900 us pulse no longer holds the warning. The line is removed
    // and the hold timer stopped.
    in.petrolFilter = 1000;
    lines.clear();
    feed(ReplyBuilder().petrol({900, 3000, 3000, 3001}));
    EXPECT_EQ(lines, (std::vector<std::string>{"remove Error_Short_Pulse_ON 0.9 Dim_MS_Short"}));
    EXPECT_FALSE(shortPulseTimer->isActive());
}

TEST_F(LiveProcessorTest, ErrorBytesHandedOnWhenAWatchedBitChanges) {
    std::vector<std::pair<int, int>> handed;
    links += p.errorBytesChanged.connect(
        [&](std::uint8_t a, std::uint8_t b) { handed.emplace_back(a, b); });
    auto r = ReplyBuilder();
    auto errors = [&](int a, int b) {
        // Bytes 36 and 37 are error bytes A and B in the 3.70 layout.
        r.bytes[36] = static_cast<std::uint8_t>(a);
        r.bytes[37] = static_cast<std::uint8_t>(b);
        feed(r);
    };
    // The first reply hands the bytes on whatever they hold. After that, only changes in watched
    // bits do.
    errors(0, 0);     // first reply: always
    errors(0x80, 0);  // not watched
    errors(0x81, 0);  // A bit 0
    errors(0x91, 0);  // A bit 4
    // Bit 1 of B is watched on 3.70. Bit 5 changes next but is not watched.
    errors(0x91, 0x02);  // B bit 1: 3.70 offers the injector link
    errors(0x91, 0x22);  // B bit 5: not watched
    EXPECT_EQ(handed,
              (std::vector<std::pair<int, int>>{{0, 0}, {0x81, 0}, {0x91, 0}, {0x91, 0x02}}));

    // First generation watches only A bit 0 (and the link bits on firmware that offers them).
    handed.clear();
    in.decode.firmwareVersion = 170;
    // On 170, the change of A bit 4 and of B is ignored. The next reply flips A bit 0 and is
    // handed on.
    errors(0x81, 0x12);
    errors(0x80, 0x12);
    EXPECT_EQ(handed, (std::vector<std::pair<int, int>>{{0x80, 0x12}}));

    // A configuration read hands them on every reply; so does a forced refresh.
    handed.clear();
    // The configuration read hands on an unchanged pair. forceErrorRefresh then hands on only the
    // next reply, which makes two in all.
    in.configurationReading = true;
    errors(0x80, 0x12);
    in.configurationReading = false;
    p.forceErrorRefresh();
    errors(0x80, 0x12);
    errors(0x80, 0x12);
    EXPECT_EQ(handed.size(), 2u);
}

TEST_F(LiveProcessorTest, AveragingButtonBlinksWhenGasAndPetrolAveragesDiffer) {
    in.averagingNum = 2;
    auto fill = [&](int state, int t) {
        for (int i = 0; i < 3; ++i) {
            // Injector 4 changes on each reply, so the cut-off never zeroes the times while the
            // window fills.
            feed(ReplyBuilder().state(state).petrol({t, t, t, t + i}));
            host.advance(100);
        }
    };
    fill(1, 3000);  // sum of averages 12000 us: 1200 hundredths
    fill(4, 3020);  // 1208: 8 apart
    EXPECT_TRUE(blinkTimer->isActive());
    // The blink timer runs at 250 ms; one period later the button is lit.
    host.advance(250);
    EXPECT_TRUE(p.averagingBlinkLit);

    // A map answer of "outside" stops the blink and leaves the button unlit.
    insideMap = [](int) { return false; };
    fill(4, 3020);
    EXPECT_FALSE(blinkTimer->isActive());
    EXPECT_FALSE(p.averagingBlinkLit);

    insideMap = nullptr;
    // 3010 on four injectors is 12040 us, or 1204 hundredths: 4 apart from 1200, which does not
    // blink.
    fill(4, 3010);  // 4 apart: no blink
    EXPECT_FALSE(blinkTimer->isActive());
}

TEST_F(LiveProcessorTest, DiagramShownForFiveSecondsAtConnection) {
    int changes = 0;
    auto counting = p.diagramButtonChanged.connect([&] { ++changes; });
    // Showing the diagram at connection makes the next replies decode diagram starts, without
    // diagramWanted set.
    p.showDiagramAtConnection();
    auto r = ReplyBuilder();
    // Byte 44 is the high byte of the first three-byte diagram start, so S(1) reads 0x010000.
    r.bytes[44] = 0x01;  // S(1) = 0x010000
    feed(r);
    EXPECT_EQ(p.extras.diagramStart[0], 0x010000u);
    in.strokeTicked = true;  // the diagram is not decoded in stroke mode
    feed(r);
    EXPECT_EQ(p.extras.diagramStart[0], 0u);
    in.strokeTicked = false;
    // The 5000 ms diagram timer ends the showing: the button is up and the change signal has fired
    // once in all.
    host.advance(5000);
    EXPECT_FALSE(p.diagramButtonDown);
    EXPECT_EQ(changes, 1);
    feed(r);
    EXPECT_EQ(p.extras.diagramStart[0], 0u);
}

// The per-injector bars draw the averaged times of the record: after the controller is lost
// they read zero like every other figure, and "A" stops blinking.
TEST_F(LiveProcessorTest, DisconnectionLeavesNoAveragesAndNoBlink) {
    in.averagingNum = 2;
    auto fill = [&](int state, int t) {
        for (int i = 0; i < 3; ++i) {
            feed(ReplyBuilder().state(state).petrol({t, t, t, t + i}).gas({t, t, t, t + i}));
            host.advance(100);
        }
    };
    fill(1, 3000);
    fill(4, 3020);
    ASSERT_TRUE(blinkTimer->isActive());
    ASSERT_NE(p.live.PetrolAvg[0], 0);

    in.decode.connected = false;
    // An empty reply with connected false is enough to clear the averages and stop the blink
    // timer.
    p.DecodeLiveData(Reply{}, in);
    EXPECT_EQ(p.live.PetrolAvg, (std::array<int, 8>{}));
    EXPECT_EQ(p.live.GasAvg, (std::array<int, 8>{}));
    EXPECT_EQ(p.live.PetrolMeanAvg, 0);
    EXPECT_EQ(p.live.GasMeanAvg, 0);
    EXPECT_FALSE(blinkTimer->isActive());
    // Further blink periods no longer light the button.
    host.advance(1000);
    EXPECT_FALSE(p.averagingBlinkLit);
}

TEST_F(LiveProcessorTest, HandOffsAfterEveryReply) {
    std::vector<std::string> calls;
    links += p.petrolMeanSampled.connect(
        [&](int mean) { calls.push_back("mean " + std::to_string(mean)); });
    links += p.oscilloscopeSampleDue.connect([&] { calls.push_back("osc"); });
    links += p.rpmSampled.connect([&](int rpm) { calls.push_back("rpm " + std::to_string(rpm)); });
    links += p.refreshed.connect([&] { calls.push_back("refresh"); });
    int stroke = 0;
    links += p.strokeModeDetected.connect([&] { ++stroke; });
    auto r = ReplyBuilder().petrol({3000, 3000, 3000, 3000});
    // Bit 3 of status A is set in both replies, yet stroke mode is reported once.
    r.bytes[4] |= 0x08;
    feed(r);
    // Collecting the petrol mean adds a "mean" hand-off, and it comes before the others.
    in.collectingPetrolMean = true;
    in.strokeTicked = true;
    feed(r);
    // Each reply hands off in the same order: oscilloscope, rpm, refresh. Rpm 800 comes from the
    // builder's 37500 period.
    EXPECT_EQ(calls, (std::vector<std::string>{"osc", "rpm 800", "refresh", "mean 3000", "osc",
                                               "rpm 800", "refresh"}));
    EXPECT_EQ(stroke, 1);
}

// ---------------------------------------------------------------------------------------------
// Injection diagram

TEST(InjectionDiagramTest, BarsScaleToTheAreaAndNeverGetNarrowerThanFive) {
    // injectionDiagramBars gets 20 as the left position and the area width. The scale k is (width
    // - 10) divided by injector 1's start value, the cycle length. Injector 1's bar sits at the
    // left position; each other bar sits at its start times k, and each width is its length times
    // k, truncated and never below 5.
    struct Case {
        const char* name;
        std::array<std::uint32_t, 8> start;
        std::array<int, 8> length;
        int injectors;
        int width;
        std::vector<DiagramBar> bars;
    };
    // In "four", 30000 / 300 = 100 puts injector 2 at 120, and 1800 / 300 = 6 gives its width.
    // "Truncated toward zero" has k = 100 / 1000: 999 gives 99.9, which becomes 99, and 1 gives
    // 0.1, which is raised to 5.
    const std::vector<Case> cases = {
        // k = (410 - 10) / 120000 = 1/300
        {"four", {120000, 30000, 60000, 90000}, {3000, 3000, 1500, 1800}, 4, 410,
         {{20, 10}, {120, 10}, {220, 5}, {320, 6}}},
        {"short pulses drawn 5 wide", {120000, 30000}, {1500, 1501}, 2, 410, {{20, 5}, {120, 5}}},
        {"no cycle", {0, 30000}, {3000, 3000}, 2, 410, {{20, 5}, {20, 5}}},
        {"area narrower than its margin", {120000, 30000}, {3000, 3000}, 2, 8, {{20, 5}, {20, 5}}},
        {"truncated toward zero", {1000, 999}, {999, 1}, 2, 110, {{20, 99}, {119, 5}}},
        {"none configured", {120000}, {3000}, 0, 410, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(injectionDiagramBars(c.start, c.length, c.injectors, 20, c.width), c.bars)
            << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Range colouring and the panel

TEST(LiveRangeTest, BoundariesOfTheThreeClasses) {
    // With thresholds 100, 200, 500 and 700: up to 100 is unacceptable, 101-199 acceptable,
    // 200-500 normal, 501-700 acceptable and above 700 unacceptable.
    const std::array<int, 4> t{100, 200, 500, 700};
    struct Case {
        int v;
        RangeClass c;
    };
    for (const Case& c : {Case{-5, RangeClass::Unacceptable}, Case{100, RangeClass::Unacceptable},
                          Case{101, RangeClass::Acceptable}, Case{199, RangeClass::Acceptable},
                          Case{200, RangeClass::Normal}, Case{500, RangeClass::Normal},
                          Case{501, RangeClass::Acceptable}, Case{700, RangeClass::Acceptable},
                          Case{701, RangeClass::Unacceptable}}) {
        EXPECT_EQ(classifyRange(c.v, t), c.c) << c.v;
    }
    // The colour pairs for the three classes are 0, 28 and 30.
    EXPECT_EQ(rangeColourPair(RangeClass::Normal), 0);
    EXPECT_EQ(rangeColourPair(RangeClass::Acceptable), 28);
    EXPECT_EQ(rangeColourPair(RangeClass::Unacceptable), 30);
}

TEST(LiveRangeTest, SettingsKeysReadAndWritten) {
    DiagnosticRanges ranges;
    ranges.ranges[2].lpg = {1, 2, 3, 4};
    const SettingsSection section = diagnosticRangesSection(ranges);
    EXPECT_EQ(section.position, SettingsPosition::DiagnosticsRanges);
    // setDefaults overwrites values already set in ranges, such as lpg {1, 2, 3, 4}.
    section.setDefaults();
    EXPECT_EQ(ranges.ranges[2].lpg, (std::array<int, 4>{110, 120, 140, 160}));
    EXPECT_EQ(ranges.ranges[4].cng, (std::array<int, 4>{120, 140, 160, 180}));

    KeyValueTable file;
    // Keys count from 1: Check_6 is ranges[5], and 3_Range_CNG_4 is ranges[2].cng[3].
    file.SetKey("Diagnostics_Check_6", "False", "");
    file.SetKey("Diagnostics_3_Range_CNG_4", "210", "");
    // An unparsable value leaves the default in place, 500 here.
    file.SetKey("Diagnostics_1_Range_LPG_1", "nonsense", "");
    section.load(file);
    EXPECT_FALSE(ranges.ranges[5].check);
    EXPECT_EQ(ranges.ranges[2].cng[3], 210);
    EXPECT_EQ(ranges.ranges[0].lpg[0], 500);

    KeyValueTable out;
    section.save(out, {});
    // Each of the six ranges saves a check key plus four LPG and four CNG thresholds, which makes
    // 9 keys.
    EXPECT_EQ(out.size(), 6u * 9u);
    std::string value;
    ASSERT_TRUE(out.ReadString("Diagnostics_3_Range_CNG_4", value));
    EXPECT_EQ(value, "210");
    ASSERT_TRUE(out.ReadString("Diagnostics_6_Range_LPG_2", value));
    EXPECT_EQ(value, "1320");
}

// A threshold is read in the unit the panel shows its reading in, with as many decimals, and a
// number given in that unit comes back as the kept figure exactly.
TEST(LiveRangeTest, ThresholdsInThePanelsUnitAndBack) {
    struct Case {
        Monitored m;
        long long kept;
        const char* text;
        double value;
        const char* unitKey;
    };
    for (const Case& c : {
             // Temperatures are kept in tenths and shown with one decimal. Pressures are kept in
             // hundredths of a bar and shown with two, and supply in hundredths of a volt with
             // two.
             Case{Monitored::TempVaporizer, 500, "50.0", 50.0, "Dim_Degree_Short"},
             Case{Monitored::TempVaporizer, 1205, "120.5", 120.5, "Dim_Degree_Short"},
             Case{Monitored::TempGas, -15, "-1.5", -1.5, "Dim_Degree_Short"},
             Case{Monitored::PressVaporizer, 110, "1.10", 1.1, "Dim_Bar_Long"},
             // 0.29 * 100 is 28.999... in binary: rounded, not cut.
             Case{Monitored::PressManifold, 29, "0.29", 0.29, "Dim_Bar_Long"},
             Case{Monitored::PressDiff, 5, "0.05", 0.05, "Dim_Bar_Long"},
             Case{Monitored::Supply, 1460, "14.60", 14.6, "Dim_Volt_Short"},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(inPanelUnit(c.m, c.kept), c.text);
        EXPECT_DOUBLE_EQ(panelValue(c.m, c.kept), c.value);
        EXPECT_EQ(keptValue(c.m, c.value), c.kept);
        EXPECT_STREQ(panelUnit(c.m).unitKey, c.unitKey);
    }
    // The panel shows a reading of a kept figure as the errors page shows the same threshold.
    LiveData d;
    d.TempVaporizer = 500;
    d.PressManifold = 29;
    d.Supply = 1460;
    const LivePanelView v = formatLivePanel(d, LiveExtras{}, DiagnosticRanges{}, PanelInputs{true});
    EXPECT_EQ(v.tempVap.text, inPanelUnit(Monitored::TempVaporizer, 500));
    EXPECT_EQ(v.pressColl.text, inPanelUnit(Monitored::PressManifold, 29));
    EXPECT_EQ(v.power.text, inPanelUnit(Monitored::Supply, 1460));
    // Every figure a threshold field can hold survives the trip through the panel's unit.
    for (std::size_t n = 0; n < MonitoredCount; ++n) {
        const auto m = static_cast<Monitored>(n);
        // Every monitored quantity is tried over -9999 to 99999, and each kept value must come
        // back exactly.
        for (long long kept = -9999; kept <= 99999; ++kept) {
            ASSERT_EQ(keptValue(m, panelValue(m, kept)), kept) << n;
        }
    }
}

TEST(LivePanelTest, FormatsEveryRowWithADecimalPoint) {
    LiveData d;
    d.Rpm = 812;
    // Times are kept in us and shown in ms with two decimals, truncated: 3459 gives 3.45.
    d.GasMean = 3459;   // 345 -> 3.45
    d.PetrolMean = 999; // 99 -> 0.99
    d.PressVaporizer = 137;
    d.PressManifold = 5;
    d.PressDiff = 132;
    d.TempVaporizer = 753;
    d.TempGas = -5;
    d.TempInside = -123;
    d.Supply = 1380;
    d.Lambda = 45;
    d.PetrolAvg = {3000, 3010, 0, 0, 0, 0, 0, 0};
    d.GasAvg = {3509, 0, 0, 0, 0, 0, 0, 0};
    LiveExtras x;
    x.clockFrequencyText = "64";
    x.levelSensorRaw = 1023;
    PanelInputs in;
    in.connected = true;
    in.injectors = 2;
    const LivePanelView v = formatLivePanel(d, x, DiagnosticRanges{}, in);
    EXPECT_EQ(v.rpm.text, "812");
    EXPECT_EQ(v.gas.text, "3.45");
    EXPECT_EQ(v.petrol.text, "0.99");
    EXPECT_EQ(v.pressVap.text, "1.37");
    EXPECT_EQ(v.pressColl.text, "0.05");
    EXPECT_EQ(v.pressDiff.text, "1.32");
    EXPECT_EQ(v.tempVap.text, "75.3");
    // Values between -1 and 0 keep their sign: -5 tenths reads "-0.5".
    EXPECT_EQ(v.tempGas.text, "-0.5");
    EXPECT_EQ(v.tempInside.text, "-12.3");
    EXPECT_EQ(v.power.text, "13.80");
    EXPECT_EQ(v.lambda.text, "0.45");
    EXPECT_EQ(v.petrolTimes[1], "3.01");
    EXPECT_EQ(v.gasTimes[0], "3.50");
    EXPECT_EQ(v.petrolTimes[2], "");
    EXPECT_EQ(v.clockFrequency, "64");
    // A level reading of 1023 shows as 5.00 V.
    EXPECT_EQ(v.levelVoltage, "5.00");
    // Default LPG ranges: 75.3 degC normal, -0.5 below T1, 1.37 bar normal, 0.05 below T1,
    // 1.32 bar between T3 and T4, 13.80 V normal.
    EXPECT_EQ(v.tempVap.colourPair, 0);
    EXPECT_EQ(v.tempGas.colourPair, 30);
    EXPECT_EQ(v.pressVap.colourPair, 0);
    EXPECT_EQ(v.pressColl.colourPair, 30);
    EXPECT_EQ(v.pressDiff.colourPair, 28);
    EXPECT_EQ(v.power.colourPair, 0);

    // CNG thresholds and a switched-off check.
    in.lpg = false;
    DiagnosticRanges ranges;
    // ranges[1] governs the gas temperature; with its check off, that row loses its colour.
    ranges.ranges[1].check = false;
    const LivePanelView cng = formatLivePanel(d, x, ranges, in);
    EXPECT_EQ(cng.pressVap.colourPair, 30);  // 137 <= 150
    EXPECT_EQ(cng.tempGas.colourPair, 0);

    in.lambdaSensor = false;
    // Without a lambda sensor, the lambda row is blank.
    EXPECT_EQ(formatLivePanel(d, x, ranges, in).lambda.text, "");
}

TEST(LivePanelTest, ZerosAndNoColoursWhenDisconnected) {
    LiveData d;
    d.Rpm = 812;
    d.TempVaporizer = -400;
    d.Supply = 100;
    LiveExtras x;
    x.quartzError = true;
    x.clockFrequencyText = "8";
    PanelInputs in;
    in.connected = false;
    // Disconnected, each row shows zero in its own format without a colour. The clock reads "0",
    // and a quartz error is not shown.
    const LivePanelView v = formatLivePanel(d, x, DiagnosticRanges{}, in);
    EXPECT_EQ(v.rpm.text, "0");
    EXPECT_EQ(v.gas.text, "0.00");
    EXPECT_EQ(v.tempVap.text, "0.0");
    EXPECT_EQ(v.power.text, "0.00");
    EXPECT_EQ(v.power.colourPair, 0);
    EXPECT_EQ(v.clockFrequency, "0");
    EXPECT_FALSE(v.quartzErrorShown);
}

}  // namespace
}  // namespace kx::test
