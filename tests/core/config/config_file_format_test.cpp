/*
 * Tests the text format of configuration files and how the files object of FilesRig saves and
 * loads it. A line is a key padded to a fixed width, a value and a comment in braces, ended by
 * CRLF. Tests write raw bytes into the rig's folder and call saveCurrent, load or loadCarData,
 * then compare the record, the messages the rig captured and the bytes read back. A save rewrites
 * the tool's own keys in place, keeps foreign lines, appends missing keys in section order and
 * replaces the error entries. A load holds values to the rules of an edit and reports what it
 * skipped or moved.
 */
#include "config/config_file_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/config_files_rig.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Renders a field as the file spells its value: text members as they are, flags as True or False,
// and other numbers in decimal, so expected lines and round trips compare as strings.
std::string fieldValue(const Configuration_Class& c, const FieldDef& f) {
    if (const auto* s = std::get_if<std::string Configuration_Class::*>(&f.member)) {
        return c.**s;
    }
    if (f.kind == FieldKind::Flag) {
        return numberOf(c, f) != 0 ? "True" : "False";
    }
    return std::to_string(numberOf(c, f));
}

// The sections of a file in their order, as the fitters' files have them.
const std::vector<std::vector<std::string>>& sectionList() {
    // A save into a fresh file must produce these keys in exactly this order, with nothing between
    // them before the error entries.
    static const std::vector<std::vector<std::string>> list{
        {"Program_Name", "Program_Version", "Program_Date", "Work_Gas", "Work_Petrol"},
        {"PG_Temper", "PG_Pressure", "PG_RPM", "PG_Time", "PG_Delay", "PG_Preheating"},
        {"GP_Buzzer", "GP_Pressure", "GP_Time", "GP_RPM_Temp", "GP_RPM_Petrol", "GP_RPM_Gas"},
        {"Inf_Diff_Press", "Sup_Diff_Press", "Inf_Coll_Press_Big", "Inf_Coll_Press",
         "Sup_Coll_Press", "Inf_Temp_Gas", "Sup_Temp_Gas", "Inf_Lambda", "Sup_Lambda"},
        {"RPM_Source", "Check_Sensors", "Sensor_OFF", "Save_Map", "Period_Save_Map",
         "SaveMap_TempVap"},
        {"Polarity_Pulse", "MonoInject", "NoSequentInject"},
        {"Inject_Type", "Inject_Num", "Inject_Range", "Inject_Start", "Inject_Duty",
         "Inject_Period", "Inject_Accelerator", "Pressure_1_Bar"},
        {"Liambda_Type", "Liambda_Sensor"},
        {"Level_Type", "Level_Invert", "Level_Sensitiv", "Level_90", "Level_Low", "Level1",
         "Level2", "Level3", "Level4", "Level5", "Level_DIN1"},
        {"Car_ID", "Car_Model", "Car_Engine", "Car_Jet", "Date_Mounting", "User_Name", "User_Phone",
         "User_Address", "User_eMail", "Car_Comments", "Date_Save"},
        {"RPM_Sensitiv", "RPM_Filter", "RPM_AutoFilter", "SaveMap_RPM_From", "SaveMap_RPM_To",
         "RPM_CollPress_1", "RPM_CollPress_2", "RPM_CollPress_3"},
        {"Supp_CollPress", "Infl_CollPress_B0", "Infl_CollPress_S0", "Infl_CollPress_B1",
         "Infl_CollPress_S1", "Infl_CollPress_B2", "Infl_CollPress_S2", "Infl_CollPress_B3",
         "Infl_CollPress_S3", "Supp_DiffPress", "Infl_DiffPress_B", "Infl_DiffPress_S",
         "Supp_TempGas", "Infl_TempGas_B", "Infl_TempGas_S", "Supp_Power", "Infl_Power"},
        {"LPG_on",
         "CNG_Variator",
         "Petrol_Filter",
         "Petrol_Filter_ON",
         "Petrol_Pass_ON",
         "PG_Preheating_ms",
         "GP_TempVap",
         "Inject_Auto",
         "Inject_AutoTempGas",
         "Auto_Corr_MAP",
         "GP_Link",
         "RPM_Virtual",
         "Inject_PMC",
         "Inject_SC",
         "Inject_Corr",
         "Inject_Corr_Count",
         "Inject_Corr_Factor",
         "PG_Petrol_Valve",
         "PG_GAS_Accident",
         "MAZDA_ON_Inject",
         "MAZDA_Factor_Inject",
         "GAS_Accident_Count",
         "GP_Pressure_High",
         "GP_RPM_Petrol_Idle_ON",
         "GP_RPM_Petrol_Idle",
         "GP_Cut_Off_Mode_Time_ON",
         "GP_Cut_Off_Mode_Time",
         "Petrol_Filter_Factor",
         "PG_GAS_Hot_Engine",
         "Service_Time",
         "Service_Time_Cnt",
         "PG_Yellow_Wire",
         "PG_YW_Delay",
         "PG_YW_Impulse",
         "Enrichment_Petrol_ON",
         "Enrichment_Petrol_RPM",
         "Enrichment_Petrol_mls",
         "Service_Time_Block",
         "Service_Time_Speed",
         "GP_Pressure_High_ON",
         "Blow_Off_Valve_ON",
         "Blow_Off_Mode_ON",
         "Blow_Off_Full_Group_ON",
         "Blow_Off_Press_High",
         "Blow_Off_Press_Low",
         "Blow_Off_Gas_Pulse",
         "Blow_Off_Gas_Period",
         "LANOS_ON_Inject",
         "PG_Preheating_Temp",
         "Infl_Turbo",
         "OBD_ON",
         "OBD_Corr_ON",
         "OBD_Short_Trim_ON",
         "OBD_Long_Trim_ON",
         "OBD_Range",
         "OBD_Sensitiv",
         "OBD_Idle_Run"},
    };
    return list;
}

