/*
 * Tests the configuration transfer for a given firmware number. The tests cover single-code decode
 * and encode against a Configuration_Class record, and the companion codes sent along with each
 * parameter. They also cover block replies shorter than listed, taking a car number from the file
 * name, and which fields a block read refreshes. Last, they check how a write's read-back is
 * compared to report shortfalls. TransferRig supplies the transfer object, its record, the
 * temperature table and the settings for one firmware.
 */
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

// With the temperature table emptied, code 65 has no encoder and no companion list. Its decoded
// raw value is kept and sent back unchanged instead of landing in PG_Temper. Code 156 gains its
// list (156, 65, 95) only after a reply for it has been decoded.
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

// Each list starts with the requested code. Every non-empty list except 95's own ends with 95.
// Codes 80 and 97 have none.
TEST(ConfigTransfer, CompanionLists) {
    struct Row {
        int fw, code;
        std::vector<std::uint8_t> expected;
    };
    // The rows show firmware gating. Code 65 gains 156 at 450 but not at 410, and code 73 gains 75
    // at 450 but not at 350. Code 70 gains 172 at 864, and code 174 gains 175 and 176 at 870 but
    // not at 864.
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
    // An Inject_Type other than the rig's default drops 157 from code 70's list at the same
    // firmware.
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
    // The span covers the two header bytes, six data bytes and one more byte. The junk from index
    // 9 on lies outside the view, so it cannot be decoded.
    const auto result = rig.transfer.decodeBlock(Reply{36, std::span(reply).first(2 + 6 + 1), 0});
    EXPECT_EQ(result.decoded, 3);
    EXPECT_EQ(result.expected, 64);
    EXPECT_TRUE(result.malformed);
    // The first pair 0x34, 0x12 decodes low byte first to 0x1234 as the car id.
    EXPECT_EQ(result.controllerCarId, 0x1234);
    EXPECT_EQ(rig.record.Pressure_1_Bar, 0x0524);
    // PG_Pressure's code is not among the three that arrived, so the rig's value must survive
    // untouched.
    EXPECT_EQ(rig.record.PG_Pressure, pgPressure);
    ASSERT_EQ(warnings.size(), 1u);
    // shortBlock fires once with the decoded count and the listed count, 3 and 64.
    EXPECT_EQ(warnings[0], std::make_pair(3, 64));
}

// A file stem that fits as a car number, "KX000009", counts as a change until prepareNameChange
// stores it in Car_Num. The longer stem is not treated as a change at all.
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

// What a read of the block refreshes, found from its decoders: the firmware's own parameters, not
// those it lacks, and not the service interval apart from the block flag some firmware keeps there.
TEST(ConfigTransfer, BlockFieldsAreWhatTheFirmwaresDecodersSet) {
    // fieldsOfBlock returns one flag per entry of configurationFields, in the same order. Each
    // case names fields that must and must not be flagged.
    const struct {
        int fw;
        std::vector<const char*> refreshed;
        std::vector<const char*> not_;
    } cases[] = {
        {449,
         {"PG_Delay", "PG_Temper", "GP_Pressure", "Inject_Type", "RPM_Source", "LPG_on",
          "Infl_CollPress_B0", "Service_Time_Block"},
         {"Blow_Off_Press_High", "Blow_Off_Valve_ON", "OBD_Range", "Service_Time",
          "Service_Time_Speed", "Service_Time_Cnt", "Car_Model", "Inf_Diff_Press", "Car_ID"}},
        {870, {"Blow_Off_Press_High", "Blow_Off_Valve_ON", "OBD_Range", "PG_Yellow_Wire"},
         {"Service_Time", "Service_Time_Block"}},
    };
    for (const auto& c : cases) {
        TransferRig rig(c.fw);
        const std::vector<bool> refreshed = rig.transfer.fieldsOfBlock();
        const auto& fields = configurationFields();
        ASSERT_EQ(refreshed.size(), fields.size());
        auto isRefreshed = [&](const char* key) {
            // findField returns a pointer into the same array, so subtracting fields.data() yields
            // the field's index in the flags.
            return refreshed[static_cast<std::size_t>(findField(key) - fields.data())];
        };
        for (const char* key : c.refreshed) {
            EXPECT_TRUE(isRefreshed(key)) << c.fw << " " << key;
        }
        for (const char* key : c.not_) {
            EXPECT_FALSE(isRefreshed(key)) << c.fw << " " << key;
        }
    }
}

