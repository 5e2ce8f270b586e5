#pragma once

#include <string>

namespace kx {

// The program settings the tool runs with. Fields bear the names of their settings keys; the
// values here are the defaults used when the settings file is missing.
struct Settings_Class {
    std::string Port_Name = "COM1";
    bool Search_Port = false;
    int Reply_Delay = 60;
    int Delay_Compensation = 100;
    bool UpDate = true;
    bool Save_by_Closed = true;
    bool Support_KZ = false;
    bool Save_Load_Data = true;

    // Service-mode switches: never stored, cleared at every exit.
    bool ShowExchange = false;
    bool LogExchangeFaults = false;
    bool SettingsFileFound = false;

    // Switches service mode on for a recognised access code; other text changes nothing.
    // Returns whether the text was a code.
    bool applyServiceCode(const std::string& code);
};

// The first command-line argument that opens the exchange-fault window at start-up.
bool isFaultViewCode(const std::string& code);

}  // namespace kx