// Keys whose comment braces are written empty in both languages.
const std::set<std::string> EmptyComment{"GP_Pressure_High_ON", "Blow_Off_Valve_ON",
                                         "Blow_Off_Mode_ON",    "Blow_Off_Full_Group_ON",
                                         "Blow_Off_Press_High", "Blow_Off_Press_Low",
                                         "Blow_Off_Gas_Pulse",  "Blow_Off_Gas_Period",
                                         "Infl_Turbo",          "OBD_ON",
                                         "OBD_Corr_ON",         "OBD_Short_Trim_ON",
                                         "OBD_Long_Trim_ON",    "OBD_Range",
                                         "OBD_Sensitiv",        "OBD_Idle_Run"};

// Keys whose comment text is not looked up under the key plus _Rem; the three enrichment keys use
// the key itself.
const std::map<std::string, std::string> CommentKeyExceptions{
    {"Inf_Coll_Press", "Inf_Coll_Press_Small_Rem"},
    {"MonoInject", "MonoInjection_Rem"},
    {"NoSequentInject", "NoSequentInjection_Rem"},
    {"Enrichment_Petrol_ON", "Enrichment_Petrol_ON"},
    {"Enrichment_Petrol_RPM", "Enrichment_Petrol_RPM"},
    {"Enrichment_Petrol_mls", "Enrichment_Petrol_mls"},
};

// Builds the comment a fresh save should write: PG_Temper looks up PG_Temper_Rem, which the rig's
// fake texts render with an LG or EN prefix. A key without a text falls back to its lookup key,
// and PG_Preheating gets < 5 appended.
std::string expectedComment(const std::string& key, bool english) {
    if (EmptyComment.count(key) != 0) {
        return "";
    }
    const auto exception = CommentKeyExceptions.find(key);
    const std::string commentKey =
        exception != CommentKeyExceptions.end() ? exception->second : key + "_Rem";
    std::string text = fakeText(commentKey, english);
    // For this one word the expected comment is the byte string marked as code page 1251, not the
    // UTF-8 text fakeText returned.
    if (text == "Модель") {
        text = "\xCC\xEE\xE4\xE5\xEB\xFC";  // code page 1251
    }
    if (text.empty()) {
        text = commentKey;
    }
    return key == "PG_Preheating" ? text + " < 5" : text;
}

// --- The format ----------------------------------------------------------------------------------

