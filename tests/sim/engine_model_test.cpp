// The simulated engine as an autocalibration sees it: the petrol computer's times on petrol and
// on gas against the controller's map, the jitter that keeps them alive without moving their
// mean, stopped petrol pulses, the support-sample inputs at idle and the injectors on gas.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/controller_sim.h"
#include "sim/firmware.h"
#include "sim/ntc_model.h"
#include "sim_test_util.h"
#include "support/case_names.h"

namespace kx::sim::test {
namespace {

// Writes a calibration map into the controller as a calibration write leaves it.
void storeMap(ControllerSim& sim, const CalibrationPoints& map) {
    for (int k = 0; k < 9; ++k) {
        const int base = k < 6 ? 97 + 3 * k : 118 + 3 * (k - 6);
        const auto& p = map[static_cast<std::size_t>(k)];
        auto word = [&sim](int code, int v) {
            sim.setParameter(code, static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
        };
        word(base, p.factor);
        word(base + 1, p.gas);
        word(base + 2, p.petrol);
    }
}

// Gas = petrol + offset everywhere on the petrol axis.
CalibrationPoints offsetMap(int offsetUs) {
    CalibrationPoints map = shippedMap();
    for (auto& p : map) {
        p.factor = 128;
        p.gas = p.petrol + offsetUs;
    }
    return map;
}

CalibrationPoints mapWithoutGas() {
    CalibrationPoints map = shippedMap();
    for (auto& p : map) {
        p.factor = 0;
        p.gas = 0;
    }
    return map;
}

CalibrationPoints mapNotRising() {
    CalibrationPoints map = shippedMap();
    map[5].petrol = map[4].petrol;
    return map;
}

// Mean of the non-zero times of the first n injectors, in integer arithmetic as the tool takes it.
int meanOfNonZero(const LiveReply& r, int n) {
    long long sum = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        sum += r.petrol(i);
        count += r.petrol(i) != 0 ? 1 : 0;
    }
    return count == 0 ? 0 : static_cast<int>(sum / count);
}

unsigned petrolAt(const LiveReply& r, int injector) {
    static constexpr int pos[8] = {20, 22, 24, 26, 38, 40, 78, 80};
    return r.word(pos[injector]);
}

unsigned gasAt(const LiveReply& r, int injector) {
    static constexpr int pos[8] = {28, 30, 32, 34, 42, 44, 82, 84};
    return r.word(pos[injector]);
}

// Injectors the status bits report on gas: status C bits 4-7 injectors 1-4, bits 2-3 injectors
// 5-6, status D bits 6-7 injectors 7-8.
unsigned reportedOnGas(const LiveReply& r) {
    const unsigned c = r.byte(8);
    const unsigned d = r.byte(16);
    return (c >> 4 & 0x0F) | (c >> 2 & 1) << 4 | (c >> 3 & 1) << 5 | (d >> 6 & 1) << 6 |
           (d >> 7 & 1) << 7;
}

// --- petrol times against the map ------------------------------------------------------------

struct PetrolCase {
    const char* name;
    std::optional<int> idlePetrol;  // empty: the simulator's default
    std::optional<int> gasNeed;     // empty: the shipped map is right for the engine
    CalibrationPoints map;
    std::uint8_t b2, b3;  // request 34 (0x01: petrol)
    int expected;         // T, the petrol time every injector carries under the jitter
    // Gas times of the injectors on gas: some, none (the map gives none), or petrol + 1 ms.
    enum class Gas { Some, None, PetrolPlus1000 } gas = Gas::Some;
};

void PrintTo(const PetrolCase& c, std::ostream* os) {
    *os << c.name;
}

class PetrolTimeTest : public testing::TestWithParam<PetrolCase> {};

TEST_P(PetrolTimeTest, EveryInjectorCarriesTheComputedTimeUnderTheJitter) {
    const PetrolCase& c = GetParam();
    SimConfig config = configFor(26, "4.49");
    if (c.idlePetrol) {
        config.idlePetrolUs = *c.idlePetrol;
    }
    config.engineGasNeedUs = c.gasNeed;
    Line line(config);
    storeMap(line.sim, c.map);
    ASSERT_EQ(line.ask(frame({0x1A, 0x22, c.b2, c.b3})), ack(26, 34));
    const unsigned onGas = line.sim.gasMask();
    const int n = line.sim.injectors();
    ASSERT_EQ(n, 4);

    int previousFirst = -1;
    for (int sample = 0; sample < 6; ++sample) {
        SCOPED_TRACE("sample " + std::to_string(sample));
        const LiveReply r(line.ask(plainRead(26, 35)), 449);
        EXPECT_EQ(meanOfNonZero(r, n), c.expected);
        const int d = static_cast<int>(r.petrol(0)) - c.expected;
        EXPECT_EQ(std::abs(d), EngineModel::kJitterUs);
        EXPECT_EQ(static_cast<int>(r.petrol(1)), c.expected - d);
        EXPECT_EQ(static_cast<int>(r.petrol(2)), c.expected);
        EXPECT_EQ(static_cast<int>(r.petrol(3)), c.expected);
        EXPECT_NE(static_cast<int>(r.petrol(0)), previousFirst) << "injector 1 held its time";
        previousFirst = static_cast<int>(r.petrol(0));
        EXPECT_EQ(reportedOnGas(r), onGas);
        for (int i = 0; i < n; ++i) {
            if ((onGas >> i & 1) == 0) {
                EXPECT_EQ(r.gas(i), 0u) << "injector " << i + 1;
            } else if (c.gas == PetrolCase::Gas::PetrolPlus1000) {
                EXPECT_EQ(r.gas(i), r.petrol(i) + 1000) << "injector " << i + 1;
            } else {
                EXPECT_EQ(r.gas(i) != 0, c.gas == PetrolCase::Gas::Some) << "injector " << i + 1;
            }
        }
    }
}

// The shipped map gives 3340 + 1000 * 117 / 128 = 4254 µs of gas at 3000 µs of petrol.
INSTANTIATE_TEST_SUITE_P(
    Engine, PetrolTimeTest,
    testing::Values(
        PetrolCase{"DefaultIdleOnPetrol", {}, {}, shippedMap(), 0x00, 0x01, 2700},
        PetrolCase{"PetrolPhaseIgnoresTheGasNeed", 3000, 4600, shippedMap(), 0x00, 0x01, 3000},
        PetrolCase{"ShippedMapIsRightWithoutAGasNeed", 3000, {}, shippedMap(), 0x00, 0x04, 3000},
        PetrolCase{"DefaultEngineOnGasKeepsItsIdleTime", {}, {}, shippedMap(), 0x00, 0x04, 2700},
        // 3000 * 4600 / 4254 = 3244.0
        PetrolCase{"LeanMapLengthensThePetrolTime", 3000, 4600, shippedMap(), 0x00, 0x04, 3244},
        // 3000 * 3600 / 4000
        PetrolCase{"RichMapShortensThePetrolTime", 3000, 3600, offsetMap(1000), 0x00, 0x04, 2700,
                   PetrolCase::Gas::PetrolPlus1000},
        // 3000 * 4002 / 4000 = 3001.5, truncated
        PetrolCase{"PetrolTimeIsTruncated", 3000, 4002, offsetMap(1000), 0x00, 0x04, 3001,
                   PetrolCase::Gas::PetrolPlus1000},
        PetrolCase{"OneCylinderOnGasMovesEveryPetrolTime", 3000, 3600, offsetMap(1000), 0x00, 0x44,
                   2700, PetrolCase::Gas::PetrolPlus1000},
        PetrolCase{"SwitchingOverIsTheGasPhase", 3000, 3600, offsetMap(1000), 0x00, 0x02, 2700,
                   PetrolCase::Gas::PetrolPlus1000},
        PetrolCase{"MapWithoutGasKeepsTheDemand", 3000, 4600, mapWithoutGas(), 0x00, 0x04, 3000,
                   PetrolCase::Gas::None},
        PetrolCase{"MapNotRisingKeepsTheDemand", 3000, 4600, mapNotRising(), 0x00, 0x04, 3000}),
    [](const auto& info) { return std::string(info.param.name); });

// Away from idle the engine needs gas in the proportion the set need gives at idle.
TEST(EngineGasNeed, FollowsTheMatchingMapScaledToTheIdleNeed) {
    struct Case {
        std::optional<int> need;
        int t0;
        int expected;
    };
    // Shipped map: 4254 µs at 3000, 5180 + 2000 * 117 / 128 = 7008 µs at 6000.
    for (const Case& c : {Case{{}, 3000, 4254}, Case{{}, 6000, 7008}, Case{4600, 3000, 4600},
                          Case{4600, 6000, 7577}, Case{3000, 6000, 4942}}) {
        SCOPED_TRACE(std::to_string(c.need.value_or(0)) + " at " + std::to_string(c.t0));
        EngineModel engine;
        engine.setIdlePetrolUs(3000);
        engine.setGasNeedUs(c.need);
        EXPECT_EQ(engine.gasNeedAt(c.t0), c.expected);
    }
}

// --- jitter ----------------------------------------------------------------------------------

// The tool takes an injector 1 that holds its time for an overrun cut-off; the jitter must move
// it on every sample, for every number of injectors, and leave the mean where the samples
// average it: in every sample with two or more injectors, over any two or more samples with one.
TEST(EngineJitter, InjectorOneMovesEverySampleAndTheMeanStaysExact) {
    for (const int n : {1, 2, 3, 4, 6, 8}) {
        SCOPED_TRACE(std::to_string(n) + " injectors");
        SimConfig config = configFor(26, "4.49");
        config.idlePetrolUs = 3000;
        Line line(config);
        line.sim.setParameter(70, 1, static_cast<std::uint8_t>(n));
        int previousFirst = -1;
        long long sum = 0;
        for (int sample = 1; sample <= 7; ++sample) {
            const LiveReply r(line.ask(plainRead(26, 35)), 449);
            const int first = static_cast<int>(petrolAt(r, 0));
            EXPECT_NE(first, previousFirst) << "sample " << sample;
            previousFirst = first;
            for (int i = 0; i < n; ++i) {
                EXPECT_NE(petrolAt(r, i), 0u) << "injector " << i + 1;
            }
            for (int i = n; i < 8; ++i) {
                EXPECT_EQ(petrolAt(r, i), 0u) << "injector " << i + 1;
            }
            const int mean = meanOfNonZero(r, n);
            sum += mean;
            if (n >= 2) {
                EXPECT_EQ(mean, 3000) << "sample " << sample;
            } else if (sample >= 2) {
                EXPECT_EQ(sum / sample, 3000) << "over " << sample << " samples";
            }
        }
    }
}

// --- stopped petrol pulses, stalled engine ---------------------------------------------------

TEST(EnginePetrolPulses, StoppedPulsesLeaveTheEngineRunningWithoutInjectionTimes) {
    for (const char* version : {"3.05", "4.49"}) {
        SCOPED_TRACE(version);
        Line line(configFor(26, version));
        const int fw = line.sim.firmware();
        ASSERT_EQ(line.ask(frame({0x1A, 0x22, 0x00, 0x04})), ack(26, 34));
        line.sim.setPetrolPulses(false);
        for (int sample = 0; sample < 3; ++sample) {
            const LiveReply r(line.ask(plainRead(26, 35)), fw);
            EXPECT_TRUE(r.engineRunning());
            EXPECT_NEAR(r.rpm(), EngineModel::kIdleRpm, 5);
            EXPECT_EQ(r.fuelState(), 4);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(r.petrol(i), 0u) << "injector " << i + 1;
                EXPECT_EQ(r.gas(i), 0u) << "injector " << i + 1;
            }
        }
        line.sim.setPetrolPulses(true);
        const LiveReply back(line.ask(plainRead(26, 35)), fw);
        EXPECT_EQ(meanOfNonZero(back, 4), EngineModel::kDefaultIdlePetrolUs);
        EXPECT_NE(back.gas(0), 0u);
    }
}

TEST(EnginePetrolPulses, StalledEngineClearsTheRunningBit) {
    Line line(configFor(26, "4.49"));
    ASSERT_TRUE(LiveReply(line.ask(plainRead(26, 35)), 449).engineRunning());
    line.sim.setEngineRunning(false);
    const LiveReply r(line.ask(plainRead(26, 35)), 449);
    EXPECT_EQ(r.byte(6) & 0x80, 0u);
    EXPECT_EQ(meanOfNonZero(r, 4), 0);
}

// --- support-sample inputs -------------------------------------------------------------------

// At idle the inputs a support sample averages hold still, also long after the start and after
// the engine has been revved and has settled again, so their averages are exact.
TEST(EngineSupportInputs, HoldStillAtIdle) {
    for (const char* version : {"3.05", "4.49"}) {
        SCOPED_TRACE(version);
        Line line(configFor(26, version));
        const int fw = line.sim.firmware();
        const double scale = pressureScale(fw);
        const int manifold = pressureRawFromHundredths(30, 1316, scale);
        const int vaporizer = pressureRawFromHundredths(130, 1316, scale);
        const int gasTemp = ntcRawFromTenths(350);
        // With the default one-bar calibration: 0.30 bar and 1.30 bar.
        EXPECT_EQ(manifold, 68);
        EXPECT_EQ(vaporizer, 297);

        auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            for (int sample = 0; sample < 31; ++sample) {
                const LiveReply r(line.ask(plainRead(26, 35)), fw);
                ASSERT_EQ(static_cast<int>(r.word(12) & 0x3FF), manifold);
                ASSERT_EQ(static_cast<int>(r.word(10) & 0x3FF), vaporizer);
                ASSERT_EQ(static_cast<int>((r.byte(6) & 3) << 8 | r.byte(7)), gasTemp);
                ASSERT_EQ(r.word(18) & 0x3FF, 690u);  // 13.80 V
                ASSERT_EQ(meanOfNonZero(r, 4), EngineModel::kDefaultIdlePetrolUs);
            }
        };
        check("at the start");
        line.stepMs = 10000;
        line.ask(plainRead(26, 35));  // ten minutes on: warmed up
        line.stepMs = 100;
        check("warm");
        line.sim.setRevving(true);
        for (int i = 0; i < 30; ++i) {
            line.ask(plainRead(26, 35));
        }
        line.sim.setRevving(false);
        line.stepMs = 1000;
        for (int i = 0; i < 20; ++i) {
            line.ask(plainRead(26, 35));
        }
        line.stepMs = 100;
        check("settled after revving");
    }
}

