// The user's own script in the settings file: texts checked on load with the fallback to the
// built-in text, step values with the "Fast calibration" fallback, keys written only for
// "ANOTHER", the script a run uses, and the effects of choosing an entry of the script list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "autocal/own_script.h"
#include "link/features.h"
#include "shell/key_value_table.h"
#include "shell/texts.h"
#include "shell/settings_io.h"
#include "support/temp_dir.h"
#include "support/tool_fixture.h"

namespace kx::test {
namespace {

// Settings with the own script's section in place, in a temporary program folder.
class OwnScriptFile : public ::testing::Test {
  protected:
    // Points the program folder at the temporary directory and registers the own script's section.
    // Loading and saving the settings then also read and write the script keys through scripts.
    OwnScriptFile() {
        paths.StartupFolder = dir.path();
        settings.Sections.add(autocalScriptsSection(scripts, settings));
    }
    // Writes the settings file that load() reads from the program folder. Lines end in CR LF, as
    // in the file itself.
    void writeIni(const std::string& lines) const { dir.write("KALMIR 5.ini", lines); }
    void load() { LoadSettings(settings, paths, ""); }
    // The built-in texts supply the comments written beside each key.
    void saveAtExit() { SaveSettingsAtExit(settings, paths, builtinSettingsTexts()); }
    // Reads the file back from disk, independent of what settings holds, so checks see what was
    // really written.
    KeyValueTable ini() const {
        KeyValueTable table;
        table.LoadTable(paths.SettingsFileName());
        return table;
    }
    // Collects the keys in file order. Later checks compare them with upper-case names.
    std::vector<std::string> iniKeys() const {
        const KeyValueTable table = ini();
        std::vector<std::string> keys;
        for (const auto& e : table.entries()) {
            keys.push_back(e.key);
        }
        return keys;
    }