TEST(ConfigFileFormat, DefaultConfigurationIsWrittenSectionBySection) {
    // In both menu languages the comment texts and the error prefix change, but the keys and
    // values do not.
    for (const bool english : {false, true}) {
        FilesRig rig;
        rig.settings.English_Menu = english;
        // Two controller errors become the entries Total error 1 and 2 after the last section,
        // each with the language prefix before the memo key and the error code in braces.
        rig.errors = std::vector<ErrorLine>{{"Memo_ERR_Press_Leakage_Gas", "ErrPress 04"},
                                            {"Memo_ERR_KS_Config", "ErrPress 40"}};
        ASSERT_TRUE(rig.files.saveCurrent().complete());

        std::vector<std::string> expected;
        for (const auto& section : sectionList()) {
            for (const auto& key : section) {
                const FieldDef* f = findField(key);
                ASSERT_NE(f, nullptr) << key;
                expected.push_back(padded(key) + fieldValue(rig.record, *f) + " {" +
                                   expectedComment(key, english) + "}");
            }
        }
        const std::string prefix = english ? "EN " : "LG ";
        expected.push_back(padded("Total error 1") + prefix + "Memo_ERR_Press_Leakage_Gas" +
                           " {ErrPress 04}");
        expected.push_back(padded("Total error 2") + prefix + "Memo_ERR_KS_Config" +
                           " {ErrPress 40}");
        const std::string bytes = rig.read(rig.file());
        EXPECT_EQ(lines(bytes), expected);
        // The last line is also ended by CRLF.
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    }
}

// Every key the file format lists maps to a field marked inFile, every inFile field is listed
// exactly once, and a field not in the file is never listed.
TEST(ConfigFileFormat, EveryStoredFieldHasOnePlaceInTheFile) {
    std::map<std::string, int> seen;
    for (const auto& k : configurationFileKeys()) {
        const FieldDef* f = findField(k.key);
        ASSERT_NE(f, nullptr) << k.key;
        EXPECT_TRUE(f->inFile) << k.key;
        ++seen[f->key];
    }
    for (const auto& f : configurationFields()) {
        EXPECT_EQ(seen[f.key], f.inFile ? 1 : 0) << f.key;
    }
}

TEST(ConfigFileFormat, WithoutPowerInputTheLambdaPairIsWrittenAndReadAndThePowerPairKept) {
    // Looks for the first firmware from 155 without the PowerInput gate; the assertion stops the
    // test if none lies below 900.
    int fw = 155;
    while (fw < 900 && hasGate(ConfigGate::PowerInput, fw)) {
        ++fw;
    }
    ASSERT_LT(fw, 900);
    FilesRig rig;
    rig.firmware = fw;
    rig.write(rig.file(), "Supp_Power 1234 {power}\r\nInfl_Power 44 {power}\r\n");
    rig.record.Supp_Power = 300;
    rig.record.Infl_Power = 12;
    ASSERT_TRUE(rig.files.saveCurrent().ok());
    const auto text = lines(rig.read(rig.file()));
    // Without the gate the save keeps the power pair already in the file with its own values, only
    // upper-casing the keys as for foreign lines. It writes the record's Supp_Power and Infl_Power
    // under the lambda keys.
    EXPECT_EQ(text[0], padded("SUPP_POWER") + "1234 {power}");
    EXPECT_EQ(text[1], padded("INFL_POWER") + "44 {power}");
    EXPECT_NE(
        std::find(text.begin(), text.end(), padded("Supp_Lambda") + "300 {LG Supp_Lambda_Rem}"),
        text.end());
    EXPECT_NE(
        std::find(text.begin(), text.end(), padded("Infl_Lambda") + "12 {LG Infl_Lambda_Rem}"),
        text.end());

    // A load then takes Supp_Power from Supp_Lambda, 300, not from the kept 1234.
    rig.record.Supp_Power = 1;
    ASSERT_TRUE(rig.files.load(rig.file()).ok());
    EXPECT_EQ(rig.record.Supp_Power, 300);
}

