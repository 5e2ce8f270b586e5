#include "config/config_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "config/transfer.h"
#include "link/sequencer.h"
#include "shell/cp1251.h"
#include "shell/texts.h"

namespace kx {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t KeyWidth = 29;
// Marker of a "{" in free text: U+0098, which no keyboard or code-page text produces.
constexpr std::string_view FreeTextMarker = "\xC2\x98";
constexpr std::string_view ErrorKeyPlaceholder = "Total_error_";

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           upperCaseText(text.substr(0, prefix.size())) == upperCaseText(prefix);
}

// "error 12 rest" -> ("12", "rest"); nothing when the value is not an error entry's.
std::optional<std::pair<std::string, std::string>> splitErrorValue(std::string_view value) {
    if (!startsWithIgnoringCase(value, "error ")) {
        return std::nullopt;
    }
    std::string_view rest = value.substr(6);
    std::size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
        ++digits;
    }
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

std::vector<std::string> splitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) {
            end = bytes.size();
        }
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

// Whole file as bytes; nothing when it exists but cannot be read, "" when missing.
std::optional<std::string> readBytes(const fs::path& file) {
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (status.type() == fs::file_type::not_found) {
        return std::string();
    }
    if (ec || status.type() != fs::file_type::regular) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes.str();
}

std::string twoDigits(int v) {
    char t[8];
    std::snprintf(t, sizeof t, "%02d", v % 100);
    return t;
}

std::string carNumberText(int n) {
    char t[16];
    std::snprintf(t, sizeof t, "KX%06d", n);
    return t;
}

// Text of a log line field: one line whatever the record holds.
std::string oneLine(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            c = ' ';
        }
    }
    return text;
}

std::string cutToCharacters(const std::string& text, std::size_t count) {
    const std::string bytes = utf8ToCp1251(text);
    return bytes.size() <= count ? text : cp1251ToUtf8(bytes.substr(0, count));
}

std::string valueText(const Configuration_Class& c, const FieldDef& f) {
    if (const auto* s = std::get_if<std::string Configuration_Class::*>(&f.member)) {
        return encodeFreeText(c.**s);
    }
    if (f.kind == FieldKind::Flag) {
        return booleanText(numberOf(c, f) != 0);
    }
    return std::to_string(numberOf(c, f));
}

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
    if (std::string_view(f.key) == "Inject_Num") {
        setInjectorCount(c, *number, firmware);
    } else {
        setNumber(c, f, *number);
    }
    return true;
}

constexpr const char* CarTextKeys[] = {
    "Car_Model",  "Car_Engine",   "Car_Jet",    "Date_Mounting", "User_Name",
    "User_Phone", "User_Address", "User_eMail", "Car_Comments",  "Date_Save"};

}  // namespace

// --- Names ---------------------------------------------------------------------------------------

bool isSingleFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) {
        return false;
    }
    for (const char ch : name) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b == 0x7F ||
            std::string_view("\\/:*?\"<>|").find(ch) != std::string_view::npos) {
            return false;
        }
    }
    // Systems that drop a trailing blank or dot would name another file.
    return name.back() != ' ' && name.back() != '.';
}

bool isConfigurationFileSelected(const std::string& fileName) {
    return !fileName.empty() && !equalsIgnoreCase(fileName, ConfigurationExtension) &&
           fileName != NoConfigurationFile && isSingleFileName(fileName);
}

// --- Format --------------------------------------------------------------------------------------

std::string ConfigFileWriteContext::textOf(const std::string& key) const {
    std::string t = text ? text(key) : std::string();
    return t.empty() ? key : t;
}

