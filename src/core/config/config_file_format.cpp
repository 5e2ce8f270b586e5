/*
 * Turns the configuration record into key/value lines of a KeyValueTable and back.
 * configurationFileKeys fixes, section by section, the order in which the record's fields are set.
 * writeConfigurationSections writes those fields between the hooks that other parts register in
 * ConfigFileSections, then appends the controller's error lines. configurationFileBytes rewrites
 * those error lines into the "Total error N" form that stored files use, and errorEntryParts
 * recognises both forms when they are read back or removed. readConfigurationSections reads the
 * header, the fields and the car data, and collects unknown, unusable and repeated keys in a
 * report. Free text passes through encodeFreeText and decodeFreeText so that a "{" is stored as
 * the marker followed by "(".
 */
#include "config/config_file_format.h"

#include <algorithm>
#include <set>

#include "config/config_file_text.h"
#include "shell/cp1251.h"
#include "shell/settings_io.h"
#include "shell/texts.h"

namespace kx {
namespace {

// The column where a table line's value begins. configurationFileBytes cuts rendered lines at this
// column.
constexpr std::size_t KeyWidth = 29;
// Marker of a "{" in free text: U+0098, which no keyboard or code-page text produces.
constexpr std::string_view FreeTextMarker = "\xC2\x98";
// Error entries are set under this prefix followed by 1, 2, 3 and so on, and
// configurationFileBytes turns the prefix into "Total error " in the bytes.
constexpr std::string_view ErrorKeyPlaceholder = "Total_error_";

// An empty text is not digits.
bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // Both sides are upper-cased, so "ERROR " matches "error ".
    return text.size() >= prefix.size() &&
           upperCaseText(text.substr(0, prefix.size())) == upperCaseText(prefix);
}

// "error 12 rest" -> ("12", "rest"); nothing when the value is not an error entry's.
std::optional<std::pair<std::string, std::string>> splitErrorValue(std::string_view value) {
    // The prefix is six characters, which is what substr(6) skips.
    if (!startsWithIgnoringCase(value, "error ")) {
        return std::nullopt;
    }
    std::string_view rest = value.substr(6);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        ++digits;
    }
    // The number must end the value or be followed by a blank or a tab. "error 12x" gives nothing,
    // and "error 12" gives ("12", "").
    if (digits == 0 || (digits < rest.size() && rest[digits] != ' ' && rest[digits] != '\t')) {
        return std::nullopt;
    }
    std::string_view text = rest.substr(digits);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return std::make_pair(std::string(rest.substr(0, digits)), std::string(text));
}

// The number of an error entry written this time ("Total_error_N"), or of one read back
// ("TOTAL" with "error N ..."); nothing for any other entry.
std::optional<std::pair<std::string, std::string>> errorEntryParts(
    const KeyValueTable::Entry& entry) {
    // The key must be longer than the prefix and end in digits only. "TOTAL_ERROR_7" gives "7",
    // while "Total_error_" and "Total_error_7a" give nothing.
    if (entry.key.size() > ErrorKeyPlaceholder.size() &&
        startsWithIgnoringCase(entry.key, ErrorKeyPlaceholder) &&
        isDigits(std::string_view(entry.key).substr(ErrorKeyPlaceholder.size()))) {
        return std::make_pair(entry.key.substr(ErrorKeyPlaceholder.size()), entry.value);
    }
    if (upperCaseText(entry.key) == "TOTAL") {
        return splitErrorValue(entry.value);
    }
    return std::nullopt;
}

std::string valueText(const Configuration_Class& c, const FieldDef& f) {
    // Text fields are encoded, flags become booleanText, and all other fields are written as
    // decimal integers.
    if (const auto* s = std::get_if<std::string Configuration_Class::*>(&f.member)) {
        return encodeFreeText(c.**s);
    }
    if (f.kind == FieldKind::Flag) {
        return booleanText(numberOf(c, f) != 0);
    }
    return std::to_string(numberOf(c, f));
}