TEST(ConfigFileFormat, FreeTextKeepsBracesAndLineBreaks) {
    // Only an opening brace is escaped, as the marker and a round bracket, and a marker already
    // followed by a round bracket gets another marker before it. Closing braces and CRLF pass as
    // they are, and decodeFreeText reverses each case.
    const std::string marker = "\xC2\x98";
    const struct {
        std::string text;
        std::string encoded;
    } cases[] = {
        {"plain", "plain"},
        {"a{b}c", "a" + marker + "(b}c"},
        {"{", marker + "("},
        {marker + "(", marker + marker + "("},
        {"line 1\r\nline 2", "line 1\r\nline 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeFreeText(c.text), c.encoded) << c.text;
        EXPECT_EQ(decodeFreeText(c.encoded), c.text) << c.text;
    }
}

// Every stored field set away from its default, with texts that the line format must survive.
Configuration_Class changedRecord() {
    Configuration_Class c;
    // n counts inFile fields only, so each number field gets a distinct value 1000 + n and each
    // text carries braces, a CRLF and its own number.
    int n = 0;
    for (const auto& f : configurationFields()) {
        if (!f.inFile) {
            continue;
        }
        ++n;
        if (const auto* s = std::get_if<std::string Configuration_Class::*>(&f.member)) {
            c.** s = std::string(f.key) + " {" + std::to_string(n) + "}\r\nnext line }{";
        } else if (f.kind == FieldKind::Flag) {
            setNumber(c, f, numberOf(c, f) != 0 ? 0 : 1);
        } else {
            setNumber(c, f, 1000 + n);
        }
    }
    // Fields tied to catalogues or limits are set again to values a load keeps, since the round
    // trip expects nothing unusable or skipped.
    c.RPM_Source = rpmSourceList()[2];
    c.Inject_Type = injectorTypeList()[3];
    c.Liambda_Type = lambdaTypeList()[1];
    c.Level_Type = levelSensorCatalogue()[2].name;
    c.Inject_Num = 5;
    c.Car_ID = 4242;
    c.User_Address = "ул. Ленина {5}, кв. 7";
    // Letters code page 1251 does not have.
    c.User_Name = "\u0141ukasz W\u00F3jcik";
    // A text opening with the marker and a round bracket exercises the escape of an existing
    // marker.
    c.Car_Model = "\xC2\x98(odd";
    return c;
}

TEST(ConfigFileFormat, RoundTripGivesEveryFieldBack) {
    FilesRig rig;
    rig.record = changedRecord();
    ASSERT_TRUE(rig.files.saveCurrent().complete());
    const Configuration_Class saved = rig.record;

    // The format alone: a load then holds the values to the rules of an edit.
    rig.record = Configuration_Class{};
    KeyValueTable table;
    ASSERT_TRUE(table.LoadTable(rig.file()));
    // readConfigurationSections runs directly on the parsed table, without the files object. An
    // empty unusable list and zero skipped lines are needed for the field comparison below to mean
    // anything.
    const auto report = readConfigurationSections(table, rig.record, {0, false}, nullptr);
    EXPECT_EQ(report.unusable, std::vector<std::string>{});
    EXPECT_EQ(report.skipped(), 0U);
    for (const auto& f : configurationFields()) {
        if (f.inFile) {
            EXPECT_EQ(fieldValue(rig.record, f), fieldValue(saved, f)) << f.key;
        }
    }
    // Lambda_Divisor is not a file field; the load derives it from Liambda_Type.
    EXPECT_EQ(rig.record.Lambda_Divisor, lambdaDivisorOf(saved.Liambda_Type, 0));
}

// Keys spelled out as files written by earlier versions hold them, with values that differ from
// the defaults: a misspelled or swapped key in the tool's own key table fails here, which a round
// trip through that same table cannot show.
TEST(ConfigFileFormat, KeysAsEarlierFilesSpellThem) {
    const std::vector<std::pair<std::string, std::string>> file{
        {"PG_Temper", "35"},          {"PG_Pressure", "8"},        {"PG_RPM", "1200"},
        {"PG_Time", "30"},            {"PG_Delay", "12"},          {"PG_Preheating", "False"},
        {"GP_Buzzer", "False"},       {"GP_RPM_Petrol", "4500"},   {"Check_Sensors", "False"},
        {"Inject_Num", "4"},          {"Inject_Range", "24"},      {"Pressure_1_Bar", "1400"},
        {"Supp_CollPress", "55"},     {"Infl_DiffPress_B", "-20"}, {"LPG_on", "False"},
        {"PG_Preheating_ms", "20"},   {"Car_Engine", "1.6 16V"},
    };
    FilesRig rig;
    std::string text;
    for (const auto& [key, value] : file) {
        text += padded(key) + value + " {}\r\n";
    }
    rig.write(rig.file(), text);
    const Configuration_Class defaults = rig.record;
    ASSERT_TRUE(rig.files.load(rig.file()).ok());

    const auto& r = rig.record;
    EXPECT_EQ(r.PG_Temper, 35);
    EXPECT_EQ(r.PG_Pressure, 8);
    EXPECT_EQ(r.PG_RPM, 1200);
    EXPECT_EQ(r.PG_Time, 30);
    EXPECT_EQ(r.PG_Delay, 12);
    EXPECT_FALSE(r.PG_Preheating);
    EXPECT_FALSE(r.GP_Buzzer);
    EXPECT_EQ(r.GP_RPM_Petrol, 4500);
    EXPECT_FALSE(r.Check_Sensors);
    EXPECT_EQ(r.Inject_Num, 4);
    EXPECT_EQ(r.Inject_Range, 24);
    EXPECT_EQ(r.Pressure_1_Bar, 1400);
    EXPECT_EQ(r.Supp_CollPress, 55);
    EXPECT_EQ(r.Infl_DiffPress_B, -20);
    EXPECT_FALSE(r.LPG_on);
    EXPECT_EQ(r.PG_Preheating_ms, 20);
    EXPECT_EQ(r.Car_Engine, "1.6 16V");
    // Keys the file does not name keep what the tool held.
    EXPECT_EQ(r.GP_RPM_Gas, defaults.GP_RPM_Gas);

    // Saved again, each key keeps its spelling and its value.
    ASSERT_TRUE(rig.files.saveCurrent().ok());
    const auto saved = lines(rig.read(rig.file()));
    for (const auto& [key, value] : file) {
        // The key must keep the exact spelling the file had, and its line must appear once, not
        // once as read and again as appended.
        const std::string start = padded(key) + value + " {";
        EXPECT_EQ(std::count_if(saved.begin(), saved.end(),
                                [&](const std::string& l) { return l.rfind(start, 0) == 0; }),
                  1)
            << start;
    }
}

TEST(ConfigFileFormat, ForeignLinesKeepTheirPlaceAndNewKeysGoToTheEnd) {
    FilesRig rig;
    rig.write(rig.file(),
              "Workshop_Note                Ring the owner {fitter}\r\n"
              "PG_Temper                    99 {old comment}\r\n"
              "Zeta 1 {z}\r\n"
              "Total Something else {keep}\r\n");
    rig.record.PG_Temper = 45;
    ASSERT_TRUE(rig.files.saveCurrent().ok());
    const auto text = lines(rig.read(rig.file()));
    ASSERT_GT(text.size(), 5u);
    // A foreign key is upper-cased and padded but keeps its value, its comment and its place. The
    // tool's own key is rewritten in place with the record's value and its standard comment.
    EXPECT_EQ(text[0], padded("WORKSHOP_NOTE") + "Ring the owner {fitter}");
    EXPECT_EQ(text[1], padded("PG_Temper") + "45 {LG PG_Temper_Rem}");
    EXPECT_EQ(text[2], padded("ZETA") + "1 {z}");
    // Total followed by something other than error and a number is a foreign line, not an error
    // entry.
    EXPECT_EQ(text[3], padded("TOTAL") + "Something else {keep}");
    // Keys missing from the file are appended after the existing lines in section order, so
    // Program_Name, the first, comes next with an empty value.
    EXPECT_EQ(text[4], padded("Program_Name") + " {LG Program_Name_Rem}");
    EXPECT_EQ(std::count_if(text.begin(), text.end(),
                            [](const std::string& l) { return l.rfind("PG_Temper ", 0) == 0; }),
              1);
}

// --- Loading -------------------------------------------------------------------------------------

TEST(ConfigFileLoad, UnusableValuesKeepTheirFieldsAndTheRestLoads) {
    FilesRig rig;
    // Each bad value shows one failure: text for a number, yes for a flag, names or an RPM source
    // the lists lack, a number too large for 32 bits, and a negative car number.
    rig.write(rig.file(),
              "PG_Temper abc {}\r\n"
              "PG_RPM 900 {}\r\n"
              "GP_Buzzer yes {}\r\n"
              "Check_Sensors false {}\r\n"
              "Inject_Type Unknown injector {}\r\n"
              "Liambda_Type 9 V {}\r\n"
              "Level_Type FOO {}\r\n"
              "RPM_Source 1:9 {}\r\n"
              "Inject_Num six {}\r\n"
              "Inject_Range 99999999999 {}\r\n"
              "Car_ID -3 {}\r\n"
              "Work_Gas 12x {}\r\n"
              "Car_Model Golf {}\r\n");
    rig.record.PG_Temper = 55;
    rig.record.GP_Buzzer = false;
    rig.record.Inject_Type = injectorTypeList()[1];
    rig.record.Liambda_Type = lambdaTypeList()[2];
    rig.record.Level_Type = "HANA";
    rig.record.RPM_Source = "1:2";
    rig.record.Inject_Num = 5;
    rig.record.Inject_Range = 25;
    rig.record.Work_Gas = 77;
    const Configuration_Class before = rig.record;

    const auto result = rig.files.load(rig.file());
    ASSERT_TRUE(result.ok());
    // The report's order is not checked here, so it is sorted before comparing.
    auto unusable = result.report.unusable;
    std::sort(unusable.begin(), unusable.end());
    EXPECT_EQ(unusable, (std::vector<std::string>{
                            "Car_ID", "GP_Buzzer", "Inject_Num", "Inject_Range", "Inject_Type",
                            "Level_Type", "Liambda_Type", "PG_Temper", "RPM_Source", "Work_Gas"}));
    const auto& r = rig.record;
    EXPECT_EQ(r.PG_Temper, 55);
    EXPECT_EQ(r.GP_Buzzer, false);
    EXPECT_EQ(r.Inject_Type, before.Inject_Type);
    EXPECT_EQ(r.Liambda_Type, before.Liambda_Type);
    EXPECT_EQ(r.Level_Type, "HANA");
    EXPECT_EQ(r.RPM_Source, "1:2");
    EXPECT_EQ(r.Inject_Num, 5);
    EXPECT_EQ(r.Inject_Range, 25);
    // Loaded.
    EXPECT_EQ(r.PG_RPM, 900);
    // Lower-case false is accepted for a flag where yes is not.
    EXPECT_EQ(r.Check_Sensors, false);
    EXPECT_EQ(r.Car_Model, "Golf");
    // The stated defaults of the car identity and working hours.
    EXPECT_EQ(r.Car_ID, 0xFFFF);
    EXPECT_EQ(r.Work_Gas, 0);
    // A key missing from the file leaves its field alone.
    EXPECT_EQ(r.PG_Pressure, before.PG_Pressure);
}

// What a load does with a file, and what it tells: nothing is loaded from a file without a
// parameter of the controller; values outside their limits are brought within them; lines that
// give nothing are counted and named. The file itself stays as it is.
TEST(ConfigFileLoad, HoldsTheFileToTheRulesOfAnEditAndSaysWhatItSkippedOrMoved) {
    // 64 KiB of pseudo-random bytes from a fixed-seed xorshift, the same on every run, stand for a
    // file that holds no configuration.
    std::string randomBytes(64 * 1024, '\0');
    std::uint32_t seed = 0x2545F491u;
    for (char& b : randomBytes) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = static_cast<char>(seed & 0xFF);
    }
    // Out of limits, PG_Delay 300 becomes 60 and PG_Pressure 40 becomes 16, and the message lists
    // PG_Pressure first although the file gave PG_Delay first. Among the skipped lines, the
    // misspelt key and the lower-case repeat are named upper-cased, the unusable value under its
    // own spelling, and the error entry is not counted.
    const struct {
        const char* name;
        std::string bytes;
        ConfigFileStatus status;
        std::vector<std::pair<const char*, std::int32_t>> fields;  // afterwards
        std::vector<std::string> told;  // the lines of the one message; none for no message
    } cases[] = {
        {"empty file", "", ConfigFileStatus::NoConfiguration, {{"PG_Delay", 7}},
         {"No configuration in \"FILE\"; nothing was loaded."}},
        {"random bytes", randomBytes, ConfigFileStatus::NoConfiguration, {{"PG_Delay", 7}},
         {"No configuration in \"FILE\"; nothing was loaded."}},
        {"only foreign and car data lines", "Workshop_Note Ring {}\r\nUser_Name Ivan {}\r\n",
         ConfigFileStatus::NoConfiguration, {{"PG_Delay", 7}},
         {"No configuration in \"FILE\"; nothing was loaded."}},
        {"out of limits", "PG_Delay 300 {}\r\nPG_Pressure 40 {}\r\n", ConfigFileStatus::Done,
         {{"PG_Delay", 60}, {"PG_Pressure", 16}, {"GP_Pressure", 5}},
         {"Values brought within the configuration's rules:", "PG_Pressure 40 \u2192 16",
          "PG_Delay 300 \u2192 60"}},
        {"unknown, unusable and repeated keys",
         "PG_Dely 30 {}\r\nPG_Temper hot {}\r\nPG_Delay 40 {}\r\npg_delay 50 {}\r\n"
         "Total error 1                Old error {ErrTemp 01}\r\n",
         ConfigFileStatus::Done, {{"PG_Delay", 40}, {"PG_Temper", 30}},
         {"3 lines of \"FILE\" skipped: PG_DELY (unknown key), PG_Temper (unusable value), "
          "PG_DELAY (repeated key)."}},
        {"clean file", "PG_Delay 40 {}\r\n", ConfigFileStatus::Done, {{"PG_Delay", 40}}, {}},
    };
    // Firmware 449 with a connected controller; PG_Delay at 7 and a set User_Name show whether
    // anything was loaded or cleared.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FilesRig rig;
        rig.firmware = 449;
        rig.connected = true;
        rig.record = createConfiguration({449, true, "KALMIR", true});
        rig.record.PG_Delay = 7;
        rig.record.User_Name = "Owner";
        rig.write(rig.file(), c.bytes);
        const auto result = rig.files.load(rig.file());
        EXPECT_EQ(result.status, c.status);
        for (const auto& [key, value] : c.fields) {
            EXPECT_EQ(numberOf(rig.record, *findField(key)), value) << key;
        }
        // Refused, the record keeps even its car data; loaded, the pages learn of it.
        EXPECT_EQ(rig.record.User_Name, result.ok() ? "" : "Owner");
        EXPECT_EQ(rig.loads, result.ok() ? 1 : 0);
        std::vector<std::string> told;
        // Every message must be of kind 4. The file path is replaced by FILE, and a message's
        // lines must arrive joined by newlines as one message.
        for (const auto& [kind, text] : rig.messages) {
            EXPECT_EQ(kind, 4);
            std::string shown = text;
            for (auto at = shown.find(rig.file().string()); at != std::string::npos;
                 at = shown.find(rig.file().string())) {
                shown.replace(at, rig.file().string().size(), "FILE");
            }
            told.push_back(shown);
        }
        std::string expected;
        for (const auto& line : c.told) {
            expected += (expected.empty() ? "" : "\n") + line;
        }
        EXPECT_EQ(told, expected.empty() ? std::vector<std::string>{}
                                         : std::vector<std::string>{expected});
        // Whatever the outcome, the file's bytes stay as they were.
        EXPECT_EQ(rig.read(rig.file()), c.bytes);
    }
}

