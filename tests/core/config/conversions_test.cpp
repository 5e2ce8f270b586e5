/*
 * Checks that the encoders in conv and their matching decoders turn user values into controller
 * codes and back without drift. Byte codes must return every value in their range exactly. Word
 * codes for rpm and sensitivity may change a value on the first trip, but must then stay fixed.
 * Pressure codes are searched for the nearest raw value in 0..1023, and temperature codes are
 * looked up in an entry table. Each test feeds a Code result straight into the matching Value
 * function, so every pair must stay inverse on the ranges used here.
 */
#include "config/conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "support/transfer_rig.h"

namespace kx {
namespace {

using test::ntcLikeTable;

TEST(ConfigConversions, ByteConversionsRoundTripEveryValue) {
    // Factors run from -99 to 99. Each byte encoding is checked over that whole range, except for
    // the values skipped below because they cannot survive the trip.
    for (int f = -99; f <= 99; ++f) {
        EXPECT_EQ(conv::turboValue(conv::turboCode(f)), f) << f;
        for (int s : {1, 50, 290, 1023}) {
            const auto v = conv::factorCode(f, s, 32768);
            // Only the high byte of the factorCode word carries the factor, so it is shifted down
            // before decoding. None of the tested supports, from 1 to 1023, may change that byte.
            EXPECT_EQ(conv::factorValue(static_cast<std::uint8_t>(v >> 8)), f) << f << " " << s;
        }
        // 4 is skipped because its pressure-difference code is moved to 6, as checked further
        // down, so it does not read back as 4.
        if (f != 4) {
            EXPECT_EQ(conv::directValue(conv::directCode(f, conv::DirectScale::DiffPressure),
                                        conv::DirectScale::DiffPressure),
                      f)
                << f;
        }
        // Gas temperature direct codes only reach ±97, so 98 and 99 clip; 99 reads back as 97 at
        // the end of this test.
        if (std::abs(f) <= 97 && f != 4) {
            EXPECT_EQ(conv::directValue(conv::directCode(f, conv::DirectScale::GasTemperature),
                                        conv::DirectScale::GasTemperature),
                      f)
                << f;
        }
    }
    for (int v = 0; v <= 199; ++v) {
        EXPECT_EQ(conv::percentValue(conv::percentCode(v)), v) << v;
    }
    // Percent codes clamp into a byte: anything above the range saturates at 255, and negatives
    // become 0.
    EXPECT_EQ(conv::percentCode(250), 255);
    EXPECT_EQ(conv::percentCode(-3), 0);
    // Factors beyond 99 stay below the sign bit.
    EXPECT_EQ(conv::factorCode(150, 100, 32768) >> 8, 127);
    // A support of 0 leaves the low byte at zero, so the whole word is just the factor byte
    // shifted up.
    EXPECT_EQ(conv::factorCode(20, 0, 32768), 0x0500);
    EXPECT_LE(conv::factorCode(99, 1, 32768) & 0xFF, 255);
    EXPECT_EQ(conv::directCode(4, conv::DirectScale::DiffPressure), 6);  // 5 would read as 0
    EXPECT_EQ(conv::directValue(conv::directCode(99, conv::DirectScale::GasTemperature),
                                conv::DirectScale::GasTemperature),
              97);
}

TEST(ConfigConversions, WordConversionsAreStableUnderReadAndWrite) {
    // Lambda support: every value the controller can hold comes back as it was.
    for (int v = 0; v <= 500; ++v) {
        EXPECT_EQ(conv::lambdaSupportValue(conv::lambdaSupportCode(v)), v) << v;
    }
    // Sensitivity and speed may settle once, then never move again.
    for (int v = 0; v <= 2500; v += 7) {
        // The first trip may only round upwards. The second trip, checked next, must then return
        // the same value.
        const int once = conv::rpmSensitivityValue(conv::rpmSensitivityCode(v));
        EXPECT_GE(once, v);
        EXPECT_EQ(conv::rpmSensitivityValue(conv::rpmSensitivityCode(once)), once) << v;
    }
    // Speeds start at 458 and step by 13, so the check covers many values that have no exact code.
    for (int rpm = 458; rpm <= 8000; rpm += 13) {
        const int once = conv::rpmValue(conv::rpmCode(rpm));
        EXPECT_EQ(conv::rpmValue(conv::rpmCode(once)), once) << rpm;
    }
    // 7000 has no exact code, so the nearest code reads back one higher. A second trip keeps 7001.
    EXPECT_EQ(conv::rpmValue(conv::rpmCode(7000)), 7001);
}

TEST(ConfigConversions, PressureSearchIsBoundedAndPicksTheNearestRawValue) {
    struct Row {
        int value, unit, p1bar;
        double k;
        std::uint16_t expected;
    };
    const Row rows[] = {
        // Beyond the sensor with these scales: the top two raw values read alike, the lower wins.
        {30, 10, 2000, 0.8479, 1022}, {44, 10, 1315, 1.0, 1022}, {20, 10, 0, 1.0, 0},  // no scale
        {-5, 10, 1315, 1.0, 0},       {0, 1, 1315, 1.0, 0},
    };
    // pressureValue returns hundredths, so a unit of 10 asks for tenths and a unit of 1 asks for
    // hundredths. A negative value, a zero value and a p1bar of 0 all give raw 0.
    for (const auto& r : rows) {
        EXPECT_EQ(conv::pressureCode(r.value, r.unit, r.p1bar, r.k), r.expected) << r.value;
    }
    // Hundredths with a coarse sensor: one raw step spans more than one hundredth.
    for (int b = 0; b <= 300; ++b) {
        // The code must stay inside the 10-bit raw range, even for values the sensor cannot reach.
        const std::uint16_t c = conv::pressureCode(b, 1, 500, 0.8479);
        ASSERT_LE(c, 1023);
        const int got = conv::pressureValue(c, 500, 0.8479);
        // Neither neighbouring raw value may read closer to the request than the chosen code,
        // which proves the search picks the nearest value.
        for (int other : {c - 1, c + 1}) {
            if (other >= 0 && other <= 1023) {
                EXPECT_LE(
                    std::abs(got - b),
                    std::abs(conv::pressureValue(static_cast<std::uint16_t>(other), 500, 0.8479) -
                             b))
                    << b;
            }
        }
    }
    // Every reachable tenth comes back.
    for (int p : {1315, 1316, 2000}) {
        for (double k : {1.0, 0.8479}) {
            for (int b = 1; b <= 44; ++b) {
                const std::uint16_t c = conv::pressureCode(b, 10, p, k);
                // Only tenths that the top raw value 1023 can reach are expected back exactly.
                if (conv::pressureValue(1023, p, k) / 10 >= b) {
                    EXPECT_EQ(conv::pressureValue(c, p, k) / 10, b) << p << " " << k << " " << b;
                }
            }
        }
    }
}

TEST(ConfigConversions, TemperatureReadWriteNeverWalks) {
    // The support table gives a code to every whole degree from -40 to 190; the ASSERT stops the
    // loop at the first one without a code.
    const TemperatureEntries table = ntcLikeTable();
    for (int t = -40; t <= 190; ++t) {
        const auto code = conv::temperatureCode(table, t);
        ASSERT_TRUE(code.has_value());
        const int once = conv::temperatureValue(table, *code);
        // Re-encoding the degree that was read must give the same code, so repeated reads and
        // writes never walk. Only 0..150 must also come back as the exact degree written.
        EXPECT_EQ(conv::temperatureCode(table, once), code) << t;
        if (t >= 0 && t <= 150) {
            EXPECT_EQ(once, t);
        }
    }
    // Entries exactly half a degree off: the read gives the degree that writes that entry.
    TemperatureEntries halves;
    for (int i = 0; i < 1024; ++i) {
        // There is one entry per raw index from 0 to 1023, and each entry is 10 × index + 5.
        halves.entries.push_back(static_cast<std::int16_t>(5 + 10 * i));
    }
    for (int t = 1; t < 100; ++t) {
        const auto code = conv::temperatureCode(halves, t);
        EXPECT_EQ(conv::temperatureValue(halves, *code), t) << t;
    }
    // With no entries there is no code to write, and reading any code gives 0 rather than failing.
    EXPECT_FALSE(conv::temperatureCode(TemperatureEntries{}, 30).has_value());
    EXPECT_EQ(conv::temperatureValue(TemperatureEntries{}, 500), 0);
}

}  // namespace
}  // namespace kx
