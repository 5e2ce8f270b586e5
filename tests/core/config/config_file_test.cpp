#include "config/config_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

// Comment keys without a text in the test's language: the key itself is written.
const std::set<std::string> KeysWithoutText{"Inject_Accelerator_Rem", "Level_DIN1_Rem",
                                            "User_eMail_Rem"};

std::string fakeText(const std::string& key, bool english) {
    if (KeysWithoutText.count(key) != 0) {
        return {};
    }
    if (key == "Car_Model_Rem" && !english) {
        return "Модель";
    }
    return (english ? "EN " : "LG ") + key;
}

std::vector<std::string> lines(const std::string& bytes) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(bytes.substr(start));
            break;
        }
        out.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

std::string padded(const std::string& key) {
    return key + std::string(key.size() < 29 ? 29 - key.size() : 1, ' ');
}

// The configuration files of a program folder, with a fixed clock and recorded messages.
struct FilesRig {
    TempDir dir;
    Configuration_Class record;
    Settings_Class settings;
    ProgramPaths paths;
    ConfigurationFiles files{record, settings, paths};
    DateTime time{2015, 10, 23, 14, 5, 7};
    bool connected = false;
    int firmware = 0;
    std::optional<std::vector<ErrorLine>> errors;
    std::vector<std::pair<int, std::string>> messages;
    std::vector<int> queued;
    std::vector<int> requested;
    int loads = 0;

    FilesRig() {
        paths.StartupFolder = dir.path();
        settings.CFG_File_Path = (dir.path() / "Config").string();
        settings.CFG_File_Name = "KX000012.cfg";
        auto& h = files.hooks;
        h.texts = fakeText;
        h.now = [this] { return time; };
        h.firmwareVersion = [this] { return firmware; };
        h.connected = [this] { return connected; };
        h.currentErrors = [this] { return errors; };
        h.showMessage = [this](int kind, const std::string& text) {
            messages.emplace_back(kind, text);
        };
        h.queueOperation = [this](int op) { queued.push_back(op); };
        h.requestOperation = [this](int op) { requested.push_back(op); };
        h.recordLoaded = [this] { ++loads; };
    }
    fs::path folder() const { return dir.path() / "Config"; }
    fs::path file(const std::string& name = "KX000012.cfg") const { return folder() / name; }
    std::string read(const fs::path& p) const { return dir.read(fs::relative(p, dir.path())); }
    void write(const fs::path& p, const std::string& bytes) const {
        dir.write(fs::relative(p, dir.path()), bytes);
    }
    fs::path historyCopy() const {
        return folder() / "History" / "KX000012" / "2015.10" / "23_14.05.cfg";
    }
};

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

const std::set<std::string> EmptyComment{"GP_Pressure_High_ON", "Blow_Off_Valve_ON",
                                         "Blow_Off_Mode_ON",    "Blow_Off_Full_Group_ON",
                                         "Blow_Off_Press_High", "Blow_Off_Press_Low",
                                         "Blow_Off_Gas_Pulse",  "Blow_Off_Gas_Period",
                                         "Infl_Turbo",          "OBD_ON",
                                         "OBD_Corr_ON",         "OBD_Short_Trim_ON",
                                         "OBD_Long_Trim_ON",    "OBD_Range",
                                         "OBD_Sensitiv",        "OBD_Idle_Run"};

const std::map<std::string, std::string> CommentKeyExceptions{
    {"Inf_Coll_Press", "Inf_Coll_Press_Small_Rem"},
    {"MonoInject", "MonoInjection_Rem"},
    {"NoSequentInject", "NoSequentInjection_Rem"},
    {"Enrichment_Petrol_ON", "Enrichment_Petrol_ON"},
    {"Enrichment_Petrol_RPM", "Enrichment_Petrol_RPM"},
    {"Enrichment_Petrol_mls", "Enrichment_Petrol_mls"},
};

