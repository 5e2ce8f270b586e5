/*
 * Checks RecordScrambler against the simulated loader: for every key and several lengths scramble
 * matches the loader's and descramble undoes it, and each family key agrees and stays below 16.
 * Further tests show that a record rotates as one bit string and that text tables override only
 * the entries they name and report bad lines by number.
 */
#include "firmware/scrambler.h"

#include <gtest/gtest.h>

#include "sim/boot_loader.h"

namespace kx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Deterministic bytes varying with seed and position, so each key scrambles different data.
Bytes sample(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) {
        b[i] = static_cast<std::uint8_t>((seed * 131 + i * 29 + (i * i) % 17) & 0xFF);
    }
    return b;
}

TEST(Scrambler, AgreesWithTheLoaderAndUndoesItselfForEveryKey) {
    const RecordScrambler s;
    for (unsigned key = 0; key < 256; ++key) {
        for (const std::size_t n : {1u, 2u, 7u, 34u, 66u, 98u}) {
            const Bytes clear = sample(n, key);
            const Bytes scrambled = s.scramble(clear, static_cast<std::uint8_t>(key));
            ASSERT_EQ(scrambled, sim::loaderScramble(clear, static_cast<std::uint8_t>(key)))
                << "key " << key << ", " << n << " bytes";
            ASSERT_EQ(s.descramble(scrambled, static_cast<std::uint8_t>(key)), clear);
        }
    }
    for (const char id : {'R', 'E', 'S', 'L', 'O', 'G', 'N'}) {
        EXPECT_EQ(s.familyKey(id), sim::loaderFamilyKey(id)) << id;
        EXPECT_LT(s.familyKey(id), 16);
    }
}

TEST(Scrambler, RotatesTheWholeRecordAsOneBitString) {
    // With masks of zero, key 0 rotates left by 1 + 3 mod 7 = 4 bits across the byte boundary.
    auto parsed = parseScrambleTables("mask 0 0 0\n");
    ASSERT_EQ(parsed.error, "");
    const RecordScrambler s(parsed.tables);
    // 0x1234 rotated left by 4 bits gives 0x2341, the leading 1 wrapping round to the end.
    EXPECT_EQ(s.scramble(Bytes{0x12, 0x34}, 0), (Bytes{0x23, 0x41}));
}

TEST(Scrambler, TablesFromTextReplaceOnlyWhatTheyName) {
    const auto parsed = parseScrambleTables(
        "# keys of a loader\r\nfamily R 9\nrotate 7 2\nmask 7 1 2 3\n\n");
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.tables.familyKeys['R'], 9);
    EXPECT_EQ(parsed.tables.familyKeys['E'], ownScrambleTables().familyKeys['E']);
    EXPECT_EQ(parsed.tables.rotation[7], 2);
    EXPECT_EQ(parsed.tables.masks[7][2], 3);
    EXPECT_EQ(parsed.tables.masks[7][3], ownScrambleTables().masks[7][3]);

    for (const char* bad : {"family RR 1", "family R 16", "rotate 7 0", "rotate 256 1",
                            "mask 1 256", "twist 1 2"}) {
        EXPECT_NE(parseScrambleTables(std::string("\n") + bad).error.find("line 2"),
                  std::string::npos)
            << bad;
    }
}

}  // namespace
}  // namespace kx::test
