/*
 * Reads and writes the settings file through KeyValueTable, driven by one ordered item table that
 * ties each key to a Settings_Class member pointer, a comment and a kind. LoadSettings resets to
 * defaults and reads the items in table order, running other subsystems' sections where a Section
 * item sits. It then reads the read-only keys, replaces out-of-range values and applies service
 * codes. SaveSettingsAtExit clears service mode and writes the same items in the same order, with
 * comments looked up in the chosen language before the built-in English. BeginSettingsWrite and
 * EndSettingsWrite bracket a partial write that saves only if the file could be opened or created.
 */
#include "shell/settings_io.h"

#include <climits>
#include <map>
#include <variant>
#include <vector>

namespace kx {
namespace {

using S = Settings_Class;
using Field = std::variant<bool S::*, int S::*, std::string S::*, ColourCode S::*, FontStyle S::*>;

// The kind decides how key and value are formed. Seconds scales by 1000. FontName and FontChar
// take their key from the current Language when used. Section hands over to SettingsSections.
enum class ItemKind : std::uint8_t {
    Plain,
    Seconds,   // held in ms, stored in s
    FontName,  // key Language + "_N"
    FontChar,  // key Language + "_C"
    Section,   // another subsystem's keys
};

// Rem builds the comment key as the item key plus "_Rem". Named uses commentKey as given. None
// writes no comment.
enum class Comment : std::uint8_t { None, Rem, Named };

// key is null for FontName, FontChar and Section items. position matters only for Section items.
struct Item {
    ItemKind kind = ItemKind::Plain;
    const char* key = nullptr;
    Comment comment = Comment::None;
    const char* commentKey = nullptr;
    Field field{};
    SettingsPosition position = SettingsPosition::Trailing;
};

// plain defaults to a "_Rem" comment; bare is the same item with no comment.
Item plain(const char* key, Field field, Comment comment = Comment::Rem) {
    return Item{ItemKind::Plain, key, comment, nullptr, field, SettingsPosition::Trailing};
}
Item bare(const char* key, Field field) {
    return plain(key, field, Comment::None);
}
Item named(const char* key, const char* commentKey, Field field) {
    Item item = plain(key, field, Comment::Named);
    item.commentKey = commentKey;
    return item;
}
// Only int members can be seconds items, because reading and writing both go through std::get<int
// S::*>.
Item seconds(const char* key, int S::*field) {
    return Item{ItemKind::Seconds, key, Comment::Rem, nullptr, field, SettingsPosition::Trailing};
}
// A Section item has no key or field. Its empty Field holds a null bool member pointer, and the
// callers branch on ItemKind::Section before any use of key or field.
Item section(SettingsPosition position) {
    return Item{ItemKind::Section, nullptr, Comment::None, nullptr, Field{}, position};
}

// Every key written at exit, in the order of the file.
const std::vector<Item>& exitItems() {
    // Built once on first use. Its order is both the file order at exit and the read order at
    // load, and each section item sits where the SettingsPosition comments place it.
    static const std::vector<Item> items = {
        bare("IND_Location", &S::IND_Location),
        bare("GEN_Extended", &S::GEN_Extended),
        plain("Port_Name", &S::Port_Name),
        plain("Search_Port", &S::Search_Port),
        plain("Reply_Delay", &S::Reply_Delay),
        named("Delay_Compensation", "Delay_Compens_Rem", &S::Delay_Compensation),
        plain("Save_Dir", &S::Save_Dir),
        plain("Show_Dialogs", &S::Show_Dialogs),
        plain("Save_Load_Data", &S::Save_Load_Data),
        plain("Position_Top", &S::Position_Top),
        plain("Position_Left", &S::Position_Left),
        bare("Position_Width", &S::Position_Width),
        bare("Position_Height", &S::Position_Height),
        plain("Full_Screen", &S::Full_Screen),
        plain("Transmit_Now", &S::Transmit_Now),
        plain("Select_Page", &S::Select_Page),
        plain("Form_Style", &S::Form_Style),
        plain("Save_by_Closed", &S::Save_by_Closed),
        plain("Show_Hint", &S::Show_Hint),
        plain("UpDate", &S::UpDate),
        plain("Show_New_Car", &S::Show_New_Car),
        plain("Hint_Length", &S::Hint_Length),
        plain("Language", &S::Language),
        plain("English_Menu", &S::English_Menu),
        Item{ItemKind::FontName, nullptr, Comment::Named, "Language_FontName_Rem",
             &S::Language_FontName, SettingsPosition::Trailing},
        Item{ItemKind::FontChar, nullptr, Comment::Named, "Language_FontChar_Rem",
             &S::Language_FontChar, SettingsPosition::Trailing},
        plain("Page_Number", &S::Page_Number),
        plain("CheckPassword", &S::CheckPassword),
        bare("Skin_On", &S::Skin_On),
        bare("Skin_Data", &S::Skin_Data),
        plain("GEN_Averaging", &S::GEN_Averaging),
        plain("GEN_Averaging_Num", &S::GEN_Averaging_Num),
        plain("RPM_Change_Time", &S::RPM_Change_Time),
        plain("CLB_View_Grid", &S::CLB_View_Grid),
        plain("CLB_Diagram", &S::CLB_Diagram),
        section(SettingsPosition::Sounds),
        section(SettingsPosition::FloatingIndicators),
        bare("Font_Size", &S::Font_Size),
        bare("Font_Style", &S::Font_Style),
        bare("Font_Color", &S::Font_Color),
        bare("Colors_ON", &S::Colors_ON),
        bare("Colors_OFF", &S::Colors_OFF),
        section(SettingsPosition::ColourScheme),
        bare("Logo_ON", &S::Logo_ON),
        bare("Support_KZ", &S::Support_KZ),
        bare("F1_Design", &S::F1_Design),
        bare("F1_Design_ECU", &S::F1_Design_ECU),
        bare("GEN_Tools_Show", &S::GEN_Tools_Show),
        bare("GEN_Tools_Pos_X", &S::GEN_Tools_Pos_X),
        bare("GEN_Tools_Pos_Y", &S::GEN_Tools_Pos_Y),
        bare("CLB_Map_Points", &S::CLB_Map_Points),
        bare("CLB_Min_Petrol", &S::CLB_Min_Petrol),
        bare("CLB_Max_RPM", &S::CLB_Max_RPM),
        section(SettingsPosition::DiagnosticsRanges),
        section(SettingsPosition::Obd),
        plain("OSC_Max_mls", &S::OSC_Max_mls),
        plain("OSC_Max_RPM", &S::OSC_Max_RPM),
        plain("OSC_Max_Deg", &S::OSC_Max_Deg),
        plain("OSC_Max_Bar", &S::OSC_Max_Bar),
        plain("OSC_View_RPM", &S::OSC_View_RPM),
        plain("OSC_View_Gas", &S::OSC_View_Gas),
        plain("OSC_View_Petrol", &S::OSC_View_Petrol),
        plain("OSC_View_DegVap", &S::OSC_View_DegVap),
        plain("OSC_View_DegGas", &S::OSC_View_DegGas),
        plain("OSC_View_PressDiff", &S::OSC_View_PressDiff),
        plain("OSC_View_PressColl", &S::OSC_View_PressColl),
        plain("OSC_View_Liamb", &S::OSC_View_Liamb),
        plain("OSC_View_Grid", &S::OSC_View_Grid),
        plain("OSC_Step_Grid", &S::OSC_Step_Grid),
        plain("ACB_Lambda", &S::ACB_Lambda),
        plain("ACB_Default_CLB", &S::ACB_Default_CLB),
        plain("ACB_Animate", &S::ACB_Animate),
        plain("ACB_SCR_Type", &S::ACB_SCR_Type),
        section(SettingsPosition::AutocalOwnScript),
        plain("ACB_Vacuum_Ctrl", &S::ACB_Vacuum_Ctrl),
        plain("ACB_Vacuum_Diff", &S::ACB_Vacuum_Diff),
        seconds("ADJ_Pause", &S::ADJ_Pause),
        seconds("ADJ_Stabil_Time", &S::ADJ_Stabil_Time),
        section(SettingsPosition::Trailing),
    };
    return items;
}

// The font keys are built from s.Language at call time, so the Language item has to be read before
// these. Its earlier place in exitItems ensures that.
std::string itemKey(const Item& item, const Settings_Class& s) {
    switch (item.kind) {
        case ItemKind::FontName:
            return s.fontNameKey();
        case ItemKind::FontChar:
            return s.fontCharKey();
        default:
            // Plain and Seconds items use their fixed key.
            return item.key;
    }
}

std::string itemCommentKey(const Item& item) {
    switch (item.comment) {
        case Comment::Rem:
            // E.g. "Port_Name" gives "Port_Name_Rem".
            return std::string(item.key) + "_Rem";
        case Comment::Named:
            return item.commentKey;
        case Comment::None:
            break;
    }
    // An empty comment key tells writeExitKeys to pass an empty comment.
    return {};
}

void readItem(const Item& item, Settings_Class& s, const KeyValueTable& table) {
    const std::string key = itemKey(item, s);
    // A stored value is whole seconds and is kept only within 0..INT_MAX/1000, so multiplying by
    // 1000 cannot overflow. E.g. 10 becomes 10000 ms, while -1 or an unreadable value leaves the
    // member unchanged.
    if (item.kind == ItemKind::Seconds) {
        int secondsValue = 0;
        // Beyond this the milliseconds would not fit.
        if (table.ReadInteger(key, secondsValue) && secondsValue >= 0 &&
            secondsValue <= INT_MAX / 1000) {
            s.*std::get<int S::*>(item.field) = secondsValue * 1000;
        }
        return;
    }
    // Dispatches on the member pointer's type. bool, int and string go straight to the table's
    // typed reader, with the member itself as target.
    std::visit(
        [&](auto member) {
            using T = std::remove_reference_t<decltype(s.*member)>;
            if constexpr (std::is_same_v<T, bool>) {
                table.ReadBoolean(key, s.*member);
            } else if constexpr (std::is_same_v<T, int>) {
                table.ReadInteger(key, s.*member);
            } else if constexpr (std::is_same_v<T, std::string>) {
                table.ReadString(key, s.*member);
            } else {
                // Colour and font style are read as text first and assigned only when parsing
                // succeeds, so unparsable text leaves the member unchanged.
                std::string text;
                if (!table.ReadString(key, text)) {
                    return;
                }
                if constexpr (std::is_same_v<T, ColourCode>) {
                    if (const auto colour = parseColour(text)) {
                        s.*member = *colour;
                    }
                } else {
                    if (const auto style = parseFontStyle(text)) {
                        s.*member = *style;
                    }
                }
            }
        },
        item.field);
}

std::string itemValue(const Item& item, const Settings_Class& s) {
    if (item.kind == ItemKind::Seconds) {
        // Integer division truncates: 10500 ms is stored as "10" and reads back as 10000.
        return std::to_string(s.*std::get<int S::*>(item.field) / 1000);
    }
    return std::visit(
        [&](auto member) -> std::string {
            using T = std::remove_cvref_t<decltype(s.*member)>;
            if constexpr (std::is_same_v<T, bool>) {
                return booleanText(s.*member);
            } else if constexpr (std::is_same_v<T, int>) {
                return std::to_string(s.*member);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return s.*member;
            } else if constexpr (std::is_same_v<T, ColourCode>) {
                return colourText(s.*member);
            } else {
                return fontStyleText(s.*member);
            }
        },
        item.field);
}

// Out-of-range values are replaced by the fallback, not clamped: a Reply_Delay of 1500 becomes 60,
// not 999.
void keepInRange(int& value, int low, int high, int fallback) {
    if (value < low || value > high) {
        value = fallback;
    }
}

// Values that the rest of the program divides by, sizes buffers with or indexes tables with.
void checkRanges(Settings_Class& s) {
    // A default-constructed Settings_Class supplies the fallbacks, so they follow the member
    // initializers in the header.
    const Settings_Class d;
    keepInRange(s.Reply_Delay, 1, 999, d.Reply_Delay);
    keepInRange(s.Delay_Compensation, 0, INT_MAX - 999, d.Delay_Compensation);
    keepInRange(s.GEN_Averaging_Num, 1, 100, d.GEN_Averaging_Num);
    keepInRange(s.Hint_Length, 1, INT_MAX, d.Hint_Length);
    // Page_Number falls back to 0 directly, the same as its default.
    keepInRange(s.Page_Number, 0, 5, 0);
    keepInRange(s.Position_Width, 200, INT_MAX, d.Position_Width);
    keepInRange(s.Position_Height, 150, INT_MAX, d.Position_Height);
    // The limits of the oscilloscope's scale controls when the settings are read.
    keepInRange(s.OSC_Max_mls, 1, 32, d.OSC_Max_mls);
    keepInRange(s.OSC_Max_RPM, 500, 8000, d.OSC_Max_RPM);
    keepInRange(s.OSC_Max_Deg, 1, 1540, d.OSC_Max_Deg);
    keepInRange(s.OSC_Max_Bar, 1, 100, d.OSC_Max_Bar);
    keepInRange(s.OSC_Step_Grid, 1, 7, d.OSC_Step_Grid);
    keepInRange(s.ACB_Vacuum_Diff, 0, INT_MAX, d.ACB_Vacuum_Diff);
}

void setDefaults(Settings_Class& s, const ProgramPaths& paths) {
    // Rebuilding from a fresh object resets every field but keeps the registered sections and the
    // service-code fields. These are never read from the file and would otherwise be lost.
    Settings_Class fresh;
    fresh.Sections = std::move(s.Sections);
    fresh.Service_Code_Full = std::move(s.Service_Code_Full);
    fresh.Service_Code_Faults = std::move(s.Service_Code_Faults);
    fresh.Service_Code_Faults_View = std::move(s.Service_Code_Faults_View);
    s = std::move(fresh);
    // The paths depend on ProgramName, so they are filled in after the reset. Then each section
    // sets its own defaults.
    s.CFG_File_Path = (paths.StartupFolder / "Config").string();
    s.OSC_File_Path = (paths.StartupFolder / "Oscilloscope").string();
    s.OSC_File_Name = paths.ProgramName + ".osc";
    s.CFG_File_Name = paths.ProgramName + ".cfg";
    s.Sections.setDefaults();
}

void readMakerKeys(Settings_Class& s, const KeyValueTable& table) {
    // Key numbers run 1..12 while the index runs 0..11: Program_Name_1 fills Program_Names[0].
    for (int n = 0; n < ModelNameCount; ++n) {
        table.ReadString("Program_Name_" + std::to_string(n + 1), s.Program_Names[n]);
    }
    table.ReadBoolean("Tech_Box_Show", s.Tech_Box_Show);
    table.ReadString("Tech_Box_Name", s.Tech_Box_Name);
    table.ReadBoolean("Firm_Box_Show", s.Firm_Box_Show);
    table.ReadString("Firm_Box_Name", s.Firm_Box_Name);
    table.ReadString("Firm_Address", s.Firm_Address);
    table.ReadString("Firm_Phone", s.Firm_Phone);
    table.ReadString("Firm_eMail", s.Firm_eMail);
    table.ReadString("Firm_Site", s.Firm_Site);
    table.ReadInteger("Logo_Width", s.Logo_Width);
    table.ReadInteger("Logo_Height", s.Logo_Height);
}

// Looks in the given texts for the chosen language first, then in the built-in English table, then
// falls back to the key itself. E.g. an unknown "Foo_Rem" is written as the comment "Foo_Rem".
CommentLookup commentLookup(const TextLookup& texts, bool english) {
    return [texts, english](const std::string& key) {
        std::string text = texts ? texts(key, english) : std::string();
        if (text.empty()) {
            text = builtinSettingsTexts()(key, english);
        }
        // A key without a text shows itself.
        return text.empty() ? key : text;
    };
}

// Section items give the table and lookup to the subsystems registered at that position. Other
// items are written with their current key and value, and with a comment only when they have a
// comment key.
void writeExitKeys(const Settings_Class& s, KeyValueTable& table, const CommentLookup& comment) {
    for (const auto& item : exitItems()) {
        if (item.kind == ItemKind::Section) {
            s.Sections.save(item.position, table, comment);
            continue;
        }
        const std::string commentKey = itemCommentKey(item);
        table.SetKey(itemKey(item, s), itemValue(item, s),
                     commentKey.empty() ? std::string() : comment(commentKey));
    }
}

void setLanguageKey(const Settings_Class& s, KeyValueTable& table) {
    // Written after the language texts are released, so its comment is always English.
    table.SetKey("Language", s.Language,
                 commentLookup(builtinSettingsTexts(), true)("Language_Rem"));
}

}  // namespace

TextLookup builtinSettingsTexts() {
    // Built once; holds English comment texts only.
    static const std::map<std::string, std::string> texts = {
        {"Port_Name_Rem", "Port Name"},
        {"Search_Port_Rem", "Auto search connection port (True - ON, False - OFF)"},
        {"Reply_Delay_Rem", "Reply Delay (ms)"},
        {"Save_Dir_Rem", "Save Selected Directories (True - ON, False - OFF)"},
        {"Show_Dialogs_Rem", "Show save/open dialogs (True - ON, False - OFF)"},
        {"Save_Load_Data_Rem",
         "Taken together Configuration and Calibration data (True - ON, False - OFF)"},
        {"CFG_File_Path_Rem", "Configuration File Path (Directories)"},
        {"CFG_File_Name_Rem", "Configuration File Name"},
        {"Position_Top_Rem", "Position Top (pix)"},
        {"Position_Left_Rem", "Position_Left (pix)"},
        {"Full_Screen_Rem", "Full Screen (True - ON, False - OFF)"},
        {"Transmit_Now_Rem", "After change transmit data immediately (True - ON, False - OFF)"},
        {"Select_Page_Rem", "Save Selected Page (True - ON, False - OFF)"},
        {"Form_Style_Rem", "Stay On Top (True - ON, False - OFF)"},
        {"Save_by_Closed_Rem", "Save settings after program exit (True - ON, False - OFF)"},
        {"Show_Hint_Rem", "Show hint (True - ON, False - OFF)"},
        {"UpDate_Rem", "Update on the Internet (True - ON, False - OFF)"},
        {"checkPassword_Rem", "Check password (True - ON, False - OFF)"},
        {"Show_New_Car_Rem", "Do not show message \"Step-by-step\" (True - ON, False - OFF)"},
        {"Hint_Length_Rem", "Hint length (char)"},
        {"English_Menu_Rem", "English menu (True - ON, False - OFF)"},
        {"Language_Rem", "Language"},
        {"Language_FontName_Rem", "Font name"},
        {"Language_FontChar_Rem", "Font sharset"},
        {"Page_Number_Rem", "Page number"},
        {"GEN_Averaging_Rem", "Averaging petrol and gas pulse (True - ON, False - OFF)"},
        {"GEN_Averaging_Num_Rem", "Averaging petrol and gas pulse length"},
        {"RPM_Change_Time_Rem", "Change sensitivity level time by diagnostics"},
        {"OSC_File_Path_Rem", "Oscilloscope : File Path (Directories)"},
        {"OSC_File_Name_Rem", "Oscilloscope : File Name"},
        {"OSC_Max_mls_Rem", "Oscilloscope : scale mls"},
        {"OSC_Max_RPM_Rem", "Oscilloscope : scale RPM"},
        {"OSC_Max_Deg_Rem", "Oscilloscope : scale /10 = \u00B0C"},
        {"OSC_Max_Bar_Rem", "Oscilloscope : scale /100 = bar"},
        {"OSC_View_RPM_Rem", "Oscilloscope : view rpm"},
        {"OSC_View_Gas_Rem", "Oscilloscope : view gas (mc)"},
        {"OSC_View_Petrol_Rem", "Oscilloscope : view petrol (mc)"},
        {"OSC_View_DegVap_Rem", "Oscilloscope : view vaporizer temperature (\u00B0C)"},
        {"OSC_View_DegGas_Rem", "Oscilloscope : view gas temperature (\u00B0C)"},
        {"OSC_View_PressDiff_Rem", "Oscilloscope : view differential pressure (bar)"},
        {"OSC_View_PressColl_Rem", "Oscilloscope : view manifold pressure (bar)"},
        {"OSC_View_Liamb_Rem", "Oscilloscope : view lambda sensor (V)"},
        {"OSC_View_Grid_Rem", "Oscilloscope : view grid"},
        {"OSC_Step_Grid_Rem", "Oscilloscope : grid step"},
        {"ACB_Animate_Rem", "Autocalibration : Animate transmission date (True - ON, False - OFF)"},
        {"ACB_Lambda_Rem",
         "Autocalibration : Lambda function (True - normal, False - not working)"},
        {"ACB_Default_CLB_Rem",
         "Autocalibration : Set petrol - gas diagram of the selected type of gas injectors "
         "(True - ON, False - OFF)"},
    };
    // The language flag is ignored, so every language falls back to these same English texts.
    return [](const std::string& key, bool) {
        // Exact letters, as the text table compares.
        const auto found = texts.find(key);
        return found == texts.end() ? std::string() : found->second;
    };
}

// Loads the whole settings file for one key. If the file cannot be loaded, defaultValue comes back
// untouched.
bool ReadSettingBoolean(const ProgramPaths& paths, const std::string& key, bool defaultValue) {
    KeyValueTable table;
    bool value = defaultValue;
    if (table.LoadTable(paths.SettingsFileName())) {
        table.ReadBoolean(key, value);
    }
    return value;
}

// Same as ReadSettingBoolean, for an integer key.
int ReadSettingInteger(const ProgramPaths& paths, const std::string& key, int defaultValue) {
    KeyValueTable table;
    int value = defaultValue;
    if (table.LoadTable(paths.SettingsFileName())) {
        table.ReadInteger(key, value);
    }
    return value;
}

KeyValueTable::LoadStatus LoadSettings(Settings_Class& s, const ProgramPaths& paths,
                                       const std::string& firstArgument) {
    // Defaults come first, so a missing or unreadable file still leaves a usable Settings_Class.
    // In that case the status is returned before any service code is applied.
    setDefaults(s, paths);

    KeyValueTable table;
    table.LoadTable(paths.SettingsFileName());
    // Only a fully Loaded status counts as found.
    s.SettingsFileFound = table.lastLoad() == KeyValueTable::LoadStatus::Loaded;
    if (!s.SettingsFileFound) {
        return table.lastLoad();
    }

    // Reads in exit order, so Language is read before the font items whose keys depend on it, and
    // each section loads at its place.
    for (const auto& item : exitItems()) {
        if (item.kind == ItemKind::Section) {
            s.Sections.load(item.position, table);
        } else {
            readItem(item, s, table);
        }
    }
    table.ReadString("Secret_Key", s.Secret_Key);
    table.ReadString("CFG_File_Path", s.CFG_File_Path);
    table.ReadString("OSC_File_Path", s.OSC_File_Path);
    table.ReadString("OSC_File_Name", s.OSC_File_Name);
    // A branded copy names its own models and maker; the default program keeps its own.
    if (!paths.isDefaultName()) {
        // Only a program that does not carry the default name reads these keys.
        readMakerKeys(s, table);
    }
    // Runs after every read, so no out-of-range value from the file survives.
    checkRanges(s);

    // The file's Secret_Key is tried first, then the first command-line argument. Either can
    // switch service mode on; neither switches it off.
    s.applyServiceCode(s.Secret_Key);
    s.applyServiceCode(firstArgument);
    return KeyValueTable::LoadStatus::Loaded;
}

// Both font fields are reset first, so a language without its own font keys gets the defaults
// rather than the previous language's font. The keys use the current Language.
void ReloadLanguageFont(Settings_Class& s, const ProgramPaths& paths) {
    const Settings_Class d;
    s.Language_FontName = d.Language_FontName;
    s.Language_FontChar = d.Language_FontChar;
    KeyValueTable table;
    if (table.LoadTable(paths.SettingsFileName())) {
        table.ReadString(s.fontNameKey(), s.Language_FontName);
        table.ReadInteger(s.fontCharKey(), s.Language_FontChar);
    }
}

bool SaveSettingsAtExit(Settings_Class& s, const ProgramPaths& paths, const TextLookup& texts) {
    // Service mode never outlives the run, whatever happens to the file.
    s.ShowExchange = false;
    s.LogExchangeFaults = false;
    s.Secret_Key.clear();

    const auto file = paths.SettingsFileName();
    KeyValueTable table;
    // Without a file that can be opened or created, nothing is written. Service mode stays cleared
    // even then.
    if (!table.LoadOrCreateTable(file)) {
        return false;
    }
    // With Save_by_Closed off, only Language and the empty Secret_Key change, and the rest of the
    // loaded file is saved as it was.
    if (s.Save_by_Closed) {
        s.SettingsFileFound = true;
        writeExitKeys(s, table, commentLookup(texts, s.English_Menu));
    }
    setLanguageKey(s, table);
    // The secret key is written empty with no comment, so a code placed in the file works for one
    // run only.
    table.SetKey("Secret_Key", "", "");
    return table.SaveTable(file);
}

void SettingsWriteScope::SetKey(const std::string& key, const std::string& value) {
    // The comment key is the key plus "_Rem", looked up in the language fixed when the scope
    // began.
    table_.SetKey(key, value, comment_(key + "_Rem"));
}

SettingsWriteScope BeginSettingsWrite(Settings_Class& s, const ProgramPaths& paths,
                                      const TextLookup& texts) {
    SettingsWriteScope scope;
    // A scope is returned even when opening fails; EndSettingsWrite then reports false without
    // saving.
    scope.opened_ = scope.table_.LoadOrCreateTable(paths.SettingsFileName());
    // English_Menu is read now, so a later change to it does not affect this scope's comments.
    scope.comment_ = commentLookup(texts, s.English_Menu);
    return scope;
}

bool EndSettingsWrite(Settings_Class& s, const ProgramPaths& paths, SettingsWriteScope& scope) {
    if (!scope.opened_) {
        return false;
    }
    // Language is rewritten before saving, as at exit.
    setLanguageKey(s, scope.table_);
    const bool saved = scope.table_.SaveTable(paths.SettingsFileName());
    if (saved) {
        s.SettingsFileFound = true;
    }
    // The table is closed and opened_ cleared whether or not the save worked, so a second
    // EndSettingsWrite on the same scope returns false.
    scope.table_.CloseTable();
    scope.opened_ = false;
    return saved;
}

}  // namespace kx