TEST(ConfigFileLoad, HeaderAndMapPointsOnlyWithoutAControllerAndCarDataAlwaysCleared) {
    // Header fields and map points come from the file only without a controller. Without one,
    // Program_Name, which the file lacks, is cleared and Work_Petrol set to 0; with one, both keep
    // their values. Car data is cleared in both cases and Car_Jet still loads.
    for (const bool connected : {false, true}) {
        FilesRig rig;
        rig.connected = connected;
        int mapReads = 0;
        int calibrationReads = 0;
        // Extra section readers count their calls: the map point reader runs only without a
        // controller, the calibration point reader on every load.
        rig.files.sections.add(
            {ConfigFileSection::MapPoints, nullptr,
             [&](const KeyValueTable&, const ConfigFileReadContext&) { ++mapReads; }, nullptr});
        rig.files.sections.add({ConfigFileSection::CalibrationPoints, nullptr,
                                [&](const KeyValueTable&, const ConfigFileReadContext&) {
                                    ++calibrationReads;
                                },
                                nullptr});
        rig.write(rig.file(), "Program_Version 4.50 {}\r\nCar_Jet 2.0 {}\r\nPG_Temper 40 {}\r\n");
        rig.record.Program_Name = "ECU";
        rig.record.Work_Petrol = 600;
        rig.record.User_Name = "Someone else";
        rig.record.Car_ID = 1234;
        ASSERT_TRUE(rig.files.load(rig.file()).ok());
        EXPECT_EQ(rig.record.Program_Name, connected ? "ECU" : "");
        EXPECT_EQ(rig.record.Program_Version, connected ? "" : "4.50");
        EXPECT_EQ(rig.record.Work_Petrol, connected ? 600 : 0);
        EXPECT_EQ(rig.record.User_Name, "");
        EXPECT_EQ(rig.record.Car_Jet, "2.0");
        EXPECT_EQ(rig.record.Car_ID, 0xFFFF);
        EXPECT_EQ(mapReads, connected ? 0 : 1);
        EXPECT_EQ(calibrationReads, 1);
    }
}

