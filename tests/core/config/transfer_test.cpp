#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "config/transfer.h"
#include "support/virtual_timer_host.h"

namespace kx {
namespace {

// An increasing table like the shipped one: about 0.15 °C per step in the middle, coarser at
// the ends.
TemperatureEntries ntcLikeTable() {
    TemperatureEntries t;
    for (int i = 0; i < 1024; ++i) {
        const double x = (i - 512) / 512.0;
        t.entries.push_back(
            static_cast<std::int16_t>(std::lround(500 + 900 * x + 500 * x * x * x)));
    }
    return t;
}

struct TransferRig {
    explicit TransferRig(int fw) : firmware(fw) {
        transfer.hooks.firmwareVersion = [this] { return firmware; };
        transfer.hooks.temperatureTable = [this]() -> const TemperatureEntries* {
            return table.empty() ? nullptr : &table;
        };
        transfer.hooks.now = [] { return DateTime{2026, 1, 2, 3, 4, 5}; };
    }
    // The bytes the block would carry for a code: words low byte first from firmware 400.
    std::pair<std::uint8_t, std::uint8_t> blockBytes(int code) {
        const std::uint16_t v = transfer.encode(code).value();
        const auto a = static_cast<std::uint8_t>(v >> 8);
        const auto b = static_cast<std::uint8_t>(v & 0xFF);
        if (firmware >= 400 && !isBytePairParameter(code, firmware)) {
            return {b, a};
        }
        return {a, b};
    }
    int firmware;
    TemperatureEntries table = ntcLikeTable();
    Configuration_Class record;
    ConfigurationTransfer transfer{record};
};

TEST(ConfigLists, SizesByFirmware) {
    const std::pair<int, std::size_t> rows[] = {
        {0, 0},    {154, 0},  {155, 49}, {156, 52}, {159, 53}, {164, 54}, {170, 56}, {199, 56},
        {200, 50}, {241, 51}, {243, 52}, {246, 53}, {247, 54}, {253, 55}, {262, 56}, {301, 55},
        {304, 56}, {350, 49}, {356, 52}, {359, 53}, {364, 54}, {370, 56}, {400, 50}, {420, 51},
        {438, 55}, {441, 56}, {446, 60}, {448, 61}, {450, 64}, {456, 67}, {459, 68}, {564, 69},
        {570, 71}, {619, 50}, {664, 69}, {856, 67}, {870, 71}, {899, 71}, {900, 0},
    };
    for (const auto& [fw, size] : rows) {
        EXPECT_EQ(fullParameterList(fw).size(), size) << fw;
    }
    EXPECT_EQ(fullParameterList(350).back(), 169);
    const auto l856 = fullParameterList(856);
    EXPECT_EQ(std::vector<std::uint8_t>(l856.begin() + 50, l856.end()),
              (std::vector<std::uint8_t>{155, 156, 157, 158, 159, 75, 160, 161, 162, 163, 164, 165,
                                         166, 167, 170, 171, 172}));
}

TEST(ConfigCodes, EveryCodeOfEveryListRoundTripsThroughTheBlockBytes) {
    for (int fw : {155, 170, 205, 262, 350, 370, 410, 450, 459, 570, 664, 864, 870}) {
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
        c.Infl_Power = hasGate(ConfigGate::PowerInput, fw) ? 55 : 33;
        c.Supp_Power = hasGate(ConfigGate::PowerInput, fw) ? 1300 : 260;
        c.OBD_Range = 17;
        c.Passthrough_3 = 0xBEEF;
        c.Level1 = 1023;
        c.Inject_Corr_Count = hasGate(ConfigGate::Innovational, fw) ? 2000 : 9;
        c.RPM_Sensitiv = 251;  // 250 goes out as the first code reading at least 250: 251
        const Configuration_Class sent = c;

        TransferRig reader(fw);
        for (int code : fullParameterList(fw)) {
            ASSERT_TRUE(rig.transfer.hasEncoder(code)) << fw << " " << code;
            const auto [first, second] = rig.blockBytes(code);
            reader.transfer.decode(code, first, second);
        }
        // Whatever the list carries comes back; for PG_Preheating_Temp the early family
        // without 173 reads 65's value.
        Configuration_Class expected = rig.record;
        expected.Car_ID = reader.record.Car_ID;
        expected.Date_Save = reader.record.Date_Save;
        if (hasGate(ConfigGate::EarlyFamily, fw) && !hasGate(ConfigGate::PreheatTemp, fw)) {
            expected.PG_Preheating_Temp = expected.PG_Temper;
        }
        for (int code : fullParameterList(fw)) {
            for (const auto& f : configurationFields()) {
                if (f.code != code || f.kind == FieldKind::Text) {
                    continue;
                }
                EXPECT_EQ(numberOf(reader.record, f), numberOf(expected, f))
                    << fw << " " << code << " " << f.key;
            }
        }
        EXPECT_EQ(reader.transfer.controllerCarId(), rig.record.Car_ID);
        EXPECT_NE(sent.Car_ID, rig.record.Car_ID);  // 95 renewed the identity
    }
}

struct EncodeRow {
    const char* what;
    int fw;
    std::function<void(Configuration_Class&)> set;
    int code;
    std::uint16_t expected;
};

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
             c.Level1 = 5000;
             c.LANOS_ON_Inject = true;
         },
         84, 0xCB00 | 0xFF},
        {"unknown injector", 450, [](auto& c) { c.Inject_Type = "NONE"; }, 70, 0x0006},
        {"injector ANOTHER", 450, [](auto& c) { c.Inject_Type = "ANOTHER"; }, 70, 0x1806},
        {"RPM source and long time", 450,
         [](auto& c) {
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
             c.Inject_Num = 0;
             c.Blow_Off_Gas_Period = 120;
             c.Blow_Off_Gas_Pulse = 100;
         },
         172, 0x3278},
        {"period per injector", 864,
         [](auto& c) {
             c.Inject_Num = 6;
             c.Blow_Off_Gas_Period = 120;
             c.Blow_Off_Gas_Pulse = 999;
         },
         172, 0xFF14},
        {"full group period", 864,
         [](auto& c) {
             c.Inject_Num = 6;
             c.Blow_Off_Full_Group_ON = true;
             c.Blow_Off_Gas_Period = 300;
             c.Blow_Off_Gas_Pulse = 100;
         },
         172, 0x32FF},
        {"corr factor above a byte", 450,
         [](auto& c) {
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
             c.Infl_Power = 4;
             c.Supp_Power = 250;
         },
         153, 0x0400 | 12},
        {"lambda factor with no support", 230,
         [](auto& c) {
             c.Infl_Power = 50;
             c.Supp_Power = 3;
         },
         153, 0x4000},
        {"lambda factor 0,8 - 1,6 V", 230,
         [](auto& c) {
             c.Infl_Power = 50;
             c.Supp_Power = 110;
             c.Liambda_Type = "0,8 - 1,6 V";
             c.Lambda_Divisor = 3;
         },
         153, 0x4000 | 160},
        {"influence -20 against support", 450,
         [](auto& c) {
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
             c.Level_Type = "AEB 806 PS SL";
             c.Level_Sensitiv = 300;
         },
         83, 0x08FF},
        {"yellow wire", 864,
         [](auto& c) {
             c.PG_YW_Delay = 3;
             c.PG_YW_Impulse = 4;
         },
         135, 0x0304},
        {"collector speed without yellow wire", 450, [](auto& c) { c.RPM_CollPress_2 = 1500; }, 135,
         20000},
    };
    for (const auto& r : rows) {
        TransferRig rig(r.fw);
        r.set(rig.record);
        const Configuration_Class before = rig.record;
        const auto v = rig.transfer.encode(r.code);
        ASSERT_TRUE(v.has_value()) << r.what;
        if (std::string(r.what) == "influence -20 against support") {
            EXPECT_EQ(*v >> 8, 0x9A) << r.what;  // 26 with the sign bit
            TransferRig reader(r.fw);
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

TEST(ConfigCodes, InfluenceFactorsAreFittedToTheirSupportBeforeTheyGoOut) {
    using C = Configuration_Class;
    struct Row {
        const char* what;
        int fw;
        std::function<void(C&)> set;
        int code;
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
        rig.record.Pressure_1_Bar = 1315;
        r.set(rig.record);
        const std::int32_t set = rig.record.*r.factor;
        int told = 0;
        rig.transfer.hooks.recordChanged = [&told] { ++told; };
        const auto [first, second] = rig.blockBytes(r.code);
        EXPECT_EQ(rig.record.*r.factor, r.expected) << r.what;
        // The pages hear of a value the fitting moved, and only then.
        EXPECT_EQ(told, set != r.expected ? 1 : 0) << r.what;
        TransferRig reader(r.fw);
        reader.transfer.decode(r.code, first, second);
        EXPECT_EQ(reader.record.*r.factor, r.expected) << r.what;
    }
}

TEST(ConfigCodes, AnyManifoldCodeFitsTheWholeFamily) {
    TransferRig rig(440);
    Configuration_Class& c = rig.record;
    c.Pressure_1_Bar = 1315;
    c.Supp_CollPress = 5;  // raw 13: at most ±10
    c.Infl_CollPress_S0 = 50;
    c.Infl_CollPress_B3 = -45;
    c.Infl_CollPress_B1 = 5;
    ASSERT_TRUE(rig.transfer.encode(142).has_value());
    EXPECT_EQ(c.Infl_CollPress_S0, 10);
    EXPECT_EQ(c.Infl_CollPress_B3, -10);
    EXPECT_EQ(c.Infl_CollPress_S1, 10);  // the factory 20
    EXPECT_EQ(c.Infl_CollPress_B1, 5);
    // A support that carries them leaves them alone.
    c.Supp_CollPress = 100;
    c.Infl_CollPress_S0 = 50;
    rig.transfer.encode(138);
    EXPECT_EQ(c.Infl_CollPress_S0, 50);
}

TEST(ConfigCodes, ServiceBlockFlagOf159CountsOnlyWithoutTheServiceInterval) {
    // The service interval comes with the maintenance entry (353..399, 453..499, ...); there its
    // counter carries the flag and 159 must not overwrite it, whichever is read last.
    const std::pair<int, bool> rows[] = {{0, false},   {352, false}, {353, true},
                                         {452, false}, {453, true},  {864, true}};
    for (const auto& [fw, service] : rows) {
        TransferRig rig(fw);
        for (bool held : {false, true}) {
            rig.record.Service_Time_Block = held;
            rig.transfer.decode(159, 0, held ? 0x00 : 0x10);
            EXPECT_EQ(rig.record.Service_Time_Block, service ? held : !held) << fw;
            // The write still carries the record's flag.
            EXPECT_EQ((*rig.transfer.encode(159) & 0x10) != 0, rig.record.Service_Time_Block) << fw;
        }
    }
}

TEST(ConfigCodes, DecodersOfAwkwardBytes) {
    struct Row {
        const char* what;
        int fw;
        int code;
        std::uint8_t first, second;
        std::function<bool(const Configuration_Class&)> check;
    };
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
        rig.record.Inject_Period = 140;
        rig.transfer.decode(r.code, r.first, r.second);
        EXPECT_TRUE(r.check(rig.record)) << r.what;
    }
    TransferRig model(450);
    model.transfer.hooks.modelShortCode = [] { return std::string("PS"); };
    model.transfer.decode(159, 0, 0);
    EXPECT_TRUE(model.record.Level_DIN1);
    model.record.PG_Yellow_Wire = 2;
    model.transfer.decode(159, 0, 0);
    EXPECT_EQ(model.record.PG_Yellow_Wire, 1);
}

TEST(ConfigConversions, ByteConversionsRoundTripEveryValue) {
    for (int f = -99; f <= 99; ++f) {
        EXPECT_EQ(conv::turboValue(conv::turboCode(f)), f) << f;
        for (int s : {1, 50, 290, 1023}) {
            const auto v = conv::factorCode(f, s, 32768);
            EXPECT_EQ(conv::factorValue(static_cast<std::uint8_t>(v >> 8)), f) << f << " " << s;
        }
        if (f != 4) {
            EXPECT_EQ(conv::directValue(conv::directCode(f, conv::DirectScale::DiffPressure),
                                        conv::DirectScale::DiffPressure),
                      f)
                << f;
        }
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
    EXPECT_EQ(conv::percentCode(250), 255);
    EXPECT_EQ(conv::percentCode(-3), 0);
    // Factors beyond 99 stay below the sign bit.
    EXPECT_EQ(conv::factorCode(150, 100, 32768) >> 8, 127);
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
        const int once = conv::rpmSensitivityValue(conv::rpmSensitivityCode(v));
        EXPECT_GE(once, v);
        EXPECT_EQ(conv::rpmSensitivityValue(conv::rpmSensitivityCode(once)), once) << v;
    }
    for (int rpm = 458; rpm <= 8000; rpm += 13) {
        const int once = conv::rpmValue(conv::rpmCode(rpm));
        EXPECT_EQ(conv::rpmValue(conv::rpmCode(once)), once) << rpm;
    }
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
    for (const auto& r : rows) {
        EXPECT_EQ(conv::pressureCode(r.value, r.unit, r.p1bar, r.k), r.expected) << r.value;
    }
    // Hundredths with a coarse sensor: one raw step spans more than one hundredth.
    for (int b = 0; b <= 300; ++b) {
        const std::uint16_t c = conv::pressureCode(b, 1, 500, 0.8479);
        ASSERT_LE(c, 1023);
        const int got = conv::pressureValue(c, 500, 0.8479);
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
                if (conv::pressureValue(1023, p, k) / 10 >= b) {
                    EXPECT_EQ(conv::pressureValue(c, p, k) / 10, b) << p << " " << k << " " << b;
                }
            }
        }
    }
}