void ConfigFileSections::write(ConfigFileSection position, KeyValueTable& table,
                               const ConfigFileWriteContext& context) const {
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

const std::vector<ConfigFileKey>& configurationFileKeys() {
    static const std::vector<ConfigFileKey> keys = [] {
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
    if (field.lambdaKey != nullptr && !hasGate(ConfigGate::PowerInput, firmware)) {
        return field.lambdaKey;
    }
    return field.key;
}

std::string commentKeyOf(const FieldDef& field, int firmware) {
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
    if (std::string_view(field.key) == "PG_Preheating") {
        comment += " < 5";
    }
    return comment;
}

std::string encodeFreeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, FreeTextMarker.size()) == FreeTextMarker) {
            out += FreeTextMarker;
            out += FreeTextMarker;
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
            if (next.substr(0, FreeTextMarker.size()) == FreeTextMarker) {
                out += FreeTextMarker;
                i += 2 * FreeTextMarker.size() - 1;
                continue;
            }
            if (!next.empty() && next.front() == '(') {
                out += '{';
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
    if (context.errors) {
        removeErrorEntries(table);
    }
    if (sections != nullptr) {
        sections->write(ConfigFileSection::AdjustmentFactors, table, context);
    }
    for (const auto& k : configurationFileKeys()) {
        const FieldDef* f = findField(k.key);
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
            table.SetKey(std::string(ErrorKeyPlaceholder) + std::to_string(++n),
                         encodeFreeText(context.textOf(line.textKey)), line.tag);
        }
    }
    if (sections != nullptr) {
        sections->write(ConfigFileSection::CalibrationPoints, table, context);
        sections->write(ConfigFileSection::MapPoints, table, context);
    }
}

std::string configurationFileBytes(const KeyValueTable& table) {
    const std::string bytes = table.toFileBytes();
    const auto& entries = table.entries();
    const std::vector<std::string> lines = splitLines(bytes);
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
        one.SetKey("K", parts->second, entries[i].comment);
        const std::string line = one.toFileBytes();
        const std::string key = "Total error " + parts->first;
        out += key;
        out.append(std::max(KeyWidth, key.size() + 1) - key.size(), ' ');
        out += line.substr(KeyWidth);
    }
    return out;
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
            record.*field = table.ReadString(key, raw) ? decodeFreeText(raw) : std::string();
        }
        for (const auto& [key, field] :
             {std::pair<const char*, Number>{"Work_Gas", &Configuration_Class::Work_Gas},
              std::pair<const char*, Number>{"Work_Petrol", &Configuration_Class::Work_Petrol}}) {
            std::string raw;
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
        if (!readField(table, record, *f, fw)) {
            report.unusable.push_back(fileKeyOf(*f, fw));
        }
    }
    clearCarData(record);
    readCarData(table, record, &report);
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

// --- Log, history, car numbers -------------------------------------------------------------------

std::string configurationLogLine(const std::string& carNumber, const Configuration_Class& record,
                                 const DateTime& now, const std::string& programName,
                                 const LogOwner& owner) {
    std::string number = cutToCharacters(carNumber, 8);
    const std::size_t length = utf8ToCp1251(number).size();
    if (length < 7) {
        number.append(7 - length, ' ');
    }
    std::string line = number + " " + record.Date_Mounting + " " + record.Date_Save + " " +
                       formatTime(now) + " \"" + programName + "\" " + ProgramVersionText + " " +
                       ProgramDateText + " \"" + record.Program_Name + "\" " +
                       record.Program_Version + " " + record.Program_Date;
    if (!owner.name.empty()) {
        line += " " + owner.name;
        if (!owner.phone.empty()) {
            line += " " + owner.phone;
        }
    }
    return oneLine(line);
}

std::string updatedLogBytes(std::string_view oldBytes, const std::string& carNumber,
                            const std::string& line) {
    const std::string wanted = upperCaseText(carNumber);
    const std::string lineBytes = utf8ToCp1251(line);
    std::string out;
    bool replaced = false;
    for (const auto& old : splitLines(oldBytes)) {
        if (upperCaseText(cp1251ToUtf8(old.substr(0, std::min<std::size_t>(8, old.size())))) ==
            wanted) {
            out += lineBytes;
            replaced = true;
        } else {
            out += old;
        }
        out += "\r\n";
    }
    if (!replaced) {
        out += lineBytes;
        out += "\r\n";
    }
    return out;
}

