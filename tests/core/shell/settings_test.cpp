/*
 * Tests `Settings_Class` loading and saving against a real INI file in a temporary folder.
 * `LoadSettings` resets every field to its default, reads the file and keeps a default wherever a
 * value is unusable; it also decides the service flags from `Secret_Key` and the start argument.
 * `SaveSettingsAtExit` rewrites the file in the fixed key order of `NewFile`, with a comment per
 * key from a `TextLookup`, and keeps keys it does not know. `BeginSettingsWrite` and
 * `EndSettingsWrite` update single keys in between, and registered `Sections` add their own keys
 * at named positions. Keys read back from a file come out upper-case, so comparisons against a
 * loaded table use upper-case names.
 */
#include "shell/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/cp1251.h"
#include "shell/key_value_table.h"
#include "shell/program_paths.h"
#include "shell/settings_io.h"
#include "support/temp_dir.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
  protected:
    // Pointing the startup folder at the temporary directory puts `SettingsFileName` inside it, so
    // every test has its own file.
    SettingsTest() { paths.StartupFolder = dir.path(); }

    void writeIni(const std::string& text) const { dir.write("KALMIR 5.ini", text); }
    std::string ini() const { return dir.read("KALMIR 5.ini"); }
    KeyValueTable iniTable() const {
        KeyValueTable table;
        // Reads the file independently of `settings`, so the tests see what was actually written.
        table.LoadTable(paths.SettingsFileName());
        return table;
    }
    std::vector<std::string> iniKeys() const {
        // Keys read from a file come back upper-case.
        const KeyValueTable table = iniTable();
        std::vector<std::string> keys;
        for (const auto& e : table.entries()) {
            keys.push_back(e.key);
        }
        return keys;
    }
    KeyValueTable::LoadStatus load(const std::string& argument = "") {
        return LoadSettings(settings, paths, argument);
    }
    bool saveAtExit(const TextLookup& texts = builtinSettingsTexts()) {
        return SaveSettingsAtExit(settings, paths, texts);
    }

    TempDir dir;
    ProgramPaths paths;
    Settings_Class settings;
};