TEST(ConfigConversions, TemperatureReadWriteNeverWalks) {
    const TemperatureEntries table = ntcLikeTable();
    for (int t = -40; t <= 190; ++t) {
        const auto code = conv::temperatureCode(table, t);
        ASSERT_TRUE(code.has_value());
        const int once = conv::temperatureValue(table, *code);
        EXPECT_EQ(conv::temperatureCode(table, once), code) << t;
        if (t >= 0 && t <= 150) {
            EXPECT_EQ(once, t);
        }
    }
    // Entries exactly half a degree off: the read gives the degree that writes that entry.
    TemperatureEntries halves;
    for (int i = 0; i < 1024; ++i) {
        halves.entries.push_back(static_cast<std::int16_t>(5 + 10 * i));
    }
    for (int t = 1; t < 100; ++t) {
        const auto code = conv::temperatureCode(halves, t);
        EXPECT_EQ(conv::temperatureValue(halves, *code), t) << t;
    }
    EXPECT_FALSE(conv::temperatureCode(TemperatureEntries{}, 30).has_value());
    EXPECT_EQ(conv::temperatureValue(TemperatureEntries{}, 500), 0);
}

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
    rig.transfer.hooks.shortBlock = [&](int d, int e) { warnings.emplace_back(d, e); };
    // Reply of 3 codes (95, 90, 65) where 64 are listed; the buffer beyond holds junk.
    std::vector<std::uint8_t> reply(200, 0xEE);
    reply[0] = 26;
    reply[1] = 36;
    const std::uint8_t data[] = {0x34, 0x12, 0x24, 0x05, 0x00, 0x02};
    std::copy(std::begin(data), std::end(data), reply.begin() + 2);
    const int pgPressure = rig.record.PG_Pressure;
    const auto result = rig.transfer.decodeBlock(reply.data(), 2 + 6 + 1);
    EXPECT_EQ(result.decoded, 3);
    EXPECT_EQ(result.expected, 64);
    EXPECT_EQ(result.controllerCarId, 0x1234);
    EXPECT_EQ(rig.record.Pressure_1_Bar, 0x0524);
    EXPECT_EQ(rig.record.PG_Pressure, pgPressure);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], std::make_pair(3, 64));
}

