/*
 * Keeps the user's own autocalibration script: one text per cylinder slot and six step entries
 * whose set fields override the Fast calibration values. text(), steps() and script() merge the
 * own values over the built-in ones on every call, so an entry left empty follows the car's
 * cylinder count. load() fills the entries from the settings table and save() writes back only
 * what was set. The free functions around them decide which script a type name runs and write or
 * reread the autocalibration keys of the settings file. They also work out what choosing a script
 * changes in the settings and in the prompt.
 */
#include "autocal/own_script.h"

#include <cstddef>

#include "autocal/script_text.h"

namespace kx {
namespace {

constexpr std::string_view AnotherName = "ANOTHER";

// Counts at or below the first of ScriptCylinderCounts share slot 0, and 7 or more take the last
// slot. Any other count is offset from the first count.
std::size_t textSlot(int cylinders) {
    if (cylinders <= ScriptCylinderCounts.front()) {
        return 0;
    }
    if (cylinders >= 7) {
        return ScriptCylinderCounts.size() - 1;
    }
    return static_cast<std::size_t>(cylinders - ScriptCylinderCounts.front());
}

std::string scriptKey(int cylinders) {
    return "ACB_Script_" + std::to_string(cylinders);
}
std::string stepKey(const char* stem, std::size_t step) {
    return std::string(stem) + std::to_string(step + 1);
}
std::string stepCommentKey(const char* stem, std::size_t step) {
    return std::string(stem) + std::to_string(step + 1) + "_Rem";
}

// A value in ms is usable only as whole seconds within MinStepSeconds..MaxStepSeconds; 2500 fails
// because 2500 % 1000 is 500.
bool secondsUsable(int ms) {
    return ms % 1000 == 0 && ms >= MinStepSeconds * 1000 && ms <= MaxStepSeconds * 1000;
}
bool compareUsable(int us) {
    return us >= MinCompareUs && us <= MaxCompareUs;
}

// The file holds seconds. A missing, unreadable or out-of-range value gives empty, so that field
// falls back to the built-in step. A good value comes back in ms, so 3 becomes 3000.
std::optional<int> readSeconds(const KeyValueTable& table, const std::string& key) {
    int seconds = 0;
    if (!table.ReadInteger(key, seconds) || seconds < MinStepSeconds || seconds > MaxStepSeconds) {
        return std::nullopt;
    }
    return seconds * 1000;
}

std::optional<int> readCompare(const KeyValueTable& table, const std::string& key) {
    int us = 0;
    if (!table.ReadInteger(key, us) || !compareUsable(us)) {
        return std::nullopt;
    }
    return us;
}

}  // namespace

bool stepValuesUsable(const ScriptStepValues& values) {
    return secondsUsable(values.pauseMs) && secondsUsable(values.sampleMs) &&
           compareUsable(values.compareUs);
}

// An own text for this slot wins; otherwise the Fast record's text for this cylinder count is
// used.
std::string AutocalScripts::text(int cylinders) const {
    const auto& own = texts_[textSlot(cylinders)];
    return own ? *own : builtInScript(AutocalScriptType::Another, cylinders).text;
}

// Stores the text as checkedScriptText returns it, not as given. A rejected text leaves the slot
// as it was.
bool AutocalScripts::setText(int cylinders, std::string_view text) {
    auto checked = checkedScriptText(text);
    if (!checked) {
        return false;
    }
    texts_[textSlot(cylinders)] = std::move(*checked);
    return true;
}

// Unlike the texts, the step entries are shared by all cylinder counts. Each set field replaces
// only itself, so a set pause with an empty sample keeps this count's built-in sample.
std::array<ScriptStepValues, MaxScriptSteps> AutocalScripts::steps(int cylinders) const {
    auto values = builtInScript(AutocalScriptType::Fast, cylinders).steps;
    for (std::size_t k = 0; k < MaxScriptSteps; ++k) {
        const StepEntry& own = steps_[k];
        values[k].pauseMs = own.pauseMs.value_or(values[k].pauseMs);
        values[k].sampleMs = own.sampleMs.value_or(values[k].sampleMs);
        values[k].compareUs = own.compareUs.value_or(values[k].compareUs);
    }
    return values;
}

// Step is 1-based. All three values are checked and stored together, so one bad value rejects the
// whole step, and a good step sets all three fields.
bool AutocalScripts::setStep(int step, const ScriptStepValues& values) {
    if (step < 1 || step > MaxScriptSteps || !stepValuesUsable(values)) {
        return false;
    }
    steps_[static_cast<std::size_t>(step - 1)] = {values.pauseMs, values.sampleMs,
                                                  values.compareUs};
    return true;
}

// Clears the text of this cylinder slot only, but clears the step entries for every count because
// they are shared.
void AutocalScripts::restoreBuiltIn(int cylinders) {
    texts_[textSlot(cylinders)].reset();
    steps_ = {};
}

AutocalScript AutocalScripts::script(int cylinders) const {
    AutocalScript s;
    s.type = AutocalScriptType::Another;
    s.text = text(cylinders);
    s.steps = steps(cylinders);
    return s;
}

// Empties every optional, so every text and step then comes from the built-in records.
void AutocalScripts::setDefaults() {
    texts_ = {};
    steps_ = {};
}

// Starts from the defaults, so a key absent from the table clears what an earlier load set. Each
// step field is read on its own, so one bad value drops only that field.
void AutocalScripts::load(const KeyValueTable& table) {
    setDefaults();
    for (const int cylinders : ScriptCylinderCounts) {
        std::string value;
        if (table.ReadString(scriptKey(cylinders), value)) {
            setText(cylinders, value);  // an unusable text stays the built-in one
        }
    }
    for (std::size_t k = 0; k < MaxScriptSteps; ++k) {
        steps_[k].pauseMs = readSeconds(table, stepKey("ACB_Pause_Step_", k));
        steps_[k].sampleMs = readSeconds(table, stepKey("ACB_Stabil_Step_", k));
        steps_[k].compareUs = readCompare(table, stepKey("ACB_Compar_Step_", k));
    }
}

// Every text slot is written, an unset one with its built-in text. Step values are converted back
// to seconds.
void AutocalScripts::save(KeyValueTable& table, const CommentLookup& comment) const {
    for (const int cylinders : ScriptCylinderCounts) {
        table.SetKey(scriptKey(cylinders), text(cylinders), comment("ACB_Script_Rem"));
    }
    // Values never set stay out of the file: they follow the car's number of cylinders.
    for (std::size_t k = 0; k < MaxScriptSteps; ++k) {
        const StepEntry& s = steps_[k];
        if (s.pauseMs) {
            table.SetKey(stepKey("ACB_Pause_Step_", k), std::to_string(*s.pauseMs / 1000),
                         comment(stepCommentKey("ACB_Pause_S", k)));
        }
        if (s.sampleMs) {
            table.SetKey(stepKey("ACB_Stabil_Step_", k), std::to_string(*s.sampleMs / 1000),
                         comment(stepCommentKey("ACB_Stabil_S", k)));
        }
        if (s.compareUs) {
            table.SetKey(stepKey("ACB_Compar_Step_", k), std::to_string(*s.compareUs),
                         comment(stepCommentKey("ACB_Compar_S", k)));
        }
    }
}

// The lambdas hold references, so scripts and settings must outlive the section. Saving writes the
// own-script keys only while the chosen type is "ANOTHER".
SettingsSection autocalScriptsSection(AutocalScripts& scripts, const Settings_Class& settings) {
    SettingsSection s;
    s.position = SettingsPosition::AutocalOwnScript;
    s.setDefaults = [&scripts] { scripts.setDefaults(); };
    s.load = [&scripts](const KeyValueTable& table) { scripts.load(table); };
    s.save = [&scripts, &settings](KeyValueTable& table, const CommentLookup& comment) {
        if (settings.ACB_SCR_Type == AnotherName) {
            scripts.save(table, comment);
        }
    };
    return s;
}

// A missing or unknown name runs as Fast calibration.
AutocalScriptType scriptTypeOf(std::string_view typeName) {
    return scriptTypeFromName(typeName).value_or(AutocalScriptType::Fast);
}

// Only Another uses the own values. Every other type, including a name that fell back to Fast,
// takes its built-in record for this cylinder count.
AutocalScript scriptToRun(std::string_view typeName, const AutocalScripts& own, int cylinders) {
    const AutocalScriptType type = scriptTypeOf(typeName);
    if (type == AutocalScriptType::Another) {
        return own.script(cylinders);
    }
    return builtInScript(type, cylinders);
}

namespace {

// Writes the three switches and the type, then writes the own-script keys only when that type is
// "ANOTHER", the same rule as the section's save.
void writeAutocalKeys(const AutocalScripts& own, const Settings_Class& s, KeyValueTable& table,
                      const CommentLookup& comment) {
    table.SetKey("ACB_Lambda", booleanText(s.ACB_Lambda), comment("ACB_Lambda_Rem"));
    table.SetKey("ACB_Default_CLB", booleanText(s.ACB_Default_CLB), comment("ACB_Default_CLB_Rem"));
    table.SetKey("ACB_Animate", booleanText(s.ACB_Animate), comment("ACB_Animate_Rem"));
    table.SetKey("ACB_SCR_Type", s.ACB_SCR_Type, comment("ACB_SCR_Type_Rem"));
    if (s.ACB_SCR_Type == AnotherName) {
        own.save(table, comment);
    }
}

}  // namespace

// False when the settings file cannot be opened for writing; otherwise the result of
// EndSettingsWrite.
bool saveAutocalSettings(const AutocalScripts& own, Settings_Class& settings,
                         const ProgramPaths& paths, const TextLookup& texts) {
    auto write = BeginSettingsWrite(settings, paths, texts);
    if (!write.opened()) {
        return false;
    }
    writeAutocalKeys(own, settings, write.table(), write.comment());
    return EndSettingsWrite(settings, paths, write);
}

// False only when the file cannot be loaded, and the own script is then left as it was. With
// withType false the type in settings is kept, which applyScriptChoice relies on because it sets
// the type itself right after.
bool reloadAutocalSettings(AutocalScripts& own, Settings_Class& settings, const ProgramPaths& paths,
                           bool withType) {
    KeyValueTable table;
    if (!table.LoadTable(paths.SettingsFileName())) {
        return false;
    }
    table.ReadBoolean("ACB_Lambda", settings.ACB_Lambda);
    table.ReadBoolean("ACB_Default_CLB", settings.ACB_Default_CLB);
    table.ReadBoolean("ACB_Animate", settings.ACB_Animate);
    if (withType) {
        table.ReadString("ACB_SCR_Type", settings.ACB_SCR_Type);
    }
    own.load(table);
    return true;
}

// Another returns early, without the monitor close or the default map, asking instead for the
// settings to be reread and the step controls shown. Every other type closes the monitor and sets
// the default map. Innovational without its firmware also loses the algorithm, gets the attention
// sound, and gets a prompt that names the script in quotes.
ScriptChoice chooseScript(AutocalScriptType type, bool innovationalFirmware,
                          std::string_view displayedName, const TextOf& text) {
    ScriptChoice c;
    c.type = type;
    c.prompt = text("ACB_Prompt_Start");
    if (type == AutocalScriptType::Another) {
        c.rereadSettings = true;
        c.stepControls = true;
        return c;
    }
    c.closeMonitor = true;
    c.setDefaultMap = true;
    if (type == AutocalScriptType::Innovational && !innovationalFirmware) {
        c.algorithmAvailable = false;
        c.attentionSound = true;
        c.prompt =
            "\"" + std::string(displayedName) + "\" " + text("ACB_Prompt_Algorithm_Disabled");
    }
    return c;
}

// The reread comes first, so the ACB_Default_CLB value read from the file is then overridden
// whenever the choice sets the default map. The type is always taken from the choice.
void applyScriptChoice(const ScriptChoice& choice, AutocalScripts& own, Settings_Class& settings,
                       const ProgramPaths& paths) {
    if (choice.rereadSettings) {
        reloadAutocalSettings(own, settings, paths, false);
    }
    settings.ACB_SCR_Type = std::string(scriptTypeName(choice.type));
    if (choice.setDefaultMap) {
        settings.ACB_Default_CLB = true;
    }
}

// Outside English, a non-empty text from languageText for the type's key is shown. An empty or
// missing text, or no lookup at all, falls back to the stored name, such as "ANOTHER".
std::string scriptDisplayName(
    AutocalScriptType type, bool english,
    const std::function<std::optional<std::string>(const std::string&)>& languageText) {
    if (!english && languageText) {
        if (auto shown = languageText(std::string(scriptTypeTextKey(type)));
            shown && !shown->empty()) {
            return *shown;
        }
    }
    return std::string(scriptTypeName(type));
}

}  // namespace kx