// --- injectors on gas ------------------------------------------------------------------------

// The injectors on gas are those of the last mode switch, and the status bits say so.
TEST(EngineInjectorsOnGas, AreThoseOfTheLastModeSwitchAndMirroredInTheStatus) {
    struct Step {
        std::uint8_t b2, b3;
        unsigned onGas;  // bit 0 = injector 1
    };
    struct Case {
        const char* version;
        int injectors;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"3.05",
         4,
         {{0x00, 0x54, 0x05},
          {0x00, 0x24, 0x02},
          {0x00, 0x01, 0x00},
          {0x00, 0x04, 0x0F},
          {0x00, 0x02, 0x01},
          {0x00, 0x84, 0x08}}},
        {"4.49",
         8,
         {{0x14, 0x14, 0x11},
          {0xC4, 0x04, 0xC0},
          {0x24, 0x84, 0x28},
          {0x00, 0x01, 0x00},
          {0x00, 0x0C, 0xFF},
          {0x04, 0xF4, 0x0F}}},
        {"6.50",
         6,
         {{0x34, 0x04, 0x30}, {0x04, 0x34, 0x03}, {0x00, 0x04, 0x3F}, {0x00, 0x01, 0x00}}},
    };
    for (const Case& c : cases) {
        Line line(configFor(26, c.version));
        const int fw = line.sim.firmware();
        line.sim.setParameter(70, 1, static_cast<std::uint8_t>(c.injectors));
        ASSERT_EQ(line.sim.injectors(), c.injectors) << c.version;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(std::string(c.version) + " request 34 " + std::to_string(s.b2) + " " +
                         std::to_string(s.b3));
            ASSERT_EQ(line.ask(frame({0x1A, 0x22, s.b2, s.b3})), ack(26, 34));
            const LiveReply r(line.ask(plainRead(26, 35)), fw);
            EXPECT_EQ(reportedOnGas(r), s.onGas);
            for (int i = 0; i < c.injectors; ++i) {
                EXPECT_EQ(gasAt(r, i) != 0, (s.onGas >> i & 1) != 0) << "injector " << i + 1;
                EXPECT_NE(petrolAt(r, i), 0u) << "injector " << i + 1;
            }
        }
    }
}

