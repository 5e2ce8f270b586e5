#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// The text of an autocalibration script: steps separated by "+", each step a run of cylinder
// digits "1".."8" that go on gas together. A digit occurs at most once in the whole text, a "+"
// never starts the text nor follows another "+", and there are at most six steps. While the user
// types, the text may end with "+"; the stored text never does.

inline constexpr int MaxScriptCylinder = 8;

// Whether the text keeps the grammar. An empty text and a trailing "+" are allowed (the editor's
// states while typing).
bool scriptTextWellFormed(std::string_view text);

// The text as it is stored and run: without a trailing "+".
std::string storedScriptText(std::string_view text);

// A text from a file or another outside source, ready to run: well formed, with at least one
// step; a trailing "+" is dropped. Empty for anything else.
std::optional<std::string> checkedScriptText(std::string_view text);

// The steps of a text in order (a trailing "+" starts no step).
std::vector<std::string> scriptSteps(std::string_view text);

// The injectors a step switches to gas: bit 0 for cylinder 1 ... bit 7 for cylinder 8. Digits
// above the car's number of cylinders, and anything not a cylinder digit, are left out.
std::uint8_t stepCylinderMask(std::string_view step, int cylinders);

// What the script editor offers after an edit, from the text, the cylinder chosen in the
// selector and the car's number of cylinders.
struct ScriptEditorEnables {
    bool plus = false;               // "Add" -> "Plius"
    bool symbol = false;             // "Add" -> "Symbol"
    bool cylinderSelector = false;   // the cylinder number and its up-down
    bool stepControls = false;       // the step rows and the value editors
    bool scriptUsable = false;       // the text is a script that can be saved and run
    std::vector<std::string> steps;  // one row and toggle button each
    bool operator==(const ScriptEditorEnables&) const = default;
};
ScriptEditorEnables scriptEditorEnables(std::string_view text, int selectedCylinder, int cylinders);

// The editor's edits. Each returns the new text; an edit the enables above do not offer (or that
// would break the grammar) leaves the text as it was.
std::string appendPlus(std::string_view text, int cylinders);
std::string appendCylinder(std::string_view text, int cylinder, int cylinders);
std::string removeLastCharacter(std::string_view text);

}  // namespace kx
