/*
 * Tests the text layer: the sorted built-in English table, the parser for single-byte code-page
 * language files, and TextService. TextService answers lookups from a language file only between
 * LoadLanguageTable and ReleaseLanguageTable, or inside a LanguageScope, and from the English
 * table otherwise. Loads nest by count, so only the last release drops the table. The tests also
 * cover WrapHint, which breaks hints at blanks near a length derived from the hint, the rules for
 * language names and files, and the shipped language file checked against the program's keys.
 */
#include "shell/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/cp1251.h"
#include "shell/key_value_table.h"
#include "shell/settings.h"
#include "shell/settings_io.h"
#include "support/temp_dir.h"

namespace kx {
namespace {

// ---- the built-in English table ----

TEST(TextTable, HoldsEveryKeyOnceWithAText) {
    // 1831 is a floor rather than an exact count, so adding texts keeps this check passing.
    const auto table = TextTable();
    EXPECT_GE(table.size(), 1831u);  // none of the shipped keys lost
    std::set<std::string_view> keys;
    for (const auto& entry : table) {
        EXPECT_FALSE(entry.text.empty()) << entry.key;
        keys.insert(entry.key);
    }
    // The set drops repeats, so equal sizes mean no key occurs twice.
    EXPECT_EQ(keys.size(), table.size());
    EXPECT_TRUE(
        std::is_sorted(table.begin(), table.end(),
                       [](const TextEntry& a, const TextEntry& b) { return a.key < b.key; }));
}

// Texts that reach files or that other parts of the program compare against: byte for byte,
// misspellings, double blanks and inner quotes included.
TEST(TextTable, QuotedTextsAreExact) {
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"Supp_CollPress_Rem", "Support manifold pressure (/100 = bar)"},
        {"Infl_CollPress_S3_Rem", "Influence factor manifold pressure, if smaller support (/100)"},
        {"Infl_Lambda_Rem", "Influence factor lambda sensor (100)"},
        {"Supp_TempGas_Rem", "Support gas temperature (/100 = \u00B0C)"},
        {"Supp_Lambda_Rem", "Support lambda sensor(/10 * 0,02 = volt)"},
        {"PG_Preheating_Rem",
         "Injectors pre-heating (\"AUTOMAT\" mode  (True - ON, False - OFF)), if temp. gas "
         "(\u00B0C)"},
        {"PG_Preheating_Temp_Rem", "Injectors pre-heating \"AUTOMAT\" mode temperatire (\u00B0C)"},
        {"Auto_Position_Rem", "Autoposition  (True - ON, False - OFF)"},
        {"Date_Save_Rem", "Last save configuration  date"},
        {"Position_Left_Rem", "Position_Left (pix)"},
        {"Language_FontChar_Rem", "Font sharset"},
        {"RPM_CollPress_1_Rem", "R.P.M. lavel 1 : nfluence factor collector pressure"},
        {"Sensor_OFF_Rem", "All sensors OFF(True - OFF, False - ON)"},
        {"Show_New_Car_Rem", "Do not show message \"Step-by-step\" (True - ON, False - OFF)"},
        {"OSC_Max_Deg_Rem", "Oscilloscope : scale /10 = \u00B0C"},
        {"Dim_Degree_Short", "\u00B0\u0421"},
        {"YW_Dublication_Gas_Valve", "Dublication of the gas valve petrol valve"},
        {"Error_Receiv_Data_On", "Receiv data"},
        {"Memo_ERR_TempVap_Current_1", "Vaporizer temperature sensor - fatal error"},
        {"Label_NoSound", "no sound"},
        {"Color_MapRPM_Pet_Tail", "Table of R.P.M.: petrol trace (\"tail\""},
        {"OBD_Command_0C", "Engine RPM"},
        {"Gas", "Gas"},
        {"GAS", "GAS"},
    };
    for (const auto& c : cases) {
        const auto text = builtinText(c.key);
        ASSERT_TRUE(text.has_value()) << c.key;
        EXPECT_EQ(*text, c.text) << c.key;
    }
    // The degree sign is one byte in the files.
    EXPECT_EQ(utf8ToCp1251(*builtinText("Dim_Degree_Short")), "\xB0\xD1");
}