// configurationWriteShortfalls takes the record before the write, the one sent, the read-back and
// the block's refreshed flags. It reports only fields the file changed. The cases show three
// reasons: a refreshed field that reads back differently is Kept, a changed field the firmware
// does not carry is NotCarried, and a changed service set point or speed is ServiceInterval.
TEST(ConfigTransfer, WriteShortfallsNameWhatTheControllerDoesNotHoldAndWhy) {
    using R = WriteShortfall::Reason;
    TransferRig rig(449);
    // The flags come from firmware 449, so Blow_Off_Press_High counts as not carried.
    const std::vector<bool> refreshed = rig.transfer.fieldsOfBlock();
    const struct {
        const char* name;
        void (*file)(Configuration_Class&);       // what the file changed
        void (*controller)(Configuration_Class&);  // what the read-back shows of it
        std::vector<WriteShortfall> expected;
    } cases[] = {
        {"taken", [](Configuration_Class& c) { c.PG_Delay = 40; },
         [](Configuration_Class&) {}, {}},
        {"kept another value", [](Configuration_Class& c) { c.PG_Delay = 40; },
         [](Configuration_Class& c) { c.PG_Delay = 255; }, {{"PG_Delay", "40", "255", R::Kept}}},
        {"flag kept", [](Configuration_Class& c) { c.LPG_on = false; },
         [](Configuration_Class& c) { c.LPG_on = true; },
         {{"LPG_on", "False", "True", R::Kept}}},
        {"not carried by the firmware", [](Configuration_Class& c) { c.Blow_Off_Press_High = 30; },
         [](Configuration_Class&) {}, {{"Blow_Off_Press_High", "30", "", R::NotCarried}}},
        {"service interval", [](Configuration_Class& c) {
             c.Service_Time = 100;
             c.Service_Time_Speed = 60;
             // The controller runs its counter down: never compared.
             c.Service_Time_Cnt = 6000;
         },
         [](Configuration_Class&) {},
         {{"Service_Time", "100", "", R::ServiceInterval},
          {"Service_Time_Speed", "60", "", R::ServiceInterval}}},
        // Kept for old files, never sent; car data stay with the file.
        {"file-only values", [](Configuration_Class& c) {
             c.Inf_Diff_Press = 77;
             c.Car_Model = "Golf";
             c.Car_ID = 1234;
         },
         [](Configuration_Class&) {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a default record, so only the fields the file callback touches
        // count as changed.
        const Configuration_Class before;
        Configuration_Class sent = before;
        c.file(sent);
        // The read-back starts equal to what was sent; the controller callback applies any
        // difference.
        Configuration_Class readBack = sent;
        c.controller(readBack);
        EXPECT_EQ(configurationWriteShortfalls(before, sent, readBack, refreshed), c.expected);
    }
    // Kept names both values, NotCarried names the firmware number, and ServiceInterval says why
    // the value was not sent.
    EXPECT_EQ(shortfallText({"PG_Delay", "40", "255", R::Kept}, 449),
              "PG_Delay: sent 40, the controller holds 255");
    EXPECT_EQ(shortfallText({"Blow_Off_Press_High", "30", "", R::NotCarried}, 449),
              "Blow_Off_Press_High: 30 not sent, firmware 449 has no such parameter");
    EXPECT_EQ(shortfallText({"Service_Time", "100", "", R::ServiceInterval}, 449),
              "Service_Time: 100 not sent, the service interval is not part of a configuration "
              "write");
}

}  // namespace
}  // namespace kx
