/*
 * Checks, splits and edits the text of an autocalibration script. `scriptTextWellFormed` scans the
 * text once, and `checkedScriptText` adds the trailing-"+" trim and an empty check for texts from
 * outside. `scriptEditorEnables` works out what the editor may offer next. `appendPlus` and
 * `appendCylinder` reuse those enables, so an edit is made only when the editor would offer it.
 * `stepCylinderMask` turns one step into injector bits for the car.
 */
#include "autocal/script_text.h"

#include <algorithm>
#include <array>

#include "autocal/autocal_scripts.h"

namespace kx {
namespace {

bool isCylinderDigit(char ch) {
    // With `MaxScriptCylinder` at 8 this accepts '1'..'8'; '0' and '9' fail.
    return ch >= '1' && ch < '1' + MaxScriptCylinder;
}

int clampedCylinders(int cylinders) {
    return std::clamp(cylinders, 1, MaxScriptCylinder);
}

char digitOf(int cylinder) {
    return static_cast<char>('0' + cylinder);
}

bool hasCylinder(std::string_view text, int cylinder) {
    return text.find(digitOf(cylinder)) != std::string_view::npos;
}

}  // namespace

bool scriptTextWellFormed(std::string_view text) {
    // Indexed by the digit's value, so slot 0 is never used.
    std::array<bool, MaxScriptCylinder + 1> seen{};
    int steps = 0;
    bool inStep = false;
    for (const char ch : text) {
        if (ch == '+') {
            if (!inStep) {
                return false;  // leading or doubled "+"
            }
            inStep = false;
            continue;
        }
        if (!isCylinderDigit(ch)) {
            return false;
        }
        bool& digitSeen = seen[static_cast<std::size_t>(ch - '0')];
        if (digitSeen) {
            return false;
        }
        digitSeen = true;
        // The first digit of the text, or the first after a "+", opens a step: "12+3" counts two
        // steps.
        if (!inStep) {
            inStep = true;
            if (++steps > MaxScriptSteps) {
                return false;
            }
        }
    }
    return true;
}

std::string storedScriptText(std::string_view text) {
    if (!text.empty() && text.back() == '+') {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::optional<std::string> checkedScriptText(std::string_view text) {
    if (!scriptTextWellFormed(text)) {
        return std::nullopt;
    }
    std::string stored = storedScriptText(text);
    // An empty text passes the grammar check but holds no step, so it is refused here.
    if (stored.empty()) {
        return std::nullopt;
    }
    return stored;
}

std::vector<std::string> scriptSteps(std::string_view text) {
    std::vector<std::string> steps;
    std::size_t start = 0;
    // A trailing "+" moves `start` to the text's size, so no empty step follows it: "12+" gives
    // just "12".
    while (start < text.size()) {
        const std::size_t plus = text.find('+', start);
        const std::size_t end = plus == std::string_view::npos ? text.size() : plus;
        steps.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return steps;
}

std::uint8_t stepCylinderMask(std::string_view step, int cylinders) {
    const int usable = clampedCylinders(cylinders);
    std::uint8_t mask = 0;
    for (const char ch : step) {
        // Cylinder digits above the car's count are dropped. For example, with 4 cylinders the
        // step "135" sets bits 0 and 2, giving mask 0x05.
        if (isCylinderDigit(ch) && ch - '0' <= usable) {
            mask = static_cast<std::uint8_t>(mask | (1U << (ch - '1')));
        }
    }
    return mask;
}

ScriptEditorEnables scriptEditorEnables(std::string_view text, int selectedCylinder,
                                        int cylinders) {
    const int usable = clampedCylinders(cylinders);
    ScriptEditorEnables e;
    e.steps = scriptSteps(text);
    // A selector value of 0 is never selectable, so `appendPlus` can pass 0 when it reads only
    // `plus`.
    const bool selectable = selectedCylinder >= 1 && selectedCylinder <= usable;
    // Before the first digit, only a digit can be added; there are no step rows yet.
    if (text.empty()) {
        e.symbol = selectable;
        e.cylinderSelector = true;
        return e;
    }
    e.stepControls = true;
    e.scriptUsable = checkedScriptText(text).has_value();
    // Six steps are full: neither "+" nor a digit is offered.
    if (static_cast<int>(e.steps.size()) >= MaxScriptSteps) {
        return e;  // full: nothing more can be added
    }
    e.cylinderSelector = true;
    e.symbol = selectable && !hasCylinder(text, selectedCylinder);
    bool someMissing = false;
    for (int c = 1; c <= usable; ++c) {
        someMissing = someMissing || !hasCylinder(text, c);
    }
    // "+" is offered only while some cylinder of the car is still missing, and never right after
    // another "+". With 4 cylinders, "12+34" offers none.
    e.plus = someMissing && text.back() != '+';
    return e;
}

std::string appendPlus(std::string_view text, int cylinders) {
    std::string result(text);
    if (scriptEditorEnables(text, 0, cylinders).plus) {
        result += '+';
    }
    return result;
}

std::string appendCylinder(std::string_view text, int cylinder, int cylinders) {
    std::string result(text);
    if (scriptEditorEnables(text, cylinder, cylinders).symbol) {
        result += digitOf(cylinder);
    }
    return result;
}

std::string removeLastCharacter(std::string_view text) {
    if (!text.empty()) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

}  // namespace kx