bool updateConfigurationLog(const fs::path& folder, const std::string& carNumber,
                            const std::string& line) {
    const fs::path log = folder / ConfigurationLogFile;
    const auto old = readBytes(log);
    if (!old) {
        return false;  // a log that cannot be read is not written over
    }
    return replaceFileContents(log, updatedLogBytes(*old, carNumber, line),
                              folder / ConfigurationLogRewrite);
}

fs::path historyCopyPath(const fs::path& folder, const std::string& fileName, const DateTime& now) {
    const std::string stem = fs::path(fileName).stem().string();
    const std::string month = std::to_string(now.year) + "." + twoDigits(now.month);
    const std::string copy =
        twoDigits(now.day) + "_" + twoDigits(now.hour) + "." + twoDigits(now.minute) + ".cfg";
    return folder / HistoryFolderName / stem / month / copy;
}

std::string nextCarNumber(const fs::path& folder) {
    int start = 0;
    std::set<std::string> logged;
    if (const auto bytes = readBytes(folder / ConfigurationLogFile)) {
        std::optional<std::string> last;
        for (const auto& line : splitLines(*bytes)) {
            if (line.rfind("KX", 0) == 0) {
                last = line;
            }
            logged.insert(
                upperCaseText(cp1251ToUtf8(line.substr(0, std::min<std::size_t>(8, line.size())))));
        }
        if (last) {
            const auto n = parseInteger(std::string_view(*last).substr(2, 6));
            start = n && *n >= 0 ? *n + 1 : 0;
        }
    }
    // Six digits hold the number; past the last one the search starts over at 0.
    constexpr int Limit = 1000000;
    for (int i = 0; i < Limit; ++i) {
        const int n = (start + i) % Limit;
        const std::string number = carNumberText(n);
        std::error_code ec;
        if (fs::exists(folder / (number + ConfigurationExtension), ec) || logged.count(number)) {
            continue;
        }
        return number;
    }
    return {};
}

std::optional<ChosenConfigurationFile> mapChosenFile(const fs::path& chosen) {
    const std::string name = chosen.filename().string();
    if (!isSingleFileName(name)) {
        return std::nullopt;
    }
    const fs::path folder = chosen.parent_path();
    std::vector<fs::path> parts(folder.begin(), folder.end());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!equalsIgnoreCase(parts[i].string(), HistoryFolderName)) {
            continue;
        }
        // A history copy: the next save goes to its car's main file.
        ChosenConfigurationFile out;
        for (std::size_t j = 0; j < i; ++j) {
            out.folder /= parts[j];
        }
        out.name = name;
        if (i + 1 < parts.size()) {
            const std::string car = parts[i + 1].string() + ConfigurationExtension;
            if (isSingleFileName(car)) {
                out.name = car;
            }
        }
        out.file = chosen;
        return out;
    }
    return ChosenConfigurationFile{folder, name, chosen};
}

CarFileIndicator carFileIndicator(const std::string& recordCarNumber,
                                  const std::string& typedCarNumber, const fs::path& folder) {
    if (typedCarNumber.empty()) {
        return CarFileIndicator::Hidden;
    }
    if (keysEqual(recordCarNumber, typedCarNumber)) {
        return CarFileIndicator::Current;
    }
    std::error_code ec;
    const std::string file = typedCarNumber + ConfigurationExtension;
    if (isSingleFileName(file) && fs::is_regular_file(folder / file, ec)) {
        return CarFileIndicator::OtherFile;
    }
    return CarFileIndicator::NewFile;
}

const char* carFileIndicatorTextKey(CarFileIndicator indicator) {
    switch (indicator) {
        case CarFileIndicator::Current:
            return "Error_CurrentWrite";
        case CarFileIndicator::OtherFile:
            return "Error_ExistWrite";
        case CarFileIndicator::NewFile:
            return "Error_NewWrite";
        case CarFileIndicator::Hidden:
            break;
    }
    return nullptr;
}


// --- ConfigurationFiles --------------------------------------------------------------------------

ConfigurationFiles::ConfigurationFiles(Configuration_Class& record, Settings_Class& settings,
                                       const ProgramPaths& paths)
    : record_(record), settings_(settings), paths_(paths) {}

