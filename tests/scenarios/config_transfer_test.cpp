/*
 * Scenario tests of configuration transfer between the tool and the simulated controller across
 * firmware versions. The rig wires the configuration into the tool and answers calibration codes
 * from the controller's own parameters. Tests then read, edit and write the record through
 * sequencer operations and compare records field by field with differences, or compare raw
 * controller parameters. Other cases cover single-parameter writes through the debouncer and their
 * companion codes, short configuration blocks, which source decides the service block flag, and
 * identity checks against a car's file. Each operation is followed by an advance of virtual time
 * so it completes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "config/transfer.h"
#include "sim/firmware.h"
#include "sim_tool_rig.h"
#include "support/case_names.h"
#include "support/config_rig.h"

namespace kx::test {
namespace {

// The hundreds become the major part and the remainder becomes a zero-padded minor part: 305 gives
// "3.05", 450 gives "4.50".
std::string versionText(int fw) {
    const std::string minor = std::to_string(fw % 100);
    return std::to_string(fw / 100) + "." + (minor.size() < 2 ? "0" : "") + minor;
}

// Codes 97 through 127 plus 95 are the ones answered by the calibration encoder below.
bool isCalibrationCode(int code) {
    return (code >= 97 && code <= 127) || code == 95;
}

// A tool with the configuration wired in, talking to the simulated controller on virtual time.
struct ConfigSimRig : SimToolRig {
    explicit ConfigSimRig(int fw, sim::SimConfig config = {})
        : SimToolRig(withVersion(config, fw)) {
        recordSentFrames();
        tool->create({});
        tool->settings.Port_Name = SimulatorPortName;
        tool->settings.Support_KZ = true;
        tool->settings.Save_Load_Data = false;
        tool->showMessage = [this](int kind, const std::string& text) {
            messages.emplace_back(kind, text);
        };
        useSimulatedTemperatures();
        // The calibration owner is another part; here it hands back what the controller holds.
        tool->calibrationEncoder = [this](int code) -> std::optional<std::uint16_t> {
            if (!isCalibrationCode(code)) {
                return std::nullopt;
            }
            const auto p = controller().parameter(code);
            return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
        };
        // Yields 97 to 126 without 115 to 117, that is 27 codes, plus 95. The three skipped codes
        // and 127 are in the adjustment list instead, with 95 in both lists.
        tool->requests.calibrationCodes = [] {
            std::vector<std::uint8_t> codes;
            for (int c = 97; c <= 126; ++c) {
                if (c < 115 || c > 117) {
                    codes.push_back(static_cast<std::uint8_t>(c));
                }
            }
            codes.push_back(95);
            return codes;
        };
        tool->requests.adjustmentCodes = [] {
            return std::vector<std::uint8_t>{115, 116, 117, 127, 95};
        };
        // Wiring happens before afterFormsStart, so the connection read already goes through it;
        // the round trip checks this as one record push.
        config_.wire(*tool);
        tool->afterFormsStart();
        host.advance(6000);
    }
    // Sets the version text from the numeric firmware, for example 864 becomes "8.64".
    static sim::SimConfig withVersion(sim::SimConfig c, int fw) {
        c.versionText = versionText(fw);
        return c;
    }

    Configuration_Class& record() { return tool->configuration; }
    ConfigurationTransfer& transfer() { return tool->transfer; }
    ConfigWiring& wiring() { return config_; }

    // Runs an operation to its end (back to polling).
    void run(int op, int ms = 4000) {
        if (op == Op::ReadEverything) {
            tool->sequencer.RequestRead(op);  // reads never store the car number first
        } else {
            tool->sequencer.RequestOperation(op);
        }
        host.advance(ms);
    }
    // Takes every parameter of this firmware's full list straight from the controller. Code 95 is
    // left out unless asked for, because writes renew the car identity.
    std::map<int, std::array<std::uint8_t, 2>> rawParameters(bool withCarId = false) {
        std::map<int, std::array<std::uint8_t, 2>> raw;
        for (int code : sim::fullParameterList(controller().firmware())) {
            if (code != 95 || withCarId) {
                raw[code] = controller().parameter(code);
            }
        }
        return raw;
    }
    ConfigWiring config_;
    std::vector<std::pair<int, std::string>> messages;
};

// Fields that differ, by key; the identity and its date are renewed by every write.
std::vector<std::string> differences(const Configuration_Class& a, const Configuration_Class& b) {
    // Fields are compared by key, in configurationFields order, so the result names each field
    // that differs.
    std::vector<std::string> keys;
    for (const auto& f : configurationFields()) {
        // Car data of the files: a new car number dates the mounting.
        if (std::string(f.key) == "Car_ID" || std::string(f.key) == "Date_Save" ||
            std::string(f.key) == "Date_Mounting") {
            continue;
        }
        bool same = true;
        // String members compare as text; every other kind of member is compared through numberOf.
        if (const auto* s = std::get_if<std::string Configuration_Class::*>(&f.member)) {
            same = a.**s == b.**s;
        } else {
            same = numberOf(a, f) == numberOf(b, f);
        }
        if (!same) {
            keys.emplace_back(f.key);
        }
    }
    return keys;
}

// Changes every firmware of the round trip carries, to values each encoding takes exactly.
void changeCommonFields(Configuration_Class& c) {
    c.PG_Temper = 45;
    c.PG_Pressure = 9;
    c.GP_Pressure = 7;
    c.PG_RPM = 1200;
    c.PG_Time = 0;  // goes out as 128 from firmware 205
    c.PG_Delay = 30;
    c.GP_Time = 25;
    c.RPM_Source = "1:3";
    c.Inject_Type = "KEIHIN";
    c.Inject_Range = 24;
    c.Inject_Start = 3100;
    c.Liambda_Type = "0 - 5 V +";
    c.Lambda_Divisor = 1;
    c.Save_Map = false;
    c.Sensor_OFF = true;
    c.Polarity_Pulse = true;
    c.Level_Type = "HANA";
    c.Level_Sensitiv = 77;
    c.Level1 = 777;
    c.Level_Invert = true;
    c.GP_Buzzer = false;
    c.Level3 = 512;
    c.Pressure_1_Bar = 1400;
    c.SaveMap_TempVap = 70;
    c.LPG_on = false;
    c.Inject_Auto = false;
    c.RPM_Filter = 20;
    c.GP_RPM_Petrol = 5500;
    c.GP_RPM_Gas = 4000;
    c.SaveMap_RPM_From = 1700;
    c.SaveMap_RPM_To = 3900;
    c.Supp_DiffPress = 120;
    c.Infl_DiffPress_S = -20;
    c.Infl_DiffPress_B = 30;
    c.Supp_TempGas = 50;
    c.Infl_TempGas_S = 15;
    c.Infl_TempGas_B = -25;
    c.Level_Etalon = 1000;
}

class ConfigRoundTrip : public ::testing::TestWithParam<int> {};

// Sets the common fields, then only the fields this firmware carries, choosing values its encoding
// keeps exactly. For example, 262 is neither in 155 to 199 nor in 350 to 399, so it is not baseA.
// Being at least 241 and 253, it still gets the preheating and link fields, and it takes the else
// branch.
void changeForFirmware(Configuration_Class& c, int fw) {
    changeCommonFields(c);
    if (hasGate(ConfigGate::PowerInput, fw)) {
        c.Supp_Power = 1200;
        c.Infl_Power = 40;
    } else {
        c.Supp_Power = 300;
        c.Infl_Power = 33;
    }
    // baseA covers the two firmware ranges that carry the extra fields set just below.
    const bool baseA = (fw >= 155 && fw <= 199) || (fw >= 350 && fw <= 399);
    if (baseA || fw >= 241) {
        c.PG_Preheating_ms = 14;
    }
    if (baseA || fw >= 253) {
        c.GP_Link = true;
        c.Inject_SC = true;
        c.PG_GAS_Accident = false;
        c.GP_Pressure_High_ON = false;
    }
    if (baseA) {
        c.GP_TempVap = 35;
        c.Enrichment_Petrol_RPM = 3500;
        c.Enrichment_Petrol_mls = 120;
        // The Innovational gate changes the range of this count, so a value valid under each
        // encoding is chosen.
        c.Inject_Corr_Count = hasGate(ConfigGate::Innovational, fw) ? 2500 : 9;
        c.GAS_Accident_Count = 3;
        c.MAZDA_Factor_Inject = 120;
        c.GP_Pressure_High = 28;
        c.GP_RPM_Petrol_Idle = 1300;
        c.GP_Cut_Off_Mode_Time = 40;
        c.Petrol_Filter_Factor = 70;
    } else {
        c.RPM_Sensitiv = 251;
        c.Supp_CollPress = 60;
        c.Infl_CollPress_S0 = 20;
        c.Infl_CollPress_B2 = -35;
        c.RPM_CollPress_3 = 2500;
        if (hasGate(ConfigGate::YellowWire, fw)) {
            c.PG_Yellow_Wire = 4;
            c.PG_YW_Delay = 30;
            c.PG_YW_Impulse = 60;
        } else {
            c.RPM_CollPress_1 = 1000;
            c.RPM_CollPress_2 = 1500;
        }
    }
    if (fw >= 441) {
        c.Inject_Accelerator = 20;
    }
    if (fw >= 446) {
        c.Passthrough_2 = 0x1234;
    }
    if (hasGate(ConfigGate::BlowOff, fw)) {
        c.Blow_Off_Press_High = 38;
        c.Blow_Off_Press_Low = 22;
        c.Blow_Off_Mode_ON = true;
        c.Blow_Off_Gas_Pulse = 120;
        c.Blow_Off_Gas_Period = 96;  // a multiple of the injector count
    }
    if (hasGate(ConfigGate::Turbo, fw)) {
        c.Infl_Turbo = 40;
    }
    if (hasGate(ConfigGate::Obd, fw)) {
        c.OBD_ON = true;
        c.OBD_Range = 30;
        c.OBD_Sensitiv = 9;
        c.OBD_Idle_Run = 12;
    }
    if (hasGate(ConfigGate::PreheatTemp, fw)) {
        c.PG_Preheating_Temp = 10;
    } else if (hasGate(ConfigGate::EarlyFamily, fw)) {
        c.PG_Preheating_Temp = c.PG_Temper;  // this family reads it from 65
    }
}

TEST_P(ConfigRoundTrip, ReadChangeTransmitEverythingReadBackGivesEveryField) {
    const int fw = GetParam();
    ConfigSimRig rig(fw);
    ASSERT_TRUE(rig.tool->run.ControllerConnected);
    ASSERT_EQ(rig.tool->connection.FirmwareVersion, fw);
    // Exactly one push shows the connection read reached the record once through the wiring.
    ASSERT_EQ(rig.wiring().recordPushes, 1);

    // Reading everything again finds what the connection read.
    const Configuration_Class connected = rig.record();
    rig.run(Op::ReadEverything);
    EXPECT_EQ(differences(connected, rig.record()), std::vector<std::string>{});

    changeForFirmware(rig.record(), fw);
    const std::size_t mark = rig.sent.size();
    rig.tool->settings.Save_Load_Data = true;  // a configuration write sends everything
    rig.run(Op::TransmitConfiguration);
    const auto codes = rig.codesSince(mark);
    // A full configuration write must send codes 50, 51 and 52.
    EXPECT_NE(std::find(codes.begin(), codes.end(), 50), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), 51), codes.end());
    EXPECT_NE(std::find(codes.begin(), codes.end(), 52), codes.end());
    const Configuration_Class written = rig.record();
    // Parameter 95 holds the written Car_ID big-endian, and that identity must be usable.
    const auto id = rig.controller().parameter(95);
    EXPECT_EQ(id[0] << 8 | id[1], written.Car_ID);
    EXPECT_TRUE(usableCarId(written.Car_ID));

    // Start from the values before the change, so that only the read can bring them back.
    rig.record() = connected;
    rig.record().Car_ID = written.Car_ID;
    rig.run(Op::ReadEverything);
    EXPECT_EQ(differences(written, rig.record()), std::vector<std::string>{}) << "firmware " << fw;
    // The read must match the identity written, with no block arriving short.
    EXPECT_EQ(rig.wiring().identityMismatches, 0);
    EXPECT_TRUE(rig.wiring().shortBlocks.empty());
}

// Runs the round trip for five firmware versions, each case named after its number.
INSTANTIATE_TEST_SUITE_P(Firmware, ConfigRoundTrip, ::testing::Values(155, 262, 350, 450, 864),
                         test::caseNames([](int firmware) {
                             return test::caseName("firmware", firmware);
                         }));

TEST(ConfigReadWriteCycle, TenCyclesChangeNothingTheUserDidNotChange) {
    for (int fw : {155, 350, 450, 864}) {
        ConfigSimRig rig(fw);
        ASSERT_TRUE(rig.tool->run.ControllerConnected) << fw;
        // The first write may settle a raw value the controller came with; from then on every
        // cycle must leave both sides as they are.
        rig.run(Op::TransmitConfiguration);
        const Configuration_Class record = rig.record();
        // Raw values exclude code 95, since each write renews the car identity.
        const auto raw = rig.rawParameters();
        for (int cycle = 0; cycle < 10; ++cycle) {
            rig.run(Op::ReadEverything);
            rig.run(Op::TransmitConfiguration);
        }
        EXPECT_EQ(differences(record, rig.record()), std::vector<std::string>{}) << fw;
        EXPECT_EQ(raw, rig.rawParameters()) << fw;
    }
}

TEST(ConfigReadWriteCycle, ConnectionReadMatchesTheControllerFactoryValues) {
    // Values the simulated controller starts with, decoded by the tool's own conversions.
    ConfigSimRig rig(450);
    const Configuration_Class& c = rig.record();
    // These are decoded through the tool's own conversions, so they check decoding and not just
    // the raw bytes.
    EXPECT_EQ(c.Pressure_1_Bar, 1316);
    EXPECT_EQ(c.PG_Temper, 35);
    EXPECT_EQ(c.PG_Pressure, 5);
    EXPECT_EQ(c.GP_Pressure, 4);
    EXPECT_EQ(c.PG_RPM, 1800);
    EXPECT_EQ(c.Inject_Type, "VALTEK 3 Om");
    EXPECT_EQ(c.Inject_Num, 4);
    EXPECT_EQ(c.Inject_Accelerator, 10);
    EXPECT_EQ(c.Level1, 100);
    EXPECT_TRUE(c.Level_Low);
    EXPECT_EQ(c.Supp_Power, 1400);
    EXPECT_EQ(c.RPM_Filter, 10);
    EXPECT_EQ(c.GP_Pressure_High, 30);
    EXPECT_EQ(c.Blow_Off_Press_High, 35);  // 450 has no blow-off: left as it was
    // 0x1234 is 4660, the identity the file test later writes as matching.
    EXPECT_EQ(rig.transfer().controllerCarId(), 0x1234);
}

TEST(ConfigSingleParameter, DebouncedChangeGoesOutAfter700MsWithCompanions) {
    ConfigSimRig rig(450);
    Tool& t = *rig.tool;
    ASSERT_TRUE(t.run.ControllerConnected);
    t.settings.Transmit_Now = true;
    auto& debouncer = *rig.wiring().debouncer();

    // Three quick edits of the switching pressure; only the last must go out.
    rig.record().PG_Pressure = 8;
    // While 66 waits, its own controls stay enabled and those of other codes, such as 65, do not.
    debouncer.changed(66);
    EXPECT_TRUE(debouncer.controlsEnabled(66));
    EXPECT_FALSE(debouncer.controlsEnabled(65));
    rig.host.advance(400);
    rig.record().PG_Pressure = 9;
    rig.record().GP_Pressure = 8;
    // This second change restarts the 700 ms wait, so nothing may be written 690 ms later.
    debouncer.changed(66);
    const std::size_t mark = rig.sent.size();
    rig.host.advance(690);
    const auto early = rig.codesSince(mark);
    EXPECT_EQ(std::count(early.begin(), early.end(), 50), 0);
    const std::int64_t lastChange = rig.host.nowMs() - 690;
    EXPECT_EQ(debouncer.waitingCode(), 66);

    // The advance reaches 700 ms after the last change; while 66 is sent, its controls and those
    // of companion 92 are disabled.
    rig.host.advance(20);  // 700 ms after the last change
    EXPECT_EQ(debouncer.sendingCode(), 66);
    EXPECT_FALSE(debouncer.controlsEnabled(66));
    EXPECT_FALSE(debouncer.controlsEnabled(92));
    rig.host.advance(1500);
    EXPECT_TRUE(debouncer.controlsEnabled(66));
    EXPECT_TRUE(debouncer.controlsEnabled(92));
    EXPECT_GE(rig.host.nowMs() - lastChange, 700);

    // On the wire: 49 announcing 3 × 3 + 3 bytes, then 50 with 66, 68, 95.
    std::vector<std::vector<std::uint8_t>> writes;
    for (std::size_t i = mark; i < rig.sent.size(); ++i) {
        if (rig.sent[i][1] == 49 || rig.sent[i][1] == 50) {
            writes.push_back(rig.sent[i]);
        }
    }
    // (The car's number may be stored first: that is 49 announcing 11 bytes, then 45.)
    ASSERT_GE(writes.size(), 2u);
    // Any earlier car-number store is dropped, keeping the final 49 and 50 pair.
    writes.erase(writes.begin(), writes.end() - 2);
    EXPECT_EQ(writes[0][3], 12);
    ASSERT_EQ(writes[1].size(), 12u);
    EXPECT_EQ(writes[1][2], 66);
    EXPECT_EQ(writes[1][5], 68);
    EXPECT_EQ(writes[1][8], 95);

    // The controller now holds what the record says.
    const Configuration_Class expected = rig.record();
    rig.run(Op::ReadEverything);
    EXPECT_EQ(differences(expected, rig.record()), std::vector<std::string>{});
    EXPECT_EQ(rig.record().PG_Pressure, 9);
    EXPECT_EQ(rig.record().GP_Pressure, 8);
}

// Neither change is queued, so no code waits and the controls of 65 stay enabled.
TEST(ConfigSingleParameter, ChangeIsIgnoredWhileTransmitNowIsOffOrPagesAreFilled) {
    ConfigSimRig rig(450);
    auto& debouncer = *rig.wiring().debouncer();
    rig.tool->settings.Transmit_Now = false;
    debouncer.changed(65);
    EXPECT_EQ(debouncer.waitingCode(), 0);
    rig.tool->settings.Transmit_Now = true;
    rig.tool->pagesBeingFilled = true;
    debouncer.changed(65);
    EXPECT_EQ(debouncer.waitingCode(), 0);
    EXPECT_TRUE(debouncer.controlsEnabled(65));
}

TEST(ConfigSingleParameter, FlagChangeSendsItsBitAndStoresTheCarNumberFirst) {
    ConfigSimRig rig(864);
    Tool& t = *rig.tool;
    t.settings.Transmit_Now = true;
    // The file name differs from the controller's stored name, so the name frame 45 must precede
    // the write.
    t.settings.CFG_File_Name = "KX000017.cfg";  // differs from what the controller holds
    rig.record().Inject_SC = true;
    const std::size_t mark = rig.sent.size();
    rig.wiring().debouncer()->changed(159);
    rig.host.advance(3000);
    std::vector<std::vector<std::uint8_t>> frames(rig.sent.begin() + static_cast<long>(mark),
                                                  rig.sent.end());
    const auto name =
        std::find_if(frames.begin(), frames.end(), [](const auto& f) { return f[1] == 45; });
    const auto write =
        std::find_if(frames.begin(), frames.end(), [](const auto& f) { return f[1] == 50; });
    ASSERT_NE(name, frames.end());
    ASSERT_NE(write, frames.end());
    EXPECT_LT(name - frames.begin(), write - frames.begin());
    EXPECT_EQ(std::string(name->begin() + 2, name->begin() + 10), "KX000017");
    EXPECT_EQ((*write)[2], 159);
    // Inject_SC set in the record becomes bit 0x08 of the first value byte of 159.
    EXPECT_EQ((*write)[3] & 0x08, 0x08);
    // 159 with its companions: 92, the idle switching pair, the yellow wire pair, then 95.
    std::vector<int> listed;
    // The loop walks the three-byte entries, stopping before a trailing byte that cannot hold a
    // whole entry.
    for (std::size_t i = 2; i + 3 <= write->size(); i += 3) {
        listed.push_back((*write)[i]);
    }
    EXPECT_EQ(listed, (std::vector<int>{159, 92, 67, 166, 134, 135, 95}));
    EXPECT_EQ(rig.record().Car_Num, "KX000017");
    EXPECT_EQ(rig.controller().carName()[0], 'K');
    EXPECT_EQ(rig.controller().parameter(159)[0] & 0x08, 0x08);
}

TEST(ConfigBlock, ShortBlockDecodesOnlyWhatArrivedAndWarns) {
    sim::SimConfig config;
    // 20 bytes at two per code make 10 codes, reported against the 64 expected.
    config.configLength = 20;  // the controller announces 10 codes instead of 64
    ConfigSimRig rig(450, config);
    ASSERT_TRUE(rig.tool->run.ControllerConnected);
    ASSERT_EQ(rig.wiring().shortBlocks.size(), 1u);
    EXPECT_EQ(rig.wiring().shortBlocks[0], std::make_pair(10, 64));
    // Codes 95, 90, 65, 66, 67, 82, 92, 68, 69, 130 arrived; 131 onwards did not.
    EXPECT_EQ(rig.record().GP_RPM_Petrol, 1500);
    // Codes after 130 never arrived, so these fields keep the defaults of a fresh
    // Configuration_Class.
    EXPECT_EQ(rig.record().GP_RPM_Gas, Configuration_Class{}.GP_RPM_Gas);
    EXPECT_EQ(rig.record().Level1, Configuration_Class{}.Level1);
}

TEST(ConfigBlock, ServiceCounterDecidesTheBlockFlagWhereTheFirmwareHasTheServiceInterval) {
    // The controller's counter says "blocked", its 159 does not; the configuration is read last.
    const std::pair<int, bool> rows[] = {{450, false}, {864, true}};
    for (const auto& [fw, blocked] : rows) {
        ConfigSimRig rig(fw);
        ASSERT_TRUE(rig.tool->run.ControllerConnected) << fw;
        rig.controller().setServiceInterval({20, 200, 200 * 60, true});
        const auto p159 = rig.controller().parameter(159);
        // Clears bit 0x10 of 159's second byte, so 159 says not blocked while the counter says
        // blocked.
        rig.controller().setParameter(159, p159[0], static_cast<std::uint8_t>(p159[1] & ~0x10));
        rig.run(Op::ReadServiceInterval);
        ASSERT_TRUE(rig.record().Service_Time_Block) << fw;
        rig.run(Op::ReadConfiguration);
        EXPECT_EQ(rig.record().Service_Time_Block, blocked) << fw;
        // A full read takes the counter after the configuration, where it has one.
        rig.run(Op::ReadEverything);
        EXPECT_EQ(rig.record().Service_Time_Block, blocked) << fw;
    }
}

TEST(ConfigBlock, StoredNameNamesTheFileAndADifferentIdentityIsReported) {
    sim::SimConfig config;
    ConfigSimRig rig(450, config);
    rig.controller().setCarName({'K', 'X', '0', '0', '0', '0', '4', '2'});
    // A file of that car exists and carries another identity.
    std::filesystem::create_directories(rig.tool->settings.CFG_File_Path);
    {
        // The file's identity 777 differs from the controller's 0x1234.
        std::ofstream(std::filesystem::path(rig.tool->settings.CFG_File_Path) / "KX000042.cfg")
            << "Car_ID                       777 {}\r\n";
    }
    rig.record().Car_ID = 777;
    rig.run(Op::ReadEverything);
    EXPECT_EQ(rig.record().Car_Num, "KX000042");
    EXPECT_EQ(rig.tool->settings.CFG_File_Name, "KX000042.cfg");
    // The mismatch is counted once and reported with a message of kind 7.
    EXPECT_EQ(rig.wiring().identityMismatches, 1);
    EXPECT_NE(std::find_if(rig.messages.begin(), rig.messages.end(),
                           [](const auto& m) { return m.first == 7; }),
              rig.messages.end());

    // The same identity is no mismatch.
    {
        // 4660 equals 0x1234, so this second read finds no new mismatch and the count stays at 1.
        std::ofstream(std::filesystem::path(rig.tool->settings.CFG_File_Path) / "KX000042.cfg")
            << "Car_ID                       4660 {}\r\n";
    }
    rig.record().Car_ID = 0x1234;
    rig.run(Op::ReadEverything);
    EXPECT_EQ(rig.wiring().identityMismatches, 1);
}

}  // namespace
}  // namespace kx::test
