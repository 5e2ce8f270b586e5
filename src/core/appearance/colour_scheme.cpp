/*
 * Holds the default colour table and a scheme's two colour arrays, and works out which colour an
 * entry takes under the current switches. reset copies the table's defaults into On and Off. load
 * lays colours read from a KeyValueTable over them, under `<key>_ON` and `<key>_OFF`, and save
 * writes both back. colourOf combines the arrays with ColourSwitches, which colourSwitches fills
 * from Settings_Class. colourSchemeSection ties reset, load and save to a SettingsSection that
 * captures the scheme by reference, so the scheme must outlive the section.
 */
#include "appearance/colour_scheme.h"

#include <algorithm>

namespace kx {
namespace {

// A row's position is its entry index. Its key is the stem that load and save extend with `_ON`
// and `_OFF`, e.g. "Color_RPM" becomes "Color_RPM_ON".
constexpr std::array<ColourEntry, ColourCount> Table = {{
    {"Color_RPM", 0xFF0000, 0x000000},
    {"Color_Voltage", 0x800000, 0x000000},
    {"Color_Power", 0x800000, 0x000000},
    {"Color_Lambda", 0x800080, 0x000000},
    {"Color_Pressure", 0x808000, 0x000000},
    {"Color_PressVap", 0x808000, 0x000000},
    {"Color_PressColl", 0x805900, 0x000000},
    {"Color_PressDiff", 0x3A5900, 0x000000},
    {"Color_Temperature", 0x000080, 0x000000},
    {"Color_TempVap", 0x0036A6, 0x000000},
    {"Color_TempGas", 0x0080FF, 0x000000},
    {"Color_TempInside", 0x000080, 0x000000},
    {"Color_Gas_Background", 0x00FF00, 0x808080},
    {"Color_Gas_Text", 0x000000, 0x000000},
    {"Color_Pet_Background", 0x00FFFF, 0xC0C0C0},
    {"Color_Pet_Text", 0x000000, 0x000000},
    {"Color_Auto_Background", 0xFFFF00, ColourBtnFace},
    {"Color_Auto_Text", 0x000000, 0x000000},
    {"Color_Press_Background", 0x808000, ColourBtnFace},
    {"Color_Press_Text", 0xFFFFFF, 0x000000},
    {"Color_Pet_Pet", 0x008080, 0x000000},
    {"Color_Pet_Gas", 0x016789, 0xC0C0C0},
    {"Color_Gas_Gas", 0x008000, 0x808080},
    {"Color_Pet_ProgressBar", 0x008080, 0x000000},
    {"Color_Gas_ProgressBar", 0x008000, 0x808080},
    {"Color_Gas_PreHeating", 0x9BFF9B, 0xC0C0C0},
    {"Color_Range_Good_BG", 0x00FF00, 0xFFFFFF},
    {"Color_Range_Good_TXT", 0x000000, 0x000000},
    {"Color_Range_Medium_BG", 0x00FFFF, 0xC0C0C0},
    {"Color_Range_Medium_TXT", 0xFF0000, 0x000000},
    {"Color_Range_Bad_BG", 0x0000FF, 0x808080},
    {"Color_Range_Bad_TXT", 0xFFFFFF, 0x000000},
    {"Color_Range_Indicator", 0xFF0000, 0x000000},
    {"Color_Port_Transmit", 0xFF0000, 0xFFFFFF},
    {"Color_Port_Receive", 0x00FF00, 0x000000},
    {"Color_Port_Open_BG", 0x00FF00, 0xC0C0C0},
    {"Color_Port_Open_TXT", 0xFF0000, 0x000000},
    {"Color_Port_Close_BG", 0x0000FF, 0x000000},
    {"Color_Port_Close_TXT", 0xFFFFFF, 0xFFFFFF},
    {"Color_Connect_BG", 0x00FF00, 0xC0C0C0},
    {"Color_Connect_TXT", 0xFF0000, 0x000000},
    {"Color_Connect_Level1_BG", 0x00FFB9, 0xAAAAAA},
    {"Color_Connect_Level1_TXT", 0xFF0000, 0x000000},
    {"Color_Connect_Level2_BG", 0x01FEDE, 0x9B9B9B},
    {"Color_Connect_Level2_TXT", 0xFF0000, 0x000000},
    {"Color_Connect_Level3_BG", 0x00C6FF, 0x858585},
    {"Color_Connect_Level3_TXT", 0xFF0000, 0x000000},
    {"Color_Connect_Level4_BG", 0x00ACFF, 0x626262},
    {"Color_Connect_Level4_TXT", 0xFFFFFF, 0xFFFFFF},
    {"Color_Connect_Level5_BG", 0x0080FF, 0x414141},
    {"Color_Connect_Level5_TXT", 0xFFFFFF, 0xFFFFFF},
    {"Color_DisConnect_BG", 0x0000FF, 0x000000},
    {"Color_DisConnect_TXT", 0xFFFFFF, 0xFFFFFF},
    {"Color_Gas_Buttons", 0x008000, 0x000000},
    {"Color_StepByStep_Button", 0x800000, 0x000000},
    {"Color_MSG_NotDefault_CFG", 0xB0B0FF, 0xC0C0C0},
    {"Color_MSG_WithoutDef_CFG", 0x95FF95, ColourBtnFace},
    {"Color_MSG_Selected_CFG", 0x00C6FF, 0x808080},
    {"Color_MSG_Error_BG", 0x0000FF, 0x808080},
    {"Color_MSG_Error_TXT", 0xFFFFFF, 0xFFFFFF},
    {"Color_MSG_Complete_BG", 0x00FF00, 0xC0C0C0},
    {"Color_MSG_Complete_TXT", 0xFF0000, 0x000000},
    {"Color_MSG_Info_BG", 0x8080FF, 0xC0C0C0},
    {"Color_MSG_Info_TXT", 0xFF0000, 0x000000},
    {"Color_MSG_Transmit_BG", 0xFFFF00, 0xC0C0C0},
    {"Color_MSG_Transmit_TXT", 0x000000, 0x000000},
    {"Color_MSG_Service_BG", 0xFF00FF, 0xC0C0C0},
    {"Color_MSG_Service_TXT", 0x000000, 0x000000},
    {"Color_CLB_Background", 0xC0DCC0, ColourBtnFace},
    {"Color_CLB_Diagram_Line", 0x8000FF, 0x808080},
    {"Color_CLB_Diagram_Point", 0x0000FF, 0x808080},
    {"Color_CLB_Diagram_OutL", 0x000000, 0x000000},
    {"Color_CLB_Diagram_Mark", 0xFF0000, 0xFFFFFF},
    {"Color_CLB_Diagram_Fix", 0x000000, 0x000000},
    {"Color_CLB_Diagram_Idle", 0x008080, 0xC0C0C0},
    {"Color_CLB_Diagram_Gas", 0x008000, 0x808080},
    {"Color_CLB_Diagram_Press", 0x808000, 0x808080},
    {"Color_CLB_Diagram_OutC", 0xFFFFFF, 0xFFFFFF},
    {"Color_CLB_Diagram_Calc", 0xFF00FF, 0xC0C0C0},
    {"Color_CLB_Diagram_Grid", 0x000000, 0x000000},
    {"Color_CLB_Alternative", 0x0000FF, 0x000000},
    {"Color_CLB_Diagram_LineA", 0xFF00FF, 0x808080},
    {"Color_CLB_Diagram_PointA", 0x03DFF8, 0x808080},
    {"Color_CLB_Diagram_CalcA", 0x0000FF, 0xC0C0C0},
    {"Color_CLB_Factor_BG", 0xBDFC69, ColourBtnFace},
    {"Color_CLB_Factor_TXT", 0x000000, 0x000000},
    {"Color_CLB_Map_Point_Line", 0xFF0000, 0xFFFFFF},
    {"Color_CLB_Map_Point_Gas", 0x00FF00, 0x808080},
    {"Color_CLB_Map_Point_Pet", 0x00FFFF, 0xC0C0C0},
    {"Color_CLB_Min_Petrol_BG", 0xFFFFFF, ColourBtnFace},
    {"Color_CLB_Min_Petrol_TXT", 0x008080, 0x000000},
    {"Color_CLB_Max_RPM_BG", 0xFFFFFF, ColourBtnFace},
    {"Color_CLB_Max_RPM_TXT", 0xFF0000, 0x000000},
    {"Color_MapRPM_Factor", 0x0000FF, ColourBtnFace},
    {"Color_MapRPM_Gas_Tail", 0xD7FFD7, ColourBtnFace},
    {"Color_MapRPM_Pet_Tail", 0xCCFFFF, ColourBtnFace},
    {"Color_MapRPM_Cell_Corr", 0xF0CAA6, 0x808080},
    {"Color_MapRPM_Select_Cell", 0x000000, ColourBtnFace},
    {"Color_ACB_SCR_Name", 0x008000, 0x000000},
    {"Color_ACB_SCR_Type", 0xFF0000, 0x000000},
    {"Color_ACB_Process", 0x0000FF, 0x000000},
    {"Color_ADJ_Factors", 0xBF1DE2, 0x808080},
    {"Color_ADJ_Marked", 0x00FFFF, 0xC0C0C0},
    {"Color_CFG_Level_Led_Gas", 0x00FF00, 0x808080},
    {"Color_CFG_Level_Led_Pet", 0x00FFFF, 0xC0C0C0},
    {"Color_CFG_Level_Reserve", 0x0000FF, 0x000000},
    {"Color_CFG_Level_Led_Off", 0xC0C0C0, 0xFFFFFF},
    {"Color_OBD_IR_Factor", 0xFF00FF, 0xC0C0C0},
    {"Color_OBD_PW_Factor", 0xDD2280, 0x000000},
}};

// The bounds check every index-taking function relies on: -1 and ColourCount are both rejected.
constexpr bool inTable(int index) { return index >= 0 && index < ColourCount; }

// A linear search over a short constexpr list; an index that is absent simply answers false.
template <std::size_t N>
constexpr bool listed(const std::array<int, N>& list, int index) {
    return std::find(list.begin(), list.end(), index) != list.end();
}

// Indices into Table. Under the skin, with the scheme off, these keep their Off colour. Any index
// in neither list gets the skin's text colour instead.
constexpr std::array<int, 35> BackgroundLike = {12, 14, 18, 26, 28, 30, 32, 55, 56, 57, 68, 69,
                                                70, 71, 72, 73, 74, 75, 76, 77, 78, 81, 82, 83,
                                                84, 86, 87, 88, 89, 91, 96, 102, 103, 104, 105};
// Indices into Table that take the font colour while `Colors_OFF` is set, unless the skin branch
// of colourOf has already returned.
constexpr std::array<int, 37> TextLike = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 13,
                                          15, 17, 19, 36, 38, 40, 42, 44, 46, 48, 50, 52, 53,
                                          54, 59, 61, 63, 65, 67, 85, 90, 92, 98, 99};

}  // namespace