fs::path ConfigurationFiles::folder() const {
    if (settings_.CFG_File_Path.empty()) {
        return paths_.StartupFolder / "Config";
    }
    return fs::path(settings_.CFG_File_Path);
}

std::optional<fs::path> ConfigurationFiles::currentFile() const {
    if (!isConfigurationFileSelected(settings_.CFG_File_Name)) {
        return std::nullopt;
    }
    return folder() / settings_.CFG_File_Name;
}

bool ConfigurationFiles::currentFileExists() const {
    std::error_code ec;
    const auto file = currentFile();
    return file && fs::is_regular_file(*file, ec);
}

std::optional<fs::path> ConfigurationFiles::ensureFolder() {
    std::error_code ec;
    fs::path dir = folder();
    if (fs::is_directory(dir, ec)) {
        return dir;
    }
    dir = paths_.StartupFolder / "Config";
    settings_.CFG_File_Path = dir.string();
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        return std::nullopt;
    }
    return dir;
}

ConfigFileWriteContext ConfigurationFiles::writeContext() const {
    ConfigFileWriteContext context;
    context.firmware = firmware();
    const bool english = settings_.English_Menu;
    if (hooks.texts) {
        context.text = [lookup = hooks.texts, english](const std::string& key) {
            return lookup(key, english);
        };
    }
    if (hooks.currentErrors) {
        context.errors = hooks.currentErrors();
    }
    return context;
}

ConfigSaveResult ConfigurationFiles::saveInto(const std::string& fileName, bool fromEmpty,
                                              bool updateLog) {
    ConfigSaveResult result;
    if (!isSingleFileName(fileName)) {
        result.status = ConfigFileStatus::BadName;
        return result;
    }
    const auto dir = ensureFolder();
    if (!dir) {
        result.status = ConfigFileStatus::FolderFailed;
        return result;
    }
    result.file = *dir / fileName;
    KeyValueTable table;
    if (!fromEmpty && !table.LoadOrCreateTable(result.file)) {
        result.status = ConfigFileStatus::Unreadable;
        return result;
    }
    std::string bytes;
    {
        std::optional<LanguageScope> language;
        if (hooks.textService != nullptr) {
            language.emplace(*hooks.textService);
        }
        writeConfigurationSections(table, record_, writeContext(), &sections);
        bytes = configurationFileBytes(table);
    }
    fs::path temporary = result.file;
    temporary += ".kxtmp";
    if (!replaceFileContents(result.file, bytes, temporary)) {
        result.status = ConfigFileStatus::WriteFailed;
        return result;
    }
    result.status = ConfigFileStatus::Done;

    const DateTime t = now();
    // Logged only once the file is safely written.
    result.logWritten = true;
    if (updateLog) {
        const std::string carNumber =
            record_.Car_Num.empty() ? carNumberOfFile(fileName) : record_.Car_Num;
        const LogOwner owner = hooks.logOwner ? hooks.logOwner() : LogOwner{};
        result.logWritten = updateConfigurationLog(
            *dir, carNumber,
            configurationLogLine(carNumber, record_, t, paths_.ProgramName, owner));
    }
    // std::filesystem cannot mark the history folder hidden; it keeps its plain name.
    const fs::path copy = historyCopyPath(*dir, fileName, t);
    std::error_code ec;
    fs::create_directories(copy.parent_path(), ec);
    fs::path copyTemporary = copy;
    copyTemporary += ".kxtmp";
    result.historyWritten = !ec && replaceFileContents(copy, bytes, copyTemporary);
    return result;
}

void ConfigurationFiles::message(int kind, const std::string& text) const {
    if (hooks.showMessage && !text.empty()) {
        hooks.showMessage(kind, text);
    }
}

void ConfigurationFiles::reportSave(const ConfigSaveResult& result) const {
    if (result.status == ConfigFileStatus::NotSelected) {
        message(7, "Error_CFG_file_not_select");
    } else {
        message(4, describeSaveFailure(result));
    }
    if (hooks.saved) {
        hooks.saved(result);
    }
}