TEST(TextTable, KeysAreCaseSensitive) {
    // Only the lower-case spelling of this key exists, and neither the empty key nor a prefix of
    // an existing key finds anything.
    EXPECT_FALSE(builtinText("CheckPassword_Rem").has_value());
    EXPECT_TRUE(builtinText("checkPassword_Rem").has_value());
    EXPECT_FALSE(builtinText("").has_value());
    EXPECT_FALSE(builtinText("Label_GEN_RP").has_value());
}

// ---- language files ----

TEST(LanguageTable, ParsesTheFileFormat) {
    // The first line is a title and is never parsed, and lines starting with "{" are comments. A
    // key runs to the first blank or tab, and the rest of the line, trimmed at both ends, is its
    // text.
    const std::string file =
        "Title line Label_GEN_RPM is never read\r\n"
        "{ a comment line\r\n"
        "\r\n"
        "   label_gen_rpm    \xCE\xE1\xEE\xF0\xEE\xF2\xFB  \r\n"  // indented, lower case
        "Menu_File\t\xD4\xE0\xE9\xEB\r\n"
        "Label_GEN_GAS\r\n"                   // a key alone: no text
        "Menu_File Second occurrence\r\n"     // the first one counts
        "[Section] lines are entries here\n"  // a lone LF ends a line too
        "Error_Sure  a  b  \r\n";             // inner blanks stay
    const LanguageTable table = LanguageTable::parse(file);
    EXPECT_EQ(table.size(), 6u);
    // Texts come back converted from the file's single-byte code page to UTF-8, and the key
    // matches whatever its case.
    EXPECT_EQ(table.find("Label_GEN_RPM").value_or("?"),
              "\u041E\u0431\u043E\u0440\u043E\u0442\u044B");
    EXPECT_EQ(table.find("LABEL_gen_rpm").value_or("?"),
              "\u041E\u0431\u043E\u0440\u043E\u0442\u044B");
    EXPECT_EQ(table.find("menu_file").value_or("?"), "\u0424\u0430\u0439\u043B");
    EXPECT_EQ(table.find("Label_GEN_GAS").value_or("?"), "");
    EXPECT_EQ(table.find("[Section]").value_or("?"), "lines are entries here");
    EXPECT_EQ(table.find("Error_Sure").value_or("?"), "a  b");
    // A word in the title line is not a key. A key absent from the file has no entry at all,
    // unlike Label_GEN_GAS, whose entry exists but is empty.
    EXPECT_FALSE(table.find("Title").has_value());
    EXPECT_FALSE(table.find("Label_GEN_Temp").has_value());
}

TEST(LanguageTable, FilesWithoutEntries) {
    EXPECT_TRUE(LanguageTable::parse("").empty());
    // A lone title line yields nothing even when it looks like an entry, and a missing file yields
    // an empty table rather than an error.
    EXPECT_TRUE(LanguageTable::parse("Menu_File Only a title").empty());
    EXPECT_TRUE(LanguageTable::parse("Title\r\n{ only comments\r\n   \r\n").empty());
    EXPECT_TRUE(LanguageTable::fromFile("/nonexistent/folder/None.lng").empty());
}

// ---- lookups ----

class TextServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        settings.Language = "Russian";
        // The file is written in the single-byte code page the parser reads. Label_GEN_GAS has no
        // text, and the two _Rem keys feed the settings-file comment tests.
        dir.write("Language/Russian.lng",
                  "Russian\r\n"
                  "label_gen_rpm \xCE\xE1\xEE\xF0\xEE\xF2\xFB\r\n"  // Обороты
                  "Menu_File \xD4\xE0\xE9\xEB\r\n"                  // Файл
                  "Label_GEN_GAS\r\n"
                  "Language_Rem \xDF\xE7\xFB\xEA\r\n"           // Язык
                  "Hint_Length_Rem \xC4\xEB\xE8\xED\xE0\r\n");  // Длина
    }

    test::TempDir dir;
    Settings_Class settings;
    // Members are built in declaration order, so dir and settings exist before texts is
    // constructed from them.
    TextService texts{settings, dir.path() / "Language"};
};