// Every key of a new file, in order, with the default value and the comment as read back.
struct KeyLine {
    const char* key;
    const char* value;
    const char* comment;
};
// The tests compare against this table by index, so its order is the order a fresh save must
// produce.
const KeyLine NewFile[] = {
    {"IND_Location", "False", ""},
    {"GEN_Extended", "False", ""},
    {"Port_Name", "COM1", "Port Name"},
    {"Search_Port", "False", "Auto search connection port (True - ON, False - OFF)"},
    {"Reply_Delay", "60", "Reply Delay (ms)"},
    {"Delay_Compensation", "100", "Delay_Compens_Rem"},
    {"Save_Dir", "True", "Save Selected Directories (True - ON, False - OFF)"},
    {"Show_Dialogs", "True", "Show save/open dialogs (True - ON, False - OFF)"},
    {"Save_Load_Data", "True",
     "Taken together Configuration and Calibration data (True - ON, False - OFF)"},
    {"Position_Top", "0", "Position Top (pix)"},
    {"Position_Left", "0", "Position_Left (pix)"},
    {"Position_Width", "816", ""},
    {"Position_Height", "598", ""},
    {"Full_Screen", "True", "Full Screen (True - ON, False - OFF)"},
    {"Transmit_Now", "False", "After change transmit data immediately (True - ON, False - OFF)"},
    {"Select_Page", "True", "Save Selected Page (True - ON, False - OFF)"},
    {"Form_Style", "False", "Stay On Top (True - ON, False - OFF)"},
    {"Save_by_Closed", "True", "Save settings after program exit (True - ON, False - OFF)"},
    {"Show_Hint", "True", "Show hint (True - ON, False - OFF)"},
    {"UpDate", "True", "Update on the Internet (True - ON, False - OFF)"},
    {"Show_New_Car", "True", "Do not show message \"Step-by-step\" (True - ON, False - OFF)"},
    {"Hint_Length", "30", "Hint length (char)"},
    {"Language", "English", "Language"},
    {"English_Menu", "False", "English menu (True - ON, False - OFF)"},
    {"English_N", "Tahoma", "Font name"},
    {"English_C", "1", "Font sharset"},
    {"Page_Number", "0", "Page number"},
    {"CheckPassword", "False", "CheckPassword_Rem"},
    {"Skin_On", "True", ""},
    {"Skin_Data", "Air", ""},
    {"GEN_Averaging", "True", "Averaging petrol and gas pulse (True - ON, False - OFF)"},
    {"GEN_Averaging_Num", "20", "Averaging petrol and gas pulse length"},
    {"RPM_Change_Time", "1000", "Change sensitivity level time by diagnostics"},
    {"CLB_View_Grid", "True", "CLB_View_Grid_Rem"},
    {"CLB_Diagram", "False", "CLB_Diagram_Rem"},
    {"Font_Size", "0", ""},
    {"Font_Style", "", ""},
    {"Font_Color", "clBlack", ""},
    {"Colors_ON", "True", ""},
    {"Colors_OFF", "True", ""},
    {"Logo_ON", "True", ""},
    {"Support_KZ", "False", ""},
    {"F1_Design", "False", ""},
    {"F1_Design_ECU", "Duvel PM", ""},
    {"GEN_Tools_Show", "True", ""},
    {"GEN_Tools_Pos_X", "0", ""},
    {"GEN_Tools_Pos_Y", "0", ""},
    {"CLB_Map_Points", "True", ""},
    {"CLB_Min_Petrol", "True", ""},
    {"CLB_Max_RPM", "True", ""},
    {"OSC_Max_mls", "32", "Oscilloscope : scale mls"},
    {"OSC_Max_RPM", "8000", "Oscilloscope : scale RPM"},
    {"OSC_Max_Deg", "1000", "Oscilloscope : scale /10 = \u00B0C"},
    {"OSC_Max_Bar", "200", "Oscilloscope : scale /100 = bar"},
    {"OSC_View_RPM", "False", "Oscilloscope : view rpm"},
    {"OSC_View_Gas", "True", "Oscilloscope : view gas (mc)"},
    {"OSC_View_Petrol", "True", "Oscilloscope : view petrol (mc)"},
    {"OSC_View_DegVap", "False", "Oscilloscope : view vaporizer temperature (\u00B0C)"},
    {"OSC_View_DegGas", "False", "Oscilloscope : view gas temperature (\u00B0C)"},
    {"OSC_View_PressDiff", "True", "Oscilloscope : view differential pressure (bar)"},
    {"OSC_View_PressColl", "True", "Oscilloscope : view manifold pressure (bar)"},
    {"OSC_View_Liamb", "True", "Oscilloscope : view lambda sensor (V)"},
    {"OSC_View_Grid", "True", "Oscilloscope : view grid"},
    {"OSC_Step_Grid", "4", "Oscilloscope : grid step"},
    {"ACB_Lambda", "True",
     "Autocalibration : Lambda function (True - normal, False - not working)"},
    {"ACB_Default_CLB", "True",
     "Autocalibration : Set petrol - gas diagram of the selected type of gas injectors (True - "
     "ON, False - OFF)"},
    {"ACB_Animate", "True", "Autocalibration : Animate transmission date (True - ON, False - OFF)"},
    {"ACB_SCR_Type", "Fast calibration", "ACB_SCR_Type_Rem"},
    {"ACB_Vacuum_Ctrl", "True", "ACB_Vacuum_Ctrl_Rem"},
    {"ACB_Vacuum_Diff", "10", "ACB_Vacuum_Diff_Rem"},
    {"ADJ_Pause", "10", "ADJ_Pause_Rem"},
    {"ADJ_Stabil_Time", "10", "ADJ_Stabil_Time_Rem"},
    {"Secret_Key", "", ""},
};

TEST_F(SettingsTest, ExitSaveWritesEveryKeyInOrderWithItsComment) {
    // A missing file reports `Missing`, and the save that follows creates the file.
    EXPECT_EQ(load(), KeyValueTable::LoadStatus::Missing);
    ASSERT_TRUE(saveAtExit());
    const auto table = iniTable();
    ASSERT_EQ(table.size(), std::size(NewFile));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& e = table.entries()[i];
        // The key text is compared upper-cased because it was read back through `KeyValueTable`.
        EXPECT_EQ(e.key, upperCaseText(NewFile[i].key)) << i;
        EXPECT_EQ(e.value, NewFile[i].value) << NewFile[i].key;
        EXPECT_EQ(e.comment, NewFile[i].comment) << NewFile[i].key;
    }
    // Lines as bytes: a padded key, cp1251 comment text.
    const std::string text = ini();
    EXPECT_NE(text.find("IND_Location                 False {}\r\n"), std::string::npos);
    EXPECT_NE(text.find("Skin_Data                     Air  {}\r\n"), std::string::npos);
    // The literal is split because `\xB0C` would be read as a single hex escape; the file must
    // hold the byte 0xB0 followed by "C".
    EXPECT_NE(text.find("{Oscilloscope : scale /10 = \xB0"
                        "C}\r\n"),
              std::string::npos);
    // The expected line is 34 characters long, so this shows `Secret_Key` is the last line, with
    // an empty value.
    EXPECT_EQ(text.substr(text.size() - 34), "Secret_Key                    {}\r\n");
    // A successful save marks the file as found.
    EXPECT_TRUE(settings.SettingsFileFound);
}

