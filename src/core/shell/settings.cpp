/*
 * Holds the built-in service codes, the dispatch of other subsystems' settings sections, and the
 * Settings_Class helpers. SettingsSections runs every callback that is set and, for load and save,
 * matches the asked position, in the order the sections were added. The service-code checks
 * compare text against the code fields, which start out as the built-in codes.
 */
#include "shell/settings.h"

namespace kx {

// The one place the built-in codes are spelled. They only switch on the diagnostic views and the
// fault log, never any access to the controller; they are never echoed anywhere.
std::string defaultServiceCodeFull() {
    return "QW7391";
}
std::string defaultServiceCodeFaults() {
    return "QW7391_Faults";
}
std::string defaultServiceCodeFaultsView() {
    return "QW7391_Faults_View";
}

// Unlike load and save, defaults run for every section whatever its position.
void SettingsSections::setDefaults() const {
    for (const auto& section : sections_) {
        if (section.setDefaults) {
            section.setDefaults();
        }
    }
}

void SettingsSections::load(SettingsPosition position, const KeyValueTable& table) const {
    for (const auto& section : sections_) {
        if (section.position == position && section.load) {
            section.load(table);
        }
    }
}

void SettingsSections::save(SettingsPosition position, KeyValueTable& table,
                            const CommentLookup& comment) const {
    for (const auto& section : sections_) {
        if (section.position == position && section.save) {
            section.save(table, comment);
        }
    }
}

// The full code turns on both switches, while either faults code turns on logging only. The full
// code is tested first, so if two code fields held the same text, the full code would win.
bool Settings_Class::applyServiceCode(const std::string& code) {
    // An empty code setting never matches an empty argument.
    if (code.empty()) {
        return false;
    }
    if (code == Service_Code_Full) {
        ShowExchange = true;
        LogExchangeFaults = true;
        return true;
    }
    if (code == Service_Code_Faults || code == Service_Code_Faults_View) {
        LogExchangeFaults = true;
        return true;
    }
    return false;
}

bool Settings_Class::isFaultViewArgument(const std::string& code) const {
    // The empty check keeps an empty argument from matching an empty Service_Code_Faults_View.
    return !code.empty() && code == Service_Code_Faults_View;
}

// The key follows the current Language, so switching language switches which font key is read or
// written.
std::string Settings_Class::fontNameKey() const {
    return sanitizeKey(Language + "_N");
}
std::string Settings_Class::fontCharKey() const {
    return sanitizeKey(Language + "_C");
}

std::array<std::string, ModelNameCount> Settings_Class::defaultModelNames() {
    return {"Merlon 4", "Merlon 6", "KX - SL",     "Avrel 4",     "Avrel 6",     "Avrel 8",
            "KX - PM",  "KX - PS",  "Avrel 4 OBD", "Avrel 6 OBD", "Avrel 8 OBD", "KX - MR"};
}

// Compares against the built-in code rather than a Settings_Class field, so no settings object is
// needed to answer.
bool isFaultViewCode(const std::string& code) {
    return code == defaultServiceCodeFaultsView();
}

}  // namespace kx