const std::string Oboroty = "\u041E\u0431\u043E\u0440\u043E\u0442\u044B";
const std::string Fail = "\u0424\u0430\u0439\u043B";

TEST_F(TextServiceTest, LanguageTextsWhileLoadedEnglishOtherwise) {
    EXPECT_EQ(texts.GetText("Label_GEN_RPM"), "R.P.M.");  // nothing loaded yet
    {
        LanguageScope scope(texts);
        EXPECT_EQ(texts.GetText("Label_GEN_RPM"), Oboroty);
        EXPECT_EQ(texts.GetText("Label_GEN_GAS"), "GAS");  // key without a text keeps English
        EXPECT_EQ(texts.GetText("Label_GEN_Temp"), "Temperature");
        // A key found in neither table comes back unchanged as its own text.
        EXPECT_EQ(texts.GetText("No_Such_Key_Anywhere"), "No_Such_Key_Anywhere");
    }
    EXPECT_EQ(texts.loadDepth(), 0);
    EXPECT_EQ(texts.GetText("Label_GEN_RPM"), "R.P.M.");
    // GetTextOnDemand reads the language file without any scope, while tryGetText reports a
    // missing key as no value instead of returning the key.
    EXPECT_EQ(texts.GetTextOnDemand("Label_GEN_RPM"), Oboroty);
    EXPECT_EQ(texts.GetTextOnDemand("No_Such_Key_Anywhere"), "No_Such_Key_Anywhere");
    EXPECT_FALSE(texts.tryGetText("No_Such_Key_Anywhere").has_value());
}

TEST_F(TextServiceTest, EnglishLanguageAndMissingFileGiveEnglish) {
    // English in any letter case means the built-in table, and a language without a file falls
    // back to it too, for both kinds of lookup.
    for (const char* language : {"English", "ENGLISH", "German"}) {
        settings.Language = language;
        LanguageScope scope(texts);
        EXPECT_EQ(texts.GetText("Label_GEN_RPM"), "R.P.M.") << language;
        EXPECT_EQ(texts.GetTextOnDemand("Menu_File"), "File") << language;
    }
}

TEST_F(TextServiceTest, EnglishMenuKeepsMenusInEnglishOnly) {
    // With English_Menu set, only the menu lookups switch to English, and the stored language
    // keeps its value.
    settings.English_Menu = true;
    LanguageScope scope(texts);
    EXPECT_EQ(texts.GetText("Menu_File"), Fail);  // labels: chosen language
    EXPECT_EQ(texts.GetTextMenu("Menu_File"), "File");
    EXPECT_EQ(texts.GetTextEnglishIfMenu("Language_Rem"), "Language");
    EXPECT_EQ(texts.GetTextMenu("No_Such_Key_Anywhere"), "No_Such_Key_Anywhere");
    EXPECT_EQ(settings.Language, "Russian");

    // Clearing the flag is honoured at the next call while the scope above is still open, so menu
    // lookups follow the chosen language again.
    settings.English_Menu = false;
    EXPECT_EQ(texts.GetTextMenu("Menu_File"), Fail);
    EXPECT_EQ(texts.GetTextEnglishIfMenu("Language_Rem"), "\u042F\u0437\u044B\u043A");
}

TEST_F(TextServiceTest, InnerReleaseKeepsTheOuterTable) {
    // Loads and releases are counted. After two loads the first release leaves the table in place
    // and the second drops it. A third release is ignored instead of taking the count below zero.
    texts.LoadLanguageTable();
    texts.LoadLanguageTable();  // e.g. a window built while the language is applied
    texts.ReleaseLanguageTable();
    EXPECT_EQ(texts.GetText("Menu_File"), Fail);
    texts.ReleaseLanguageTable();
    EXPECT_EQ(texts.GetText("Menu_File"), "File");
    texts.ReleaseLanguageTable();  // one too many changes nothing
    EXPECT_EQ(texts.loadDepth(), 0);
    LanguageScope scope(texts);
    EXPECT_EQ(texts.GetText("Menu_File"), Fail);
}

