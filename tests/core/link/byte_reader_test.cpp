/*
 * Checks ByteReader over a fixed six-byte reply. Positioned reads of u8, u16be, u16le, u24be and
 * u32be either return the whole value or nothing, and a failed read sets a malformed mark that
 * later good reads leave in place. Further tests cover has() as a query that leaves the mark
 * alone, the empty reader, bytes() as views into the caller's storage, sequential reads with
 * position, seek and remaining, and head() as a shorter reader that keeps the same offsets and
 * inherits the mark.
 */
#include "link/byte_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "support/case_names.h"

namespace kx::test {
namespace {

// Six bytes, so reads near the end straddle it: a u16 at 5 or a u32 at 3 needs byte 6 or beyond
// and must fail.
constexpr std::array<std::uint8_t, 6> Six{0x1A, 0x23, 0x12, 0x34, 0x56, 0x78};

// Reads at a position: the value where every byte is there; past the end nothing, and the reader
// is marked for good.
struct AtCase {
    const char* read;
    std::size_t pos;
    std::optional<std::uint32_t> value;
};

// Any name other than the four tested falls through to u32be. Each result is widened to uint32, so
// every case compares against one value type, and an empty optional stays empty.
std::optional<std::uint32_t> readAt(ByteReader& r, const std::string& read, std::size_t pos) {
    const auto widen = [](auto v) -> std::optional<std::uint32_t> {
        if (!v) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(*v);
    };
    if (read == "u8") {
        return widen(r.u8(pos));
    }
    if (read == "u16be") {
        return widen(r.u16be(pos));
    }
    if (read == "u16le") {
        return widen(r.u16le(pos));
    }
    if (read == "u24be") {
        return widen(r.u24be(pos));
    }
    return widen(r.u32be(pos));
}

class ByteReaderAtTest : public ::testing::TestWithParam<AtCase> {};

TEST_P(ByteReaderAtTest, ReadsWholeValuesOrNothing) {
    const AtCase& c = GetParam();
    ByteReader r{std::span(Six)};
    EXPECT_EQ(readAt(r, c.read, c.pos), c.value);
    // The mark follows the outcome of this one read: it is set exactly when the case expects no
    // value.
    EXPECT_EQ(r.malformed(), !c.value.has_value());
    // A good read afterwards does not clear the mark.
    EXPECT_EQ(r.u8(0), std::optional<std::uint8_t>{0x1A});
    EXPECT_EQ(r.malformed(), !c.value.has_value());
}

// Positions cast from -1 and -2 are the two largest size_t values. Added to the read's width they
// wrap past zero, for example max_1 plus four gives 2, and the cases check that such reads are
// still refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ByteReaderAtTest,
    ::testing::Values(AtCase{"u8", 0, 0x1A}, AtCase{"u8", 5, 0x78}, AtCase{"u8", 6, std::nullopt},
                      AtCase{"u8", static_cast<std::size_t>(-1), std::nullopt},
                      AtCase{"u16be", 2, 0x1234}, AtCase{"u16le", 2, 0x3412},
                      AtCase{"u16be", 4, 0x5678}, AtCase{"u16be", 5, std::nullopt},
                      AtCase{"u16le", 5, std::nullopt}, AtCase{"u24be", 3, 0x345678},
                      AtCase{"u24be", 4, std::nullopt}, AtCase{"u32be", 2, 0x12345678},
                      AtCase{"u32be", 3, std::nullopt},
                      AtCase{"u32be", static_cast<std::size_t>(-2), std::nullopt}),
    caseNames([](const AtCase& c) {
        // The two largest positions are spelled max and max_1 in the names instead of their full
        // digits.
        return caseName(c.read, "at",
                        c.pos == static_cast<std::size_t>(-1)   ? std::string("max")
                        : c.pos == static_cast<std::size_t>(-2) ? std::string("max_1")
                                                                : std::to_string(c.pos));
    }));

// An empty range exactly at the end (6, 0) counts as present, but one past it (7, 0) does not. A
// length of max must not wrap into range. None of these queries sets the mark.
TEST(ByteReader, HasAsksWithoutMarking) {
    ByteReader r{std::span(Six)};
    EXPECT_TRUE(r.has(0, 6));
    EXPECT_TRUE(r.has(6, 0));
    EXPECT_FALSE(r.has(1, 6));
    EXPECT_FALSE(r.has(7, 0));
    EXPECT_FALSE(r.has(2, static_cast<std::size_t>(-1)));
    EXPECT_FALSE(r.malformed());
}

// A default reader has size zero, so both a positioned and a sequential read fail. A second reader
// lets the sequential case start unmarked.
TEST(ByteReader, EmptyReaderReadsNothing) {
    ByteReader r;
    EXPECT_EQ(r.size(), 0u);
    EXPECT_FALSE(r.u8(0));
    EXPECT_TRUE(r.malformed());
    ByteReader s;
    EXPECT_FALSE(s.u8());
    EXPECT_TRUE(s.malformed());
}

TEST(ByteReader, BytesAreAViewOfTheReply) {
    ByteReader r{std::span(Six)};
    // The span points into Six itself, so its data pointer equals Six.data() + 2 rather than the
    // address of a copy.
    const auto b = r.bytes(2, 4);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->data(), Six.data() + 2);
    EXPECT_EQ(b->size(), 4u);
    // An empty span at the very end succeeds and leaves the mark clear, while bytes 3 to 6 overrun
    // by one and mark the reader.
    EXPECT_TRUE(r.bytes(6, 0));
    EXPECT_FALSE(r.malformed());
    EXPECT_FALSE(r.bytes(3, 4));
    EXPECT_TRUE(r.malformed());
}