// Only these three keys have fixed lists of choices; the other text fields have none.
const std::vector<std::string>* choiceList(std::string_view key) {
    if (key == "RPM_Source") {
        return &rpmSourceList();
    }
    if (key == "Inject_Type") {
        return &injectorTypeList();
    }
    if (key == "Liambda_Type") {
        return &lambdaTypeList();
    }
    return nullptr;
}

// One field of sections 3 to 14 from the table; false when the key is there but unusable.
bool readField(const KeyValueTable& table, Configuration_Class& c, const FieldDef& f,
               int firmware) {
    std::string raw;
    // A missing key is not a failure and the record keeps its value. Only a key that is present
    // with an unusable value returns false.
    if (!table.ReadString(fileKeyOf(f, firmware), raw)) {
        return true;
    }
    if (const auto* s = std::get_if<std::string Configuration_Class::*>(&f.member)) {
        const std::string value = decodeFreeText(raw);
        const std::string_view key = f.key;
        if (const auto* list = choiceList(key)) {
            // Only an exact entry of the list: anything else keeps the current choice.
            if (listPosition(*list, value) == 0) {
                return false;
            }
            // The lambda type is set through setLambdaType, not by direct assignment.
            if (key == "Liambda_Type") {
                setLambdaType(c, value);
                return true;
            }
        } else if (key == "Level_Type" && levelSensorPosition(value) == 0) {
            return false;
        }
        c.** s = value;
        return true;
    }
    if (f.kind == FieldKind::Flag) {
        // A value that cannot be parsed leaves the flag as it was.
        const auto flag = parseBoolean(raw);
        if (!flag) {
            return false;
        }
        setNumber(c, f, *flag ? 1 : 0);
        return true;
    }
    const auto number = parseInteger(raw);
    if (!number) {
        return false;
    }
    // As the file has it: the load then holds it to the rules of an edit and says what moved.
    setNumber(c, f, *number);
    return true;
}

// Every key of the record's fields, under both key pairs, in upper case as tables hold keys.
const std::set<std::string>& recordKeys() {
    // Built once on first use. Both key names are included, so a file written under either naming
    // counts as known.
    static const std::set<std::string> keys = [] {
        std::set<std::string> out;
        for (const auto& f : configurationFields()) {
            out.insert(upperCaseText(f.key));
            if (f.lambdaKey != nullptr) {
                out.insert(upperCaseText(f.lambdaKey));
            }
        }
        return out;
    }();
    return keys;
}

// The entries that give the record nothing: keys nobody knows, and known keys again.
void reportStrangers(const KeyValueTable& table, const ConfigFileSections* sections,
                     ConfigFileReadReport& report) {
    std::set<std::string> seen;
    // Entries are walked in table order, so the first copy of a key counts and each later copy is
    // reported as repeated. Error entries are never reported, and keys owned by a section hook are
    // neither unknown nor checked for repeats.
    for (const auto& e : table.entries()) {
        if (errorEntryParts(e)) {
            continue;
        }
        const std::string key = upperCaseText(e.key);
        if (recordKeys().count(key) != 0) {
            if (!seen.insert(key).second) {
                report.repeated.push_back(e.key);
            }
        } else if (sections == nullptr || !sections->owns(e.key)) {
            report.unknown.push_back(e.key);
        }
    }
}

// These car texts are cleared and read as a group. Car_ID is a number and is handled on its own.
constexpr const char* CarTextKeys[] = {
    "Car_Model",  "Car_Engine",   "Car_Jet",    "Date_Mounting", "User_Name",
    "User_Phone", "User_Address", "User_eMail", "Car_Comments",  "Date_Save"};

}  // namespace

std::string ConfigFileWriteContext::textOf(const std::string& key) const {
    // With no lookup, or an empty text from it, the key itself is used.
    std::string t = text ? text(key) : std::string();
    return t.empty() ? key : t;
}

void ConfigFileSections::write(ConfigFileSection position, KeyValueTable& table,
                               const ConfigFileWriteContext& context) const {
    // Every hook registered at this position runs, in registration order; hooks without a writer
    // are skipped.
    for (const auto& s : sections_) {
        if (s.position == position && s.write) {
            s.write(table, context);
        }
    }
}

