/*
 * Checks the length of fullParameterList for firmware numbers across several ranges, where 0, 154
 * and 900 give an empty list, then the last entry of one list and the exact tail of another.
 */
#include "config/parameter_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kx {
namespace {

TEST(ConfigLists, SizesByFirmware) {
    const std::pair<int, std::size_t> rows[] = {
        {0, 0},    {154, 0},  {155, 49}, {156, 52}, {159, 53}, {164, 54}, {170, 56}, {199, 56},
        {200, 50}, {241, 51}, {243, 52}, {246, 53}, {247, 54}, {253, 55}, {262, 56}, {301, 55},
        {304, 56}, {350, 49}, {356, 52}, {359, 53}, {364, 54}, {370, 56}, {400, 50}, {420, 51},
        {438, 55}, {441, 56}, {446, 60}, {448, 61}, {450, 64}, {456, 67}, {459, 68}, {564, 69},
        {570, 71}, {619, 50}, {664, 69}, {856, 67}, {870, 71}, {899, 71}, {900, 0},
    };
    for (const auto& [fw, size] : rows) {
        EXPECT_EQ(fullParameterList(fw).size(), size) << fw;
    }
    EXPECT_EQ(fullParameterList(350).back(), 169);
    // A list of 67 entries read from index 50 leaves the 17 values compared here, so both order
    // and length count.
    const auto l856 = fullParameterList(856);
    EXPECT_EQ(std::vector<std::uint8_t>(l856.begin() + 50, l856.end()),
              (std::vector<std::uint8_t>{155, 156, 157, 158, 159, 75, 160, 161, 162, 163, 164, 165,
                                         166, 167, 170, 171, 172}));
}

}  // namespace
}  // namespace kx