TEST(ConfigTransfer, IdentityCheck) {
    struct Row {
        std::int32_t record, controller;
        const char* file;
        bool exists, differs;
    };
    const Row rows[] = {
        {100, 200, "KX000001.cfg", true, true},     {100, 100, "KX000001.cfg", true, false},
        {0xFFFF, 200, "KX000001.cfg", true, false}, {0, 200, "KX000001.cfg", true, false},
        {100, 0xFFFF, "KX000001.cfg", true, false}, {100, 200, "TEMP.cfg", true, false},
        {100, 200, "KX000001.cfg", false, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(identityDiffers(r.record, r.controller, r.file, r.exists), r.differs)
            << r.record << " " << r.controller << " " << r.file;
    }
}

TEST(ConfigTransfer, StoredCarNumberIsOnlyEverASafeFileName) {
    auto reply = [](std::initializer_list<std::uint8_t> name) {
        // Built in one go: g++ at -O2 misreads an insert into a two-byte vector as overflow.
        std::vector<std::uint8_t> r(10, 0xFF);
        r[0] = 26;
        r[1] = 44;
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 8), r.begin() + 2);
        r.push_back(0);
        return r;
    };
    const std::pair<std::vector<std::uint8_t>, std::string> rows[] = {
        {reply({'K', 'X', '0', '0', '0', '0', '0', '1'}), "KX000001"},
        {reply({'A', 'B', 0xFF, 'C'}), "AB"},
        {reply({'A', 'B', 0x00, 'C'}), "AB"},
        {reply({0xFF}), ""},
        {reply({'.', '.'}), ""},
        {reply({'.', '.', '/', 'x'}), ""},
        {reply({'a', '\\', 'b'}), ""},
        {reply({'a', ':', 'b'}), ""},
        {reply({'a', 0x07}), ""},
        {reply({0xC0, 0xC1}), "АБ"},
    };
    for (const auto& [bytes, name] : rows) {
        EXPECT_EQ(decodeStoredName(bytes.data(), static_cast<int>(bytes.size())), name);
    }
    const auto bytes = storedNameBytes("KX12");
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{'K', 'X', '1', '2', 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(storedNameBytes("TOO_LONG_9")[0], 0xFF);  // more than the controller keeps
    EXPECT_EQ(storedNameBytes("я")[0], 0xFF);           // 0xFF in code page 1251
    EXPECT_EQ(carNumberOfFile("KX000003.CFG"), "KX000003");

    TransferRig rig(450);
    std::string fileName = "KX000009.cfg";
    rig.transfer.hooks.configurationFileName = [&] { return fileName; };
    EXPECT_TRUE(rig.transfer.nameChanged());
    rig.transfer.prepareNameChange();
    EXPECT_EQ(rig.record.Car_Num, "KX000009");
    EXPECT_FALSE(rig.transfer.nameChanged());
    fileName = "A_VERY_LONG_NAME.cfg";
    EXPECT_FALSE(rig.transfer.nameChanged());
}