std::string expectedComment(const std::string& key, bool english) {
    if (EmptyComment.count(key) != 0) {
        return "";
    }
    const auto exception = CommentKeyExceptions.find(key);
    const std::string commentKey =
        exception != CommentKeyExceptions.end() ? exception->second : key + "_Rem";
    std::string text = fakeText(commentKey, english);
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
    for (const bool english : {false, true}) {
        FilesRig rig;
        rig.settings.English_Menu = english;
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
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    }
}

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
    EXPECT_EQ(text[0], padded("SUPP_POWER") + "1234 {power}");
    EXPECT_EQ(text[1], padded("INFL_POWER") + "44 {power}");
    EXPECT_NE(
        std::find(text.begin(), text.end(), padded("Supp_Lambda") + "300 {LG Supp_Lambda_Rem}"),
        text.end());
    EXPECT_NE(
        std::find(text.begin(), text.end(), padded("Infl_Lambda") + "12 {LG Infl_Lambda_Rem}"),
        text.end());

    rig.record.Supp_Power = 1;
    ASSERT_TRUE(rig.files.load(rig.file()).ok());
    EXPECT_EQ(rig.record.Supp_Power, 300);
}

TEST(ConfigFileFormat, FreeTextKeepsBracesAndLineBreaks) {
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
    c.RPM_Source = rpmSourceList()[2];
    c.Inject_Type = injectorTypeList()[3];
    c.Liambda_Type = lambdaTypeList()[1];
    c.Level_Type = levelSensorCatalogue()[2].name;
    c.Inject_Num = 5;
    c.Car_ID = 4242;
    c.User_Address = "ул. Ленина {5}, кв. 7";
    // Letters code page 1251 does not have.
    c.User_Name = "\u0141ukasz W\u00F3jcik";
    c.Car_Model = "\xC2\x98(odd";
    return c;
}

TEST(ConfigFileFormat, RoundTripGivesEveryFieldBack) {
    FilesRig rig;
    rig.record = changedRecord();
    ASSERT_TRUE(rig.files.saveCurrent().complete());
    const Configuration_Class saved = rig.record;

    rig.record = Configuration_Class{};
    const auto result = rig.files.load(rig.file());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.report.unusable, std::vector<std::string>{});
    for (const auto& f : configurationFields()) {
        if (f.inFile) {
            EXPECT_EQ(fieldValue(rig.record, f), fieldValue(saved, f)) << f.key;
        }
    }
    EXPECT_EQ(rig.record.Lambda_Divisor, lambdaDivisorOf(saved.Liambda_Type, 0));
    EXPECT_EQ(rig.loads, 1);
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
    EXPECT_EQ(text[0], padded("WORKSHOP_NOTE") + "Ring the owner {fitter}");
    EXPECT_EQ(text[1], padded("PG_Temper") + "45 {LG PG_Temper_Rem}");
    EXPECT_EQ(text[2], padded("ZETA") + "1 {z}");
    EXPECT_EQ(text[3], padded("TOTAL") + "Something else {keep}");
    EXPECT_EQ(text[4], padded("Program_Name") + " {LG Program_Name_Rem}");
    EXPECT_EQ(std::count_if(text.begin(), text.end(),
                            [](const std::string& l) { return l.rfind("PG_Temper ", 0) == 0; }),
              1);
}

// --- Loading -------------------------------------------------------------------------------------

TEST(ConfigFileLoad, UnusableValuesKeepTheirFieldsAndTheRestLoads) {
    FilesRig rig;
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
    EXPECT_EQ(r.Check_Sensors, false);
    EXPECT_EQ(r.Car_Model, "Golf");
    // The stated defaults of the car identity and working hours.
    EXPECT_EQ(r.Car_ID, 0xFFFF);
    EXPECT_EQ(r.Work_Gas, 0);
    // A key missing from the file leaves its field alone.
    EXPECT_EQ(r.PG_Pressure, before.PG_Pressure);
}