TEST_F(SettingsTest, MissingFileGivesTheDefaults) {
    // Non-default values are set first to prove that loading without a file still resets them.
    settings.Reply_Delay = 5;
    settings.Port_Name = "COM7";
    // The service code is passed as the argument, but without a file it is ignored (see the flags
    // checked at the end).
    EXPECT_EQ(load("QW7391"), KeyValueTable::LoadStatus::Missing);
    EXPECT_FALSE(settings.SettingsFileFound);
    EXPECT_EQ(settings.Reply_Delay, 60);
    EXPECT_EQ(settings.Port_Name, "COM1");
    EXPECT_EQ(settings.Language, "English");
    EXPECT_EQ(settings.Language_FontName, "Tahoma");
    EXPECT_EQ(settings.Font_Color, ColourBlack);
    // The file stores 10 while the field holds 10000, so `ADJ_Pause` is stored in seconds and held
    // in milliseconds.
    EXPECT_EQ(settings.ADJ_Pause, 10000);
    EXPECT_EQ(settings.Program_Names[0], "Merlon 4");
    EXPECT_EQ(settings.Program_Names[11], "KX - MR");
    EXPECT_EQ(settings.CFG_File_Name, "KALMIR 5.cfg");
    EXPECT_EQ(fs::path(settings.CFG_File_Path), dir.path() / "Config");
    EXPECT_EQ(fs::path(settings.OSC_File_Path), dir.path() / "Oscilloscope");
    EXPECT_EQ(settings.OSC_File_Name, "KALMIR 5.osc");
    // Without a settings file the codes are not examined.
    EXPECT_FALSE(settings.ShowExchange);
    EXPECT_FALSE(settings.LogExchangeFaults);
}

TEST_F(SettingsTest, AFileWithOneKeyGetsTheOthersAppendedAfterIt) {
    // A file with a single key. On save, the existing line stays first, in its read-back upper
    // case, and the missing keys follow in `NewFile` order.
    writeIni("Reply_Delay 75\r\n");
    EXPECT_EQ(load(), KeyValueTable::LoadStatus::Loaded);
    EXPECT_TRUE(settings.SettingsFileFound);
    EXPECT_EQ(settings.Reply_Delay, 75);
    EXPECT_EQ(settings.Delay_Compensation, 100);
    ASSERT_TRUE(saveAtExit());
    std::vector<std::string> expected = {"REPLY_DELAY"};
    for (const auto& line : NewFile) {
        if (std::string(line.key) != "Reply_Delay") {
            expected.push_back(upperCaseText(line.key));
        }
    }
    EXPECT_EQ(iniKeys(), expected);
}

TEST_F(SettingsTest, ValuesRoundTripThroughTheFile) {
    load();
    settings.Port_Name = "/dev/ttyUSB0";
    settings.Search_Port = true;
    settings.Reply_Delay = 120;
    settings.Delay_Compensation = 0;
    settings.Language = "Russian";
    settings.Language_FontName = "Arial Narrow";
    settings.Language_FontChar = 204;
    settings.Font_Style = FontStyle{true, false, true, false};
    settings.Font_Color = 0x00102030;
    settings.Skin_Data = "Light Blue";
    settings.OSC_Max_Bar = 50;
    settings.ADJ_Pause = 7000;
    settings.ADJ_Stabil_Time = 1500;  // whole seconds are stored
    settings.F1_Design_ECU = "\u041A\u0417 - 1";
    ASSERT_TRUE(saveAtExit());

    Settings_Class before = settings;
    // The object is reset before reloading, so every checked value must come from the file.
    settings = Settings_Class{};
    load();
    EXPECT_EQ(settings.Port_Name, before.Port_Name);
    EXPECT_TRUE(settings.Search_Port);
    EXPECT_EQ(settings.Reply_Delay, 120);
    EXPECT_EQ(settings.Delay_Compensation, 0);
    EXPECT_EQ(settings.Language, "Russian");
    EXPECT_EQ(settings.Language_FontName, "Arial Narrow");
    EXPECT_EQ(settings.Language_FontChar, 204);
    EXPECT_EQ(settings.Font_Style, before.Font_Style);
    EXPECT_EQ(settings.Font_Color, 0x00102030u);
    EXPECT_EQ(settings.Skin_Data, "Light Blue");
    EXPECT_EQ(settings.OSC_Max_Bar, 50);
    EXPECT_EQ(settings.ADJ_Pause, 7000);
    EXPECT_EQ(settings.ADJ_Stabil_Time, 1000);
    EXPECT_EQ(settings.F1_Design_ECU, before.F1_Design_ECU);
    // The font keys are named after the language, so a Russian setting writes `Russian_N`.
    EXPECT_TRUE(iniTable().FindKey("Russian_N"));
}