TEST(ConfigTransmitNow, LastChangeWinsAndControlsComeBackAfterTheSend) {
    test::VirtualTimerHost host;
    auto now = host.createTimer("Timer_Transmit_Now", 700);
    auto save = host.createTimer("Timer_Transmit_Save", 1000);
    TransmitNowDebouncer d(*now, *save);
    bool active = true;
    std::vector<std::pair<std::int64_t, int>> sent;
    d.hooks.active = [&] { return active; };
    d.hooks.send = [&](int code) { sent.emplace_back(host.nowMs(), code); };

    d.changed(65);
    host.advance(600);
    d.changed(66);  // restarts the wait
    EXPECT_FALSE(d.controlsEnabled(65));
    EXPECT_TRUE(d.controlsEnabled(66));
    EXPECT_TRUE(d.controlsEnabled(30));  // not a parameter code
    host.advance(699);
    EXPECT_TRUE(sent.empty());
    host.advance(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::make_pair(std::int64_t{1300}, 66));
    EXPECT_FALSE(d.controlsEnabled(66));
    EXPECT_FALSE(d.controlsEnabled(65));
    host.advance(999);
    EXPECT_FALSE(d.controlsEnabled(66));
    host.advance(1);
    EXPECT_TRUE(d.controlsEnabled(66));
    EXPECT_TRUE(d.controlsEnabled(65));
    host.advance(5000);
    EXPECT_EQ(sent.size(), 1u);

    active = false;
    d.changed(67);
    host.advance(2000);
    EXPECT_EQ(sent.size(), 1u);
    d.changed(12);  // not a parameter
    EXPECT_EQ(d.waitingCode(), 0);
}

}  // namespace
}  // namespace kx