TEST(ConfigFileLoad, HeaderAndMapPointsOnlyWithoutAControllerAndCarDataAlwaysCleared) {
    for (const bool connected : {false, true}) {
        FilesRig rig;
        rig.connected = connected;
        int mapReads = 0;
        int calibrationReads = 0;
        rig.files.sections.add(
            {ConfigFileSection::MapPoints, nullptr,
             [&](const KeyValueTable&, const ConfigFileReadContext&) { ++mapReads; }});
        rig.files.sections.add(
            {ConfigFileSection::CalibrationPoints, nullptr,
             [&](const KeyValueTable&, const ConfigFileReadContext&) { ++calibrationReads; }});
        rig.write(rig.file(), "Program_Version 4.50 {}\r\nCar_Jet 2.0 {}\r\n");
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
    EXPECT_EQ(rig.files.load(rig.file("absent.cfg")).status, ConfigFileStatus::Missing);
    EXPECT_EQ(rig.record.PG_Temper, 55);
    EXPECT_EQ(rig.loads, 0);

    rig.write(
        rig.file("KX000044.cfg"),
        "PG_Temper 90 {}\r\nCar_ID 513 {}\r\nUser_Name Ivan {}\r\nCar_Comments a\x98rb {}\r\n");
    rig.record.User_Phone = "555";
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
    rig.write(rig.file(),
              "Total error 1                Old error {ErrTemp 01}\r\n"
              "Note                         between {n}\r\n"
              "Total error 2 Stale {ErrPress 10}\r\n"
              "TOTAL_ERROR_7 x {y}\r\n"
              "Total Something else {keep}\r\n");
    auto errorLines = [&] {
        std::vector<std::string> out;
        for (const auto& l : lines(rig.read(rig.file()))) {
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
    for (int save = 0; save < 3; ++save) {
        ASSERT_TRUE(rig.files.saveCurrent().ok());
        EXPECT_EQ(errorLines(), leakage) << save;
    }
    const auto text = lines(rig.read(rig.file()));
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

// --- Saving: failures, history, log --------------------------------------------------------------

TEST(ConfigFileSave, AFailedSaveLeavesTheOldFileAndSaysSo) {
    const struct {
        const char* name;
        std::function<void(FilesRig&)> block;
        ConfigFileStatus status;
    } cases[] = {
        {"temporary file blocked",
         [](FilesRig& r) { fs::create_directories(r.folder() / "KX000012.cfg.kxtmp"); },
         ConfigFileStatus::WriteFailed},
        {"file is a folder",
         [](FilesRig& r) {
             fs::remove(r.file());
             fs::create_directories(r.file());
         },
         ConfigFileStatus::Unreadable},
        {"name leaves the folder",
         [](FilesRig& r) { r.settings.CFG_File_Name = "../KX000012.cfg"; },
         ConfigFileStatus::BadName},
        // A fitter's reference file, kept from the saves after every write to the controller.
        {"file is write-protected",
         [](FilesRig& r) {
             fs::permissions(
                 r.file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         ConfigFileStatus::WriteFailed},
    };
    for (const auto& c : cases) {
        FilesRig rig;
        const std::string old = "PG_Temper 30 {}\r\nMine 1 {keep}\r\n";
        rig.write(rig.file(), old);
        c.block(rig);
        rig.record.PG_Temper = 80;
        const auto result = rig.files.saveCurrent();
        EXPECT_EQ(result.status, c.status) << c.name;
        if (fs::is_regular_file(rig.file())) {
            EXPECT_EQ(rig.read(rig.file()), old) << c.name;
        }
        EXPECT_FALSE(fs::exists(rig.folder() / "Config.log")) << c.name;
        EXPECT_FALSE(fs::exists(rig.folder() / "History")) << c.name;
        EXPECT_FALSE(fs::exists(rig.dir.path() / "KX000012.cfg")) << c.name;
        EXPECT_FALSE(fs::is_regular_file(rig.folder() / "KX000012.cfg.kxtmp")) << c.name;
        ASSERT_EQ(rig.messages.size(), 1u) << c.name;
        EXPECT_EQ(rig.messages[0].first, 4) << c.name;
    }
}

TEST(ConfigFileSave, FolderThatCannotBeMadeIsReported) {
    FilesRig rig;
    rig.settings.CFG_File_Path = (rig.dir.path() / "gone").string();
    rig.dir.write("Config", "a file where the folder belongs");
    EXPECT_EQ(rig.files.saveCurrent().status, ConfigFileStatus::FolderFailed);
    EXPECT_EQ(rig.messages.size(), 1u);
}

TEST(ConfigFileSave, MissingFolderFallsBackToTheProgramsConfigFolder) {
    FilesRig rig;
    rig.settings.CFG_File_Path = (rig.dir.path() / "unplugged stick").string();
    ASSERT_TRUE(rig.files.saveCurrent().complete());
    EXPECT_EQ(fs::path(rig.settings.CFG_File_Path), rig.folder());
    EXPECT_TRUE(fs::is_regular_file(rig.file()));
}

TEST(ConfigFileSave, LogOrHistoryFailuresAreReportedButKeepTheSavedFile) {
    {
        FilesRig rig;
        rig.write(rig.folder() / "Config.log", "KX000001 old line\r\n");
        fs::create_directories(rig.folder() / "Config_New.log");
        const auto result = rig.files.saveCurrent();
        EXPECT_TRUE(result.ok());
        EXPECT_FALSE(result.logWritten);
        EXPECT_TRUE(result.historyWritten);
        EXPECT_EQ(rig.read(rig.folder() / "Config.log"), "KX000001 old line\r\n");
        EXPECT_EQ(rig.messages.size(), 1u);
    }
    {
        FilesRig rig;
        rig.write(rig.folder() / "History", "not a folder");
        const auto result = rig.files.saveCurrent();
        EXPECT_TRUE(result.ok());
        EXPECT_TRUE(result.logWritten);
        EXPECT_FALSE(result.historyWritten);
        EXPECT_EQ(rig.messages.size(), 1u);
    }
}

TEST(ConfigFileSave, EachSaveLeavesADatedHistoryCopyOnePerMinute) {
    FilesRig rig;
    rig.record.PG_Temper = 40;
    ASSERT_TRUE(rig.files.saveCurrent().complete());
    rig.record.PG_Temper = 41;
    rig.time.second = 50;
    ASSERT_TRUE(rig.files.saveCurrent().complete());
    const fs::path month = rig.folder() / "History" / "KX000012" / "2015.10";
    EXPECT_EQ(std::distance(fs::directory_iterator(month), fs::directory_iterator()), 1);
    EXPECT_EQ(rig.read(rig.historyCopy()), rig.read(rig.file()));
    EXPECT_NE(rig.read(rig.historyCopy()).find("PG_Temper                    41 "),
              std::string::npos);

    rig.time.minute = 6;
    ASSERT_TRUE(rig.files.saveCurrent().complete());
    EXPECT_TRUE(fs::is_regular_file(month / "23_14.06.cfg"));
    EXPECT_EQ(std::distance(fs::directory_iterator(month), fs::directory_iterator()), 2);
}

TEST(ConfigFileSave, LogHasOneLinePerCarInItsLayout) {
    FilesRig rig;
    rig.record.Car_Num = "KX000012";
    rig.record.Date_Mounting = "01.02.2015";
    rig.record.Date_Save = "03.04.2015";
    rig.record.Program_Name = "Duvel PM";
    rig.record.Program_Version = "4.50";
    rig.record.Program_Date = "2015.01.01";
    rig.write(rig.folder() / "Config.log", "KX000001 first car\r\nkx000012 older line\r\n");
    LogOwner owner{"Ivan", "123"};
    rig.files.hooks.logOwner = [&] { return owner; };
    const std::string line =
        "KX000012 01.02.2015 03.04.2015 14:05:07 \"KALMIR 5\" 5.01 2015.10.23 \"Duvel PM\" 4.50 "
        "2015.01.01 Ivan 123";
    for (int save = 0; save < 2; ++save) {
        ASSERT_TRUE(rig.files.saveCurrent().complete());
        EXPECT_EQ(rig.read(rig.folder() / "Config.log"), "KX000001 first car\r\n" + line + "\r\n");
    }
    EXPECT_FALSE(fs::exists(rig.folder() / "Config_New.log"));

    // The phone only follows a name.
    const struct {
        LogOwner owner;
        std::string tail;
    } owners[] = {{{"", "123"}, "2015.01.01"}, {{"Ivan", ""}, "2015.01.01 Ivan"}};
    for (const auto& o : owners) {
        const std::string l =
            configurationLogLine("KX000012", rig.record, rig.time, "KALMIR 5", o.owner);
        EXPECT_EQ(l.substr(l.size() - o.tail.size()), o.tail);
        EXPECT_EQ(l.find("2015.01.01 123"), std::string::npos);
    }
}

TEST(ConfigFileSave, CarNumbersArePaddedOrCutAndShortOnesNeverMatch) {
    Configuration_Class c;
    const DateTime t{2015, 10, 23, 9, 8, 7};
    EXPECT_EQ(configurationLogLine("KX12", c, t, "P", {}).substr(0, 8), "KX12    ");
    EXPECT_EQ(configurationLogLine("ABCDEFGHIJ", c, t, "P", {}).substr(0, 9), "ABCDEFGH ");
    EXPECT_EQ(configurationLogLine("A\r\nB", c, t, "P", {}).substr(0, 4), "A  B");

    FilesRig rig;
    rig.settings.CFG_File_Name = "KX12.cfg";
    ASSERT_TRUE(rig.files.saveCurrent().complete());
    ASSERT_TRUE(rig.files.saveCurrent().complete());
    EXPECT_EQ(lines(rig.read(rig.folder() / "Config.log")).size(), 2u);
}

TEST(ConfigFileSave, TemporaryCopyStartsFromEmptyListsWithoutALogLine) {
    FilesRig rig;
    rig.write(rig.file("Temp.cfg"), "Foreign 1 {x}\r\n");
    ASSERT_TRUE(rig.files.saveTemporary().complete());
    const std::string bytes = rig.read(rig.file("Temp.cfg"));
    EXPECT_EQ(bytes.find("FOREIGN"), std::string::npos);
    EXPECT_EQ(bytes.rfind(padded("Program_Name"), 0), 0u);
    EXPECT_FALSE(fs::exists(rig.folder() / "Config.log"));
    EXPECT_TRUE(
        fs::is_regular_file(rig.folder() / "History" / "Temp" / "2015.10" / "23_14.05.cfg"));
    EXPECT_EQ(rig.settings.CFG_File_Name, "KX000012.cfg");
}

TEST(ConfigFileSave, OtherPartsWriteAtTheirPositions) {
    FilesRig rig;
    rig.errors = std::vector<ErrorLine>{{"Memo_ERR_Short_Circuit", "ErrPress 08"}};
    rig.write(rig.file(), "Gas_Point_0 1 {}\r\nPG_Temper 30 {}\r\n");
    auto writer = [](std::string key, bool removeFirst) {
        return [key, removeFirst](KeyValueTable& t, const ConfigFileWriteContext& context) {
            if (removeFirst) {
                t.DeleteKey(key);
            }
            t.SetKey(key, "1", context.textOf(key + "_Rem"));
        };
    };
    auto& s = rig.files.sections;
    s.add({ConfigFileSection::MapPoints, writer("MAP_Gas_1", true), nullptr});
    s.add({ConfigFileSection::CalibrationPoints, writer("Gas_Point_0", true), nullptr});
    s.add({ConfigFileSection::RpmTable, writer("Cols_Number", false), nullptr});
    s.add({ConfigFileSection::AdjustmentFactors, writer("ACB_Inject_Factor1", false), nullptr});
    ASSERT_TRUE(rig.files.saveCurrent().ok());
    std::vector<std::string> keys;
    for (const auto& l : lines(rig.read(rig.file()))) {
        keys.push_back(l.substr(0, l.find("  ")));
    }
    auto at = [&](const std::string& k) {
        return std::find(keys.begin(), keys.end(), k) - keys.begin();
    };
    EXPECT_EQ(at("PG_Temper"), 0);
    EXPECT_EQ(at("ACB_Inject_Factor1"), 1);
    EXPECT_EQ(at("Program_Name"), 2);
    EXPECT_EQ(at("Cols_Number"), at("OBD_Idle_Run") + 1);
    EXPECT_EQ(at("Total error 1"), at("Cols_Number") + 1);
    EXPECT_EQ(at("Gas_Point_0"), at("Total error 1") + 1);
    EXPECT_EQ(at("MAP_Gas_1"), static_cast<long>(keys.size()) - 1);
}

// --- Names, car numbers, choices -----------------------------------------------------------------

TEST(ConfigFileNames, HostileNamesNeverReachTheFileSystem) {
    const std::string typed[] = {"../x",   "a/b",    "a\\b",  "..",        ".",
                                 "x\x01y", "C:evil", "name.", "tab\there", "ends "};
    for (const auto& name : typed) {
        EXPECT_FALSE(isSingleFileName(name)) << name;
        FilesRig rig;
        EXPECT_FALSE(rig.files.setCarNumberFromPage(name)) << name;
        EXPECT_EQ(rig.settings.CFG_File_Name, "KX000012.cfg") << name;
    }
    const std::string fileNames[] = {"../x.cfg", "a/b.cfg",    "a\\b.cfg",   "..",
                                     ".",        "x\x01y.cfg", "C:evil.cfg", "/x.cfg"};
    for (const auto& name : fileNames) {
        FilesRig rig;
        rig.settings.CFG_File_Name = name;
        EXPECT_EQ(rig.files.saveCurrent().status, ConfigFileStatus::BadName) << name;
        rig.record.User_Name = "kept?";
        rig.dir.write("x.cfg", "User_Name Outside {}\r\n");
        EXPECT_FALSE(rig.files.loadCarData(name)) << name;
        EXPECT_EQ(rig.record.User_Name, "") << name;
        EXPECT_FALSE(rig.files.currentFile().has_value()) << name;
        // Nothing was made anywhere: the program folder holds only the test's own file.
        std::vector<std::string> made;
        for (const auto& e : fs::recursive_directory_iterator(rig.dir.path())) {
            made.push_back(fs::relative(e.path(), rig.dir.path()).generic_string());
        }
        EXPECT_EQ(made, std::vector<std::string>{"x.cfg"}) << name;
    }
    FilesRig rig;
    EXPECT_FALSE(rig.files.setCarNumberFromPage("ая"));  // the controller ends its name at 0xFF
    EXPECT_TRUE(rig.files.setCarNumberFromPage("KX0000139999"));
    EXPECT_EQ(rig.settings.CFG_File_Name, "KX000013.cfg");
    EXPECT_TRUE(rig.files.setCarNumberFromPage(""));
    EXPECT_EQ(rig.settings.CFG_File_Name, "");
    for (const char* unselected : {"", ".cfg", "Default"}) {
        rig.settings.CFG_File_Name = unselected;
        rig.messages.clear();
        EXPECT_EQ(rig.files.requestSave(), ConfigFileStatus::NotSelected) << unselected;
        EXPECT_EQ(rig.messages,
                  (std::vector<std::pair<int, std::string>>{{7, "Error_CFG_file_not_select"}}));
    }
    EXPECT_FALSE(fs::exists(rig.folder()));
}

TEST(ConfigFileNames, NewCarNumberFollowsTheLogAndSkipsUsedNumbers) {
    const struct {
        const char* log;
        std::vector<std::string> files;
        const char* expected;
    } cases[] = {
        {nullptr, {}, "KX000000"},
        {"KX000040 a\r\nKX000041 b\r\nCar 1   c\r\n", {"KX000042.cfg"}, "KX000043"},
        {"KX000041 b\r\nKX000039 a\r\n", {}, "KX000040"},
        {"KXABCDEF x\r\n", {"KX000000.cfg"}, "KX000001"},
        {"KX000007 a\r\nKX999999 z\r\n", {}, "KX000000"},
        {"KX000000 a\r\nKX999999 z\r\n", {}, "KX000001"},
    };
    for (const auto& c : cases) {
        FilesRig rig;
        fs::create_directories(rig.folder());
        if (c.log != nullptr) {
            rig.write(rig.folder() / "Config.log", c.log);
        }
        for (const auto& f : c.files) {
            rig.write(rig.file(f), "");
        }
        EXPECT_EQ(nextCarNumber(rig.folder()), c.expected) << (c.log ? c.log : "no log");
    }
}

TEST(ConfigFileNames, NewCarNumberIsReservedWhenHandedOut) {
    FilesRig rig;
    rig.settings.CFG_File_Name.clear();
    EXPECT_EQ(rig.files.newCarNumber(), "KX000000");
    EXPECT_EQ(rig.settings.CFG_File_Name, "KX000000.cfg");
    EXPECT_EQ(rig.record.Date_Save, "23.10.2015");
    EXPECT_EQ(rig.record.Date_Mounting, "23.10.2015");
    // The file does not exist yet, but the number is taken.
    EXPECT_EQ(rig.files.newCarNumber(), "KX000001");
    const auto log = lines(rig.read(rig.folder() / "Config.log"));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].substr(0, 9), "KX000000 ");
    EXPECT_EQ(log[1].substr(0, 9), "KX000001 ");
}

TEST(ConfigFileNames, ChosenHistoryCopyStandsForItsCarsFile) {
    const fs::path base = fs::path("/data") / "Config";
    const struct {
        fs::path chosen;
        fs::path folder;
        std::string name;
    } cases[] = {
        {base / "History" / "KX000012" / "2015.10" / "23_14.05.cfg", base, "KX000012.cfg"},
        {base / "history" / "KX000012" / "23_14.05.cfg", base, "KX000012.cfg"},
        {base / "History" / "loose.cfg", base, "loose.cfg"},
        {base / "HistoryOld" / "car.cfg", base / "HistoryOld", "car.cfg"},
        {base / "car.cfg", base, "car.cfg"},
    };
    for (const auto& c : cases) {
        const auto m = mapChosenFile(c.chosen);
        ASSERT_TRUE(m) << c.chosen;
        EXPECT_EQ(m->folder, c.folder) << c.chosen;
        EXPECT_EQ(m->name, c.name) << c.chosen;
        EXPECT_EQ(m->file, c.chosen) << c.chosen;
    }
}

TEST(ConfigFileNames, LoadingAHistoryCopyReadsItAndPointsTheNextSaveAtTheCar) {
    FilesRig rig;
    rig.settings.CFG_File_Name = "Other.cfg";
    rig.write(rig.historyCopy(), "PG_Temper 65 {}\r\n");
    rig.write(rig.file(), "PG_Temper 70 {}\r\n");
    ASSERT_TRUE(rig.files.chooseLoadFile(rig.historyCopy()));
    EXPECT_EQ(rig.files.requestLoad(true, true), ConfigFileStatus::Done);
    EXPECT_EQ(rig.record.PG_Temper, 65);
    EXPECT_EQ(fs::path(rig.settings.CFG_File_Path), rig.folder());
    EXPECT_EQ(rig.settings.CFG_File_Name, "KX000012.cfg");
    // With Save_Dir the choice is in the settings file at once.
    const std::string ini = rig.read(rig.dir.path() / "KALMIR 5.ini");
    EXPECT_NE(ini.find(padded("CFG_File_Name") + "KX000012.cfg"), std::string::npos);
    EXPECT_EQ(rig.files.requestLoad(true, false), ConfigFileStatus::Cancelled);
}

TEST(ConfigFileNames, CarFileIndicatorFollowsTheTypedNumber) {
    FilesRig rig;
    rig.record.Car_Num = "KX000012";
    rig.write(rig.file("KX000013.cfg"), "");
    const struct {
        const char* typed;
        CarFileIndicator state;
        const char* textKey;
    } cases[] = {
        {"", CarFileIndicator::Hidden, nullptr},
        {"kx000012", CarFileIndicator::Current, "Error_CurrentWrite"},
        {"KX000013", CarFileIndicator::OtherFile, "Error_ExistWrite"},
        {"KX000014", CarFileIndicator::NewFile, "Error_NewWrite"},
        {"../KX000013", CarFileIndicator::NewFile, "Error_NewWrite"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rig.files.indicator(c.typed), c.state) << c.typed;
        const char* key = carFileIndicatorTextKey(c.state);
        EXPECT_EQ(key == nullptr ? std::string("-") : key,
                  c.textKey == nullptr ? std::string("-") : c.textKey);
    }
}

// --- Operations 9 and 10 -------------------------------------------------------------------------

TEST(ConfigFileOperations, ConnectedSavesAndLoadsWaitForTheSequencer) {
    FilesRig rig;
    rig.connected = true;
    rig.settings.Transmit_Now = true;
    EXPECT_EQ(rig.files.requestSave(), ConfigFileStatus::Queued);
    EXPECT_EQ(rig.queued, std::vector<int>{10});
    EXPECT_FALSE(fs::exists(rig.file()));
    rig.files.runSaveOperation();
    EXPECT_TRUE(fs::is_regular_file(rig.file()));
    EXPECT_EQ(rig.requested, std::vector<int>{2});

    rig.record.PG_Temper = 99;
    EXPECT_EQ(rig.files.requestLoad(false, false), ConfigFileStatus::Queued);
    EXPECT_EQ(rig.queued, (std::vector<int>{10, 9}));
    EXPECT_EQ(rig.record.PG_Temper, 99);
    rig.files.runLoadOperation();
    EXPECT_EQ(rig.record.PG_Temper, 30);
}

TEST(ConfigFileOperations, SaveDialogChoiceNamesTheFileAndACancelStillSavesTheCurrentOne) {
    FilesRig rig;
    const fs::path other = rig.dir.path() / "Elsewhere";
    fs::create_directories(other);
    EXPECT_FALSE(rig.files.chooseSaveFile(other / "bad\x01.cfg"));
    ASSERT_TRUE(rig.files.chooseSaveFile(other / "Golf.cfg"));
    EXPECT_EQ(rig.files.shownCarNumber(), "Golf");
    EXPECT_EQ(rig.files.requestSave(), ConfigFileStatus::Done);
    EXPECT_TRUE(fs::is_regular_file(other / "Golf.cfg"));
    EXPECT_EQ(rig.files.saveProposal(), "Golf.cfg");
    rig.settings.CFG_File_Name = "Default";
    EXPECT_EQ(rig.files.saveProposal(), "");
    rig.settings.CFG_File_Name = "";
    EXPECT_EQ(rig.files.loadProposal(), "");
    rig.write(other / "Temp.cfg", "");
    EXPECT_EQ(rig.files.loadProposal(), "Temp.cfg");
}

}  // namespace
}  // namespace kx::test