// Returns a reference to the static constexpr table, valid for the whole program.
const std::array<ColourEntry, ColourCount>& colourTable() { return Table; }

bool backgroundLikeColour(int index) { return listed(BackgroundLike, index); }
bool textLikeColour(int index) { return listed(TextLike, index); }

// Only four settings are copied; skinTextColour keeps its default from the struct.
ColourSwitches colourSwitches(const Settings_Class& settings) {
    ColourSwitches s;
    s.colorsOn = settings.Colors_ON;
    s.colorsOff = settings.Colors_OFF;
    s.skinOn = settings.Skin_On;
    s.fontColour = settings.Font_Color;
    return s;
}

// Overwrites every user colour, including ones loaded from a file; the constructor calls this so
// both arrays start at the defaults.
void ColourScheme::reset() {
    for (int i = 0; i < ColourCount; ++i) {
        On[static_cast<std::size_t>(i)] = Table[static_cast<std::size_t>(i)].on;
        Off[static_cast<std::size_t>(i)] = Table[static_cast<std::size_t>(i)].off;
    }
}

// Priority: with the scheme on, On is taken; otherwise the skin decides and returns before the
// font-colour rule; otherwise Off is taken. After that, `colorsOff` replaces text-like entries
// with the font colour. Example: index 0 (text-like) with colorsOn and colorsOff both true yields
// fontColour, not On[0]. With colorsOn false and skinOn true, index 12 (background-like) yields
// Off[12].
std::optional<ColourCode> ColourScheme::colourOf(int index, const ColourSwitches& s) const {
    if (!inTable(index)) {
        return std::nullopt;
    }
    const auto i = static_cast<std::size_t>(index);
    ColourCode colour = 0;
    if (s.colorsOn) {
        colour = On[i];
    } else if (s.skinOn) {
        // The skin decides the texts; "text colour = font colour" does not apply here.
        return backgroundLikeColour(index) ? Off[i] : s.skinTextColour;
    } else {
        colour = Off[i];
    }
    if (s.colorsOff && textLikeColour(index)) {
        return s.fontColour;
    }
    return colour;
}

