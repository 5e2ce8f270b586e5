/*
 * Holds fixed records for the five built-in scripts: a name, a text key, cylinder-group texts per
 * cylinder count, and pause, sample and compare values per count. It turns these into ready
 * AutocalScript values, names and instruction programs. builtInScript picks a record by type and a
 * column by cylinder count, then scales seconds to milliseconds. The name helpers look records up
 * the same way, and Another is answered by its own constants. autocalProgram returns a fixed
 * instruction list for each type.
 */
#include "autocal/autocal_scripts.h"

#include <algorithm>
#include <cstddef>

namespace kx {
namespace {

// The cylinder counts a record has a text and step values for; 7 cylinders take the 8-cylinder
// column, fewer than 2 the 2-cylinder one.
inline constexpr int CylinderColumns = 6;

// Maps a cylinder count to a column: 2 or fewer give 0, 7 or more give 5, and the rest count from
// 2, so 4 cylinders take column 2 ("1+2+3+4").
std::size_t cylinderColumn(int cylinders) {
    if (cylinders <= 2) {
        return 0;
    }
    if (cylinders >= 7) {
        return 5;
    }
    return static_cast<std::size_t>(cylinders - 2);
}

// Step values in seconds / seconds / µs, as the records list them.
struct StepRow {
    int pauseS;
    int sampleS;
    int compareUs;
};
using StepTable = std::array<std::array<StepRow, MaxScriptSteps>, CylinderColumns>;

struct ScriptRecord {
    AutocalScriptType type;
    std::string_view name;
    std::string_view textKey;
    std::array<std::string_view, CylinderColumns> texts;
    StepTable steps;
};

constexpr std::array<std::string_view, CylinderColumns> GroupTexts{
    "1+2", "1+2+3", "1+2+3+4", "1+2+3+4+5", "14+25+36", "15+26+37+48"};
constexpr std::array<std::string_view, CylinderColumns> AllTogetherTexts{
    "12", "123", "1234", "12345", "123456", "12345678"};

// Fills the rows past a column's last step; builtInScript turns each of them into an all-zero
// step.
constexpr StepRow None{0, 0, 0};

// "Progressive" and "Fast calibration".
constexpr StepTable GroupSteps{{
    {{{2, 2, 300}, {8, 8, 150}, None, None, None, None}},
    {{{2, 2, 300}, {4, 4, 200}, {8, 8, 150}, None, None, None}},
    {{{2, 2, 300}, {3, 3, 300}, {4, 4, 200}, {8, 8, 150}, None, None}},
    {{{2, 2, 300}, {3, 3, 300}, {4, 4, 200}, {4, 4, 200}, {8, 8, 150}, None}},
    {{{2, 2, 300}, {4, 4, 200}, {8, 8, 150}, {8, 8, 150}, {8, 8, 150}, {8, 8, 150}}},
    {{{2, 2, 300}, {4, 4, 200}, {4, 4, 200}, {8, 8, 150}, {8, 8, 150}, {8, 8, 150}}},
}};

// "Only OFFSET calibration". The 8-cylinder column is kept as listed: its 10 s fall on step 6,
// past the four steps of the 8-cylinder text.
constexpr StepTable OffsetSteps{{
    {{{2, 2, 100}, {10, 10, 50}, None, None, None, None}},
    {{{2, 2, 100}, {2, 2, 100}, {10, 10, 50}, None, None, None}},
    {{{2, 2, 100}, {2, 2, 100}, {2, 2, 100}, {10, 10, 50}, None, None}},
    {{{2, 2, 100}, {2, 2, 100}, {2, 2, 100}, {2, 2, 100}, {10, 10, 50}, None}},
    {{{2, 2, 100}, {2, 2, 100}, {10, 10, 50}, {10, 10, 50}, {10, 10, 50}, {10, 10, 50}}},
    {{{2, 2, 100}, {2, 2, 100}, {2, 2, 100}, {2, 2, 50}, {2, 2, 50}, {10, 10, 50}}},
}};

// Gives every column the same single first step and None for the rest, so a record built with it
// has exactly one step whatever the cylinder count.
constexpr StepTable oneStepTable(StepRow first) {
    StepTable table{};
    for (auto& column : table) {
        column = {first, None, None, None, None, None};
    }
    return table;
}

// A function-local static, so the records built from the constexpr tables exist once. Their order
// matters because recordOf falls back to index 2.
const std::array<ScriptRecord, 5>& records() {
    static constexpr std::array<ScriptRecord, 5> Records{{
        {AutocalScriptType::Progressive, "Progressive", "ACB_SCR_Progressive", GroupTexts,
         GroupSteps},
        {AutocalScriptType::OnlyOffset, "Only OFFSET calibration", "ACB_SCR_Only_OffSet",
         GroupTexts, OffsetSteps},
        {AutocalScriptType::Fast, "Fast calibration", "ACB_SCR_Fast_calibration", GroupTexts,
         GroupSteps},
        {AutocalScriptType::HighRpm, "High R.P.M. calibration", "ACB_SCR_On_raised_RPM",
         AllTogetherTexts, oneStepTable({10, 10, 100})},
        {AutocalScriptType::Innovational, "Innovational", "ACB_SCR_Innovational", AllTogetherTexts,
         oneStepTable({10, 10, 0})},
    }};
    return Records;
}

constexpr std::string_view AnotherName = "ANOTHER";
constexpr std::string_view AnotherTextKey = "ACB_SCR_ANOTHER";

// Linear search over the five records. Another is the only enum value without a record, so it
// falls through to index 2.
const ScriptRecord& recordOf(AutocalScriptType type) {
    for (const ScriptRecord& r : records()) {
        if (r.type == type) {
            return r;
        }
    }
    // The own script starts from the "Fast calibration" record.
    return records()[2];
}

}  // namespace

std::string_view scriptTypeName(AutocalScriptType type) {
    return type == AutocalScriptType::Another ? AnotherName : recordOf(type).name;
}

std::string_view scriptTypeTextKey(AutocalScriptType type) {
    return type == AutocalScriptType::Another ? AnotherTextKey : recordOf(type).textKey;
}

// Tries each enum value from 0 up to AutocalScriptTypeCount - 1 through scriptTypeName, so the
// match is exact and case-sensitive, and "ANOTHER" finds Another.
std::optional<AutocalScriptType> scriptTypeFromName(std::string_view name) {
    for (int n = 0; n < AutocalScriptTypeCount; ++n) {
        const auto type = static_cast<AutocalScriptType>(n);
        if (scriptTypeName(type) == name) {
            return type;
        }
    }
    return std::nullopt;
}

// Example: Progressive for 3 cylinders takes column 1 and the text "1+2+3". Its steps are {2000,
// 2000, 300}, {4000, 4000, 200} and {8000, 8000, 150}, followed by three all-zero steps.
AutocalScript builtInScript(AutocalScriptType type, int cylinders) {
    const ScriptRecord& record = recordOf(type);
    const std::size_t column = cylinderColumn(cylinders);
    AutocalScript script;
    script.type = type;
    script.text = std::string(record.texts[column]);
    for (std::size_t k = 0; k < MaxScriptSteps; ++k) {
        const StepRow& row = record.steps[column][k];
        // Pause and sample go from seconds to milliseconds; the compare value stays in µs.
        script.steps[k] = {row.pauseS * 1000, row.sampleS * 1000, row.compareUs};
    }
    return script;
}

// Another shares the Fast program, and each case only fills in a literal instruction list for the
// engine to read.
std::vector<std::int32_t> autocalProgram(AutocalScriptType type, bool obdControls) {
    std::vector<std::int32_t> program;
    switch (type) {
        case AutocalScriptType::Progressive:
            program = {21, 22, 53, 203, 18,  23, 24, 27, 56, 28, 31, 201, -10, 208, 5,  32,  29,
                       2,  -7, 33, 2,   -17, 34, 35, 37, 38, 3,  1,  30,  0,   58,  39, 199, 197};
            break;
        case AutocalScriptType::Fast:
        case AutocalScriptType::Another:
            program = {21, 22, 53, 203, 17, 23, 24, 27, 28, 31, 201, -9, 208, 5,  32,  29, 2,
                       -7, 33, 2,  -16, 34, 35, 37, 38, 3,  1,  30,  0,  58,  39, 199, 197};
            break;
        // Returned directly with its own leading 0, so neither the 57 nor the extra 0 below is
        // added.
        case AutocalScriptType::OnlyOffset:
            // Never starts with instruction 57 and writes no support results.
            return {0, 54, 22, 53, 203, 17, 23, 24, 27, 28, 31, 201, -9, 213, 5,   32, 29,
                    2, -7, 55, 2,  -16, 34, 35, 37, 38, 3,  1,  30,  0,  39,  199, 197};
        case AutocalScriptType::HighRpm:
            program = {21, 22,  50, 24, 27, 51,  4,   0,   45,  44, 47, 210, -2, 23,  49,
                       46, 44,  4,  6,  48, 210, -15, 212, -4,  4,  0,  43,  39, 47,  211,
                       -2, 43,  40, 52, 29, 31,  201, 10,  209, 4,  33, 2,   7,  32,  29,
                       2,  -10, 53, 34, 35, 37,  38,  3,   1,   30, 0,  58,  39, 199, 197};
            break;
        case AutocalScriptType::Innovational:
            // Runs as its own sequence, not on the instruction engine.
            return {0};
    }
    // 57 goes in first and the 0 after it, so the 0 stays at position 0 and 57 lands at position
    // 1.
    if (obdControls) {
        program.insert(program.begin(), 57);
    }
    program.insert(program.begin(), 0);
    return program;
}

// Element 0 is unused here as in autocalProgram, so the stop instructions start at position 1.
std::vector<std::int32_t> autocalStopProgram() {
    return {0, 40, 36, 39, 199, 197};
}

}  // namespace kx