// Trace: 0x1A, then 0x23, then u16le of 0x12 0x34 gives 0x3412, leaving position 4 with 2
// remaining. The u32be needs four bytes, so it fails, marks the reader and moves the position to
// the end, which makes the next u8 fail as well.
TEST(ByteReader, SequentialReadsMoveOnAndAFailedOneEndsTheReading) {
    ByteReader r{std::span(Six)};
    EXPECT_EQ(r.u8(), std::optional<std::uint8_t>{0x1A});
    EXPECT_EQ(r.u8(), std::optional<std::uint8_t>{0x23});
    EXPECT_EQ(r.u16le(), std::optional<std::uint16_t>{0x3412});
    EXPECT_EQ(r.position(), 4u);
    EXPECT_EQ(r.remaining(), 2u);
    EXPECT_FALSE(r.u32be());
    EXPECT_TRUE(r.malformed());
    EXPECT_EQ(r.position(), r.size());
    EXPECT_FALSE(r.u8());

    ByteReader s{std::span(Six)};
    s.seek(2);
    EXPECT_EQ(s.u32be(), std::optional<std::uint32_t>{0x12345678});
    EXPECT_EQ(s.remaining(), 0u);
    // Seeking past the end clamps to the size and does not mark; the later check of malformed()
    // confirms this.
    s.seek(100);
    EXPECT_EQ(s.position(), s.size());
    s.seek(4);
    // From position 4 the last two bytes are 0x56 and 0x78.
    const auto rest = s.bytes(2);
    ASSERT_TRUE(rest);
    EXPECT_EQ((*rest)[1], 0x78);
    EXPECT_FALSE(s.malformed());
}

TEST(ByteReader, HeadKeepsPositionsAndEndsEarlier) {
    ByteReader r{std::span(Six)};
    // data covers bytes 0 to 4 at unchanged offsets. A u16be at 3 still reads 0x34 0x56, but at 4
    // it needs byte 5, which lies outside the head.
    ByteReader data = r.head(5);  // without the last byte
    EXPECT_EQ(data.size(), 5u);
    EXPECT_EQ(data.u16be(3), std::optional<std::uint16_t>{0x3456});
    EXPECT_FALSE(data.u16be(4));
    EXPECT_TRUE(data.malformed());
    // A mark made on the head stays on the head; the parent is untouched.
    EXPECT_FALSE(r.malformed());
    // Longer than the reply: all of it, nothing more.
    EXPECT_EQ(r.head(50).size(), 6u);
    // A mark made before carries over.
    r.u8(9);
    EXPECT_TRUE(r.head(2).malformed());
}

}  // namespace
}  // namespace kx::test
