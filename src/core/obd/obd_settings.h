#pragma once

#include <array>
#include <string>

#include "shell/settings.h"

namespace kx {

struct Configuration_Class;

// The OBD page's own settings (keys of the program settings file). Values that index rows or
// tables are kept in the ranges the settings window offers, whatever a file holds.
struct ObdSettings {
    static constexpr int MinRows = 2;
    static constexpr int MaxRows = 8;
    static constexpr int MinPercent = 5;
    static constexpr int MaxPercent = 80;
    static constexpr int MinFont = 8;
    static constexpr int MaxFont = 50;

    int OBD_Max_Types = 8;
    int OBD_Data_Percent = 16;
    int OBD_Font_Size = 10;
    bool OBD_Complex_Loop = true;
    int OBD_Complex_Data = 3;
    bool OBD_Write_File = false;
    // Rows 1 to 8; rows 1 and 2 are fixed to the fuel trims and always scanned.
    std::array<bool, 8> scanOn{true, true, true, true, true, true, true, true};
    std::array<int, 8> scanPid = defaultPids();
    // While a scan file is replayed its rows are not the user's: nothing is written at exit.
    bool replaying = false;

    static constexpr std::array<int, 8> defaultPids() {
        return {0x06, 0x07, 0x0C, 0x04, 0x05, 0x14, 0x0B, 0x0A};
    }
    // The same clamps as a settings file gets.
    void clamp();
};

SettingsSection obdSettingsSection(ObdSettings& settings);

// The correction settings of the configuration record edited by the OBD settings window.
enum class ObdTrimChoice : std::uint8_t { Short, Long, ShortAndLong };
struct ObdCorrectionRanges {
    static constexpr int MinRange = 1, MaxRange = 25;
    static constexpr int MinSensitivity = 1, MaxSensitivity = 50;
    static constexpr int MinIdleRun = 1, MaxIdleRun = 50;
};
ObdTrimChoice obdTrimChoice(const Configuration_Class& c);
// Sets the two trim flags; the parameter that carries them is 174.
void setObdTrimChoice(Configuration_Class& c, ObdTrimChoice choice);
// The values the window shows for the record's fields (a stored value outside the window's
// range shows clamped; the record is not changed by showing it).
int shownObdRange(const Configuration_Class& c);
int shownObdSensitivity(const Configuration_Class& c);
int shownObdIdleRun(const Configuration_Class& c);
// Tenths with one decimal: 30 -> "3.0".
std::string obdTenthsText(int tenths);
// The parameter that carries a field of the window, by configuration key.
int obdParameterOf(const std::string& key);

}  // namespace kx
