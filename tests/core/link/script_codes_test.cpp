#include <gtest/gtest.h>

#include <set>
#include <string>

#include "link/script_codes.h"

namespace kx::test {
namespace {

// Steps lie in 20..199 and conditions in 200..254, one entry and one distinct name per code, so a
// program element names itself in traces and script errors.
TEST(ScriptCodes, EachCodeHasOneEntryInItsRangeWithADistinctName) {
    std::set<int> codes;
    std::set<std::string> names;
    int previous = 0;
    const auto check = [&](const auto& table, int low, int high) {
        for (const auto& e : table) {
            EXPECT_GE(e.code, low) << e.name;
            EXPECT_LE(e.code, high) << e.name;
            EXPECT_GT(e.code, previous) << e.name;
            previous = e.code;
            EXPECT_TRUE(codes.insert(e.code).second) << e.code;
            EXPECT_TRUE(names.insert(std::string(e.name)).second) << e.name;
        }
    };
    check(stepNames(), 20, 199);
    check(conditionNames(), 200, 254);
    EXPECT_EQ(scriptCodeName(static_cast<int>(Step::DecodeLiveData)), "DecodeLiveData");
    EXPECT_EQ(scriptCodeName(static_cast<int>(Cond::SavedDataReported)), "SavedDataReported");
    EXPECT_TRUE(scriptCodeName(76).empty());
}

}  // namespace
}  // namespace kx::test
