#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/wire_line.h"

namespace kx::sim::test {
namespace {

std::vector<ReplyChunk> answer(std::vector<std::pair<int, std::size_t>> chunks) {
    std::vector<ReplyChunk> list;
    for (const auto& [delayMs, bytes] : chunks) {
        list.push_back({delayMs, std::vector<std::uint8_t>(bytes, 0x55)});
    }
    return list;
}

// At 9600 baud and 10 bits a byte, a reply is due when the request's and its own bytes have
// passed, to the microsecond: rounding each to whole milliseconds made every exchange up to two
// milliseconds slower than the line.
TEST(WireLine, RepliesAreDueWhenTheirBytesHavePassed) {
    struct Case {
        const char* name;
        std::size_t request;
        std::vector<std::pair<int, std::size_t>> answer;  // (pause before, bytes) per chunk
        std::vector<std::int64_t> dueUs;                  // after the request was read
    };
    const std::vector<Case> cases{
        {"live data", 5, {{0, 95}}, {104'166}},
        {"map points", 5, {{0, 35}}, {41'666}},
        {"one byte", 1, {{0, 1}}, {2'082}},
        {"controller pauses", 5, {{20, 5}}, {30'416}},
        {"reply in two pieces", 5, {{0, 10}, {7, 20}}, {15'624, 43'457}},
        {"unanswered", 5, {}, {}},
    };
    for (const auto& c : cases) {
        WireLine line(true);
        std::vector<std::int64_t> due = line.deliveries(5'000'000, c.request, answer(c.answer));
        for (auto& d : due) {
            d -= 5'000'000;
        }
        EXPECT_EQ(due, c.dueUs) << c.name;
    }
}

// The line carries one reply at a time: a request read while the last reply is still on its way
// is answered after it.
TEST(WireLine, AnAnswerWaitsForTheReplyStillOnTheLine) {
    WireLine line(true);
    EXPECT_EQ(line.deliveries(0, 5, answer({{0, 95}})), std::vector<std::int64_t>{104'166});
    EXPECT_EQ(line.deliveries(50'000, 5, answer({{0, 35}})), std::vector<std::int64_t>{140'624});
    // Once the line is free, only the new request's own bytes count.
    EXPECT_EQ(line.deliveries(200'000, 5, answer({{0, 35}})), std::vector<std::int64_t>{241'666});
}

TEST(WireLine, WithoutTimingAReplyIsDueAtOnce) {
    WireLine line(false);
    EXPECT_EQ(line.deliveries(1'000, 5, answer({{0, 95}, {3, 10}})),
              (std::vector<std::int64_t>{1'000, 4'000}));
}

}  // namespace
}  // namespace kx::sim::test
