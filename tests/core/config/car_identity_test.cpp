/*
 * Checks the car identity helpers against tables of cases. identityDiffers compares a record's car
 * number with the controller's, given the file name and whether that file exists. decodeStoredName
 * turns a controller reply into a car name that is usable as a file name. storedNameBytes packs a
 * name into the controller's eight bytes, and carNumberOfFile takes the number from a file name.
 */
#include "config/car_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kx {
namespace {

// Only the first row differs: equal numbers, 0xFFFF on either side, a zero record, a name not of
// the KX form, or a file that does not exist each give false.
TEST(ConfigCarIdentity, IdentityCheck) {
    struct Row {
        std::int32_t record, controller;
        const char* file;
        bool exists, differs;
    };
    const Row rows[] = {
        {100, 200, "KX000001.cfg", true, true},     {100, 100, "KX000001.cfg", true, false},
        {0xFFFF, 200, "KX000001.cfg", true, false}, {0, 200, "KX000001.cfg", true, false},
        {100, 0xFFFF, "KX000001.cfg", true, false}, {100, 200, "TEMP.cfg", true, false},
        {100, 200, "KX000001.cfg", false, false},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(identityDiffers(r.record, r.controller, r.file, r.exists), r.differs)
            << r.record << " " << r.controller << " " << r.file;
    }
}

TEST(ConfigCarIdentity, StoredCarNumberIsOnlyEverASafeFileName) {
    // Frame of eleven bytes: 26 and 44, up to eight name bytes padded with 0xFF, then a trailing 0
    // read as the checksum.
    auto reply = [](std::initializer_list<std::uint8_t> name) {
        // Built in one go: g++ at -O2 misreads an insert into a two-byte vector as overflow.
        std::vector<std::uint8_t> r(10, 0xFF);
        r[0] = 26;
        r[1] = 44;
        std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 8), r.begin() + 2);
        r.push_back(0);
        return r;
    };
    // A name stops at its first 0xFF or 0x00. Dots, a path separator, a colon or a control byte
    // empty the whole name, and high bytes are read as code page 1251.
    const std::pair<std::vector<std::uint8_t>, std::string> rows[] = {
        {reply({'K', 'X', '0', '0', '0', '0', '0', '1'}), "KX000001"},
        {reply({'A', 'B', 0xFF, 'C'}), "AB"},
        {reply({'A', 'B', 0x00, 'C'}), "AB"},
        {reply({0xFF}), ""},
        {reply({'.', '.'}), ""},
        {reply({'.', '.', '/', 'x'}), ""},
        {reply({'a', '\\', 'b'}), ""},
        {reply({'a', ':', 'b'}), ""},
        {reply({'a', 0x07}), ""},
        {reply({0xC0, 0xC1}), "АБ"},
    };
    for (const auto& [bytes, name] : rows) {
        const StoredName stored = decodeStoredName(ByteReader(bytes));
        EXPECT_EQ(stored.name, name);
        EXPECT_FALSE(stored.malformed) << name;
    }
    // Cut inside the name: what arrived before the last byte (the checksum) is read, and the
    // reply is reported malformed.
    const StoredName cut = decodeStoredName(ByteReader(std::span(rows[0].first).first(7)));
    EXPECT_EQ(cut.name, "KX00");
    EXPECT_TRUE(cut.malformed);
    EXPECT_TRUE(decodeStoredName(ByteReader{}).malformed);
    const auto bytes = storedNameBytes("KX12");
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{'K', 'X', '1', '2', 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(storedNameBytes("TOO_LONG_9")[0], 0xFF);  // more than the controller keeps
    EXPECT_EQ(storedNameBytes("я")[0], 0xFF);           // 0xFF in code page 1251
    EXPECT_EQ(carNumberOfFile("KX000003.CFG"), "KX000003");
}

}  // namespace
}  // namespace kx
