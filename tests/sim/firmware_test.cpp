/*
 * Tests the simulator's firmware helpers: version parsing, the parameter list each firmware
 * carries and its order, which codes are byte pairs, the pressure scale and raw pressure
 * conversion, and the NTC temperature model. Each test walks a table of cases through one free
 * function and checks each result on its own, so the tests share no state and can run in any
 * order.
 */
#include "sim/firmware.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sim/engine_model.h"
#include "sim/ntc_model.h"

namespace kx::sim {
namespace {

// Texts parse to the version times a hundred, as "4.49" gives 449; by the table " 4.5" gives 405
// and "305 " gives 305, while a missing digit, a sign or a letter gives 0.
TEST(Version, ParsesVersionTexts) {
    const struct {
        const char* text;
        int version;
    } cases[] = {{"4.49", 449}, {"3.05", 305}, {"3.70", 370}, {"305 ", 305},
                 {" 4.5", 405}, {"8.70", 870}, {"4.x9", 0},   {"", 0},
                 {"abcd", 0},   {".49", 0},    {"4.", 0},     {"-4.4", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(parseVersion(c.text), c.version) << '"' << c.text << '"';
    }
}

// The size rises within a series and drops back at each new one, as 199 has 56 entries and 200
// only 50; versions 150 and 900 give an empty list.
TEST(ParameterList, SizeChangesAtTheDocumentedVersions) {
    const struct {
        int fw;
        std::size_t size;
    } cases[] = {{150, 0},  {155, 49}, {156, 52}, {159, 53}, {164, 54}, {170, 56}, {199, 56},
                 {200, 50}, {241, 51}, {243, 52}, {246, 53}, {247, 54}, {253, 55}, {258, 56},
                 {300, 56}, {301, 55}, {303, 55}, {304, 56}, {349, 56}, {350, 49}, {356, 52},
                 {359, 53}, {364, 54}, {370, 56}, {399, 56}, {400, 50}, {419, 50}, {420, 51},
                 {423, 52}, {426, 53}, {427, 54}, {438, 55}, {441, 56}, {446, 60}, {448, 61},
                 {449, 61}, {450, 64}, {456, 67}, {459, 68}, {499, 68}, {519, 50}, {559, 68},
                 {564, 69}, {570, 71}, {599, 71}, {619, 50}, {664, 69}, {670, 71}, {799, 71},
                 {819, 50}, {856, 67}, {864, 69}, {870, 71}, {899, 71}, {900, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(fullParameterList(c.fw).size(), c.size) << "firmware " << c.fw;
    }
}

// Whole vectors are compared, so both the order and the count matter; the 449 list holds the 61
// codes the size table expects.
TEST(ParameterList, OrderOfTwoReferenceFirmwares) {
    const std::vector<int> list449 = {
        95,  90,  65,  66,  67,  82,  92,  68,  69,  130, 131, 128, 129, 79,  91,  132,
        133, 83,  84,  85,  86,  87,  88,  70,  71,  89,  72,  73,  74,  134, 135, 136,
        137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152,
        153, 154, 155, 156, 157, 158, 159, 75,  160, 161, 162, 163, 164};
    const std::vector<int> list370 = {95,  90,  65,  66,  67,  155, 82,  92,  159, 68,  165, 156,
                                      69,  130, 131, 166, 167, 129, 79,  91,  132, 133, 83,  84,
                                      85,  86,  87,  88,  70,  71,  157, 158, 72,  73,  74,  89,
                                      164, 163, 146, 147, 148, 149, 150, 151, 152, 153, 154, 168,
                                      169, 170, 171, 172, 173, 174, 175, 176};
    EXPECT_EQ(fullParameterList(449), list449);
    EXPECT_EQ(fullParameterList(370), list370);
}

// The same code can change kind with the firmware: 134 is a byte pair from 452 on but not at 451,
// and 163 is one at 449 but not at 660.
TEST(ParameterKind, FeatureDependentCodes) {
    EXPECT_TRUE(isBytePairParameter(70, 305));
    EXPECT_FALSE(isBytePairParameter(84, 449));  // flags live in the high byte of a word
    EXPECT_TRUE(isBytePairParameter(134, 452));
    EXPECT_FALSE(isBytePairParameter(134, 451));
    EXPECT_TRUE(isBytePairParameter(163, 449));
    EXPECT_FALSE(isBytePairParameter(163, 660));
}

// The alternative scale is tied to versions, not to a plain threshold: 305 and 447 use 0.8479,
// while 301 and 446 use 1.0.
TEST(PressureScale, AlternativeScaleRanges) {
    EXPECT_DOUBLE_EQ(pressureScale(305), 0.8479);
    EXPECT_DOUBLE_EQ(pressureScale(301), 1.0);
    EXPECT_DOUBLE_EQ(pressureScale(446), 1.0);
    EXPECT_DOUBLE_EQ(pressureScale(447), 0.8479);
}

// At 3.50 bar the plain scale gives 3.5 * 1316 * 0.2046 ≈ 942.4, read as 942, and the alternative
// one ≈ 799.
TEST(PressureRaw, WorkedValuesForBothScales) {
    // With the one-bar calibration 1316, one bar reads 269 on the plain scale (1316 * 0.2046)
    // and 228 on the alternative one (times 0.8479).
    struct Case {
        int hundredths;
        double scale;
        unsigned raw;
    };
    const Case cases[] = {
        {0, 1.0, 0},      {100, 1.0, 269},    {350, 1.0, 942},
        {0, 0.8479, 0},   {100, 0.8479, 228}, {350, 0.8479, 799},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pressureRawFromHundredths(c.hundredths, 1316, c.scale), c.raw)
            << c.hundredths << " hundredths, scale " << c.scale;
    }
}

TEST(NtcModel, RoundTripsAndRisesWithTemperature) {
    int previous = -1;
    // Every five degrees from -40 to 150 the raw value must rise strictly and stay within the
    // ten-bit range 0 to 1023.
    for (int tenths = -400; tenths <= 1500; tenths += 50) {
        const int raw = ntcRawFromTenths(tenths);
        EXPECT_GT(raw, previous) << tenths;
        previous = raw;
        EXPECT_GE(raw, 0);
        EXPECT_LE(raw, 1023);
    }
    // The reading resolves about a degree or better in the working range.
    for (int tenths = 0; tenths <= 1000; tenths += 25) {
        EXPECT_NEAR(ntcTenthsFromRaw(ntcRawFromTenths(tenths)), tenths, 10) << tenths;
    }
    // Raw values at either end of the range map to the model's limits, and a temperature above the
    // maximum gives the same raw value as the maximum itself.
    EXPECT_EQ(ntcTenthsFromRaw(0), kNtcMinTenths);
    EXPECT_EQ(ntcTenthsFromRaw(1023), kNtcMaxTenths);
    EXPECT_EQ(ntcRawFromTenths(5000), ntcRawFromTenths(kNtcMaxTenths));
}

}  // namespace
}  // namespace kx::sim
