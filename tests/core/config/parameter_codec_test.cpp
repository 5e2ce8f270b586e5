/*
 * Exercises the conversion between a Configuration_Class record and a controller's two-byte
 * parameter codes, using TransferRig pairs that share a firmware number. One rig's transfer
 * encodes its record into a word or into block bytes for a code, and a second rig's transfer
 * decodes those bytes into its own record. Most tests are tables of rows, each naming a firmware,
 * a code, a change to the record and the expected word or decoded fields. Encoding can rewrite the
 * sender's record, by fitting influence factors or renewing Car_ID, so expectations are built from
 * the sender's record after a transfer rather than from the values set.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "config/transfer.h"
#include "support/transfer_rig.h"

namespace kx {
namespace {

using test::TransferRig;

TEST(ConfigCodes, EveryCodeOfEveryListRoundTripsThroughTheBlockBytes) {
    // Each firmware number gets its own sending rig, its own list of codes and its own reading
    // rig.
    for (int fw : {155, 170, 205, 262, 350, 370, 410, 450, 459, 570, 664, 864, 870}) {
        // The sending rig; its record is filled with values meant to sit inside each field's range
        // for this firmware, so a mismatch points at the codec rather than at a range limit.
        TransferRig rig(fw);
        Configuration_Class& c = rig.record;
        c.Pressure_1_Bar = 1350;
        c.PG_Time = 0;
        c.Supp_CollPress = 55;
        c.Infl_CollPress_B1 = -45;
        c.Infl_DiffPress_S = -20;
        c.Infl_TempGas_B = 35;
        c.Inject_Num = 4;
        c.Blow_Off_Gas_Period = 100;
        // The PowerInput gate switches the power factor and support between two encodings with
        // different ranges, so the value set depends on it.
        c.Infl_Power = hasGate(ConfigGate::PowerInput, fw) ? 55 : 33;
        c.Supp_Power = hasGate(ConfigGate::PowerInput, fw) ? 1300 : 260;
        c.OBD_Range = 17;
        c.Passthrough_3 = 0xBEEF;
        c.Level1 = 1023;
        // On innovational firmware the count is a time, 100 to 32000 in the edit tests, and
        // elsewhere a byte of cycles, 0 to 255, hence 2000 against 9.
        c.Inject_Corr_Count = hasGate(ConfigGate::Innovational, fw) ? 2000 : 9;
        c.RPM_Sensitiv = 251;  // 250 goes out as the first code reading at least 250: 251
        // Snapshot taken before any transfer, kept only for the Car_ID comparison at the end.
        const Configuration_Class sent = c;

        TransferRig reader(fw);
        // Every code of the list must have an encoder; ASSERT ends the test at the first one
        // missing and names the firmware and code.
        for (int code : fullParameterList(fw)) {
            ASSERT_TRUE(rig.transfer.hasEncoder(code)) << fw << " " << code;
            // blockBytes can change rig.record while it builds the bytes, which is why expected is
            // copied from rig.record only after the whole list has gone out.
            const auto [first, second] = rig.blockBytes(code);
            reader.transfer.decode(code, first, second);
        }
        // Whatever the list carries comes back; for PG_Preheating_Temp the early family
        // without 173 reads 65's value.
        Configuration_Class expected = rig.record;
        // Car_ID and Date_Save are taken from the reader, so their comparison below cannot fail;
        // Car_ID is checked separately at the end.
        expected.Car_ID = reader.record.Car_ID;
        expected.Date_Save = reader.record.Date_Save;
        if (hasGate(ConfigGate::EarlyFamily, fw) && !hasGate(ConfigGate::PreheatTemp, fw)) {
            expected.PG_Preheating_Temp = expected.PG_Temper;
        }
        // Only number fields carried by a code of this firmware's list are compared; text fields
        // and fields of codes outside the list are skipped, since nothing transferred them.
        for (int code : fullParameterList(fw)) {
            for (const auto& f : configurationFields()) {
                if (f.code != code || f.kind == FieldKind::Text) {
                    continue;
                }
                EXPECT_EQ(numberOf(reader.record, f), numberOf(expected, f))
                    << fw << " " << code << " " << f.key;
            }
        }
        // controllerCarId reports the identity the reader's transfer decoded, which must be the
        // sender's identity after its renewal.
        EXPECT_EQ(reader.transfer.controllerCarId(), rig.record.Car_ID);
        EXPECT_NE(sent.Car_ID, rig.record.Car_ID);  // 95 renewed the identity
    }
}

// One encoder case: a label shown on failure, the firmware number, a change applied to a fresh
// rig's record, the code to encode and the whole 16-bit word expected.
struct EncodeRow {
    const char* what;
    int fw;
    std::function<void(Configuration_Class&)> set;
    int code;
    std::uint16_t expected;
};

// Each row starts from a rig's default record, applies its change and encodes one code, covering
// clamped limits, zero marks, unknown texts and words built from several fields.
TEST(ConfigCodes, EncodersAtTheirLimitsAndAwkwardValues) {
    const EncodeRow rows[] = {
        {"PG_Time 0 before 205", 204, [](auto& c) { c.PG_Time = 0; }, 82, 0x008B},
        {"PG_Time 0 from 205", 205, [](auto& c) { c.PG_Time = 0; }, 82, 0x808B},
        {"PG_Time 128 is not 0", 205, [](auto& c) { c.PG_Time = 128; }, 82, 0x7F8B},
        {"PG_Delay 0 from 205", 450, [](auto& c) { c.PG_Delay = 0; }, 92, 0x8052},
        {"Inject_SC", 450, [](auto& c) { c.Inject_SC = true; }, 159, 0x4880},
        {"RPM below 16 bits", 450, [](auto& c) { c.PG_RPM = 100; }, 67, 65534},
        {"RPM 0", 450, [](auto& c) { c.PG_RPM = 0; }, 67, 0},
        {"RPM 7000", 450, [](auto& c) { c.PG_RPM = 7000; }, 67, 4285},
        {"level 1 with flags", 350,
         [](auto& c) {
             // Level1 set far beyond the 1023 of the round-trip test, together with a flag, both
             // carried in the same word of code 84.
             c.Level1 = 5000;
             c.LANOS_ON_Inject = true;
         },
         84, 0xCB00 | 0xFF},
        {"unknown injector", 450, [](auto& c) { c.Inject_Type = "NONE"; }, 70, 0x0006},
        {"injector ANOTHER", 450, [](auto& c) { c.Inject_Type = "ANOTHER"; }, 70, 0x1806},
        {"RPM source and long time", 450,
         [](auto& c) {
             // The source text "1:7" gives 7 in the low byte, and GP_Time 300, above a byte, is
             // capped at 0xFF in the high byte.
             c.RPM_Source = "1:7";
             c.GP_Time = 300;
         },
         69, 0xFF07},
        {"sensitivity 250 is 103", 450, [](auto& c) { c.RPM_Sensitiv = 250; }, 128, 103},
        {"sensitivity above 2500", 450, [](auto& c) { c.RPM_Sensitiv = 9000; }, 128, 1023},
        {"filter", 450, [](auto& c) { c.RPM_Filter = 10; }, 129, 250},
        {"range above 16 bits", 450, [](auto& c) { c.Inject_Range = 70; }, 71, 65535},
        {"negative word", 450, [](auto& c) { c.Inject_Start = -5; }, 72, 0},
        {"accelerator", 450, [](auto& c) { c.Inject_Accelerator = 10; }, 75, 140 * 10 / 100},
        {"period 0 blow-off", 864,
         [](auto& c) {
             // With no injectors counted, the period 120 appears whole in the low byte as 0x78.
             c.Inject_Num = 0;
             c.Blow_Off_Gas_Period = 120;
             c.Blow_Off_Gas_Pulse = 100;
         },
         172, 0x3278},
        {"period per injector", 864,
         [](auto& c) {
             // The same period spread over six injectors is 120 / 6 = 20, the low byte 0x14, and
             // the pulse 999 is capped at 0xFF.
             c.Inject_Num = 6;
             c.Blow_Off_Gas_Period = 120;
             c.Blow_Off_Gas_Pulse = 999;
         },
         172, 0xFF14},
        {"full group period", 864,
         [](auto& c) {
             // With the full-group flag the period 300 is not divided by the six injectors, and it
             // caps the low byte at 0xFF.
             c.Inject_Num = 6;
             c.Blow_Off_Full_Group_ON = true;
             c.Blow_Off_Gas_Period = 300;
             c.Blow_Off_Gas_Pulse = 100;
         },
         172, 0x32FF},
        {"corr factor above a byte", 450,
         [](auto& c) {
             // The count 5 stays in the high byte while the factor 400, above a byte, fills the
             // low byte with 0xFF.
             c.Inject_Corr_Count = 5;
             c.Inject_Corr_Factor = 400;
         },
         163, 0x05FF},
        {"corr count innovational", 864, [](auto& c) { c.Inject_Corr_Count = 2000; }, 163, 2000},
        {"turbo -50", 864, [](auto& c) { c.Infl_Turbo = -50; }, 174, 0xC000},
        {"turbo 0", 864, [](auto& c) { c.Infl_Turbo = 0; }, 174, 0x0500},
        {"OBD range 100 and flags", 870,
         [](auto& c) {
             c.OBD_Range = 100;
             c.OBD_Sensitiv = 7;
         },
         175, 0x8007},
        {"power support odd", 450, [](auto& c) { c.Supp_Power = 1401; }, 152, 700},
        {"power support above 10 bits", 450, [](auto& c) { c.Supp_Power = 5000; }, 152, 1023},
        {"lambda support 250", 230, [](auto& c) { c.Supp_Power = 250; }, 152, 511},
        {"lambda support above 500", 230, [](auto& c) { c.Supp_Power = 2000; }, 152, 1023},
        {"lambda factor 0", 230, [](auto& c) { c.Infl_Power = 0; }, 153, 0x0500},
        {"lambda factor 4 avoids the zero mark", 230,
         [](auto& c) {
             // Factor 4 must not give 0x0500, the zero mark of the previous row; with support 250
             // it encodes as 0x0400 with a low byte of 12, which the decoder row reads back as 10.
             c.Infl_Power = 4;
             c.Supp_Power = 250;
         },
         153, 0x0400 | 12},
        {"lambda factor with no support", 230,
         [](auto& c) {
             // A support of 3 leaves the factor nothing to act on, and the word carries only
             // 0x4000.
             c.Infl_Power = 50;
             c.Supp_Power = 3;
         },
         153, 0x4000},
        {"lambda factor 0,8 - 1,6 V", 230,
         [](auto& c) {
             // The same factor 50 with this lambda type and divisor 3 puts 160 in the low byte
             // next to 0x4000.
             c.Infl_Power = 50;
             c.Supp_Power = 110;
             c.Liambda_Type = "0,8 - 1,6 V";
             c.Lambda_Divisor = 3;
         },
         153, 0x4000 | 160},
        {"influence -20 against support", 450,
         [](auto& c) {
             // For -20 against support 100 the row fixes no whole word; the loop below checks its
             // high byte and decodes it back.
             c.Infl_DiffPress_S = -20;
             c.Supp_DiffPress = 100;
         },
         147, 0},  // checked below by parts
        {"direct 4 avoids the zero mark", 864, [](auto& c) { c.Infl_DiffPress_S = 4; }, 147,
         0x0600},
        {"direct gas temperature 98 stays positive", 864, [](auto& c) { c.Infl_TempGas_S = 98; },
         151 - 1, 0x7F00},
        {"level type", 450,
         [](auto& c) {
             // A sensitivity of 300 exceeds a byte and is capped at 0xFF beside the level type's
             // byte.
             c.Level_Type = "AEB 806 PS SL";
             c.Level_Sensitiv = 300;
         },
         83, 0x08FF},
        {"yellow wire", 864,
         [](auto& c) {
             // Delay 3 and impulse 4 become the high byte 0x03 and the low byte 0x04.
             c.PG_YW_Delay = 3;
             c.PG_YW_Impulse = 4;
         },
         135, 0x0304},
        {"collector speed without yellow wire", 450, [](auto& c) { c.RPM_CollPress_2 = 1500; }, 135,
         20000},
    };
    // A fresh rig for each row keeps one row's change from leaking into the next.
    for (const auto& r : rows) {
        TransferRig rig(r.fw);
        r.set(rig.record);
        const Configuration_Class before = rig.record;
        const auto v = rig.transfer.encode(r.code);
        ASSERT_TRUE(v.has_value()) << r.what;
        // That row is recognised by its label and checked on its own, skipping the exact word and
        // the record checks after it.
        if (std::string(r.what) == "influence -20 against support") {
            EXPECT_EQ(*v >> 8, 0x9A) << r.what;  // 26 with the sign bit
            TransferRig reader(r.fw);
            // Decoding the two bytes in a new rig shows that the sign and the magnitude both
            // survive the trip.
            reader.transfer.decode(147, static_cast<std::uint8_t>(*v >> 8),
                                   static_cast<std::uint8_t>(*v));
            EXPECT_EQ(reader.record.Infl_DiffPress_S, -20);
            continue;
        }
        EXPECT_EQ(*v, r.expected) << r.what;
        // Encoding never alters the record.
        EXPECT_EQ(rig.record.PG_RPM, before.PG_RPM);
        EXPECT_EQ(rig.record.Inject_Corr_Factor, before.Inject_Corr_Factor) << r.what;
        EXPECT_EQ(rig.record.Supp_Power, before.Supp_Power) << r.what;
        EXPECT_EQ(rig.record.Blow_Off_Gas_Period, before.Blow_Off_Gas_Period) << r.what;
    }
}

// On firmware 440 an influence factor beyond what its support allows is reduced while the block
// bytes are built. The record keeps the reduced value, recordChanged fires only when something
// moved, and a reader decodes the reduced value; rows on 410 and 864 show encodings that do no
// fitting.
TEST(ConfigCodes, InfluenceFactorsAreFittedToTheirSupportBeforeTheyGoOut) {
    using C = Configuration_Class;
    struct Row {
        const char* what;
        int fw;
        std::function<void(C&)> set;
        int code;
        // Pointer to the factor under test, so one loop can read, compare and decode whichever
        // member a row names.
        std::int32_t C::*factor;
        int expected;  // in the record after the encode, and as the controller reads it back
    };
    // 440: pressure scale K = 1, power input, factors against their support.
    const Row rows[] = {
        // 70 × 4096 / 1000 = 286.7 does not fit a byte; 60 gives 245.8.
        {"gas temperature against 10 °C", 440,
         [](C& c) {
             c.Supp_TempGas = 10;
             c.Infl_TempGas_B = 70;
         },
         151, &C::Infl_TempGas_B, 60},
        {"gas temperature that fits", 440,
         [](C& c) {
             // -35 fits against the same support of 10, so it goes out unchanged and nothing is
             // signalled.
             c.Supp_TempGas = 10;
             c.Infl_TempGas_S = -35;
         },
         150, &C::Infl_TempGas_S, -35},
        // 0.05 bar is raw 13: at most 10.
        {"manifold factor against 0.05 bar", 440,
         [](C& c) {
             c.Supp_CollPress = 5;
             c.Infl_CollPress_S2 = 50;
         },
         140, &C::Infl_CollPress_S2, 10},
        // 0.10 bar is raw 26: at most 20.
        {"differential pressure against 0.10 bar", 440,
         [](C& c) {
             // The cap holds for negative factors as well: -50 becomes -20.
             c.Supp_DiffPress = 10;
             c.Infl_DiffPress_B = -50;
         },
         148, &C::Infl_DiffPress_B, -20},
        // Support code 20: 70 × 32768 / 2000 = 1146.9, down to 15.
        {"power against its support", 440,
         [](C& c) {
             c.Supp_Power = 40;
             c.Infl_Power = 70;
         },
         153, &C::Infl_Power, 15},
        {"lambda factor is not fitted", 410,
         [](C& c) {
             // The same record on firmware 410, where the factor is sent as a lambda factor and
             // keeps its 70.
             c.Supp_Power = 40;
             c.Infl_Power = 70;
         },
         153, &C::Infl_Power, 70},
        // Direct factor encoding sends no support: nothing to fit against.
        {"direct gas temperature", 864,
         [](C& c) {
             c.Supp_TempGas = 10;
             c.Infl_TempGas_B = 70;
         },
         151, &C::Infl_TempGas_B, 70},
        {"direct differential pressure", 864,
         [](C& c) {
             c.Supp_DiffPress = 10;
             c.Infl_DiffPress_S = 50;
         },
         147, &C::Infl_DiffPress_S, 50},
    };
    for (const auto& r : rows) {
        TransferRig rig(r.fw);
        // The same pressure scale for every row, set before the row's change, so the raw support
        // values given in the row comments apply.
        rig.record.Pressure_1_Bar = 1315;
        r.set(rig.record);
        // The value as set, compared with the expected one to tell whether the fitting moved it.
        const std::int32_t set = rig.record.*r.factor;
        int told = 0;
        // Counts recordChanged emissions during the encode; the connection handle is kept in link
        // for the rest of the iteration.
        const auto link = rig.transfer.recordChanged.connect([&told] { ++told; });
        // Fitting happens inside blockBytes, before the bytes are taken, so the bytes carry the
        // fitted value.
        const auto [first, second] = rig.blockBytes(r.code);
        EXPECT_EQ(rig.record.*r.factor, r.expected) << r.what;
        // The pages hear of a value the fitting moved, and only then.
        EXPECT_EQ(told, set != r.expected ? 1 : 0) << r.what;
        TransferRig reader(r.fw);
        reader.transfer.decode(r.code, first, second);
        // The reader gets the fitted value, never the one set.
        EXPECT_EQ(reader.record.*r.factor, r.expected) << r.what;
    }
}

// Encoding a single manifold code fits all eight manifold factors against the shared
// Supp_CollPress, including factors that code does not carry.
TEST(ConfigCodes, AnyManifoldCodeFitsTheWholeFamily) {
    TransferRig rig(440);
    Configuration_Class& c = rig.record;
    c.Pressure_1_Bar = 1315;
    c.Supp_CollPress = 5;  // raw 13: at most ±10
    c.Infl_CollPress_S0 = 50;
    c.Infl_CollPress_B3 = -45;
    c.Infl_CollPress_B1 = 5;
    // One encode of 142 brings S0 down from 50 and B3 up from -45 to within ±10, along with S1
    // from its factory 20, while B1 at 5 already fits.
    ASSERT_TRUE(rig.transfer.encode(142).has_value());
    EXPECT_EQ(c.Infl_CollPress_S0, 10);
    EXPECT_EQ(c.Infl_CollPress_B3, -10);
    EXPECT_EQ(c.Infl_CollPress_S1, 10);  // the factory 20
    EXPECT_EQ(c.Infl_CollPress_B1, 5);
    // A support that carries them leaves them alone.
    c.Supp_CollPress = 100;
    c.Infl_CollPress_S0 = 50;
    // A support of 100 carries 50, so encoding another manifold code, 138, leaves it alone.
    rig.transfer.encode(138);
    EXPECT_EQ(c.Infl_CollPress_S0, 50);
}

// For each firmware, code 159 is decoded with its flag bit opposite to the record, once with the
// flag held and once not, to see whether 159 takes the bit.
TEST(ConfigCodes, ServiceBlockFlagOf159CountsOnlyWithoutTheServiceInterval) {
    // The service interval comes with the maintenance entry (353..399, 453..499, ...); there its
    // counter carries the flag and 159 must not overwrite it, whichever is read last.
    const std::pair<int, bool> rows[] = {{0, false},   {352, false}, {353, true},
                                         {452, false}, {453, true},  {864, true}};
    for (const auto& [fw, service] : rows) {
        TransferRig rig(fw);
        for (bool held : {false, true}) {
            rig.record.Service_Time_Block = held;
            // 0x10 in the second byte is sent exactly when the record's flag is clear, so taking
            // the bit flips the flag and ignoring it leaves the flag as held.
            rig.transfer.decode(159, 0, held ? 0x00 : 0x10);
            // Without the service interval the flag follows the byte, giving !held; with it the
            // flag stays held.
            EXPECT_EQ(rig.record.Service_Time_Block, service ? held : !held) << fw;
            // The write still carries the record's flag.
            EXPECT_EQ((*rig.transfer.encode(159) & 0x10) != 0, rig.record.Service_Time_Block) << fw;
        }
    }
}

// Each row decodes one byte pair into a fresh rig and checks the fields it must set, covering byte
// order by firmware, out-of-range enumerations, masks, zero marks and conversions back from the
// encoder rows.
TEST(ConfigCodes, DecodersOfAwkwardBytes) {
    struct Row {
        const char* what;
        int fw;
        int code;
        std::uint8_t first, second;
        // Returns true when the decoded record holds what the row expects; a failing row is
        // identified only by its label.
        std::function<bool(const Configuration_Class&)> check;
    };
    // Bytes 0x10, 0x05 read low byte first give 0x0510 = 1296, and read high byte first give
    // 0x1005 = 4101. Sensitivity 0x67 with 0x80 masks to 103, which reads as 251. 0x01FF = 511
    // reads 250, and power support 0x02BC = 700 reads twice that, 1400.
    const Row rows[] = {
        {"90 from 400 is low byte first", 400, 90, 0x10, 0x05,
         [](const auto& c) { return c.Pressure_1_Bar == 1296; }},
        {"90 below 400 is high byte first", 399, 90, 0x10, 0x05,
         [](const auto& c) { return c.Pressure_1_Bar == 4101; }},
        {"PG_Time 128 reads 0", 450, 82, 128, 0, [](const auto& c) { return c.PG_Time == 0; }},
        {"pair is not swapped from 400", 450, 69, 12, 3,
         [](const auto& c) { return c.GP_Time == 12 && c.RPM_Source == "1:3"; }},
        {"RPM source 0 is Error", 450, 69, 12, 0,
         [](const auto& c) { return c.RPM_Source == "Error"; }},
        {"RPM source 8 is Error", 450, 69, 12, 8,
         [](const auto& c) { return c.RPM_Source == "Error"; }},
        {"injector 25 is Error, count clamped", 350, 70, 25, 8,
         [](const auto& c) { return c.Inject_Type == "Error" && c.Inject_Num == 4; }},
        {"level 9 is Error", 450, 83, 9, 64, [](const auto& c) { return c.Level_Type == "Error"; }},
        {"lambda type keeps divisor", 450, 79, 242, 0,
         [](const auto& c) { return c.Liambda_Type == "Error" && c.Lambda_Divisor == 5; }},
        {"level flags from B from 400", 450, 84, 0xC4, 0x43,
         [](const auto& c) { return c.Level1 == 0x3C4 && c.Level_Low && !c.Level_Invert; }},
        {"speed 0xFFFF is 0", 450, 67, 0xFF, 0xFF, [](const auto& c) { return c.PG_RPM == 0; }},
        {"short period is 8000", 350, 67, 0x00, 0x10,
         [](const auto& c) { return c.PG_RPM == 8000; }},
        {"sensitivity masks 10 bits", 450, 128, 0x67, 0x80,
         [](const auto& c) { return c.RPM_Sensitiv == 251; }},
        {"OBD flags ignored without OBD", 864, 174, 5, 0x0F,
         [](const auto& c) { return c.Infl_Turbo == 0 && !c.OBD_ON; }},
        {"OBD flags with OBD", 870, 174, 0xC0, 0x05,
         [](const auto& c) { return c.Infl_Turbo == -50 && c.OBD_ON && c.OBD_Short_Trim_ON; }},
        {"yellow bit makes mode 2", 450, 159, 0x20, 0,
         [](const auto& c) { return c.PG_Yellow_Wire == 2 && c.PG_Petrol_Valve; }},
        {"accelerator reads the percentage it was written from", 450, 75, 14, 0,
         [](const auto& c) { return c.Inject_Accelerator == 10; }},
        {"lambda influence 12 reads 10", 230, 153, 12, 0,
         [](const auto& c) { return c.Infl_Power == 10; }},
        {"lambda support 511 reads 250", 230, 152, 0x01, 0xFF,
         [](const auto& c) { return c.Supp_Power == 250; }},
        {"power support 700 reads 1400", 230 + 20, 152, 0x02, 0xBC,
         [](const auto& c) { return c.Supp_Power == 1400; }},
    };
    for (const auto& r : rows) {
        TransferRig rig(r.fw);
        // 10 percent of 140 is 14, so with this period the accelerator byte 14 reads back as 10,
        // matching the encoder row.
        rig.record.Inject_Period = 140;
        rig.transfer.decode(r.code, r.first, r.second);
        EXPECT_TRUE(r.check(rig.record)) << r.what;
    }
    // With the model short code PS, all-zero bytes of code 159 set Level_DIN1.
    TransferRig model(450);
    model.connection().ModelShortCode = "PS";
    model.transfer.decode(159, 0, 0);
    EXPECT_TRUE(model.record.Level_DIN1);
    // Mode 2 comes from the yellow bit, so a later 159 without that bit turns mode 2 back into 1.
    model.record.PG_Yellow_Wire = 2;
    model.transfer.decode(159, 0, 0);
    EXPECT_EQ(model.record.PG_Yellow_Wire, 1);
}

}  // namespace
}  // namespace kx