void ConfigFileSections::read(ConfigFileSection position, const KeyValueTable& table,
                              const ConfigFileReadContext& context) const {
    for (const auto& s : sections_) {
        if (s.position == position && s.read) {
            s.read(table, context);
        }
    }
}

// A key counts as owned if any registered hook claims it.
bool ConfigFileSections::owns(std::string_view key) const {
    return std::any_of(sections_.begin(), sections_.end(),
                       [key](const ConfigFileSectionHooks& s) { return s.owns && s.owns(key); });
}

const std::vector<ConfigFileKey>& configurationFileKeys() {
    static const std::vector<ConfigFileKey> keys = [] {
        // Section numbers run from 2 to 14. The order inside each list is the order in which
        // writeConfigurationSections sets the keys.
        const std::vector<std::pair<int, std::vector<const char*>>> sections{
            {2, {"Program_Name", "Program_Version", "Program_Date", "Work_Gas", "Work_Petrol"}},
            {3, {"PG_Temper", "PG_Pressure", "PG_RPM", "PG_Time", "PG_Delay", "PG_Preheating"}},
            {4,
             {"GP_Buzzer", "GP_Pressure", "GP_Time", "GP_RPM_Temp", "GP_RPM_Petrol", "GP_RPM_Gas"}},
            {5,
             {"Inf_Diff_Press", "Sup_Diff_Press", "Inf_Coll_Press_Big", "Inf_Coll_Press",
              "Sup_Coll_Press", "Inf_Temp_Gas", "Sup_Temp_Gas", "Inf_Lambda", "Sup_Lambda"}},
            {6,
             {"RPM_Source", "Check_Sensors", "Sensor_OFF", "Save_Map", "Period_Save_Map",
              "SaveMap_TempVap"}},
            {7, {"Polarity_Pulse", "MonoInject", "NoSequentInject"}},
            {8,
             {"Inject_Type", "Inject_Num", "Inject_Range", "Inject_Start", "Inject_Duty",
              "Inject_Period", "Inject_Accelerator", "Pressure_1_Bar"}},
            {9, {"Liambda_Type", "Liambda_Sensor"}},
            {10,
             {"Level_Type", "Level_Invert", "Level_Sensitiv", "Level_90", "Level_Low", "Level1",
              "Level2", "Level3", "Level4", "Level5", "Level_DIN1"}},
            {11,
             {"Car_ID", "Car_Model", "Car_Engine", "Car_Jet", "Date_Mounting", "User_Name",
              "User_Phone", "User_Address", "User_eMail", "Car_Comments", "Date_Save"}},
            {12,
             {"RPM_Sensitiv", "RPM_Filter", "RPM_AutoFilter", "SaveMap_RPM_From", "SaveMap_RPM_To",
              "RPM_CollPress_1", "RPM_CollPress_2", "RPM_CollPress_3"}},
            {13,
             {"Supp_CollPress", "Infl_CollPress_B0", "Infl_CollPress_S0", "Infl_CollPress_B1",
              "Infl_CollPress_S1", "Infl_CollPress_B2", "Infl_CollPress_S2", "Infl_CollPress_B3",
              "Infl_CollPress_S3", "Supp_DiffPress", "Infl_DiffPress_B", "Infl_DiffPress_S",
              "Supp_TempGas", "Infl_TempGas_B", "Infl_TempGas_S", "Supp_Power", "Infl_Power"}},
            {14,
             {"LPG_on",
              "CNG_Variator",
              "Petrol_Filter",
              "Petrol_Filter_ON",
              "Petrol_Pass_ON",
              "PG_Preheating_ms",
              "GP_TempVap",
              "Inject_Auto",
              "Inject_AutoTempGas",
              "Auto_Corr_MAP",
              "GP_Link",
              "RPM_Virtual",
              "Inject_PMC",
              "Inject_SC",
              "Inject_Corr",
              "Inject_Corr_Count",
              "Inject_Corr_Factor",
              "PG_Petrol_Valve",
              "PG_GAS_Accident",
              "MAZDA_ON_Inject",
              "MAZDA_Factor_Inject",
              "GAS_Accident_Count",
              "GP_Pressure_High",
              "GP_RPM_Petrol_Idle_ON",
              "GP_RPM_Petrol_Idle",
              "GP_Cut_Off_Mode_Time_ON",
              "GP_Cut_Off_Mode_Time",
              "Petrol_Filter_Factor",
              "PG_GAS_Hot_Engine",
              "Service_Time",
              "Service_Time_Cnt",
              "PG_Yellow_Wire",
              "PG_YW_Delay",
              "PG_YW_Impulse",
              "Enrichment_Petrol_ON",
              "Enrichment_Petrol_RPM",
              "Enrichment_Petrol_mls",
              "Service_Time_Block",
              "Service_Time_Speed",
              "GP_Pressure_High_ON",
              "Blow_Off_Valve_ON",
              "Blow_Off_Mode_ON",
              "Blow_Off_Full_Group_ON",
              "Blow_Off_Press_High",
              "Blow_Off_Press_Low",
              "Blow_Off_Gas_Pulse",
              "Blow_Off_Gas_Period",
              "LANOS_ON_Inject",
              "PG_Preheating_Temp",
              "Infl_Turbo",
              "OBD_ON",
              "OBD_Corr_ON",
              "OBD_Short_Trim_ON",
              "OBD_Long_Trim_ON",
              "OBD_Range",
              "OBD_Sensitiv",
              "OBD_Idle_Run"}},
        };
        std::vector<ConfigFileKey> out;
        // Flattened once into (section, key) pairs, keeping the listed order.
        for (const auto& [section, list] : sections) {
            for (const char* key : list) {
                out.push_back({section, key});
            }
        }
        return out;
    }();
    return keys;
}

