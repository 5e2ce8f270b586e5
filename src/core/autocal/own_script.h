#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "autocal/autocal_scripts.h"
#include "shell/key_value_table.h"
#include "shell/program_paths.h"
#include "shell/settings.h"
#include "shell/settings_io.h"

namespace kx {

// The cylinder counts the own script keeps a text for ("ACB_Script_2" ... "ACB_Script_8"); 7
// cylinders use the 8-cylinder text.
inline constexpr std::array<int, 6> ScriptCylinderCounts{2, 3, 4, 5, 6, 8};

// What the editor and the settings file accept for a step: pause and sample time in whole
// seconds, compare range in µs (the editor moves it in steps of 5).
inline constexpr int MinStepSeconds = 1;
inline constexpr int MaxStepSeconds = 300;
inline constexpr int MinCompareUs = 5;
inline constexpr int MaxCompareUs = 1000;
inline constexpr int CompareStepUs = 5;

// Whether a step's values lie within the limits above (pause and sample in ms, whole seconds).
bool stepValuesUsable(const ScriptStepValues& values);

// The user's own script ("ANOTHER"): a text per cylinder count and the values of steps 1..6.
// A text never set, or not keeping the grammar, is the built-in text for the count; a step value
// never set is the "Fast calibration" value for the car's number of cylinders.
class AutocalScripts {
  public:
    std::string text(int cylinders) const;
    // Stores the text (a trailing "+" dropped); false, and nothing changed, when it is not a
    // usable script.
    bool setText(int cylinders, std::string_view text);

    std::array<ScriptStepValues, MaxScriptSteps> steps(int cylinders) const;
    // Step 1..6; false, and nothing changed, for another step or values out of limits.
    bool setStep(int step, const ScriptStepValues& values);

    // The text for the count back to the built-in one and every step value back to the
    // "Fast calibration" values of the car.
    void restoreBuiltIn(int cylinders);

    // The own script, ready to run on a car with this number of cylinders.
    AutocalScript script(int cylinders) const;

    // Settings keys, read at their place in the settings file. Keys whose value is unusable
    // are left out as if missing.
    void setDefaults();
    void load(const KeyValueTable& table);
    void save(KeyValueTable& table, const CommentLookup& comment) const;

  private:
    struct StepEntry {
        std::optional<int> pauseMs;
        std::optional<int> sampleMs;
        std::optional<int> compareUs;
    };
    std::array<std::optional<std::string>, ScriptCylinderCounts.size()> texts_;
    std::array<StepEntry, MaxScriptSteps> steps_;
};

// The own script's keys in the settings file: read at their place; written only while the
// chosen script type is "ANOTHER" (otherwise the file keeps what it has).
SettingsSection autocalScriptsSection(AutocalScripts& scripts, const Settings_Class& settings);

// The script a run uses: the type named in `ACB_SCR_Type` (an unknown name counts as "Fast
// calibration"), the own script for "ANOTHER", for the car's number of cylinders.
AutocalScriptType scriptTypeOf(std::string_view typeName);
AutocalScript scriptToRun(std::string_view typeName, const AutocalScripts& own, int cylinders);

// The autocalibration settings window's "Save": the lambda, default-map, animation and script
// type keys, and the own script's keys while the type is "ANOTHER", into the settings file at
// once. False when the file could not be written.
bool saveAutocalSettings(const AutocalScripts& own, Settings_Class& settings,
                         const ProgramPaths& paths, const TextLookup& texts);
// "Load": the same keys read again from the settings file (keys it lacks keep their values; the
// own script's missing keys take their defaults). `withType`: also the script type. False, and
// nothing changed, when the file cannot be read.
bool reloadAutocalSettings(AutocalScripts& own, Settings_Class& settings, const ProgramPaths& paths,
                           bool withType = true);

// The effects of choosing an entry of the script list.
struct ScriptChoice {
    AutocalScriptType type = AutocalScriptType::Fast;
    // The prompt: "ACB_Prompt_Start", or for an algorithm the controller lacks the quoted name,
    // a blank and the text of "ACB_Prompt_Algorithm_Disabled".
    std::string prompt;
    bool algorithmAvailable = true;
    bool attentionSound = false;
    // "ANOTHER": the keys are read again from the settings file first.
    bool rereadSettings = false;
    // A built-in script: the Innovational monitor closes and the default map is chosen.
    bool closeMonitor = false;
    bool setDefaultMap = false;
    // The editor's step rows and value controls (only for the own script).
    bool stepControls = false;
};
using TextOf = std::function<std::string(const std::string& key)>;
ScriptChoice chooseScript(AutocalScriptType type, bool innovationalFirmware,
                          std::string_view displayedName, const TextOf& text);
// Carries a choice into the settings: the keys read again when it asks, then its type into
// `ACB_SCR_Type` and, for a built-in script, `ACB_Default_CLB` set.
void applyScriptChoice(const ScriptChoice& choice, AutocalScripts& own, Settings_Class& settings,
                       const ProgramPaths& paths);

// The name the script list shows: the English name, or with another language the text of the
// type's key when it has one. `languageText` gives nothing for a key without a text.
std::string scriptDisplayName(
    AutocalScriptType type, bool english,
    const std::function<std::optional<std::string>(const std::string&)>& languageText);

}  // namespace kx
