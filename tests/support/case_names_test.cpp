/*
 * Checks that namePart reduces text and numbers to pieces a test name may hold, and that caseName
 * joins such pieces with underscores.
 */
#include "support/case_names.h"

#include <gtest/gtest.h>

namespace kx::test {
namespace {

TEST(CaseNames, OnlyLettersDigitsAndSingleUnderscoresRemain) {
    // Runs of blanks and punctuation become one underscore, and leading or trailing ones are
    // dropped, as the first two cases show.
    EXPECT_EQ(namePart("0 - 90 Om"), "0_90_Om");
    EXPECT_EQ(namePart("  blow-off ticked. "), "blow_off_ticked");
    EXPECT_EQ(namePart("Infl_TempGas_S"), "Infl_TempGas_S");
    // Letters outside ASCII are not allowed in a test name.
    EXPECT_EQ(namePart("Модель A"), "A");
    EXPECT_EQ(namePart(""), "empty");
    EXPECT_EQ(namePart(static_cast<const char*>(nullptr)), "empty");
}

TEST(CaseNames, NumbersKeepTheirSignInWords) {
    EXPECT_EQ(namePart(-70), "minus70");
    EXPECT_EQ(namePart(0), "0");
    EXPECT_EQ(caseName("band", -5, 5, "firmware", "4.49"), "band_minus5_5_firmware_4_49");
}

}  // namespace
}  // namespace kx::test
