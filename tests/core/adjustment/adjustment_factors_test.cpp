// The injector factors: the measurement's formula, the cylinders in turn, the write and read
// blocks and the configuration-file keys.
#include "adjustment/adjustment_factors.h"

#include <gtest/gtest.h>

#include <vector>

namespace kx {
namespace {

// measuredFactor scales 128 by the ratio of the gas average to the petrol average, moving four
// factor percent per percent of time (3150 / 3000 is 5 % longer, giving 120 %, byte 154). It holds
// the result within 80..120 %, and gives 128 when either count or the petrol sum is zero.
TEST(AdjustmentFactors, MeasuredFactorFollowsTheTwoAverages) {
    struct Case {
        int petrolSum, petrolCount, gasSum, gasCount, factor;
        const char* what;
    };
    const Case cases[] = {
        {3000, 1, 3150, 1, 154, "5 % longer on gas: 120 %"},
        {3000, 1, 2850, 1, 102, "5 % shorter: 80 %"},
        {3000, 1, 3030, 1, 133, "1 % longer: 104 %"},
        {3000, 1, 3300, 1, 154, "10 % longer is held at 120 %"},
        {3000, 1, 2400, 1, 102, "20 % shorter is held at 80 %"},
        {3000, 1, 3000, 1, 128, "equal averages: 100 %"},
        {6001, 2, 9090, 3, 133, "averages by integer division: 3000 and 3030"},
        {3000, 1, 3150, 0, 128, "no gas sample"},
        {3000, 0, 3150, 1, 128, "no petrol sample"},
        {0, 1, 3150, 1, 128, "no petrol time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(measuredFactor(c.petrolSum, c.petrolCount, c.gasSum, c.gasCount), c.factor);
    }
}

TEST(AdjustmentFactors, PercentAndFactorConvertBothWays) {
    struct Case {
        int percent, factor;
    };
    // 93 % on the up-down is the byte trunc(93 x 1.28 + 0.5) = 119.
    const Case cases[] = {{93, 119}, {100, 128}, {80, 102}, {120, 154}, {104, 133}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(factorOfPercent(c.percent), c.factor);
        EXPECT_EQ(percentOfFactor(c.factor), c.percent);
    }
}

TEST(AdjustmentFactors, CylindersAreMeasuredInOrderAndTheListRunsOut) {
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        const std::string list = cylinderList(n);
        std::size_t pos = 0;
        std::vector<int> read;
        // nextCylinder advances pos through the text and returns empty at its end; the ASSERT
        // stops a walk that would never end.
        while (const auto k = nextCylinder(list, &pos)) {
            read.push_back(*k);
            ASSERT_LE(read.size(), 8u);
        }
        std::vector<int> expected;
        for (int k = 1; k <= n; ++k) {
            expected.push_back(k);
        }
        EXPECT_EQ(read, expected);
        // Once exhausted it stays so.
        EXPECT_FALSE(nextCylinder(list, &pos));
    }
    EXPECT_EQ(cylinderList(2), "1+2");
    EXPECT_EQ(cylinderList(8), "1+2+3+4+5+6+7+8");
}

TEST(AdjustmentFactors, WriteListCarriesEveryConfiguredCylinderInPairs) {
    struct Case {
        int cylinders;
        std::vector<std::uint8_t> codes;
    };
    // Codes 115, 116, 117 and 127 each carry two cylinders, so an odd count rounds up to the next
    // pair, and 95 closes every list.
    const Case cases[] = {
        {1, {115, 95}},
        {2, {115, 95}},
        {3, {115, 116, 95}},
        {4, {115, 116, 95}},
        {5, {115, 116, 117, 95}},
        {6, {115, 116, 117, 95}},
        {7, {115, 116, 117, 127, 95}},
        {8, {115, 116, 117, 127, 95}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cylinders);
        EXPECT_EQ(adjustmentWriteCodes(c.cylinders), c.codes);
    }
}

TEST(AdjustmentFactors, EachCodeCarriesItsTwoCylindersAsLowBytes) {
    // Factor 300 on cylinder 7 shows that only its low byte, 300 & 0xFF = 44, is sent.
    const InjectorFactors f{101, 102, 103, 104, 105, 106, 300, 108};
    // The first cylinder of each pair goes in the high byte.
    EXPECT_EQ(encodeAdjustmentCode(115, f), std::optional<std::uint16_t>(101 << 8 | 102));
    EXPECT_EQ(encodeAdjustmentCode(116, f), std::optional<std::uint16_t>(103 << 8 | 104));
    EXPECT_EQ(encodeAdjustmentCode(117, f), std::optional<std::uint16_t>(105 << 8 | 106));
    EXPECT_EQ(encodeAdjustmentCode(127, f), std::optional<std::uint16_t>((300 & 0xFF) << 8 | 108));
    // The closing code 95 and a code outside the pairs carry no data.
    EXPECT_FALSE(encodeAdjustmentCode(95, f));
    EXPECT_FALSE(encodeAdjustmentCode(118, f));
}

TEST(AdjustmentFactors, ReadTakesOnlyWhatTheBlockCarries) {
    // Frame: type, code 43, data bytes, checksum.
    auto frame = [](std::vector<std::uint8_t> data) {
        std::vector<std::uint8_t> bytes{0x17, 43};
        bytes.insert(bytes.end(), data.begin(), data.end());
        bytes.push_back(0xEE);  // checksum
        return bytes;
    };
    struct Case {
        const char* what;
        int cylinders, blockLength;
        std::vector<std::uint8_t> data;
        InjectorFactors expected;
    };
    // Distinct starting values show which factors a read leaves alone.
    const InjectorFactors before{1, 2, 3, 4, 5, 6, 7, 8};
    // A read fills min(cylinders, block length, data bytes before the checksum) factors from the
    // first one and leaves the rest as they were: 7, 4, 4 and 2 factors in these cases.
    const Case cases[] = {
        {"7 cylinders, 7-factor block",
         7,
         7,
         {140, 141, 142, 143, 144, 145, 146},
         {140, 141, 142, 143, 144, 145, 146, 8}},
        {"6 cylinders, the 4-factor block of an old firmware",
         6,
         4,
         {140, 141, 142, 143},
         {140, 141, 142, 143, 5, 6, 7, 8}},
        {"4 cylinders, 8-factor block",
         4,
         8,
         {140, 141, 142, 143, 144, 145, 146, 147},
         {140, 141, 142, 143, 5, 6, 7, 8}},
        {"a reply shorter than announced keeps its checksum out",
         4,
         4,
         {140, 141},
         {140, 141, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InjectorFactors f = before;
        const auto bytes = frame(c.data);
        decodeAdjustmentReply(ByteReader(bytes), c.cylinders, c.blockLength, f);
        EXPECT_EQ(f, c.expected);
    }
}

TEST(AdjustmentFactors, FileKeysRoundTripAndOnlyUsableValuesLoad) {
    KeyValueTable table;
    const InjectorFactors written{120, 130, 140, 150, 128, 128, 128, 128};
    // Keys are written only for the four configured cylinders, and each key's comment is the
    // lambda's text for that key with _Rem appended.
    writeAdjustmentKeys(table, written, 4, [](const std::string& key) { return "text of " + key; });
    std::string value;
    ASSERT_TRUE(table.ReadString("ACB_Inject_Factor4", value));
    EXPECT_EQ(value, "150");
    EXPECT_FALSE(table.ReadString("ACB_Inject_Factor5", value));  // beyond the cylinders
    ASSERT_TRUE(table.FindKey("ACB_Inject_Factor1"));
    EXPECT_EQ(table.currentComment(), "text of ACB_Inject_Factor1_Rem");

    // Reading starts from NeutralFactors, so the equality also requires its factors 5 to 8 to be
    // 128, as written.
    InjectorFactors read = NeutralFactors;
    EXPECT_TRUE(readAdjustmentKeys(table, read).empty());
    EXPECT_EQ(read, written);

    // Values outside 1..255 or not numbers leave their factors; absent keys as well.
    KeyValueTable bad;
    // 300, 0 and x are rejected and reported, 255 is the largest usable value, and key lookup
    // ignores case.
    bad.SetKey("ACB_Inject_Factor1", "300", "");
    bad.SetKey("ACB_Inject_Factor2", "0", "");
    bad.SetKey("ACB_Inject_Factor3", "x", "");
    bad.SetKey("acb_inject_factor4", "255", "");
    InjectorFactors kept{11, 12, 13, 14, 15, 16, 17, 18};
    const auto unusable = readAdjustmentKeys(bad, kept);
    EXPECT_EQ(kept, (InjectorFactors{11, 12, 13, 255, 15, 16, 17, 18}));
    // Only the three rejected keys are reported; keys absent from the table are not counted.
    EXPECT_EQ(unusable.size(), 3u);

    // Key names match in any case, only for cylinders 1 to 8, and only with a number.
    EXPECT_TRUE(isAdjustmentFileKey("acb_inject_factor8"));
    EXPECT_FALSE(isAdjustmentFileKey("ACB_Inject_Factor9"));
    EXPECT_FALSE(isAdjustmentFileKey("ACB_Inject_Factor"));
}

}  // namespace
}  // namespace kx