std::string fileKeyOf(const FieldDef& field, int firmware) {
    // Firmware without the PowerInput gate uses the field's alternative key name when it has one.
    if (field.lambdaKey != nullptr && !hasGate(ConfigGate::PowerInput, firmware)) {
        return field.lambdaKey;
    }
    return field.key;
}

std::string commentKeyOf(const FieldDef& field, int firmware) {
    // The comment key follows the same choice. An alternative key "X" gets the comment key
    // "X_Rem".
    if (field.lambdaKey != nullptr && !hasGate(ConfigGate::PowerInput, firmware)) {
        return std::string(field.lambdaKey) + "_Rem";
    }
    return field.commentKey;
}

std::string commentOf(const FieldDef& field, int firmware, const ConfigFileWriteContext& context) {
    const std::string key = commentKeyOf(field, firmware);
    if (key.empty()) {
        return {};
    }
    std::string comment = context.textOf(key);
    // This one field's comment always ends in " < 5".
    if (std::string_view(field.key) == "PG_Preheating") {
        comment += " < 5";
    }
    return comment;
}

std::string encodeFreeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // For example, "a{b" becomes "a", the marker, "(" and "b". A marker already in the text is
    // doubled so that decoding cannot take it for an escaped "{".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, FreeTextMarker.size()) == FreeTextMarker) {
            out += FreeTextMarker;
            out += FreeTextMarker;
            // Skips the rest of the marker's bytes; the loop's increment moves past the last one.
            i += FreeTextMarker.size() - 1;
        } else if (text[i] == '{') {
            out += FreeTextMarker;
            out += '(';
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string decodeFreeText(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value.substr(i, FreeTextMarker.size()) == FreeTextMarker) {
            const std::string_view next = value.substr(i + FreeTextMarker.size());
            // A doubled marker gives one marker, and a marker followed by "(" gives "{". A marker
            // followed by anything else is copied byte by byte.
            if (next.substr(0, FreeTextMarker.size()) == FreeTextMarker) {
                out += FreeTextMarker;
                // Skips both markers; together with the loop's increment, the index lands just
                // after them.
                i += 2 * FreeTextMarker.size() - 1;
                continue;
            }
            if (!next.empty() && next.front() == '(') {
                out += '{';
                // The loop's increment then skips the "(".
                i += FreeTextMarker.size();
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

void removeErrorEntries(KeyValueTable& table) {
    const auto& entries = table.entries();
    std::vector<bool> drop(entries.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        drop[i] = errorEntryParts(entries[i]).has_value();
        any = any || drop[i];
    }
    if (!any) {
        return;
    }
    // The table removes only the first entry of a key, and "TOTAL" may also be someone else's:
    // rebuild it from its own lines without the error entries.
    const std::vector<std::string> lines = splitLines(table.toFileBytes());
    // The rebuild needs one line per entry. When the counts differ, the table is left with its
    // error entries.
    if (lines.size() != entries.size()) {
        return;
    }
    std::vector<KeyValueTable::Entry> kept;
    std::string bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!drop[i]) {
            kept.push_back(entries[i]);
            bytes += lines[i];
            bytes += "\r\n";
        }
    }
    // The kept lines replace the whole table, which also drops every error entry under "TOTAL".
    table.parseFileBytes(bytes);
    // Parsing upper-cases keys: give back the letters entries had.
    for (const auto& e : kept) {
        if (e.key != upperCaseText(e.key)) {
            table.SetKey(e.key, e.value, e.comment);
        }
    }
}

void writeConfigurationSections(KeyValueTable& table, const Configuration_Class& record,
                                const ConfigFileWriteContext& context,
                                const ConfigFileSections* sections) {
    const int fw = context.firmware;
    // Old error entries are removed only when new ones are known. Otherwise the file keeps the
    // ones it had.
    if (context.errors) {
        removeErrorEntries(table);
    }
    if (sections != nullptr) {
        sections->write(ConfigFileSection::AdjustmentFactors, table, context);
    }
    for (const auto& k : configurationFileKeys()) {
        const FieldDef* f = findField(k.key);
        // Fields that are not found, or are not stored in the file, are skipped.
        if (f == nullptr || !f->inFile) {
            continue;
        }
        table.SetKey(fileKeyOf(*f, fw), valueText(record, *f), commentOf(*f, fw, context));
    }
    if (sections != nullptr) {
        sections->write(ConfigFileSection::RpmTable, table, context);
    }
    if (context.errors) {
        int n = 0;
        for (const auto& line : *context.errors) {
            // Entries are numbered from 1 in the order given. The text key's text is stored as
            // encoded free text, and the tag becomes the entry's comment.
            table.SetKey(std::string(ErrorKeyPlaceholder) + std::to_string(++n),
                         encodeFreeText(context.textOf(line.textKey)), line.tag);
        }
    }
    if (sections != nullptr) {
        // Calibration and map points come after the error entries.
        sections->write(ConfigFileSection::CalibrationPoints, table, context);
        sections->write(ConfigFileSection::MapPoints, table, context);
    }
}

std::string configurationFileBytes(const KeyValueTable& table) {
    const std::string bytes = table.toFileBytes();
    const auto& entries = table.entries();
    const std::vector<std::string> lines = splitLines(bytes);
    // Only error-entry lines are rewritten. If the rendering does not give one line per entry, the
    // bytes are returned unchanged.
    if (lines.size() != entries.size()) {
        return bytes;
    }
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto parts = errorEntryParts(entries[i]);
        if (!parts) {
            out += lines[i];
            out += "\r\n";
            continue;
        }
        // The key keeps its blanks, as stored files have always had it.
        KeyValueTable one;
        // A one-entry table renders the value and comment in the table's own layout; everything
        // from column KeyWidth on is reused behind the spaced key.
        one.SetKey("K", parts->second, entries[i].comment);
        const std::string line = one.toFileBytes();
        const std::string key = "Total error " + parts->first;
        out += key;
        // "Total error 3" has 13 characters, so 16 blanks pad it to column 29. A key of 29 or more
        // characters still gets one blank.
        out.append(std::max(KeyWidth, key.size() + 1) - key.size(), ' ');
        out += line.substr(KeyWidth);
    }
    return out;
}