TEST_F(SettingsTest, UnusableValuesKeepTheirDefaults) {
    struct Case {
        const char* line;
        std::function<int(const Settings_Class&)> field;
        int expected;
    };
    // Boundaries seen here: `Reply_Delay` keeps 999 but rejects 0 and 1000, `GEN_Averaging_Num`
    // accepts 100 but not 101, and `OSC_Max_RPM` accepts 500 but not 499 or 8001. `OSC_Max_Bar`
    // rejects 150 although 50 round-trips, so that key is not a simple range. `ADJ_Pause 5`
    // becomes 5000 ms.
    const Case cases[] = {
        {"Reply_Delay 0", [](auto& s) { return s.Reply_Delay; }, 60},
        {"Reply_Delay 1000", [](auto& s) { return s.Reply_Delay; }, 60},
        {"Reply_Delay 999", [](auto& s) { return s.Reply_Delay; }, 999},
        {"Reply_Delay abc", [](auto& s) { return s.Reply_Delay; }, 60},
        {"Reply_Delay 99999999999", [](auto& s) { return s.Reply_Delay; }, 60},
        {"Delay_Compensation -1", [](auto& s) { return s.Delay_Compensation; }, 100},
        {"Delay_Compensation 0", [](auto& s) { return s.Delay_Compensation; }, 0},
        {"GEN_Averaging_Num 0", [](auto& s) { return s.GEN_Averaging_Num; }, 20},
        {"GEN_Averaging_Num 101", [](auto& s) { return s.GEN_Averaging_Num; }, 20},
        {"GEN_Averaging_Num 100", [](auto& s) { return s.GEN_Averaging_Num; }, 100},
        {"Hint_Length 0", [](auto& s) { return s.Hint_Length; }, 30},
        {"Hint_Length 1", [](auto& s) { return s.Hint_Length; }, 1},
        {"Page_Number -1", [](auto& s) { return s.Page_Number; }, 0},
        {"Page_Number 6", [](auto& s) { return s.Page_Number; }, 0},
        {"Page_Number 5", [](auto& s) { return s.Page_Number; }, 5},
        {"Position_Width 0", [](auto& s) { return s.Position_Width; }, 816},
        {"Position_Height -5", [](auto& s) { return s.Position_Height; }, 598},
        {"Position_Width 1024", [](auto& s) { return s.Position_Width; }, 1024},
        {"OSC_Max_mls 0", [](auto& s) { return s.OSC_Max_mls; }, 32},
        {"OSC_Max_RPM 8001", [](auto& s) { return s.OSC_Max_RPM; }, 8000},
        {"OSC_Max_RPM 499", [](auto& s) { return s.OSC_Max_RPM; }, 8000},
        {"OSC_Max_RPM 500", [](auto& s) { return s.OSC_Max_RPM; }, 500},
        {"OSC_Max_Deg 1540", [](auto& s) { return s.OSC_Max_Deg; }, 1540},
        {"OSC_Max_Deg 1541", [](auto& s) { return s.OSC_Max_Deg; }, 1000},
        {"OSC_Max_Bar 150", [](auto& s) { return s.OSC_Max_Bar; }, 200},
        {"OSC_Step_Grid 8", [](auto& s) { return s.OSC_Step_Grid; }, 4},
        {"ADJ_Pause 5", [](auto& s) { return s.ADJ_Pause; }, 5000},
        {"ADJ_Pause -1", [](auto& s) { return s.ADJ_Pause; }, 10000},
        {"ADJ_Pause 3000000", [](auto& s) { return s.ADJ_Pause; }, 10000},
        {"ACB_Vacuum_Diff -3", [](auto& s) { return s.ACB_Vacuum_Diff; }, 10},
        {"Full_Screen 1", [](auto& s) { return int{s.Full_Screen}; }, 1},
        {"Full_Screen false", [](auto& s) { return int{s.Full_Screen}; }, 0},
        {"Font_Color $000000FF", [](auto& s) { return int(s.Font_Color); }, 0xFF},
        {"Font_Color no colour", [](auto& s) { return int(s.Font_Color); }, 0},
        {"Font_Style fsItalic", [](auto& s) { return int{s.Font_Style.Italic}; }, 1},
    };
    for (const auto& c : cases) {
        // Each case rewrites the whole file with one line. The expectations rely on `load`
        // resetting the values left by earlier cases; for example, "Reply_Delay abc" must give 60
        // even right after 999 was loaded.
        writeIni(std::string(c.line) + "\r\n");
        load();
        EXPECT_EQ(c.field(settings), c.expected) << c.line;
    }
}

