/*
 * Checks the live-data reply (code 35) of the simulated controller in two ways. With frozen values
 * it is compared against whole reference replies and against the layout both byte orders share.
 * With the running engine model it is polled repeatedly to see that speed, injector times,
 * pressures and counters move as the scenario demands. Each test builds a Line, sets scenario
 * state on line.sim (freezeLive, setRevving, setEngineRunning, a profile) and sends requests with
 * ask. Replies are read through LiveReply, which undoes the low-byte-first order of firmware 400
 * and above, so the same offsets serve both layouts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim/controller_sim.h"
#include "sim/firmware.h"
#include "sim/ntc_model.h"
#include "sim_test_util.h"
#include "support/case_names.h"

namespace kx::sim::test {
namespace {

// Fixed inputs for the layout tests; freezeLive makes the simulator report exactly these instead
// of the engine model. rpmRaw 37500 decodes through LiveReply::rpm as 30000000 / 37500 = 800. Its
// bytes 0x92 0x7C show the word order: 92 7C in the 3.70 reply, 7C 92 in the 4.49 one. The
// consumption 0x00010203 appears as 00 01 02 03 at offset 40 of the 3.70 reply, where
// GasTimesFollowPetrolOnGas reads the counter.
LiveValues referenceValues() {
    LiveValues v;
    v.rpmRaw = 37500;
    v.vaporizerTempRaw = 500;
    v.gasTempRaw = 300;
    v.levelRaw = 300;
    v.insideTempRaw = 336;
    v.vaporizerPressureRaw = 512;
    v.manifoldPressureRaw = 200;
    v.lambdaRaw = 205;
    v.lambda2Raw = 205;
    v.supplyRaw = 690;
    v.petrolUs = {3000, 3010, 2990, 3000, 0, 0, 0, 0};
    v.engineRunning = true;
    v.pressureNormal = true;
    v.consumption = 0x00010203;
    v.diagram = {120000, 30000, 60000, 90000, 0, 0, 0, 0};
    return v;
}

// The request 1A 23 23 23 83 is plainRead(26, 35); below firmware 400 the reply sends every word
// high byte first.
TEST(LiveLayout, Firmware370MatchesReferenceReply) {
    Line line(configFor(26, "3.70"));
    line.sim.freezeLive(referenceValues());
    EXPECT_EQ(line.ask(hex("1A 23 23 23 83")),
              hex("1A 23 92 7C 11 F4 C1 2C 01 2C 02 00 00 C8 00 CD 01 50 02 B2 0B B8 0B C2 0B AE "
                  "0B B8 00 00 00 00 00 00 00 00 00 00 00 00 00 01 02 03 01 D4 C0 00 75 30 00 EA "
                  "60 01 5F 90 8C"));
}

// From firmware 400 the reply is 95 bytes long and each byte pair after the type and code bytes is
// swapped, e.g. the speed word 0x927C goes out as 7C 92 and vaporizerTempRaw 500 as F4 01.
TEST(LiveLayout, Firmware449MatchesReferenceReplyWithWordsLowByteFirst) {
    Line line(configFor(26, "4.49"));
    line.sim.freezeLive(referenceValues());
    EXPECT_EQ(line.ask(hex("1A 23 23 23 83")),
              hex("1A 23 7C 92 F4 11 2C C1 2C 01 00 02 C8 00 CD 00 50 01 B2 02 B8 0B C2 0B AE 0B "
                  "B8 0B 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 03 02 00 00 "
                  "01 00 C0 D4 00 00 30 75 00 00 60 EA 01 00 90 5F 00 00 00 00 00 00 00 00 CD 00 "
                  "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 59"));
}

// The 4.49 reply, once LiveReply has swapped its pairs back, must equal the 3.05 reply in its
// first 38 bytes, so those offsets hold the same fields in both versions. Error bytes and extra
// status bits are set on both controllers so the shared part is not just defaults.
TEST(LiveLayout, CommonPartIsTheSameInBothByteOrders) {
    LiveValues v = referenceValues();
    v.gasUs = {3400, 3410, 3390, 3400, 0, 0, 0, 0};
    v.extraStatusA = 0x84;  // blow-off active, quartz error
    v.extraStatusB = 0x10;  // data saved
    Line old(configFor(26, "3.05"));
    Line now(configFor(26, "4.49"));
    old.sim.freezeLive(v);
    now.sim.freezeLive(v);
    old.sim.setErrorBytes(0x12, 0x34);
    now.sim.setErrorBytes(0x12, 0x34);
    const Bytes a = old.ask(plainRead(26, 35));
    const LiveReply b(now.ask(plainRead(26, 35)), 449);
    ASSERT_EQ(a.size(), 57u);
    ASSERT_EQ(b.bytes.size(), 95u);
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 38), Bytes(b.bytes.begin(), b.bytes.begin() + 38));
    // Byte 4 combines fuel state 1 (0x10, see fuelState), the 0x80 and 0x04 bits of extraStatusA,
    // and the top two bits of vaporizerTempRaw 500 = 0x1F4, which give 0x01.
    EXPECT_EQ(a[4], 0x80 | 0x10 | 0x04 | 0x01);
    // Byte 6 carries engine running (0x80), pressure normal (0x40) and the 0x10 bit from
    // extraStatusB, plus 0x01, which is also set in the reference replies.
    EXPECT_EQ(a[6], 0xC0 | 0x10 | 0x01);
}

// The KZ family answers with type byte 0x17 (23). Request 22 with data 00 34 puts injectors 1 and
// 2 on gas. In this firmware their gas words carry 0x8000 on top of the time, so injector 1 reads
// 0x8000 | 3400, while injector 3, left on petrol, reports its plain 3390. Firmware 160 is below
// 400, so LiveReply swaps nothing.
TEST(LiveLayout, KzFirmware160FlagsGasInjectorsInTheirTimes) {
    LiveValues v = referenceValues();
    v.gasUs = {3400, 3410, 3390, 3400, 0, 0, 0, 0};
    Line line(configFor(23, "1.60"));
    line.sim.freezeLive(v);
    ASSERT_EQ(line.ask(frame({0x17, 0x22, 0x00, 0x34})), hex("17 22 39"));  // injectors 1, 2
    const LiveReply live(line.ask(plainRead(23, 35)), 160);
    EXPECT_EQ(live.gas(0), 0x8000u | 3400);
    EXPECT_EQ(live.gas(1), 0x8000u | 3410);
    EXPECT_EQ(live.gas(2), 3390u);
}

// --- the engine model ------------------------------------------------------------------------

// Both firmware versions tested here use the alternative pressure scale: with the default one-bar
// calibration 1316, one bar is 1316 * 0.2046 * 0.8479 = 228.3 raw, 0.2 bar is 46, 0.6 bar is 137.
constexpr int kOneBarRaw = 228;
// Only the low 10 bits of a pressure word are the value; the bits above are masked off before any
// comparison with kOneBarRaw.
int pressureRaw(unsigned word) { return static_cast<int>(word & 0x3FF); }

// Runs each engine test once per firmware string; fw is the simulator's numeric firmware, compared
// with 400 to choose between the 57-byte and 95-byte layouts.
class EngineTest : public testing::TestWithParam<const char*> {
  protected:
    EngineTest() : line(configFor(26, GetParam())), fw(line.sim.firmware()) {}
    // Each poll advances the line clock by stepMs, so the engine model moves on between
    // consecutive polls.
    LiveReply poll() { return LiveReply(line.ask(plainRead(26, 35)), fw); }

    Line line;
    int fw;
};

// Over 30 polls at 100 ms the idle engine must stay near 800 rpm on petrol with no gas times. The
// first petrol time must differ from the previous poll every time, so a model that returns a
// constant value fails.
TEST_P(EngineTest, IdleIsPlausibleAndAlive) {
    unsigned previousFirst = 0;
    for (int i = 0; i < 30; ++i) {
        const LiveReply r = poll();
        ASSERT_EQ(r.bytes.size(), fw < 400 ? 57u : 95u);
        ASSERT_TRUE(checksumValid(r.bytes));
        EXPECT_NEAR(r.rpm(), 800, 20);
        EXPECT_TRUE(r.engineRunning());
        EXPECT_TRUE(r.pressureNormal());
        EXPECT_EQ(r.fuelState(), 1);
        for (int inj = 0; inj < 4; ++inj) {
            EXPECT_GT(r.petrol(inj), 2000u);
            EXPECT_LT(r.petrol(inj), 4000u);
            EXPECT_EQ(r.gas(inj), 0u);
        }
        EXPECT_NE(r.petrol(0), previousFirst) << "petrol times should move";
        previousFirst = r.petrol(0);
        // Words 10 and 12 are the vaporizer and manifold pressures (512 and 200 in the reference
        // reply); their difference is the vaporizer pressure above the manifold.
        const int vap = pressureRaw(r.word(10));
        const int manifold = pressureRaw(r.word(12));
        EXPECT_NEAR(vap - manifold, kOneBarRaw, 11);  // one bar above the manifold, within 0.05
        EXPECT_GT(manifold, 46);
        EXPECT_LT(manifold, 137);
        // The vaporizer temperature is 10 bits: the low two bits of byte 4 above byte 5, the same
        // split that puts 0x01 into byte 4 for a raw value of 500.
        const int vapTemp = ntcTenthsFromRaw(static_cast<int>((r.byte(4) & 3) << 8 | r.byte(5)));
        EXPECT_GE(vapTemp, 150);
        EXPECT_LE(vapTemp, 700);
        // At idle the supply word reads raw 690, the same as referenceValues; doubled, that is
        // 1380.
        EXPECT_EQ((r.word(18) & 0x3FF) * 2, 1380u);
        EXPECT_LE(r.word(14) & 0x3FF, 204u);  // lambda at most 0.1 V (204 of 1023 for 0.5 V)
    }
}

// Twenty polls let the speed settle at kRevRpm before it is read.
TEST_P(EngineTest, RevvingRisesAndReleaseCutsFuelThenIdles) {
    poll();
    line.sim.setRevving(true);
    for (int i = 0; i < 20; ++i) {
        poll();
    }
    const LiveReply high = poll();
    EXPECT_NEAR(high.rpm(), EngineModel::kRevRpm, 50);
    EXPECT_GT(high.petrol(0), 3000u);

    // After the release there must be at least one poll with petrol time 0 while the speed falls,
    // and each such poll must still be above 1200 rpm. By the end of 30 polls the engine is back
    // at idle with fuel.
    line.sim.setRevving(false);
    int cutOffPolls = 0;
    for (int i = 0; i < 30; ++i) {
        const LiveReply r = poll();
        if (r.petrol(0) == 0) {
            ++cutOffPolls;
            EXPECT_GT(r.rpm(), 1200);
        }
    }
    EXPECT_GT(cutOffPolls, 0);
    const LiveReply idle = poll();
    EXPECT_NEAR(idle.rpm(), 800, 20);
    EXPECT_GT(idle.petrol(0), 2000u);
}

// Request 22 with data 00 04 switches to gas (reply 1A 22 3C). Each gas time must then lie between
// the petrol time and twice that. The consumption counter, a 32-bit value split over two words at
// offset 40 (old layout) or 46 (new), must grow over ten further polls.
TEST_P(EngineTest, GasTimesFollowPetrolOnGas) {
    poll();
    ASSERT_EQ(line.ask(frame({0x1A, 0x22, 0x00, 0x04})), hex("1A 22 3C"));
    const LiveReply first = poll();
    for (int inj = 0; inj < 4; ++inj) {
        EXPECT_GT(first.gas(inj), first.petrol(inj));
        EXPECT_LT(first.gas(inj), first.petrol(inj) * 2);
    }
    EXPECT_EQ(first.byte(8) >> 4, 0x0Fu);
    const int counterPos = fw < 400 ? 40 : 46;
    const unsigned before = first.word(counterPos) << 16 | first.word(counterPos + 2);
    for (int i = 0; i < 10; ++i) {
        poll();
    }
    const LiveReply later = poll();
    EXPECT_GT(later.word(counterPos) << 16 | later.word(counterPos + 2), before);
}

// With the engine stopped, the speed word decodes to 0 rpm, petrol times are zero and the manifold
// reads exactly kOneBarRaw.
TEST_P(EngineTest, StoppedEngineReportsNoSpeedAndNoFuel) {
    line.sim.setEngineRunning(false);
    const LiveReply r = poll();
    EXPECT_EQ(r.rpm(), 0);
    EXPECT_FALSE(r.engineRunning());
    EXPECT_FALSE(r.pressureNormal());
    EXPECT_EQ(r.petrol(0), 0u);
    EXPECT_EQ(pressureRaw(r.word(12)), kOneBarRaw);  // the manifold at atmospheric pressure
}

// The profile maps time to speed. With stepMs 500 the first poll is at 500 ms, halfway from 800
// rpm at 0 ms to 2000 at 1000 ms, hence 1400. The second poll, at 1000 ms, gives 2000. The jump to
// 3500 ms, past the last point, still gives 2000.
TEST_P(EngineTest, ScriptedProfileIsFollowed) {
    line.sim.engine().setRpmProfile({{0, 800}, {1000, 2000}, {3000, 2000}});
    line.stepMs = 500;
    EXPECT_NEAR(poll().rpm(), 1400, 10);
    EXPECT_NEAR(poll().rpm(), 2000, 10);
    line.stepMs = 2500;
    EXPECT_NEAR(poll().rpm(), 2000, 10);
}

// One instance per firmware: 3.05 for the 57-byte layout and 4.49 for the 95-byte layout.
INSTANTIATE_TEST_SUITE_P(Firmware, EngineTest, testing::Values("3.05", "4.49"),
                         kx::test::caseNames([](const char* version) {
                             return kx::test::caseName("firmware", version);
                         }));

// Two simulators fed the same requests at the same times must give identical bytes, including
// after the switch to revving, so the model's output depends only on calls and time.
TEST(Engine, SameCallsGiveTheSameBytes) {
    Line a;
    Line b;
    for (int i = 0; i < 10; ++i) {
        if (i == 4) {
            a.sim.setRevving(true);
            b.sim.setRevving(true);
        }
        EXPECT_EQ(a.ask(plainRead(26, 35)), b.ask(plainRead(26, 35)));
    }
}

// Parameter 90 is written as 05 DC, i.e. 1500, and the write is answered with the bare
// acknowledgement.
TEST(Engine, PressuresFollowTheOneBarCalibration) {
    Line line(configFor(26, "4.49"));
    ASSERT_EQ(line.ask(frame({0x1A, 90, 0x05, 0xDC})), ack(26, 90));  // 1500
    const LiveReply r(line.ask(plainRead(26, 35)), 449);
    // One bar is now 1500 * 0.2046 * 0.8479 = 260.2 raw instead of 228.
    EXPECT_NEAR(pressureRaw(r.word(10)) - pressureRaw(r.word(12)), 260, 12);
}

}  // namespace
}  // namespace kx::sim::test