// Ignores every switch, so a trace and its label coloured this way always agree.
std::optional<ColourCode> ColourScheme::onColour(int index) const {
    if (!inTable(index)) {
        return std::nullopt;
    }
    return On[static_cast<std::size_t>(index)];
}

// Uses the same condition as colourOf's skin branch: the skin colour only when the skin is on and
// the scheme is off.
ColourCode ColourScheme::generalTextColour(const ColourSwitches& s) {
    return s.skinOn && !s.colorsOn ? s.skinTextColour : s.fontColour;
}

// The conditional chooses which array, by reference, receives the colour; an out-of-range index
// changes neither.
bool ColourScheme::set(int index, bool on, ColourCode colour) {
    if (!inTable(index)) {
        return false;
    }
    (on ? On : Off)[static_cast<std::size_t>(index)] = colour;
    return true;
}

// A missing key or an unparsable text leaves the current colour, so a partial file changes only
// what it names.
void ColourScheme::load(const KeyValueTable& table) {
    for (int i = 0; i < ColourCount; ++i) {
        const auto n = static_cast<std::size_t>(i);
        const std::string key = Table[n].key;
        std::string text;
        if (table.ReadString(key + "_ON", text)) {
            if (auto c = parseColour(text)) {
                On[n] = *c;
            }
        }
        if (table.ReadString(key + "_OFF", text)) {
            if (auto c = parseColour(text)) {
                Off[n] = *c;
            }
        }
    }
}