std::size_t configurationKeyCount(const KeyValueTable& table, int firmware) {
    std::size_t count = 0;
    std::string raw;
    for (const auto& k : configurationFileKeys()) {
        // Header and car data do not count, so a file holding only those has no configuration.
        if (k.section == HeaderSection || k.section == CarDataSection) {
            continue;
        }
        const FieldDef* f = findField(k.key);
        if (f != nullptr && f->inFile && table.ReadString(fileKeyOf(*f, firmware), raw)) {
            ++count;
        }
    }
    return count;
}

void clearCarData(Configuration_Class& record) {
    for (const char* key : CarTextKeys) {
        if (const FieldDef* f = findField(key)) {
            if (const auto* s = std::get_if<std::string Configuration_Class::*>(&f->member)) {
                (record.**s).clear();
            }
        }
    }
}

void readCarData(const KeyValueTable& table, Configuration_Class& record,
                 ConfigFileReadReport* report) {
    std::string raw;
    // Car_ID is reset to 0xFFFF first. It keeps that value when the key is missing, or when the
    // value is not an integer from 0 to 0xFFFF, and that case is reported when a report is given.
    record.Car_ID = 0xFFFF;
    if (table.ReadString("Car_ID", raw)) {
        const auto id = parseInteger(raw);
        if (id && *id >= 0 && *id <= 0xFFFF) {
            record.Car_ID = *id;
        } else if (report != nullptr) {
            report->unusable.emplace_back("Car_ID");
        }
    }
    for (const char* key : CarTextKeys) {
        const FieldDef* f = findField(key);
        const auto* s =
            f != nullptr ? std::get_if<std::string Configuration_Class::*>(&f->member) : nullptr;
        // Only keys present in the table overwrite the record. Callers that want missing ones
        // empty call clearCarData first.
        if (s != nullptr && table.ReadString(key, raw)) {
            record.** s = decodeFreeText(raw);
        }
    }
}

