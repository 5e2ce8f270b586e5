#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// The autocalibration scripts: which cylinder groups run on gas in turn, how long each step's
// pause and sample last, how close the two phases must come, and the program of instructions
// the engine runs for each kind of script.

enum class AutocalScriptType : std::uint8_t {
    Progressive,
    OnlyOffset,
    Fast,
    HighRpm,
    Innovational,
    Another,  // the user's own script
};
inline constexpr int AutocalScriptTypeCount = 6;
inline constexpr int MaxScriptSteps = 6;

struct ScriptStepValues {
    int pauseMs = 0;
    int sampleMs = 0;
    int compareUs = 0;
    bool operator==(const ScriptStepValues&) const = default;
};

// A script ready to run: its kind, its text ("1+2+3+4": steps of cylinder digits) and the
// values of steps 1..6.
struct AutocalScript {
    AutocalScriptType type = AutocalScriptType::Fast;
    std::string text;
    std::array<ScriptStepValues, MaxScriptSteps> steps{};
    bool operator==(const AutocalScript&) const = default;
};

// The name stored under "ACB_SCR_Type" ("Progressive", ..., "ANOTHER"); the text key of the name
// shown in other languages ("ACB_SCR_Progressive", ...).
std::string_view scriptTypeName(AutocalScriptType type);
std::string_view scriptTypeTextKey(AutocalScriptType type);
// Empty for a name that is none of the six.
std::optional<AutocalScriptType> scriptTypeFromName(std::string_view name);

// A built-in script for a number of cylinders (7 cylinders take the 8-cylinder record). For
// `Another` the "Fast calibration" record.
AutocalScript builtInScript(AutocalScriptType type, int cylinders);

// The program the engine runs for a script type, positions from 1 (element 0 unused). With the
// OBD controls enabled every program but "Only OFFSET calibration" and "Innovational" starts with
// instruction 57. "Innovational" runs as its own sequence: its program is empty.
std::vector<std::int32_t> autocalProgram(AutocalScriptType type, bool obdControls);
// The program that replaces a run the user stops.
std::vector<std::int32_t> autocalStopProgram();

}  // namespace kx
