#include "config/transfer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/transfer_rig.h"

namespace kx {
namespace {

using test::TransferRig;

TEST(ConfigTransfer, WithoutTemperatureTableSendsBackWhatWasRead) {
    TransferRig rig(450);
    rig.table.entries.clear();
    EXPECT_FALSE(rig.transfer.hasEncoder(65));
    EXPECT_TRUE(rig.transfer.parameterWithCompanions(65).empty());
    rig.transfer.decode(65, 0x34, 0x01);  // 0x0134 low byte first
    EXPECT_EQ(rig.record.PG_Temper, 0);
    EXPECT_EQ(rig.transfer.encode(65), 0x0134);
    EXPECT_TRUE(rig.transfer.parameterWithCompanions(156).empty());
    rig.transfer.decode(156, 0x00, 0x02);
    EXPECT_EQ(rig.transfer.parameterWithCompanions(156), (std::vector<std::uint8_t>{156, 65, 95}));
}

TEST(ConfigTransfer, CompanionLists) {
    struct Row {
        int fw, code;
        std::vector<std::uint8_t> expected;
    };
    const Row rows[] = {
        {450, 65, {65, 156, 95}},
        {410, 65, {65, 95}},
        {450, 66, {66, 68, 95}},
        // The duty's ticks are relative to the period: both go out.
        {350, 73, {73, 74, 95}},
        {450, 73, {73, 74, 75, 95}},
        {450, 137, {137, 138, 139, 140, 141, 142, 143, 144, 145, 95}},
        {450, 74, {74, 95}},
        {450, 70, {70, 71, 72, 73, 74, 157, 95}},
        {864, 70, {70, 71, 72, 73, 74, 157, 172, 95}},
        {450, 83, {83, 84, 85, 86, 87, 88, 154, 95}},
        {350, 92, {92, 82, 89, 138, 139, 140, 141, 142, 143, 144, 145, 150, 151, 95}},
        {450, 130, {130, 131, 95}},
        {450, 132, {132, 133, 95}},
        {450, 146, {146, 147, 148, 95}},
        {450, 149, {149, 150, 151, 95}},
        {450, 156, {156, 65, 95}},
        {440, 159, {159, 92, 95}},
        {864, 159, {159, 92, 67, 166, 134, 135, 95}},
        {864, 170, {170, 171, 172, 95}},
        {864, 174, {174, 95}},
        {870, 174, {174, 175, 176, 95}},
        {450, 75, {75, 95}},
        {450, 95, {95}},
        {450, 80, {}},
        {450, 97, {}},
    };
    for (const auto& r : rows) {
        TransferRig rig(r.fw);
        EXPECT_EQ(rig.transfer.parameterWithCompanions(r.code), r.expected)
            << r.fw << " " << r.code;
    }
    TransferRig another(450);
    another.record.Inject_Type = "ANOTHER";
    EXPECT_EQ(another.transfer.parameterWithCompanions(70),
              (std::vector<std::uint8_t>{70, 71, 72, 73, 74, 95}));
}

TEST(ConfigTransfer, BlockDecodesOnlyWhatArrived) {
    TransferRig rig(450);
    std::vector<std::pair<int, int>> warnings;
    const auto link =
        rig.transfer.shortBlock.connect([&](int d, int e) { warnings.emplace_back(d, e); });
    // Reply of 3 codes (95, 90, 65) where 64 are listed; the buffer beyond holds junk.
    std::vector<std::uint8_t> reply(200, 0xEE);
    reply[0] = 26;
    reply[1] = 36;
    const std::uint8_t data[] = {0x34, 0x12, 0x24, 0x05, 0x00, 0x02};
    std::copy(std::begin(data), std::end(data), reply.begin() + 2);
    const int pgPressure = rig.record.PG_Pressure;
    const auto result = rig.transfer.decodeBlock(Reply{36, std::span(reply).first(2 + 6 + 1), 0});
    EXPECT_EQ(result.decoded, 3);
    EXPECT_EQ(result.expected, 64);
    EXPECT_TRUE(result.malformed);
    EXPECT_EQ(result.controllerCarId, 0x1234);
    EXPECT_EQ(rig.record.Pressure_1_Bar, 0x0524);
    EXPECT_EQ(rig.record.PG_Pressure, pgPressure);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], std::make_pair(3, 64));
}

TEST(ConfigTransfer, NameChangeTakesOnlyAStorableCarNumberFromTheFile) {
    TransferRig rig(450);
    std::string& fileName = rig.settings().CFG_File_Name;
    fileName = "KX000009.cfg";
    EXPECT_TRUE(rig.transfer.nameChanged());
    rig.transfer.prepareNameChange();
    EXPECT_EQ(rig.record.Car_Num, "KX000009");
    EXPECT_FALSE(rig.transfer.nameChanged());
    fileName = "A_VERY_LONG_NAME.cfg";
    EXPECT_FALSE(rig.transfer.nameChanged());
}

}  // namespace
}  // namespace kx
