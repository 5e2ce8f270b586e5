#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/key_value_table.h"

namespace kx {

// Where the keys of other subsystems sit among the settings keys. Sections are read and written
// at their position, in the order the file lists them.
enum class SettingsPosition : std::uint8_t {
    Sounds,              // after CLB_Diagram
    FloatingIndicators,  // after the sounds
    ColourScheme,        // after Colors_OFF
    DiagnosticsRanges,   // after CLB_Max_RPM
    Obd,                 // after the range keys
    AutocalOwnScript,    // after ACB_SCR_Type: the script and step keys of the own script
    Trailing,            // after ADJ_Stabil_Time
    Count,
};

// Comment text of a comment key ("..._Rem") in the language the file is written in.
using CommentLookup = std::function<std::string(const std::string& commentKey)>;

// The keys a subsystem keeps in the settings file. Any part may be empty.
struct SettingsSection {
    SettingsPosition position = SettingsPosition::Trailing;
    // Before the file is read (also when it is missing).
    std::function<void()> setDefaults;
    // Reads the section's keys; a missing or unusable key keeps its default.
    std::function<void(const KeyValueTable&)> load;
    // Writes (or deletes) the section's keys at exit.
    std::function<void(KeyValueTable&, const CommentLookup&)> save;
};

class SettingsSections {
  public:
    // Sections at the same position run in the order they were added.
    void add(SettingsSection section) { sections_.push_back(std::move(section)); }
    void setDefaults() const;
    void load(SettingsPosition position, const KeyValueTable& table) const;
    void save(SettingsPosition position, KeyValueTable& table, const CommentLookup& comment) const;

  private:
    std::vector<SettingsSection> sections_;
};

// The built-in service-mode access codes; settings whose defaults these are.
std::string defaultServiceCodeFull();
std::string defaultServiceCodeFaults();
std::string defaultServiceCodeFaultsView();

inline constexpr int ModelNameCount = 12;

// The program settings. Fields bear the names of their settings keys; the values here are the
// defaults used when the settings file or a key is missing.
struct Settings_Class {
    // Keys written at exit, in file order.
    bool IND_Location = false;
    bool GEN_Extended = false;
    std::string Port_Name = "COM1";
    bool Search_Port = false;
    int Reply_Delay = 60;
    int Delay_Compensation = 100;
    bool Save_Dir = true;
    bool Show_Dialogs = true;
    bool Save_Load_Data = true;
    int Position_Top = 0;
    int Position_Left = 0;
    int Position_Width = 816;
    int Position_Height = 598;
    bool Full_Screen = true;
    bool Transmit_Now = false;
    bool Select_Page = true;
    bool Form_Style = false;
    bool Save_by_Closed = true;
    bool Show_Hint = true;
    bool UpDate = true;
    bool Show_New_Car = true;
    int Hint_Length = 30;
    std::string Language = "English";
    bool English_Menu = false;
    std::string Language_FontName = "Tahoma";  // key Language + "_N"
    int Language_FontChar = 1;                 // key Language + "_C"
    int Page_Number = 0;
    bool CheckPassword = false;
    bool Skin_On = true;
    std::string Skin_Data = " Air ";
    bool GEN_Averaging = true;
    int GEN_Averaging_Num = 20;
    int RPM_Change_Time = 1000;
    bool CLB_View_Grid = true;
    bool CLB_Diagram = false;
    // (sounds, floating indicators)
    int Font_Size = 0;
    FontStyle Font_Style;
    ColourCode Font_Color = ColourBlack;
    bool Colors_ON = true;
    bool Colors_OFF = true;
    // (colour scheme)
    bool Logo_ON = true;
    bool Support_KZ = false;
    bool F1_Design = false;
    std::string F1_Design_ECU = "Duvel PM";
    bool GEN_Tools_Show = true;
    int GEN_Tools_Pos_X = 0;
    int GEN_Tools_Pos_Y = 0;
    bool CLB_Map_Points = true;
    bool CLB_Min_Petrol = true;
    bool CLB_Max_RPM = true;
    // (diagnostics ranges, OBD)

    // Oscilloscope.
    int OSC_Max_mls = 32;
    int OSC_Max_RPM = 8000;
    int OSC_Max_Deg = 1000;
    int OSC_Max_Bar = 200;
    bool OSC_View_RPM = false;
    bool OSC_View_Gas = true;
    bool OSC_View_Petrol = true;
    bool OSC_View_DegVap = false;
    bool OSC_View_DegGas = false;
    bool OSC_View_PressDiff = true;
    bool OSC_View_PressColl = true;
    bool OSC_View_Liamb = true;
    bool OSC_View_Grid = true;
    int OSC_Step_Grid = 4;

    // Autocalibration and adjustment test. Pauses and sample times are held in ms and stored in
    // seconds.
    bool ACB_Lambda = true;
    bool ACB_Default_CLB = true;
    bool ACB_Animate = true;
    std::string ACB_SCR_Type = "Fast calibration";
    // (own script)
    bool ACB_Vacuum_Ctrl = true;
    int ACB_Vacuum_Diff = 10;
    int ADJ_Pause = 10000;
    int ADJ_Stabil_Time = 10000;

    // Keys read but never written at exit.
    std::string Secret_Key;
    std::string CFG_File_Path;  // StartupFolder/Config
    std::string OSC_File_Path;  // StartupFolder/Oscilloscope
    std::string OSC_File_Name;  // ProgramName.osc
    // Keys "Program_Name_1".."Program_Name_12", and the support and maker windows; read only for
    // a program that does not carry the default name.
    std::array<std::string, ModelNameCount> Program_Names = defaultModelNames();
    bool Tech_Box_Show = false;
    std::string Tech_Box_Name;
    bool Firm_Box_Show = false;
    std::string Firm_Box_Name;
    std::string Firm_Address;
    std::string Firm_Phone;
    std::string Firm_eMail;
    std::string Firm_Site;
    int Logo_Width = 0;
    int Logo_Height = 0;

    // Not stored.
    std::string CFG_File_Name;  // ProgramName.cfg at every start
    bool DesignEditorOn = false;
    bool ScriptTargetAutocal = true;
    bool SettingsFileFound = false;

    // Service-mode switches: never stored, cleared at every exit.
    bool ShowExchange = false;
    bool LogExchangeFaults = false;

    // Access codes for the service mode. Not kept in the settings file: a code there would give
    // itself away next to `Secret_Key`.
    std::string Service_Code_Full = defaultServiceCodeFull();
    std::string Service_Code_Faults = defaultServiceCodeFaults();
    std::string Service_Code_Faults_View = defaultServiceCodeFaultsView();

    // Keys of other subsystems, read and written at their positions.
    SettingsSections Sections;

    // Switches service mode on for a recognised access code (exact letters); other text changes
    // nothing. Returns whether the text was a code.
    bool applyServiceCode(const std::string& code);
    // Whether the text is the code that also opens the exchange-fault window at start-up.
    bool isFaultViewArgument(const std::string& code) const;

    // Key names of the language font, made safe for language names with blanks.
    std::string fontNameKey() const;
    std::string fontCharKey() const;

    static std::array<std::string, ModelNameCount> defaultModelNames();
};

// The first command-line argument that opens the exchange-fault window at start-up (built-in
// code).
bool isFaultViewCode(const std::string& code);

}  // namespace kx