TEST_F(SettingsTest, ServiceCodesSwitchServiceModeOnlyWithASettingsFile) {
    struct Case {
        const char* secretKey;  // nullptr: no settings file
        const char* argument;
        bool showExchange;
        bool logFaults;
    };
    // The key must match exactly: lower case and a trailing "X" switch nothing on, while a
    // "_Faults" suffix enables only fault logging. The argument counts only when a file exists;
    // with no file (`nullptr`), even the full code does nothing.
    const Case cases[] = {
        {"QW7391", "", true, true},
        {"qw7391", "", false, false},
        {"QW7391_Faults", "", false, true},
        {"QW7391_Faults_View", "", false, true},
        {"", "QW7391_Faults_View", false, true},
        {"", "QW7391", true, true},
        {"QW7391X", "x", false, false},
        {nullptr, "QW7391", false, false},
    };
    for (const auto& c : cases) {
        fs::remove(paths.SettingsFileName());
        if (c.secretKey != nullptr) {
            writeIni(std::string("Secret_Key ") + c.secretKey + " {}\r\n");
        }
        load(c.argument);
        EXPECT_EQ(settings.ShowExchange, c.showExchange) << c.secretKey << " " << c.argument;
        EXPECT_EQ(settings.LogExchangeFaults, c.logFaults) << c.secretKey << " " << c.argument;

        // Saving switches both flags off and writes `Secret_Key` empty, so a code lasts for a
        // single run.
        ASSERT_TRUE(saveAtExit());
        EXPECT_FALSE(settings.ShowExchange);
        EXPECT_FALSE(settings.LogExchangeFaults);
        auto table = iniTable();
        ASSERT_TRUE(table.FindKey("Secret_Key"));
        EXPECT_EQ(table.currentValue(), "");
    }
}

TEST_F(SettingsTest, ServiceCodesAreSettingsThatSurviveLoading) {
    // `Service_Code_Full` is set before loading and survives it. It replaces the code that the key
    // is matched against, so QW7391 no longer switches anything on.
    settings.Service_Code_Full = "OTHER-CODE";
    writeIni("Secret_Key QW7391\r\n");
    load();
    EXPECT_FALSE(settings.ShowExchange);
    writeIni("Secret_Key OTHER-CODE\r\n");
    load();
    EXPECT_TRUE(settings.ShowExchange);
    EXPECT_EQ(settings.Service_Code_Full, "OTHER-CODE");
    // Never written to the file.
    saveAtExit();
    EXPECT_EQ(ini().find("OTHER-CODE"), std::string::npos);
    EXPECT_EQ(ini().find("Service_Code"), std::string::npos);
}