// Writes keys in table order, each with an empty comment. Values go through colourText, the
// writing counterpart of the parseColour used by load.
void ColourScheme::save(KeyValueTable& table) const {
    for (int i = 0; i < ColourCount; ++i) {
        const auto n = static_cast<std::size_t>(i);
        const std::string key = Table[n].key;
        table.SetKey(key + "_ON", colourText(On[n]), std::string());
        table.SetKey(key + "_OFF", colourText(Off[n]), std::string());
    }
}

// A current entry outside the table falls back to 0, e.g. -1 shows entry 0. Under the skin the off
// sample is shown black, although Off keeps its stored value.
ColourWindowView colourWindowView(const ColourScheme& scheme, const Settings_Class& settings,
                                  int current) {
    ColourWindowView v;
    v.entry = inTable(current) ? current : 0;
    const auto i = static_cast<std::size_t>(v.entry);
    v.onEnabled = settings.Colors_ON;
    v.offEnabled = !settings.Skin_On;
    v.onSample = scheme.On[i];
    v.offSample = settings.Skin_On ? ColourBlack : scheme.Off[i];
    return v;
}

// The three lambdas capture `scheme` by reference; the section is only valid while that scheme
// exists.
SettingsSection colourSchemeSection(ColourScheme& scheme) {
    SettingsSection section;
    section.position = SettingsPosition::ColourScheme;
    section.setDefaults = [&scheme] { scheme.reset(); };
    section.load = [&scheme](const KeyValueTable& table) { scheme.load(table); };
    section.save = [&scheme](KeyValueTable& table, const CommentLookup&) { scheme.save(table); };
    return section;
}

}  // namespace kx