TEST(ConfigFileLoad, MissingFileChangesNothingAndCarDataLoadsAlone) {
    FilesRig rig;
    rig.record.PG_Temper = 55;
    // A missing file reports Missing, leaves the record as it was and does not notify the pages.
    EXPECT_EQ(rig.files.load(rig.file("absent.cfg")).status, ConfigFileStatus::Missing);
    EXPECT_EQ(rig.record.PG_Temper, 55);
    EXPECT_EQ(rig.loads, 0);

    rig.write(
        rig.file("KX000044.cfg"),
        "PG_Temper 90 {}\r\nCar_ID 513 {}\r\nUser_Name Ivan {}\r\nCar_Comments a\x98rb {}\r\n");
    rig.record.User_Phone = "555";
    // loadCarData takes only the car data. PG_Temper keeps 55, the named car fields load,
    // User_Phone, absent from the file, is cleared, and Car_Comments passes through free-text
    // decoding.
    EXPECT_TRUE(rig.files.loadCarData("KX000044.cfg"));
    EXPECT_EQ(rig.record.PG_Temper, 55);
    EXPECT_EQ(rig.record.Car_ID, 513);
    EXPECT_EQ(rig.record.User_Name, "Ivan");
    EXPECT_EQ(rig.record.User_Phone, "");
    EXPECT_EQ(rig.record.Car_Comments, "a\rb");
}