TEST_F(SettingsTest, ModelAndMakerKeysCountOnlyForABrandedProgram) {
    const std::string keys =
        "Program_Name_1 Brand One\r\nProgram_Name_12 Brand Twelve\r\nTech_Box_Show True\r\n"
        "Firm_Box_Name Brand Ltd\r\nFirm_eMail info@example.com\r\nLogo_Width 120\r\n";
    // Both spellings of KALMIR 5 count as unbranded; only another program name makes the maker
    // keys count.
    for (const char* name : {"KALMIR 5", "kalmir 5", "GasPro"}) {
        paths.ProgramName = name;
        // `KALMIR 5.ini` is emptied so that only the file written next holds the keys. For the
        // first name this is the same file, so the keys are present and must still be ignored.
        writeIni("");  // keep only the branded file
        dir.write(std::string(name) + ".ini", keys);
        load();
        const bool branded = std::string(name) == "GasPro";
        EXPECT_EQ(settings.Program_Names[0], branded ? "Brand One" : "Merlon 4") << name;
        EXPECT_EQ(settings.Program_Names[11], branded ? "Brand Twelve" : "KX - MR") << name;
        // `Program_Name_2` is absent from the file, so entry 1 keeps its default even in the
        // branded case.
        EXPECT_EQ(settings.Program_Names[1], "Merlon 6") << name;
        EXPECT_EQ(settings.Tech_Box_Show, branded) << name;
        EXPECT_EQ(settings.Firm_Box_Name, branded ? "Brand Ltd" : "") << name;
        EXPECT_EQ(settings.Firm_eMail, branded ? "info@example.com" : "") << name;
        EXPECT_EQ(settings.Logo_Width, branded ? 120 : 0) << name;
        fs::remove(dir.path() / (std::string(name) + ".ini"));
    }
}

// Marks the language of every text it gives, so a test can tell which were used.
TextLookup markedTexts() {
    // The prefix shows which language the save asked for, so the tests can check the `english`
    // flag passed for each comment.
    return [](const std::string& key, bool english) { return (english ? "EN " : "DE ") + key; };
}

TEST_F(SettingsTest, EnglishMenuMakesCommentsEnglishButKeepsTheLanguageAndItsFont) {
    load();
    settings.Language = "Deutsch";
    settings.Language_FontName = "Verdana";
    settings.English_Menu = true;
    ASSERT_TRUE(saveAtExit(markedTexts()));
    auto table = iniTable();
    // With the English menu, the font key follows the chosen language and no `English_N` is
    // written, but comments use the English texts.
    ASSERT_TRUE(table.FindKey("Deutsch_N"));
    EXPECT_EQ(table.currentValue(), "Verdana");
    EXPECT_EQ(table.currentComment(), "EN Language_FontName_Rem");
    EXPECT_FALSE(table.FindKey("English_N"));
    ASSERT_TRUE(table.FindKey("Language"));
    EXPECT_EQ(table.currentValue(), "Deutsch");
    ASSERT_TRUE(table.FindKey("Port_Name"));
    EXPECT_EQ(table.currentComment(), "EN Port_Name_Rem");

    settings.English_Menu = false;
    ASSERT_TRUE(saveAtExit(markedTexts()));
    table = iniTable();
    ASSERT_TRUE(table.FindKey("Port_Name"));
    EXPECT_EQ(table.currentComment(), "DE Port_Name_Rem");
    // Language is written last, after the language texts are gone: English comment.
    ASSERT_TRUE(table.FindKey("Language"));
    // The plain "Language" comment has no prefix, because `Language` is written after the language
    // texts are released and its comment comes from the built-in English text.
    EXPECT_EQ(table.currentComment(), "Language");
}

TEST_F(SettingsTest, ALanguageNameWithBlanksKeepsItsFont) {
    load();
    settings.Language = "Brazilian Portuguese";
    settings.Language_FontName = "Segoe UI";
    settings.Language_FontChar = 0;
    ASSERT_TRUE(saveAtExit());
    settings = Settings_Class{};
    load();
    EXPECT_EQ(settings.Language, "Brazilian Portuguese");
    EXPECT_EQ(settings.Language_FontName, "Segoe UI");
    EXPECT_EQ(settings.Language_FontChar, 0);
    // Blanks in the language name become underscores in the font key name, and a font charset of 0
    // round-trips.
    EXPECT_TRUE(iniTable().FindKey("Brazilian_Portuguese_N"));
}

TEST_F(SettingsTest, WithoutSaveByClosedOnlyLanguageAndSecretKeyAreWritten) {
    load();
    settings.Save_by_Closed = false;
    settings.Reply_Delay = 90;
    ASSERT_TRUE(saveAtExit());
    // Without `Save_by_Closed`, a new file gets only these two keys, and `Reply_Delay` 90 is not
    // saved.
    EXPECT_EQ(iniKeys(), (std::vector<std::string>{"LANGUAGE", "SECRET_KEY"}));

    writeIni("Maker_Key Keep me {}\r\nSave_by_Closed False\r\nSecret_Key QW7391\r\n");
    load();
    EXPECT_TRUE(settings.ShowExchange);
    ASSERT_TRUE(saveAtExit());
    // Unknown and untouched lines stay in their place and keep their read-back upper case.
    // `Secret_Key` is rewritten empty in the spelling the save uses, and `Language` is appended at
    // the end.
    EXPECT_EQ(ini(),
              "MAKER_KEY                    Keep me {}\r\n"
              "SAVE_BY_CLOSED               False { }\r\n"
              "Secret_Key                    {}\r\n"
              "Language                     English {Language}\r\n");
}