TEST_F(TextServiceTest, ScopeReleasesWhenTheOperationFails) {
    // The scope releases in its destructor, which runs during stack unwinding, so the count
    // returns to zero after the throw.
    try {
        LanguageScope scope(texts);
        throw std::runtime_error("write failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(texts.loadDepth(), 0);
    EXPECT_EQ(settings.Language, "Russian");
}

TEST_F(TextServiceTest, ChangedFileIsReadAgain) {
    EXPECT_EQ(texts.GetTextOnDemand("Menu_File"), Fail);
    // The rewritten file must show up on the next on-demand lookup, so the text from the earlier
    // read is not kept.
    dir.write("Language/Russian.lng", "Russian\r\nMenu_File \xCC\xE5\xED\xFE\xF4\xE0\xE9\xEB\r\n");
    EXPECT_EQ(texts.GetTextOnDemand("Menu_File"),
              "\u041C\u0435\u043D\u044E\u0444\u0430\u0439\u043B");
}

TEST_F(TextServiceTest, LookupForTheSettingsFileComments) {
    // The flag picks English (true) or the chosen language (false), and an untranslated key falls
    // back to English. A key with no text under that exact spelling gives an empty string, as
    // CheckPassword_Rem does, because only its lower-case spelling exists.
    const TextLookup lookup = makeTextLookup(texts);
    EXPECT_EQ(lookup("Language_Rem", true), "Language");
    EXPECT_EQ(lookup("Language_Rem", false), "\u042F\u0437\u044B\u043A");
    EXPECT_EQ(lookup("Hint_Length_Rem", true), "Hint length (char)");
    EXPECT_EQ(lookup("Page_Number_Rem", false), "Page number");  // not translated
    EXPECT_EQ(lookup("Delay_Compens_Rem", false), "");  // no text: the writer shows the key
    EXPECT_EQ(lookup("CheckPassword_Rem", true), "");
}

TEST_F(TextServiceTest, SettingsFileGetsCommentsFromTheTable) {
    ProgramPaths paths;
    // The settings file goes to the startup folder, here the temporary directory, and is read back
    // to check the comment written next to each key.
    paths.StartupFolder = dir.path();
    settings.Save_by_Closed = true;
    ASSERT_TRUE(SaveSettingsAtExit(settings, paths, makeTextLookup(texts)));
    KeyValueTable file;
    ASSERT_TRUE(file.LoadTable(paths.SettingsFileName()));
    ASSERT_TRUE(file.FindKey("Hint_Length"));
    EXPECT_EQ(file.currentComment(), "\u0414\u043B\u0438\u043D\u0430");  // from the language file
    // OSC_Max_Deg_Rem is absent from the language file, so this comment is the English text.
    ASSERT_TRUE(file.FindKey("OSC_Max_Deg"));
    EXPECT_EQ(file.currentComment(), "Oscilloscope : scale /10 = \u00B0C");
}

// ---- hints ----

TEST(WrapHint, CutsAtTheFirstBlankAfterTheTargetLength) {
    // 100 characters, line length 40: lines of at least 100 / (100 / 40 + 1) = 33 characters,
    // each cut at the next blank, which is dropped.
    std::string hint;
    // Twenty "word " blocks make 100 characters, and the target is 100 / (100 / 40 + 1) = 33 in
    // integer steps. Blanks sit at positions 4, 9, ..., 34, so the first cut falls at the blank at
    // 34 and gives a line of 34. The next line likewise takes 34 of the remaining 65 characters,
    // and the last 30 end with the x that replaced the final blank.
    for (int i = 0; i < 20; ++i) {
        hint += "word ";
    }
    hint.back() = 'x';
    ASSERT_EQ(hint.size(), 100u);
    const std::string wrapped = WrapHint(hint, 40);
    std::istringstream lines(wrapped);
    std::vector<std::size_t> lengths;
    std::string joined;
    for (std::string line; std::getline(lines, line);) {
        lengths.push_back(line.size());
        // Joining with single blanks rebuilds the hint only because each cut removed exactly one
        // blank.
        joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t>{34, 34, 30}));
    EXPECT_EQ(joined, hint);  // nothing lost but the blanks at the cuts
    EXPECT_NE(wrapped.back(), '\n');
}

TEST(WrapHint, CountsCharactersNotBytes) {
    // 19 characters (35 bytes): a target of 19 / (19 / 10 + 1) = 9 characters. Counting bytes
    // would give a target of 8 and cut after every word.
    const std::string word = "\u0430\u0431\u0432\u0433";  // 4 letters, 8 bytes
    // Four four-letter words and three blanks make 19 characters. The first blank at or past
    // character 9 is at 9, so two words fit on each line.
    const std::string hint = word + " " + word + " " + word + " " + word;
    EXPECT_EQ(WrapHint(hint, 10), word + " " + word + "\n" + word + " " + word);
}

TEST(WrapHint, EdgeCases) {
    const std::string hint = "Save the configuration to a file";
    // A length of zero or less returns the hint untouched. With length 1 the 32-character hint
    // gets a target of 32 / 33 = 0, so it is cut at every blank. With length 100 the target is all
    // 32 characters, no blank lies past it, and no cut happens.
    for (int length : {0, -1, -10, -1000}) {
        EXPECT_EQ(WrapHint(hint, length), hint) << length;
    }
    EXPECT_EQ(WrapHint(hint, 1), "Save\nthe\nconfiguration\nto\na\nfile");
    EXPECT_EQ(WrapHint(hint, 100), hint);
    EXPECT_EQ(WrapHint("", 30), "");
    EXPECT_EQ(WrapHint("Averylongwordwithoutanyblankatall", 5),
              "Averylongwordwithoutanyblankatall");
    // The target is 8 / (8 / 3 + 1) = 2, so the cut lands at the first blank. The trailing blank
    // is dropped rather than leaving an empty last line.
    EXPECT_EQ(WrapHint("abc def ", 3), "abc\ndef");
}

// ---- language names ----

TEST(LanguageName, Validity) {
    const std::string cyrillic = "\u0420\u0443\u0441\u0441\u043A\u0438\u0439";  // Русский
    // Letters beyond ASCII, digits, underscores and hyphens are accepted, and 26 characters is the
    // longest name allowed.
    for (const std::string& name : {std::string("Russian"), std::string("Brazil_Portuguese"),
                                    cyrillic, std::string("Deutsch-2"), std::string(26, 'a')}) {
        EXPECT_TRUE(isValidLanguageName(name)) << name;
    }
    // Rejected here: blanks, "=", "{", brackets, path separators, dots, a drive-style colon,
    // control characters, a 27-character name, a byte that is not valid UTF-8, "?", and the two
    // CJK characters.
    for (const std::string& name :
         {std::string(""), std::string("Brazil Portuguese"), std::string("a=b"), std::string("{x"),
          std::string("[x]"), std::string("../Secret"), std::string(".."), std::string("."),
          std::string("a..b"), std::string("sub/Russian"), std::string("sub\\Russian"),
          std::string("C:Russian"), std::string("Rus\tsian"), std::string("Rus\x01sian"),
          std::string(27, 'a'), std::string("\u4E2D\u6587"), std::string("Ru\xFFss"),
          std::string("Rus?ian")}) {
        EXPECT_FALSE(isValidLanguageName(name)) << name;
    }
}

TEST(LanguageName, ListAndFilesStayInsideTheFolder) {
    test::TempDir dir;
    const auto folder = dir.path() / "Language";
    // Only valid names with an .lng extension in any letter case are listed, and English.lng does
    // not add a second English. The directory named Folder.lng, the text file and Secret.lng
    // outside the folder all stay out.
    for (const char* file : {"Russian.lng", "deutsch.LNG", "English.lng", "Brazil Portuguese.lng",
                             "a=b.lng", "readme.txt"}) {
        dir.write(std::filesystem::path("Language") / file, "Title\r\nMenu_File X\r\n");
    }
    dir.write(std::filesystem::path("Language") /
                  std::filesystem::path(
                      u8"\u0423\u043A\u0440\u0430\u0457\u043D\u0441\u044C\u043A\u0430.lng"),
              "Title\r\nMenu_File \xD4\xE0\xE9\xEB\r\n");
    std::filesystem::create_directories(folder / "Folder.lng");
    dir.write("Secret.lng", "Title\r\nMenu_File Outside\r\n");  // next to the folder

    Settings_Class settings;
    TextService texts(settings, folder);
    const std::vector<std::string> expected = {
        "English", "deutsch", "Russian",
        "\u0423\u043A\u0440\u0430\u0457\u043D\u0441\u044C\u043A\u0430"};
    EXPECT_EQ(texts.languageNames(), expected);

    // languageFile gives no file for English or for invalid names. It matches a name regardless of
    // case and returns the file's own spelling.
    EXPECT_FALSE(texts.languageFile("English").has_value());
    EXPECT_FALSE(texts.languageFile("../Secret").has_value());
    EXPECT_FALSE(texts.languageFile("Brazil Portuguese").has_value());
    EXPECT_EQ(texts.languageFile("Deutsch").value_or("").filename(), "deutsch.LNG");

    // A stored name that is not valid is left as it is, and gives English texts.
    settings.Language = "../Secret";
    // The scope opens without error for the invalid stored name, lookups stay English, and the
    // setting keeps its value.
    LanguageScope scope(texts);
    EXPECT_EQ(texts.GetText("Menu_File"), "File");
    EXPECT_EQ(texts.GetTextOnDemand("Menu_File"), "File");
    EXPECT_EQ(settings.Language, "../Secret");
}

TEST(LanguageName, EmptyOrMissingFolderOffersEnglishOnly) {
    Settings_Class settings;
    TextService texts(settings, "/nonexistent/kx/Language");
    EXPECT_EQ(texts.languageNames(), std::vector<std::string>{"English"});
}

// ---- the shipped language file ----

TEST(ShippedLanguage, RussianFileIsCp1251AndTranslatesTheMainTexts) {
    const std::filesystem::path file = KX_DATA_DIR "/Language/Russian.lng";
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    std::ostringstream content;
    content << in.rdbuf();
    const std::string bytes = content.str();
    // Code page 1251 on disk: the bytes come back unchanged through UTF-8.
    EXPECT_EQ(utf8ToCp1251(cp1251ToUtf8(bytes)), bytes);
    EXPECT_EQ(bytes.find("\xD0\xA0"), std::string::npos);  // no UTF-8 "Р"

    const LanguageTable table = LanguageTable::fromFile(file);
    // Each chosen key must differ both from its English text and from the key itself, so a missing
    // or untranslated entry fails.
    EXPECT_GT(table.size(), 250u);
    Settings_Class settings;
    settings.Language = "Russian";
    TextService texts(settings, file.parent_path());
    LanguageScope scope(texts);
    for (const char* key : {"Menu_File", "Menu_Language", "TabSheet_Configuration",
                            "Button_CFG_Save", "Error_Sure", "Language_Rem", "Hint_Length_Rem"}) {
        const std::string text = texts.GetText(key);
        EXPECT_NE(text, *builtinText(key)) << key;
        EXPECT_NE(text, key);
    }
    EXPECT_EQ(texts.GetText("Error_Yes"), "\u0414\u0430");  // Да
    // Every key of the file is a key of the program.
    std::istringstream lines(cp1251ToUtf8(bytes));
    std::string line;
    // The title line is skipped as the parser skips it, and both sides are upper-cased because
    // file keys match regardless of case.
    std::getline(lines, line);  // title
    std::set<std::string> known;
    for (const auto& entry : TextTable()) {
        known.insert(upperCaseText(entry.key));
    }
    while (std::getline(lines, line)) {
        const auto start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos || line[start] == '{') {
            continue;
        }
        // The key ends at the first blank, tab or carriage return, because getline leaves the CR
        // of CR-LF lines in place.
        const std::string key = line.substr(start, line.find_first_of(" \t\r", start) - start);
        EXPECT_TRUE(known.count(upperCaseText(key))) << key;
    }
}

}  // namespace
}  // namespace kx
