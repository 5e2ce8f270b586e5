// The built-in scripts: their names, texts and step values per cylinder count, and the programs
// the engine runs for each kind, position by position with their jump operands.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "autocal/autocal_scripts.h"

namespace kx {
namespace {

using Program = std::vector<std::int32_t>;

// An instruction at its position: the code and its operands.
struct At {
    // Index in the program where the code goes. Position 0 holds the leading 0 that fromListing
    // puts first, so every listing starts at 1.
    int pos;
    // The code followed by its operands, each taking a position of its own.
    Program codes;
};

// Builds the program from a listing by positions, checking that the listing leaves no gap.
Program fromListing(const std::vector<At>& listing) {
    // The leading 0 sits at position 0, so the first instruction lands at position 1 as every
    // listing expects.
    Program program{0};
    for (const At& at : listing) {
        // Each entry must start where the previous one ended: {4, {203, 18}} fills positions 4 and
        // 5, so the next entry must say 6. A mismatch is reported, but the codes are still
        // appended, so the program stays usable for the other checks.
        EXPECT_EQ(static_cast<int>(program.size()), at.pos) << "listing gap before " << at.pos;
        program.insert(program.end(), at.codes.begin(), at.codes.end());
    }
    return program;
}

// Instruction 3 with its three operands fills four positions (27 to 30), so the next entry is at
// 31. The program ends with 199 and 197, like every other program here.
const std::vector<At> ProgressiveListing = {
    {1, {21}},      {2, {22}},     {3, {53}},      {4, {203, 18}}, {6, {23}},
    {7, {24}},      {8, {27}},     {9, {56}},      {10, {28}},     {11, {31}},
    {12, {201, -10}}, {14, {208, 5}}, {16, {32}},  {17, {29}},     {18, {2, -7}},
    {20, {33}},     {21, {2, -17}}, {23, {34}},    {24, {35}},     {25, {37}},
    {26, {38}},     {27, {3, 1, 30, 0}}, {31, {58}}, {32, {39}},   {33, {199}},
    {34, {197}},
};

// The progressive program without its 56 at position 9. Everything after that spot moves one place
// back, and only operands that span it shrink by one: 203 18 becomes 17, 201 -10 becomes -9, and 2
// -17 becomes -16. The 2 -7 keeps its value.
const std::vector<At> FastListing = {
    {1, {21}},      {2, {22}},     {3, {53}},      {4, {203, 17}}, {6, {23}},
    {7, {24}},      {8, {27}},     {9, {28}},      {10, {31}},     {11, {201, -9}},
    {13, {208, 5}}, {15, {32}},    {16, {29}},     {17, {2, -7}},  {19, {33}},
    {20, {2, -16}}, {22, {34}},    {23, {35}},     {24, {37}},     {25, {38}},
    {26, {3, 1, 30, 0}}, {30, {58}}, {31, {39}},   {32, {199}},    {33, {197}},
};

// Laid out like the fast program, but it opens with 54, uses 213 where fast has 208 and 55 where
// fast has 33, and has no 58 before 39.
const std::vector<At> OnlyOffsetListing = {
    {1, {54}},      {2, {22}},     {3, {53}},      {4, {203, 17}}, {6, {23}},
    {7, {24}},      {8, {27}},     {9, {28}},      {10, {31}},     {11, {201, -9}},
    {13, {213, 5}}, {15, {32}},    {16, {29}},     {17, {2, -7}},  {19, {55}},
    {20, {2, -16}}, {22, {34}},    {23, {35}},     {24, {37}},     {25, {38}},
    {26, {3, 1, 30, 0}}, {30, {39}}, {31, {199}},  {32, {197}},
};

// Here 4 and 43 each carry one operand, and 210, 211 and 212 are conditions with short backward
// operands. The layout differs from the other programs well beyond the first instructions.
const std::vector<At> HighRpmListing = {
    {1, {21}},       {2, {22}},       {3, {50}},        {4, {24}},       {5, {27}},
    {6, {51}},       {7, {4, 0}},     {9, {45}},        {10, {44}},      {11, {47}},
    {12, {210, -2}}, {14, {23}},      {15, {49}},       {16, {46}},      {17, {44}},
    {18, {4, 6}},    {20, {48}},      {21, {210, -15}}, {23, {212, -4}}, {25, {4, 0}},
    {27, {43, 39}},  {29, {47}},      {30, {211, -2}},  {32, {43, 40}},  {34, {52}},
    {35, {29}},      {36, {31}},      {37, {201, 10}},  {39, {209, 4}},  {41, {33}},
    {42, {2, 7}},    {44, {32}},      {45, {29}},       {46, {2, -10}},  {48, {53}},
    {49, {34}},      {50, {35}},      {51, {37}},       {52, {38}},      {53, {3, 1, 30, 0}},
    {57, {58}},      {58, {39}},      {59, {199}},      {60, {197}},
};

// Puts 57 right after the leading 0, so every instruction moves one position later. Jump operands
// are relative and need no change.
Program withObdStart(Program program) {
    program.insert(program.begin() + 1, 57);
    return program;
}

// Compares each program in full, position by position, against the listing it should match.
TEST(AutocalScripts, ProgramsFollowTheListingPositionByPosition) {
    struct Case {
        const char* name;
        AutocalScriptType type;
        bool obd;
        Program expected;
    };
    // Another has no program of its own and gets the fast one. OnlyOffset ignores the OBD flag,
    // and Innovational yields only the leading 0.
    const Case cases[] = {
        {"progressive", AutocalScriptType::Progressive, false, fromListing(ProgressiveListing)},
        {"progressive OBD", AutocalScriptType::Progressive, true,
         withObdStart(fromListing(ProgressiveListing))},
        {"fast", AutocalScriptType::Fast, false, fromListing(FastListing)},
        {"fast OBD", AutocalScriptType::Fast, true, withObdStart(fromListing(FastListing))},
        {"own script runs the fast program", AutocalScriptType::Another, false,
         fromListing(FastListing)},
        {"own script OBD", AutocalScriptType::Another, true,
         withObdStart(fromListing(FastListing))},
        {"only offset", AutocalScriptType::OnlyOffset, false, fromListing(OnlyOffsetListing)},
        {"only offset never starts with 57", AutocalScriptType::OnlyOffset, true,
         fromListing(OnlyOffsetListing)},
        {"high rpm", AutocalScriptType::HighRpm, false, fromListing(HighRpmListing)},
        {"high rpm OBD", AutocalScriptType::HighRpm, true,
         withObdStart(fromListing(HighRpmListing))},
        {"innovational has no program", AutocalScriptType::Innovational, false, {0}},
        {"innovational OBD", AutocalScriptType::Innovational, true, {0}},
    };
    for (const Case& c : cases) {
        const Program program = autocalProgram(c.type, c.obd);
        // A size mismatch ends the test here, so the loop below never reads past the end of the
        // expected program.
        ASSERT_EQ(program.size(), c.expected.size()) << c.name;
        for (std::size_t pos = 0; pos < program.size(); ++pos) {
            EXPECT_EQ(program[pos], c.expected[pos]) << c.name << " at position " << pos;
        }
    }
}

// A false condition goes on at its position + N + 1, the jump 2 N to its position + N: the
// operands must land on the instructions the programs name.
TEST(AutocalScripts, JumpOperandsLandOnTheirInstructions) {
    struct Case {
        const char* name;
        AutocalScriptType type;
        int pos;         // without instruction 57
        int landsOn;     // the code found at the target
    };
    // Worked through the progressive listing: position 4 holds 203 with 18, so a false condition
    // goes on at 4 + 18 + 1 = 23, which holds 34. Position 18 holds the jump 2 with -7, which
    // lands on 18 - 7 = 11, and that holds 31.
    const Case cases[] = {
        {"progressive: end of script goes to the idling point", AutocalScriptType::Progressive,
         4, 34},
        {"progressive: a holding compare goes back to the next step",
         AutocalScriptType::Progressive, 12, 53},
        {"progressive: a failed adjustment applies the best", AutocalScriptType::Progressive, 14,
         33},
        {"progressive: after a transmission sample again", AutocalScriptType::Progressive, 18,
         31},
        {"progressive: after the best the next step", AutocalScriptType::Progressive, 21, 203},
        {"fast: end of script", AutocalScriptType::Fast, 4, 34},
        {"fast: holding compare", AutocalScriptType::Fast, 11, 53},
        {"fast: sample again", AutocalScriptType::Fast, 17, 31},
        {"fast: next step", AutocalScriptType::Fast, 20, 203},
        {"only offset: failed offset adjustment", AutocalScriptType::OnlyOffset, 13, 55},
        {"high rpm: RPM fell, back to the wait", AutocalScriptType::HighRpm, 21, 4},
        {"high rpm: compare holds", AutocalScriptType::HighRpm, 37, 53},
        {"high rpm: adjustment succeeded", AutocalScriptType::HighRpm, 39, 32},
        {"high rpm: after the best", AutocalScriptType::HighRpm, 42, 34},
        {"high rpm: sample again", AutocalScriptType::HighRpm, 46, 31},
    };
    // Each case is checked with and without the OBD start, so the operands must be right in both
    // layouts.
    for (const bool obd : {false, true}) {
        for (const Case& c : cases) {
            const Program program = autocalProgram(c.type, obd);
            // OBD programs carry 57 at position 1, which moves the instruction one place later.
            // The only offset program never gets it.
            const int shift = (obd && c.type != AutocalScriptType::OnlyOffset) ? 1 : 0;
            const int pos = c.pos + shift;
            // The operand sits at pos + 1, so both positions must exist before they are read.
            ASSERT_LT(pos + 1, static_cast<int>(program.size())) << c.name;
            const int code = program[static_cast<std::size_t>(pos)];
            const int n = program[static_cast<std::size_t>(pos + 1)];
            // Code 2 is the jump and lands at pos + n. Every other code is taken as a condition
            // that goes on at pos + n + 1. For high rpm at 21, 210 with -15 gives 21 - 15 + 1 = 7,
            // the wait instruction 4.
            const int target = code == 2 ? pos + n : pos + n + 1;
            // Position 0 holds only the leading 0, so a valid target lies between 1 and the last
            // position.
            ASSERT_GT(target, 0) << c.name;
            ASSERT_LT(target, static_cast<int>(program.size())) << c.name;
            EXPECT_EQ(program[static_cast<std::size_t>(target)], c.landsOn)
                << c.name << (obd ? " (OBD)" : "");
        }
    }
}

TEST(AutocalScripts, StopProgramRestoresAndEnds) {
    // The stop program has the same leading 0 and the same closing 199 and 197 as the run
    // programs, and takes no OBD flag.
    EXPECT_EQ(autocalStopProgram(), (Program{0, 40, 36, 39, 199, 197}));
}

// Pause and sample are given in seconds and stored in milliseconds, while the compare value passes
// unchanged: seconds(2, 2, 300) is {2000, 2000, 300}.
ScriptStepValues seconds(int pause, int sample, int compare) {
    return {pause * 1000, sample * 1000, compare};
}
// The default-constructed step values a record holds for the steps its script does not use.
const ScriptStepValues Unused{};

TEST(AutocalScripts, BuiltInTextsAndStepValuesByCylinderCount) {
    struct Case {
        const char* name;
        AutocalScriptType type;
        int cylinders;
        const char* text;
        // One entry per step. Every case below lists six.
        std::array<ScriptStepValues, MaxScriptSteps> steps;
    };
    // Seven cylinders share the eight-cylinder record, and Another starts from the fast values.
    // Some records fill steps beyond the groups of their text: progressive 6 has three groups but
    // six steps.
    const Case cases[] = {
        {"progressive 2", AutocalScriptType::Progressive, 2, "1+2",
         {seconds(2, 2, 300), seconds(8, 8, 150), Unused, Unused, Unused, Unused}},
        {"progressive 3", AutocalScriptType::Progressive, 3, "1+2+3",
         {seconds(2, 2, 300), seconds(4, 4, 200), seconds(8, 8, 150), Unused, Unused, Unused}},
        {"progressive 4", AutocalScriptType::Progressive, 4, "1+2+3+4",
         {seconds(2, 2, 300), seconds(3, 3, 300), seconds(4, 4, 200), seconds(8, 8, 150), Unused,
          Unused}},
        {"progressive 5", AutocalScriptType::Progressive, 5, "1+2+3+4+5",
         {seconds(2, 2, 300), seconds(3, 3, 300), seconds(4, 4, 200), seconds(4, 4, 200),
          seconds(8, 8, 150), Unused}},
        {"progressive 6 runs 14, 25, 36 with pauses 2, 4, 8 s", AutocalScriptType::Progressive,
         6, "14+25+36",
         {seconds(2, 2, 300), seconds(4, 4, 200), seconds(8, 8, 150), seconds(8, 8, 150),
          seconds(8, 8, 150), seconds(8, 8, 150)}},
        {"fast 8", AutocalScriptType::Fast, 8, "15+26+37+48",
         {seconds(2, 2, 300), seconds(4, 4, 200), seconds(4, 4, 200), seconds(8, 8, 150),
          seconds(8, 8, 150), seconds(8, 8, 150)}},
        {"7 cylinders take the 8-cylinder record", AutocalScriptType::Fast, 7, "15+26+37+48",
         {seconds(2, 2, 300), seconds(4, 4, 200), seconds(4, 4, 200), seconds(8, 8, 150),
          seconds(8, 8, 150), seconds(8, 8, 150)}},
        {"own script starts from fast", AutocalScriptType::Another, 4, "1+2+3+4",
         {seconds(2, 2, 300), seconds(3, 3, 300), seconds(4, 4, 200), seconds(8, 8, 150), Unused,
          Unused}},
        {"only offset 2", AutocalScriptType::OnlyOffset, 2, "1+2",
         {seconds(2, 2, 100), seconds(10, 10, 50), Unused, Unused, Unused, Unused}},
        {"only offset 5", AutocalScriptType::OnlyOffset, 5, "1+2+3+4+5",
         {seconds(2, 2, 100), seconds(2, 2, 100), seconds(2, 2, 100), seconds(2, 2, 100),
          seconds(10, 10, 50), Unused}},
        {"only offset 6", AutocalScriptType::OnlyOffset, 6, "14+25+36",
         {seconds(2, 2, 100), seconds(2, 2, 100), seconds(10, 10, 50), seconds(10, 10, 50),
          seconds(10, 10, 50), seconds(10, 10, 50)}},
        // Kept as listed: 10 s only on step 6, beyond the four steps of the text.
        {"only offset 8", AutocalScriptType::OnlyOffset, 8, "15+26+37+48",
         {seconds(2, 2, 100), seconds(2, 2, 100), seconds(2, 2, 100), seconds(2, 2, 50),
          seconds(2, 2, 50), seconds(10, 10, 50)}},
        {"high rpm 4 switches all four at once", AutocalScriptType::HighRpm, 4, "1234",
         {seconds(10, 10, 100), Unused, Unused, Unused, Unused, Unused}},
        {"high rpm 8", AutocalScriptType::HighRpm, 8, "12345678",
         {seconds(10, 10, 100), Unused, Unused, Unused, Unused, Unused}},
        {"innovational 3", AutocalScriptType::Innovational, 3, "123",
         {seconds(10, 10, 0), Unused, Unused, Unused, Unused, Unused}},
    };
    for (const Case& c : cases) {
        const AutocalScript script = builtInScript(c.type, c.cylinders);
        EXPECT_EQ(script.type, c.type) << c.name;
        EXPECT_EQ(script.text, c.text) << c.name;
        // Steps are compared one by one, so a failure names the step, counted from 1.
        for (std::size_t k = 0; k < MaxScriptSteps; ++k) {
            EXPECT_EQ(script.steps[k], c.steps[k]) << c.name << " step " << k + 1;
        }
    }
}

TEST(AutocalScripts, NamesAndTextKeysOfTheSixTypesInComboOrder) {
    struct Case {
        AutocalScriptType type;
        const char* name;
        const char* textKey;
    };
    const Case cases[] = {
        {AutocalScriptType::Progressive, "Progressive", "ACB_SCR_Progressive"},
        {AutocalScriptType::OnlyOffset, "Only OFFSET calibration", "ACB_SCR_Only_OffSet"},
        {AutocalScriptType::Fast, "Fast calibration", "ACB_SCR_Fast_calibration"},
        {AutocalScriptType::HighRpm, "High R.P.M. calibration", "ACB_SCR_On_raised_RPM"},
        {AutocalScriptType::Innovational, "Innovational", "ACB_SCR_Innovational"},
        {AutocalScriptType::Another, "ANOTHER", "ACB_SCR_ANOTHER"},
    };
    // Relies on the table being in the order of the enum values. The first check confirms it: each
    // type's number equals its index, which is its place in the script list.
    for (int n = 0; n < AutocalScriptTypeCount; ++n) {
        const Case& c = cases[n];
        EXPECT_EQ(static_cast<int>(c.type), n) << c.name;
        EXPECT_EQ(scriptTypeName(c.type), c.name);
        EXPECT_EQ(scriptTypeTextKey(c.type), c.textKey);
        // The name maps back to its type, so names and types round-trip.
        EXPECT_EQ(scriptTypeFromName(c.name), c.type);
    }
    // The lookup is exact: a different case, a trailing space or "Another" for "ANOTHER" finds
    // nothing, and neither does the empty name.
    for (const char* unknown : {"", "fast calibration", "Fast calibration ", "Another"}) {
        EXPECT_EQ(scriptTypeFromName(unknown), std::nullopt) << unknown;
    }
}

}  // namespace
}  // namespace kx