TEST_F(SettingsTest, AnUnreadableSettingsFileIsNeverWrittenOver) {
    // A link that leads nowhere readable: a careless save would replace it with a fresh file.
    fs::create_symlink("KALMIR 5.ini", paths.SettingsFileName());
    // The link points to itself, so the file can be neither read nor found, and the service code
    // is not applied.
    EXPECT_EQ(load("QW7391"), KeyValueTable::LoadStatus::Unreadable);
    EXPECT_FALSE(settings.SettingsFileFound);
    EXPECT_FALSE(settings.ShowExchange);
    EXPECT_FALSE(saveAtExit());
    auto write = BeginSettingsWrite(settings, paths, builtinSettingsTexts());
    EXPECT_FALSE(write.opened());
    // Setting a key on a writer that never opened must not create a file; ending it reports
    // failure and the link stays.
    write.SetKey("CFG_File_Path", "/tmp");
    EXPECT_FALSE(EndSettingsWrite(settings, paths, write));
    EXPECT_TRUE(fs::is_symlink(paths.SettingsFileName()));

    fs::remove(paths.SettingsFileName());
    // A directory at the file's path is also unreadable, and the save must leave its contents
    // alone.
    fs::create_directories(paths.SettingsFileName() / "inside");
    EXPECT_EQ(load(), KeyValueTable::LoadStatus::Unreadable);
    EXPECT_FALSE(saveAtExit());
    EXPECT_TRUE(fs::is_directory(paths.SettingsFileName() / "inside"));
}

TEST_F(SettingsTest, ImmediateWritesKeepTheRestOfTheFile) {
    writeIni("Reply_Delay 75 {}\r\nMaker_Key x {}\r\n");
    load();
    settings.Language = "Deutsch";
    settings.English_Menu = true;
    auto write = BeginSettingsWrite(settings, paths, markedTexts());
    ASSERT_TRUE(write.opened());
    write.SetKey("CFG_File_Path", "C:\\Gas\\Config");
    write.SetKey("CFG_File_Name", "Car 1.cfg");
    ASSERT_TRUE(EndSettingsWrite(settings, paths, write));
    // Unknown and existing lines keep their place, and the two new keys are appended with
    // English-marked comments. `Language` goes last with its plain comment.
    EXPECT_EQ(ini(),
              "REPLY_DELAY                  75 {}\r\n"
              "MAKER_KEY                    x {}\r\n"
              "CFG_File_Path                C:\\Gas\\Config {EN CFG_File_Path_Rem}\r\n"
              "CFG_File_Name                Car 1.cfg {EN CFG_File_Name_Rem}\r\n"
              "Language                     Deutsch {Language}\r\n");
    load();
    EXPECT_EQ(settings.CFG_File_Path, "C:\\Gas\\Config");
    // Every run starts with the program's own configuration name.
    EXPECT_EQ(settings.CFG_File_Name, "KALMIR 5.cfg");
}

TEST_F(SettingsTest, EarlyKeysAreReadStraightFromTheFile) {
    // These functions read the file directly without a load and return the given default when the
    // file or key is missing.
    EXPECT_EQ(ReadSettingInteger(paths, "OBD_Data_Percent", 16), 16);
    EXPECT_TRUE(ReadSettingBoolean(paths, "IND_Location", true));
    writeIni("OBD_Data_Percent 40\r\nGEN_Extended TRUE\r\nIND_Location maybe\r\n");
    EXPECT_EQ(ReadSettingInteger(paths, "OBD_Data_Percent", 16), 40);
    // "TRUE" in upper case counts as true.
    EXPECT_TRUE(ReadSettingBoolean(paths, "GEN_Extended", false));
    // The unparsable value gives false, which matches the default passed here.
    EXPECT_FALSE(ReadSettingBoolean(paths, "IND_Location", false));
}