ConfigFileReadReport readConfigurationSections(const KeyValueTable& table,
                                               Configuration_Class& record,
                                               const ConfigFileReadContext& context,
                                               const ConfigFileSections* sections) {
    ConfigFileReadReport report;
    const int fw = context.firmware;
    if (sections != nullptr) {
        sections->read(ConfigFileSection::AdjustmentFactors, table, context);
    }
    // The header describes the controller; a connected one has told its own.
    if (!context.connected) {
        using Text = std::string Configuration_Class::*;
        using Number = std::int32_t Configuration_Class::*;
        for (const auto& [key, field] :
             {std::pair<const char*, Text>{"Program_Name", &Configuration_Class::Program_Name},
              std::pair<const char*, Text>{"Program_Version",
                                           &Configuration_Class::Program_Version},
              std::pair<const char*, Text>{"Program_Date", &Configuration_Class::Program_Date}}) {
            std::string raw;
            // A missing header text becomes empty instead of keeping the previous one.
            record.*field = table.ReadString(key, raw) ? decodeFreeText(raw) : std::string();
        }
        for (const auto& [key, field] :
             {std::pair<const char*, Number>{"Work_Gas", &Configuration_Class::Work_Gas},
              std::pair<const char*, Number>{"Work_Petrol", &Configuration_Class::Work_Petrol}}) {
            std::string raw;
            // A missing counter becomes 0 without a report. One that is present but cannot be
            // parsed also becomes 0 and is reported as unusable.
            const bool present = table.ReadString(key, raw);
            const auto n = present ? parseInteger(raw) : std::nullopt;
            record.*field = n.value_or(0);
            if (present && !n) {
                report.unusable.emplace_back(key);
            }
        }
    }
    for (const auto& k : configurationFileKeys()) {
        if (k.section == HeaderSection || k.section == CarDataSection) {
            continue;
        }
        const FieldDef* f = findField(k.key);
        if (f == nullptr || !f->inFile) {
            continue;
        }
        // An unusable value is reported under the key the file uses for this firmware.
        if (!readField(table, record, *f, fw)) {
            report.unusable.push_back(fileKeyOf(*f, fw));
        }
    }
    // Cleared first, so car texts missing from the file do not keep the previous car's values.
    clearCarData(record);
    readCarData(table, record, &report);
    // Strangers are looked for only after all known keys have been read.
    reportStrangers(table, sections, report);
    if (sections != nullptr) {
        sections->read(ConfigFileSection::RpmTable, table, context);
        sections->read(ConfigFileSection::CalibrationPoints, table, context);
        // A connected controller's map points are its own.
        if (!context.connected) {
            sections->read(ConfigFileSection::MapPoints, table, context);
        }
    }
    return report;
}

}  // namespace kx