ConfigSaveResult ConfigurationFiles::saveCurrent() {
    ConfigSaveResult result;
    const std::string& name = settings_.CFG_File_Name;
    if (!isConfigurationFileSelected(name)) {
        result.status = name.empty() || name == NoConfigurationFile ||
                                equalsIgnoreCase(name, ConfigurationExtension)
                            ? ConfigFileStatus::NotSelected
                            : ConfigFileStatus::BadName;
    } else {
        result = saveInto(name, false, true);
    }
    reportSave(result);
    return result;
}

ConfigSaveResult ConfigurationFiles::saveTemporary() {
    const ConfigSaveResult result = saveInto(TemporaryConfigurationFile, true, false);
    reportSave(result);
    return result;
}

std::optional<ConfigSaveResult> ConfigurationFiles::saveAfterTransfer() {
    if (!currentFileExists()) {
        return std::nullopt;
    }
    return saveCurrent();
}

ConfigLoadResult ConfigurationFiles::load(const fs::path& file) {
    ConfigLoadResult result;
    result.file = file;
    KeyValueTable table;
    if (!table.LoadTable(file)) {
        result.status = table.lastLoad() == KeyValueTable::LoadStatus::Missing
                            ? ConfigFileStatus::Missing
                            : ConfigFileStatus::Unreadable;
        if (result.status == ConfigFileStatus::Unreadable) {
            message(4, "Cannot read the file \"" + file.string() + "\".");
        }
        return result;
    }
    result.report = readConfigurationSections(table, record_, {firmware(), connected()}, &sections);
    result.status = ConfigFileStatus::Done;
    // Without a known firmware the feature table is simply not applied again.
    if (hooks.recordLoaded) {
        hooks.recordLoaded();
    }
    return result;
}

bool ConfigurationFiles::loadCarData(const std::string& fileName) {
    clearCarData(record_);
    if (!isSingleFileName(fileName)) {
        return false;
    }
    KeyValueTable table;
    if (!table.LoadTable(folder() / fileName)) {
        return false;
    }
    readCarData(table, record_);
    return true;
}

std::string ConfigurationFiles::newCarNumber() {
    const auto dir = ensureFolder();
    if (!dir) {
        message(4, describeSaveFailure({ConfigFileStatus::FolderFailed, {}, false, false}));
        return {};
    }
    const std::string number = nextCarNumber(*dir);
    if (number.empty()) {
        return {};
    }
    const DateTime t = now();
    record_.Date_Save = formatDate(t);
    record_.Date_Mounting = record_.Date_Save;
    settings_.CFG_File_Name = number + ConfigurationExtension;
    // Reserved at once: the next car must not get the same number before this one is saved.
    const LogOwner owner = hooks.logOwner ? hooks.logOwner() : LogOwner{};
    if (!updateConfigurationLog(
            *dir, number, configurationLogLine(number, record_, t, paths_.ProgramName, owner))) {
        message(4, "Cannot write the configuration log \"" +
                       (*dir / ConfigurationLogFile).string() + "\".");
    }
    return number;
}

std::string ConfigurationFiles::saveProposal() const {
    const std::string& name = settings_.CFG_File_Name;
    return name == NoConfigurationFile || !isSingleFileName(name) ? std::string() : name;
}

std::string ConfigurationFiles::loadProposal() const {
    std::string name = settings_.CFG_File_Name;
    if (name.empty() || equalsIgnoreCase(name, ConfigurationExtension)) {
        name = TemporaryConfigurationFile;
    }
    if (name == NoConfigurationFile || !isSingleFileName(name)) {
        return {};
    }
    std::error_code ec;
    return fs::is_regular_file(folder() / name, ec) ? name : std::string();
}

void ConfigurationFiles::writeNamesToSettings() {
    if (!settings_.Save_Dir) {
        return;
    }
    auto write =
        BeginSettingsWrite(settings_, paths_, hooks.texts ? hooks.texts : builtinSettingsTexts());
    if (!write.opened()) {
        return;
    }
    write.SetKey("CFG_File_Path", settings_.CFG_File_Path);
    write.SetKey("CFG_File_Name", settings_.CFG_File_Name);
    EndSettingsWrite(settings_, paths_, write);
}

