// The configuration file and the settings file that a tool writes for one fixed input, compared
// byte for byte with tests/data/baseline/. The input: the test clock, a record and settings set
// below, and a small language file (tests/data/language/Baseline.lng) whose texts become the
// files' comments. The tool never writes a language file; it only reads this one.
//
// After a meant change of the output: KX_UPDATE_BASELINES=1 core_tests
// --gtest_filter='FileBaselines.*' rewrites the baselines; review them with git diff.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/baseline.h"
#include "support/tool_fixture.h"

namespace kx::test {
namespace {

namespace fs = std::filesystem;

const fs::path DataDir = KX_TEST_DATA_DIR;

struct WrittenFiles {
    std::string configuration;
    std::string settings;
};

WrittenFiles writeFixedInput() {
    ToolRig rig;  // clock: 13.12.2026 09:05:07
    Tool& tool = *rig.tool;
    fs::create_directories(tool.paths.languageFolder());
    fs::copy_file(DataDir / "language" / "Baseline.lng",
                  tool.paths.languageFolder() / "Baseline.lng");
    rig.create();

    tool.settings.Language = "Baseline";
    tool.settings.Language_FontName = "Arial";
    tool.settings.Language_FontChar = 204;
    tool.settings.Show_Hint = false;
    tool.settings.Hint_Length = 45;
    tool.settings.Position_Left = -8;

    Configuration_Class& c = tool.configuration;
    c.PG_Temper = 35;
    c.PG_RPM = 1500;
    c.GP_Buzzer = false;
    c.Car_Model = "Лада {Калина}";
    c.User_Name = "Иван Петров";
    c.Car_Comments = "Первая строка\r\nвторая = строка";
    tool.settings.CFG_File_Name = "KX000042.cfg";

    WrittenFiles files;
    const ConfigSaveResult saved = tool.configurationFiles.saveCurrent();
    EXPECT_TRUE(saved.complete()) << describeSaveFailure(saved);
    files.configuration = readBytes(saved.file);
    tool.destroy();
    files.settings = readBytes(tool.paths.SettingsFileName());
    return files;
}

const WrittenFiles& written() {
    static const WrittenFiles files = writeFixedInput();
    return files;
}

TEST(FileBaselines, TheFixedInputGivesTheSameBytesEveryTime) {
    const WrittenFiles again = writeFixedInput();
    EXPECT_EQ(again.configuration, written().configuration);
    EXPECT_EQ(again.settings, written().settings);
    // The language file was read: its texts are the comments (code page 1251 in the file).
    EXPECT_NE(written().configuration.find(utf8ToCp1251("{Модель автомобиля}")), std::string::npos);
    EXPECT_NE(written().settings.find(utf8ToCp1251("{Порт}")), std::string::npos);
}

TEST(FileBaselines, ConfigurationFile) {
    EXPECT_TRUE(matchesBaseline(written().configuration, DataDir / "baseline" / "KX000042.cfg"));
}

TEST(FileBaselines, SettingsFile) {
    EXPECT_TRUE(matchesBaseline(written().settings, DataDir / "baseline" / "KALMIR 5.ini"));
}

}  // namespace
}  // namespace kx::test