// --- Error entries -------------------------------------------------------------------------------

TEST(ConfigFileErrors, OnlyTheCurrentErrorsStayInTheFile) {
    FilesRig rig;
    // Two error entries in two spellings, with a foreign Note line between them and a Total line
    // that is not an error entry.
    rig.write(rig.file(),
              "Total error 1                Old error {ErrTemp 01}\r\n"
              "Note                         between {n}\r\n"
              "Total error 2 Stale {ErrPress 10}\r\n"
              "TOTAL_ERROR_7 x {y}\r\n"
              "Total Something else {keep}\r\n");
    auto errorLines = [&] {
        std::vector<std::string> out;
        for (const auto& l : lines(rig.read(rig.file()))) {
            // Catches the current error entries and the rewritten foreign Total line.
            if (l.rfind("Total error ", 0) == 0 || l.rfind("TOTAL ", 0) == 0) {
                out.push_back(l);
            }
        }
        return out;
    };
    rig.errors = std::vector<ErrorLine>{{"Memo_ERR_Press_Leakage_Gas", "ErrPress 04"}};
    const std::vector<std::string> leakage{
        padded("TOTAL") + "Something else {keep}",
        padded("Total error 1") + "LG Memo_ERR_Press_Leakage_Gas {ErrPress 04}"};
    // Three saves in a row must not repeat entries: old ones are dropped, the foreign Total line
    // keeps its place and the current error is appended.
    for (int save = 0; save < 3; ++save) {
        ASSERT_TRUE(rig.files.saveCurrent().ok());
        EXPECT_EQ(errorLines(), leakage) << save;
    }
    const auto text = lines(rig.read(rig.file()));
    // With the first entry gone, the Note line is now the first line.
    EXPECT_EQ(text[0], padded("NOTE") + "between {n}");

    // Without a controller the entries stay, exactly as written.
    rig.errors.reset();
    ASSERT_TRUE(rig.files.saveCurrent().ok());
    EXPECT_EQ(errorLines(), leakage);

    // Errors cleared: none left.
    rig.errors = std::vector<ErrorLine>{};
    ASSERT_TRUE(rig.files.saveCurrent().ok());
    EXPECT_EQ(errorLines(), std::vector<std::string>{padded("TOTAL") + "Something else {keep}"});
}

}  // namespace
}  // namespace kx::test
