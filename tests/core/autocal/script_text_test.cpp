// The script text's grammar, the steps read from it, the injectors a step puts on gas, and the
// editor's rules: which of its controls are offered after each edit and what the edits do.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "autocal/script_text.h"

namespace kx {
namespace {

using Steps = std::vector<std::string>;

// Each case checks three readings of one text: whether it is well-formed, the text a file's script
// becomes once checked (no value when it is refused), and the steps split at the plus signs, which
// are produced even for malformed text.
TEST(ScriptText, GrammarAndTheStoredForm) {
    struct Case {
        const char* text;
        bool wellFormed;
        std::optional<std::string> checked;  // what a file's text becomes
        Steps steps;
    };
    // The cases give the grammar: a step is made of the digits 1 to 8, a digit may appear only
    // once in the whole text ('11+2' and '1+21' fail), and a seventh step fails. One trailing plus
    // is accepted and dropped, so '1+2+' checks to '1+2'. The split drops only a final empty
    // piece, so '+' gives one empty step and '1++2' keeps its empty middle one. Empty text is
    // well-formed, yet checkedScriptText gives no value for it.
    const Case cases[] = {
        {"1+2", true, "1+2", {"1", "2"}},
        {"14+25+36", true, "14+25+36", {"14", "25", "36"}},
        {"12345678", true, "12345678", {"12345678"}},
        {"1+2+", true, "1+2", {"1", "2"}},
        {"1+2+3+4+5+6", true, "1+2+3+4+5+6", {"1", "2", "3", "4", "5", "6"}},
        {"1+2+3+4+5+6+", true, "1+2+3+4+5+6", {"1", "2", "3", "4", "5", "6"}},
        {"", true, std::nullopt, {}},
        {"+", false, std::nullopt, {""}},
        {"+1", false, std::nullopt, {"", "1"}},
        {"1++2", false, std::nullopt, {"1", "", "2"}},
        {"11+2", false, std::nullopt, {"11", "2"}},
        {"1+21", false, std::nullopt, {"1", "21"}},
        {"9", false, std::nullopt, {"9"}},
        {"0", false, std::nullopt, {"0"}},
        {"1a", false, std::nullopt, {"1a"}},
        {"1 +2", false, std::nullopt, {"1 ", "2"}},
        {"1+2+3+4+5+6+7", false, std::nullopt, {"1", "2", "3", "4", "5", "6", "7"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scriptTextWellFormed(c.text), c.wellFormed) << '"' << c.text << '"';
        EXPECT_EQ(checkedScriptText(c.text), c.checked) << '"' << c.text << '"';
        EXPECT_EQ(scriptSteps(c.text), c.steps) << '"' << c.text << '"';
    }
    // storedScriptText gives a string for the empty text too, where checkedScriptText gave no
    // value, and it also drops the trailing plus.
    EXPECT_EQ(storedScriptText("1+2+"), "1+2");
    EXPECT_EQ(storedScriptText("1+2"), "1+2");
    EXPECT_EQ(storedScriptText(""), "");
}

// Bit d-1 of the mask stands for digit d; digits above the cylinder count and characters that are
// not 1 to 8 add nothing.
TEST(ScriptText, StepMaskLeavesOutCylindersTheCarDoesNotHave) {
    struct Case {
        const char* step;
        int cylinders;
        int mask;
    };
    // '14' on 6 cylinders sets bits 0 and 3, 0x01 | 0x08 = 0x09; '123456' on 4 cylinders keeps
    // only 1 to 4, 0x0F; in '19a' only the 1 counts, 0x01.
    const Case cases[] = {
        {"1", 4, 0x01},
        {"14", 6, 0x09},
        {"1234", 4, 0x0F},
        {"12345678", 8, 0xFF},
        // 7 cylinders run the 8-cylinder texts: cylinder 8 stays on petrol (it is not there).
        {"48", 7, 0x08},
        {"8", 7, 0x00},
        {"123456", 4, 0x0F},
        {"19a", 8, 0x01},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stepCylinderMask(c.step, c.cylinders), c.mask)
            << c.step << " with " << c.cylinders << " cylinders";
    }
}

// Each case gives the text, the digit chosen in the selector and the cylinder count. symbol
// follows whether that chosen digit could be appended. stepControls and scriptUsable are off here
// only for empty text.
TEST(ScriptText, EditorOffersOnlyWhatKeepsTheGrammar) {
    struct Case {
        const char* name;
        const char* text;
        int selected;
        int cylinders;
        bool plus;
        bool symbol;
        bool selector;
        bool stepControls;
        bool usable;
    };
    // Plus is refused on empty text, after a plus, once every cylinder up to the car's count is
    // used, and at six steps. The digit is refused when it is already used or above the count.
    // '1+' is still usable despite its trailing plus. With six steps even the selector is off.
    const Case cases[] = {
        {"empty: only a digit can start", "", 1, 4, false, true, true, false, false},
        {"selected digit not in the text", "1", 2, 4, true, true, true, true, true},
        {"selected digit already used", "12", 2, 4, true, false, true, true, true},
        {"after a plus no second plus", "1+", 2, 4, false, true, true, true, true},
        {"every cylinder used: no plus", "12+34", 1, 4, false, false, true, true, true},
        {"cylinders above the car's count do not count as missing", "1+2+3+4", 5, 4, false,
         false, true, true, true},
        {"six steps: nothing more", "1+2+3+4+5+6", 7, 8, false, false, false, true, true},
        {"five steps may still grow", "1+2+3+4+5", 6, 8, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        const ScriptEditorEnables e = scriptEditorEnables(c.text, c.selected, c.cylinders);
        EXPECT_EQ(e.plus, c.plus) << c.name;
        EXPECT_EQ(e.symbol, c.symbol) << c.name;
        EXPECT_EQ(e.cylinderSelector, c.selector) << c.name;
        EXPECT_EQ(e.stepControls, c.stepControls) << c.name;
        EXPECT_EQ(e.scriptUsable, c.usable) << c.name;
        // The editor's step list is the same split scriptSteps makes, so a trailing plus yields no
        // empty step.
        EXPECT_EQ(e.steps, scriptSteps(c.text)) << c.name;
    }
}

// An edit that would break the grammar returns its input unchanged rather than a broken text.
TEST(ScriptText, EditsTheEditorDoesNotOfferChangeNothing) {
    struct Case {
        const char* name;
        // Captureless lambdas convert to this plain function pointer, so each case fixes its own
        // digit and cylinder count as constants.
        std::string (*edit)(const std::string&);
        const char* before;
        const char* after;
    };
    // appendPlus takes the cylinder count; appendCylinder takes the digit, then the count. A 5 on
    // 4 cylinders and a 9 even on 8 are refused.
    const Case cases[] = {
        {"plus after a digit", [](const std::string& t) { return appendPlus(t, 4); }, "1", "1+"},
        {"no leading plus", [](const std::string& t) { return appendPlus(t, 4); }, "", ""},
        {"no doubled plus", [](const std::string& t) { return appendPlus(t, 4); }, "1+", "1+"},
        {"no seventh step", [](const std::string& t) { return appendPlus(t, 8); },
         "1+2+3+4+5+6", "1+2+3+4+5+6"},
        {"digit", [](const std::string& t) { return appendCylinder(t, 3, 4); }, "1+", "1+3"},
        {"no repeated digit", [](const std::string& t) { return appendCylinder(t, 1, 4); },
         "1+2", "1+2"},
        {"no digit above the car's count",
         [](const std::string& t) { return appendCylinder(t, 5, 4); }, "1", "1"},
        {"no digit 9", [](const std::string& t) { return appendCylinder(t, 9, 8); }, "1", "1"},
        {"remove the last character", [](const std::string& t) { return removeLastCharacter(t); },
         "1+2", "1+"},
        {"remove from nothing", [](const std::string& t) { return removeLastCharacter(t); }, "",
         ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.edit(c.before), c.after) << c.name;
    }
}

// Text built key by key keeps its trailing plus while editing; only the checked form and the step
// list drop it.
TEST(ScriptText, TypingOneByOneBuildsTheScriptAndStoresItWithoutTrailingPlus) {
    std::string text;
    text = appendCylinder(text, 1, 4);
    text = appendPlus(text, 4);
    text = appendCylinder(text, 2, 4);
    text = appendPlus(text, 4);
    EXPECT_EQ(text, "1+2+");
    // The trailing plus adds no empty third step.
    EXPECT_EQ(scriptEditorEnables(text, 3, 4).steps, (Steps{"1", "2"}));
    EXPECT_EQ(checkedScriptText(text), "1+2");
}

}  // namespace
}  // namespace kx