TEST_F(SettingsTest, ReloadLanguageFontReadsTheNewLanguagesKeys) {
    writeIni("Russian_N Arial {}\r\nRussian_C 204 {}\r\n");
    load();
    // The file holds only Russian font keys, so the English defaults apply at first.
    EXPECT_EQ(settings.Language_FontName, "Tahoma");
    settings.Language = "Russian";
    ReloadLanguageFont(settings, paths);
    EXPECT_EQ(settings.Language_FontName, "Arial");
    EXPECT_EQ(settings.Language_FontChar, 204);
    settings.Language = "Deutsch";
    // Deutsch has no keys in the file, so the font falls back to Tahoma with charset 1.
    ReloadLanguageFont(settings, paths);
    EXPECT_EQ(settings.Language_FontName, "Tahoma");
    EXPECT_EQ(settings.Language_FontChar, 1);
}

TEST_F(SettingsTest, SectionsLoadAndSaveAtTheirPositions) {
    std::vector<std::string> calls;
    int soundOn = 0;
    // Each section records when its defaults and load callbacks run. Its save callback writes its
    // key and deletes a `Stale_` variant.
    auto addSection = [&](SettingsPosition position, const std::string& key) {
        settings.Sections.add(SettingsSection{
            position,
            [&calls, key] { calls.push_back("defaults " + key); },
            [&calls, key](const KeyValueTable& table) {
                std::string value;
                // `ReadString` reports whether the key exists; a missing key is logged as "-".
                calls.push_back("load " + key + "=" + (table.ReadString(key, value) ? value : "-"));
            },
            [key](KeyValueTable& table, const CommentLookup& comment) {
                table.SetKey(key, "1", comment(key + "_Rem"));
                table.DeleteKey("Stale_" + key);
            },
        });
    };
    addSection(SettingsPosition::Sounds, "Sound_ON");
    addSection(SettingsPosition::ColourScheme, "Color_X_ON");
    addSection(SettingsPosition::Obd, "OBD_Max_Types");
    addSection(SettingsPosition::AutocalOwnScript, "ACB_Script_4");
    // A second section at an already used position, with only a load callback; `nullptr` defaults
    // and save callbacks must be allowed.
    settings.Sections.add(SettingsSection{
        SettingsPosition::Sounds, nullptr,
        [&](const KeyValueTable& t) { t.ReadInteger("Sound_AP_1", soundOn); }, nullptr});

    writeIni("Sound_ON False\r\nSound_AP_1 7\r\nStale_Color_X_ON 1\r\n");
    load();
    // All defaults callbacks run before any load callback, and both passes follow the order in
    // which the sections were added.
    EXPECT_EQ(calls, (std::vector<std::string>{"defaults Sound_ON", "defaults Color_X_ON",
                                               "defaults OBD_Max_Types", "defaults ACB_Script_4",
                                               "load Sound_ON=False", "load Color_X_ON=-",
                                               "load OBD_Max_Types=-", "load ACB_Script_4=-"}));
    EXPECT_EQ(soundOn, 7);

    fs::remove(paths.SettingsFileName());
    ASSERT_TRUE(saveAtExit());
    const auto keys = iniKeys();
    auto after = [&](const std::string& key) {
        const auto at = std::find(keys.begin(), keys.end(), key);
        // Returns "?" when the key is missing or is the last one, so a failed lookup gives a clear
        // mismatch instead of reading past the end.
        return at == keys.end() || at + 1 == keys.end() ? std::string("?") : *(at + 1);
    };
    // Each position places its section's keys between two fixed keys of the standard order, as the
    // following pairs show.
    EXPECT_EQ(after("CLB_DIAGRAM"), "SOUND_ON");
    EXPECT_EQ(after("SOUND_ON"), "FONT_SIZE");
    EXPECT_EQ(after("COLORS_OFF"), "COLOR_X_ON");
    EXPECT_EQ(after("COLOR_X_ON"), "LOGO_ON");
    EXPECT_EQ(after("CLB_MAX_RPM"), "OBD_MAX_TYPES");
    EXPECT_EQ(after("OBD_MAX_TYPES"), "OSC_MAX_MLS");
    EXPECT_EQ(after("ACB_SCR_TYPE"), "ACB_SCRIPT_4");
    EXPECT_EQ(after("ACB_SCRIPT_4"), "ACB_VACUUM_CTRL");
    // The expected key list has no stale key left over.
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "STALE_COLOR_X_ON"), keys.end());
}

}  // namespace
}  // namespace kx::test