bool ConfigurationFiles::chooseSaveFile(const fs::path& chosen) {
    const std::string name = chosen.filename().string();
    if (!isSingleFileName(name)) {
        return false;
    }
    if (chosen.has_parent_path()) {
        settings_.CFG_File_Path = chosen.parent_path().string();
    }
    settings_.CFG_File_Name = name;
    writeNamesToSettings();
    return true;
}

bool ConfigurationFiles::chooseLoadFile(const fs::path& chosen) {
    const auto mapped = mapChosenFile(chosen);
    if (!mapped) {
        return false;
    }
    if (!mapped->folder.empty()) {
        settings_.CFG_File_Path = mapped->folder.string();
    }
    settings_.CFG_File_Name = mapped->name;
    chosen_ = mapped->file;
    writeNamesToSettings();
    return true;
}

std::string ConfigurationFiles::shownCarNumber() const {
    return carNumberOfFile(settings_.CFG_File_Name);
}

ConfigFileStatus ConfigurationFiles::requestSave() {
    if (!isConfigurationFileSelected(settings_.CFG_File_Name)) {
        return saveCurrent().status;  // says why
    }
    if (connected() && hooks.queueOperation) {
        hooks.queueOperation(Op::SaveFile);
        return ConfigFileStatus::Queued;
    }
    return saveCurrent().status;
}

ConfigFileStatus ConfigurationFiles::requestLoad(bool dialogShown, bool confirmed) {
    if (dialogShown) {
        if (!confirmed || !chosen_) {
            return ConfigFileStatus::Cancelled;
        }
    } else {
        const auto file = currentFile();
        if (!file) {
            message(7, "Error_CFG_file_not_select");
            return ConfigFileStatus::NotSelected;
        }
        chosen_ = *file;
    }
    if (connected() && hooks.queueOperation) {
        hooks.queueOperation(Op::LoadFile);
        return ConfigFileStatus::Queued;
    }
    return load(*chosen_).status;
}

void ConfigurationFiles::runLoadOperation() {
    if (chosen_) {
        load(*chosen_);
    }
}

void ConfigurationFiles::runSaveOperation() {
    saveCurrent();
    if (connected() && settings_.Transmit_Now && hooks.requestOperation) {
        hooks.requestOperation(Op::TransmitConfiguration);
    }
}

bool ConfigurationFiles::setCarNumberFromPage(const std::string& typed) {
    const std::string number = cutToCharacters(typed, 8);
    if (number.empty()) {
        settings_.CFG_File_Name.clear();
        return true;
    }
    // The controller keeps the number and it names a file: both must be able to hold it.
    if (!storableCarNumber(number) || !isSingleFileName(number + ConfigurationExtension)) {
        return false;
    }
    settings_.CFG_File_Name = number + ConfigurationExtension;
    return true;
}

CarFileIndicator ConfigurationFiles::indicator(const std::string& typed) const {
    return carFileIndicator(record_.Car_Num, typed, folder());
}

std::string describeSaveFailure(const ConfigSaveResult& result) {
    const std::string file = "\"" + result.file.string() + "\"";
    switch (result.status) {
        case ConfigFileStatus::BadName:
            return "The configuration file name cannot be used; nothing was saved.";
        case ConfigFileStatus::FolderFailed:
            return "Cannot create the configuration folder; nothing was saved.";
        case ConfigFileStatus::Unreadable:
            return "Cannot read " + file + "; it was not overwritten.";
        case ConfigFileStatus::WriteFailed:
            return "Cannot write " + file + "; the file was not changed.";
        case ConfigFileStatus::Done:
            if (!result.logWritten) {
                return "Saved " + file + ", but cannot write the configuration log.";
            }
            if (!result.historyWritten) {
                return "Saved " + file + ", but cannot make its history copy.";
            }
            return {};
        default:
            return {};
    }
}

}  // namespace kx