    TempDir dir;
    ProgramPaths paths;
    Settings_Class settings;
    // Filled by the section on load and read from on save.
    AutocalScripts scripts;
};

ScriptStepValues seconds(int pause, int sample, int compare) {
    return {pause * 1000, sample * 1000, compare};
}

// A loaded text is kept only if it follows the grammar for 4 cylinders: groups of cylinder numbers
// joined by +, each cylinder at most once. A trailing + is dropped ("1+2+" gives "1+2"). "9",
// "11+2", "1++2", a leading +, seven groups or an empty value fall back to 1+2+3+4.
TEST_F(OwnScriptFile, TextsThatBreakTheGrammarFallBackToTheBuiltInText) {
    struct Case {
        const char* value;
        const char* loaded;
    };
    const Case cases[] = {
        {"12+34", "12+34"},
        {"1+2+", "1+2"},
        {"4+3+2+1", "4+3+2+1"},
        {"9", "1+2+3+4"},
        {"1a", "1+2+3+4"},
        {"11+2", "1+2+3+4"},
        {"+1+2", "1+2+3+4"},
        {"1++2", "1+2+3+4"},
        {"1+2+3+4+5+6+7", "1+2+3+4"},
        {"", "1+2+3+4"},
    };
    for (const Case& c : cases) {
        // Each pass writes a file with only the 4-cylinder key, so every other count loads its
        // built-in text.
        writeIni(std::string("ACB_SCR_Type ANOTHER\r\nACB_Script_4 ") + c.value + "\r\n");
        load();
        EXPECT_EQ(scripts.text(4), c.loaded) << '"' << c.value << '"';
        // The other counts had no key: their built-in texts.
        EXPECT_EQ(scripts.text(6), "14+25+36") << c.value;
    }
}

// The 8-cylinder key also serves 7 cylinders, which have no key of their own. 5 cylinders keep the
// built-in text.
TEST_F(OwnScriptFile, SevenCylindersUseTheEightCylinderText) {
    writeIni("ACB_Script_8 1+2+3+4+5+6\r\n");
    load();
    EXPECT_EQ(scripts.text(7), "1+2+3+4+5+6");
    EXPECT_EQ(scripts.text(8), "1+2+3+4+5+6");
    EXPECT_EQ(scripts.text(5), "1+2+3+4+5");
}

// Step 1 is kept as written. Steps 2 to 4 take the Fast values for the car's cylinder count. Step
// 3 keeps none of its values, not even Compar 4, and the overflowing pause of step 4 falls back
// like the others.
TEST_F(OwnScriptFile, MissingOrUnusableStepValuesTakeTheFastValuesOfTheCar) {
    writeIni(
        "ACB_Pause_Step_1 5\r\n"
        "ACB_Stabil_Step_1 6\r\n"
        "ACB_Compar_Step_1 250\r\n"
        "ACB_Pause_Step_2 0\r\n"         // below one second
        "ACB_Stabil_Step_2 301\r\n"      // above the limit
        "ACB_Compar_Step_2 1005\r\n"     // above the limit
        "ACB_Pause_Step_3 x\r\n"
        "ACB_Stabil_Step_3 -2\r\n"
        "ACB_Compar_Step_3 4\r\n"
        "ACB_Pause_Step_4 99999999999\r\n");
    load();
    const auto four = scripts.steps(4);
    EXPECT_EQ(four[0], seconds(5, 6, 250));
    EXPECT_EQ(four[1], seconds(3, 3, 300));
    EXPECT_EQ(four[2], seconds(4, 4, 200));
    EXPECT_EQ(four[3], seconds(8, 8, 150));
    // The same file on a 6-cylinder car: the values not in the file follow the car.
    const auto six = scripts.steps(6);
    // The step 1 values from the file hold for every cylinder count.
    EXPECT_EQ(six[0], seconds(5, 6, 250));
    EXPECT_EQ(six[1], seconds(4, 4, 200));
    EXPECT_EQ(six[5], seconds(8, 8, 150));
}

TEST_F(OwnScriptFile, KeysAreWrittenOnlyForTheOwnScriptAndReadBackTheSame) {
    load();
    // The trailing + is accepted here and dropped on saving, which writes 12+3+4.
    ASSERT_TRUE(scripts.setText(4, "12+3+4+"));
    ASSERT_TRUE(scripts.setStep(1, seconds(7, 9, 35)));
    // The bounds themselves are accepted: one second of pause, a sample of 300 and a compare of
    // 1000.
    ASSERT_TRUE(scripts.setStep(3, seconds(1, 300, 1000)));

    settings.ACB_SCR_Type = "Fast calibration";
    saveAtExit();
    for (const std::string& key : iniKeys()) {
        // rfind with position 0 matches only at the start, so this checks that no key begins with
        // the prefix.
        EXPECT_NE(key.rfind("ACB_SCRIPT_", 0), 0u) << key;
        EXPECT_NE(key.rfind("ACB_PAUSE_STEP_", 0), 0u) << key;
    }

    // A fresh file, so the keys take their places in the order of the file.
    std::filesystem::remove(paths.SettingsFileName());
    settings.ACB_SCR_Type = "ANOTHER";
    saveAtExit();
    const KeyValueTable table = ini();
    std::string value;
    ASSERT_TRUE(table.ReadString("ACB_Script_4", value));
    EXPECT_EQ(value, "12+3+4");
    // With ANOTHER chosen, each cylinder count is written, including 8 with its built-in text.
    ASSERT_TRUE(table.ReadString("ACB_Script_8", value));
    EXPECT_EQ(value, "15+26+37+48");
    ASSERT_TRUE(table.ReadString("ACB_Pause_Step_1", value));
    EXPECT_EQ(value, "7");
    ASSERT_TRUE(table.ReadString("ACB_Stabil_Step_3", value));
    // Sample is written in seconds and compare as given, so seconds(1, 300, 1000) appears as 300
    // and 1000.
    EXPECT_EQ(value, "300");
    ASSERT_TRUE(table.ReadString("ACB_Compar_Step_3", value));
    EXPECT_EQ(value, "1000");
    // The own script's keys follow ACB_SCR_Type, before the vacuum keys.
    const std::vector<std::string> keys = iniKeys();
    // Gives a key's index in the file. A missing key gives the key count, which places it after
    // every key present.
    const auto at = [&](const std::string& k) {
        return std::find(keys.begin(), keys.end(), k) - keys.begin();
    };
    EXPECT_LT(at("ACB_SCR_TYPE"), at("ACB_SCRIPT_2"));
    EXPECT_LT(at("ACB_COMPAR_STEP_3"), at("ACB_VACUUM_CTRL"));

    // The script as it stands after the save under ANOTHER.
    const AutocalScript before = scripts.script(4);
    // Choosing a built-in script later leaves the own script in the file for the next time.
    settings.ACB_SCR_Type = "Progressive";
    saveAtExit();
    // Under Progressive no script keys are written, but the file still holds those of the last
    // save, and load reads them back.
    load();
    EXPECT_EQ(scripts.script(4), before);
    EXPECT_EQ(scripts.script(4).steps[0], seconds(7, 9, 35));
    EXPECT_EQ(scripts.script(4).steps[1], seconds(3, 3, 300));  // never set: Fast for 4
}

TEST_F(OwnScriptFile, StepCommentsNameTheirStep) {
    load();
    ASSERT_TRUE(scripts.setStep(2, seconds(3, 4, 100)));
    settings.ACB_SCR_Type = "ANOTHER";
    KeyValueTable table;
    std::vector<std::string> asked;
    // The callback is asked for each comment key. Step comment keys carry the step number, S2 for
    // step 2.
    scripts.save(table, [&](const std::string& key) {
        asked.push_back(key);
        return "text of " + key;
    });
    for (const char* key : {"ACB_Script_Rem", "ACB_Pause_S2_Rem", "ACB_Stabil_S2_Rem",
                            "ACB_Compar_S2_Rem"}) {
        EXPECT_NE(std::find(asked.begin(), asked.end(), key), asked.end()) << key;
    }
    ASSERT_TRUE(table.FindKey("ACB_Pause_Step_2"));
    // The comment stored beside the key is the text the callback returned for its comment key.
    EXPECT_EQ(table.currentComment(), "text of ACB_Pause_S2_Rem");
}

TEST(OwnScript, RefusesTextsAndValuesTheEditorWouldNotMake) {
    AutocalScripts s;
    // A repeated cylinder and an empty text are refused here, whereas on load they fall back to
    // the built-in text.
    EXPECT_FALSE(s.setText(4, "1+1"));
    EXPECT_FALSE(s.setText(4, ""));
    EXPECT_EQ(s.text(4), "1+2+3+4");
    // Steps are numbered 1 to 6. Pause and sample must be whole seconds, the pause at least one,
    // and compare must be above 0.
    EXPECT_FALSE(s.setStep(0, seconds(2, 2, 100)));
    EXPECT_FALSE(s.setStep(7, seconds(2, 2, 100)));
    EXPECT_FALSE(s.setStep(1, seconds(0, 2, 100)));
    EXPECT_FALSE(s.setStep(1, {1500, 2000, 100}));  // not whole seconds
    EXPECT_FALSE(s.setStep(1, seconds(2, 2, 0)));
    // Every refusal leaves step 1 at the Fast value for 4 cylinders.
    EXPECT_EQ(s.steps(4)[0], seconds(2, 2, 300));
}

TEST(OwnScript, DefaultBringsBackTheBuiltInTextAndTheCarsFastValues) {
    AutocalScripts s;
    ASSERT_TRUE(s.setText(4, "4+3+2+1"));
    ASSERT_TRUE(s.setText(6, "123+456"));
    ASSERT_TRUE(s.setStep(2, seconds(9, 9, 90)));
    // Restores only the text of the given count, but the step values belong to no count and all go
    // back. Step 2 returns to the Fast value for both 4 and 6 cylinders.
    s.restoreBuiltIn(4);
    EXPECT_EQ(s.text(4), "1+2+3+4");
    EXPECT_EQ(s.text(6), "123+456");  // other cylinder counts keep their texts
    EXPECT_EQ(s.steps(4)[1], seconds(3, 3, 300));
    EXPECT_EQ(s.steps(6)[1], seconds(4, 4, 200));
}

TEST(OwnScript, TheScriptARunUses) {
    AutocalScripts own;
    ASSERT_TRUE(own.setText(4, "12+34"));
    struct Case {
        const char* typeName;
        int cylinders;
        AutocalScriptType type;
        const char* text;
        ScriptStepValues first;
    };
    // The type comes from the name, and an unknown or empty name runs Fast. The own text applies
    // only under ANOTHER and only for the count it was set for: 3 cylinders get 1+2+3, and High
    // R.P.M. keeps its built-in 1234.
    const Case cases[] = {
        {"Progressive", 6, AutocalScriptType::Progressive, "14+25+36", seconds(2, 2, 300)},
        {"High R.P.M. calibration", 4, AutocalScriptType::HighRpm, "1234",
         seconds(10, 10, 100)},
        {"ANOTHER", 4, AutocalScriptType::Another, "12+34", seconds(2, 2, 300)},
        {"ANOTHER", 3, AutocalScriptType::Another, "1+2+3", seconds(2, 2, 300)},
        {"Only OFFSET calibration", 2, AutocalScriptType::OnlyOffset, "1+2",
         seconds(2, 2, 100)},
        {"no such script", 4, AutocalScriptType::Fast, "1+2+3+4", seconds(2, 2, 300)},
        {"", 5, AutocalScriptType::Fast, "1+2+3+4+5", seconds(2, 2, 300)},
    };
    for (const Case& c : cases) {
        const AutocalScript s = scriptToRun(c.typeName, own, c.cylinders);
        EXPECT_EQ(s.type, c.type) << c.typeName;
        EXPECT_EQ(s.text, c.text) << c.typeName;
        EXPECT_EQ(s.steps[0], c.first) << c.typeName;
    }
}

TEST(ScriptChoiceTest, EffectsOfChoosingAnEntry) {
    // Wrapping each key in angle brackets shows which key a prompt came from.
    const TextOf text = [](const std::string& key) { return "<" + key + ">"; };
    struct Case {
        const char* name;
        AutocalScriptType type;
        bool innovationalFirmware;
        const char* prompt;
        bool available;
        bool sound;
        bool reread;
        bool builtIn;  // monitor closes, default map chosen
        bool stepControls;
    };
    // Only the own script rereads the settings and shows the step controls. The built-in types
    // close the monitor and choose the default map. Innovational without the feature quotes the
    // shown name before the disabled text and asks for the attention sound.
    const Case cases[] = {
        {"own script", AutocalScriptType::Another, false, "<ACB_Prompt_Start>", true, false, true,
         false, true},
        {"fast", AutocalScriptType::Fast, false, "<ACB_Prompt_Start>", true, false, false, true,
         false},
        {"innovational with the feature", AutocalScriptType::Innovational, true,
         "<ACB_Prompt_Start>", true, false, false, true, false},
        {"innovational without the feature", AutocalScriptType::Innovational, false,
         "\"Shown name\" <ACB_Prompt_Algorithm_Disabled>", false, true, false, true, false},
    };
    for (const Case& c : cases) {
        const ScriptChoice choice = chooseScript(c.type, c.innovationalFirmware, "Shown name", text);
        EXPECT_EQ(choice.type, c.type) << c.name;
        EXPECT_EQ(choice.prompt, c.prompt) << c.name;
        EXPECT_EQ(choice.algorithmAvailable, c.available) << c.name;
        EXPECT_EQ(choice.attentionSound, c.sound) << c.name;
        EXPECT_EQ(choice.rereadSettings, c.reread) << c.name;
        EXPECT_EQ(choice.closeMonitor, c.builtIn) << c.name;
        EXPECT_EQ(choice.setDefaultMap, c.builtIn) << c.name;
        EXPECT_EQ(choice.stepControls, c.stepControls) << c.name;
    }
}

// Firmware 250 has no Innovational algorithm: choosing it says so instead of offering Start.
TEST(ScriptChoiceTest, InnovationalOnFirmwareWithoutTheFeature) {
    // The real built-in texts, so the prompt is checked as the user sees it.
    const TextOf text = [](const std::string& key) {
        return std::string(builtinText(key).value_or(""));
    };
    for (const int firmware : {163, 250}) {
        const bool has = HasFeature(Feature::Innovational, firmware);
        const ScriptChoice c =
            chooseScript(AutocalScriptType::Innovational, has, "Innovational", text);
        // The expectations require HasFeature to report the feature for 163 and not for 250.
        EXPECT_EQ(c.algorithmAvailable, firmware == 163) << firmware;
        EXPECT_EQ(c.prompt, firmware == 163
                                ? std::string("To start autocalibration press \"Start\".")
                                : std::string("\"Innovational\" This algorithm is not available "
                                              "for the firmware of the ECU."))
            << firmware;
    }
}

TEST_F(OwnScriptFile, ChoosingTheOwnScriptReadsItsKeysAgain) {
    load();
    settings.ACB_SCR_Type = "Progressive";
    settings.ACB_Default_CLB = false;
    writeIni("ACB_Script_4 4+3+2+1\r\nACB_Lambda False\r\nACB_SCR_Type Progressive\r\n");
    const TextOf text = [](const std::string& key) { return key; };

    // Choosing the own script rereads the file, so its text and ACB_Lambda come from there.
    // ACB_SCR_Type takes the choice rather than the Progressive in the file, and ACB_Default_CLB
    // stays false.
    applyScriptChoice(chooseScript(AutocalScriptType::Another, false, "ANOTHER", text), scripts,
                      settings, paths);
    EXPECT_EQ(settings.ACB_SCR_Type, "ANOTHER");
    EXPECT_EQ(scripts.text(4), "4+3+2+1");
    EXPECT_FALSE(settings.ACB_Lambda);
    EXPECT_FALSE(settings.ACB_Default_CLB);

    // A built-in choice sets the default map, which turns ACB_Default_CLB on.
    applyScriptChoice(chooseScript(AutocalScriptType::HighRpm, false, "x", text), scripts,
                      settings, paths);
    EXPECT_EQ(settings.ACB_SCR_Type, "High R.P.M. calibration");
    EXPECT_TRUE(settings.ACB_Default_CLB);
}

TEST_F(OwnScriptFile, SaveAndLoadOfTheSettingsWindow) {
    load();
    settings.ACB_SCR_Type = "ANOTHER";
    settings.ACB_Lambda = false;
    ASSERT_TRUE(scripts.setText(2, "2+1"));
    ASSERT_TRUE(saveAutocalSettings(scripts, settings, paths, builtinSettingsTexts()));

    settings.ACB_Lambda = true;
    settings.ACB_SCR_Type = "Fast calibration";
    // Resetting the scripts and changing the settings first means only the reload can bring the
    // saved values back.
    scripts.setDefaults();
    ASSERT_TRUE(reloadAutocalSettings(scripts, settings, paths));
    EXPECT_FALSE(settings.ACB_Lambda);
    EXPECT_EQ(settings.ACB_SCR_Type, "ANOTHER");
    EXPECT_EQ(scripts.text(2), "2+1");
}

TEST(ScriptNames, ShownInTheLanguageWhenItHasATextElseInEnglish) {
    // Gives a text only for Progressive, and an empty one for Another.
    const auto language = [](const std::string& key) -> std::optional<std::string> {
        if (key == "ACB_SCR_Progressive") {
            return "Postupne";
        }
        if (key == "ACB_SCR_ANOTHER") {
            return "";
        }
        return std::nullopt;
    };
    // A non-empty language text is shown. With the flag set the English name is shown even where a
    // text exists, and an empty text or none also gives English.
    EXPECT_EQ(scriptDisplayName(AutocalScriptType::Progressive, false, language), "Postupne");
    EXPECT_EQ(scriptDisplayName(AutocalScriptType::Progressive, true, language), "Progressive");
    EXPECT_EQ(scriptDisplayName(AutocalScriptType::Another, false, language), "ANOTHER");
    EXPECT_EQ(scriptDisplayName(AutocalScriptType::Fast, false, language), "Fast calibration");
}

// The program reads the own script at start-up and keeps it at exit (while it is chosen).
TEST(OwnScriptInTheTool, ReadAtStartAndKeptAtExit) {
    // Runs the whole program on a settings file in its own folder.
    ToolRig rig;
    rig.dir.write("KALMIR 5.ini",
                  "ACB_SCR_Type ANOTHER\r\nACB_Script_6 123+456\r\nACB_Script_3 3+3\r\n"
                  "ACB_Compar_Step_2 45\r\n");
    rig.create();
    Tool& tool = *rig.tool;
    EXPECT_EQ(tool.autocalScripts.text(6), "123+456");
    // "3+3" repeats a cylinder, so the 3-cylinder text falls back to the built-in one.
    EXPECT_EQ(tool.autocalScripts.text(3), "1+2+3");
    const AutocalScript script =
        scriptToRun(tool.settings.ACB_SCR_Type, tool.autocalScripts, 6);
    EXPECT_EQ(script.type, AutocalScriptType::Another);
    EXPECT_EQ(script.text, "123+456");
    // Only the compare of step 2 comes from the file. Pause and sample are the Fast values for 6
    // cylinders.
    EXPECT_EQ(script.steps[1], seconds(4, 4, 45));

    ASSERT_TRUE(tool.autocalScripts.setText(6, "1+2+3+4+5+6"));
    // Closing and destroying the program writes the settings at exit, including the changed
    // 6-cylinder text.
    tool.close();
    tool.destroy();
    KeyValueTable table;
    ASSERT_TRUE(table.LoadTable(tool.paths.SettingsFileName()));
    std::string value;
    ASSERT_TRUE(table.ReadString("ACB_Script_6", value));
    EXPECT_EQ(value, "1+2+3+4+5+6");
    ASSERT_TRUE(table.FindKey("ACB_Compar_Step_2"));
    EXPECT_EQ(table.currentValue(), "45");
    // A key kept from the file gets its comment from the built-in texts, with the step number and
    // the unit.
    EXPECT_EQ(table.currentComment(), "Autocalibration : Compare range, step 2 (mks)");
}

}  // namespace
}  // namespace kx::test