// A lean cylinder lengthens the petrol time only while it runs on gas, by its shortfall spread
// over all the cylinders; the mean over the injectors stays exact under the jitter.
TEST(EngineLeanCylinder, LengthensThePetrolTimeOnlyWhileItRunsOnGas) {
    struct Case {
        const char* name;
        int lean, percent;
        std::uint8_t gasMask;
        int expected;
    };
    const Case cases[] = {
        {"lean cylinder alone on gas", 3, 8, 0x04, 2700 * 408 / 400},
        {"another cylinder on gas", 3, 8, 0x02, 2700},
        {"all on petrol", 3, 8, 0x00, 2700},
        {"all on gas", 3, 8, 0x0F, 2700 * 408 / 400},
        {"too much gas", 1, -4, 0x01, 2700 * 396 / 400},
        {"no lean cylinder", 0, 8, 0x0F, 2700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineModel engine;
        engine.setIdlePetrolUs(2700);
        engine.setLeanCylinder(c.lean, c.percent);
        EngineInputs in;
        in.injectors = 4;
        in.gasMask = c.gasMask;
        in.map = shippedMap();
        for (int k = 0; k < 2; ++k) {
            const LiveValues v = engine.sample(1000 * k, in);
            int sum = 0;
            for (int i = 0; i < 4; ++i) {
                sum += v.petrolUs[static_cast<std::size_t>(i)];
            }
            EXPECT_EQ(sum / 4, c.expected);
        }
    }
}

}  // namespace
}  // namespace kx::sim::test
