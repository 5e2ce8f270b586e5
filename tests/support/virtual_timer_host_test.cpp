#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/virtual_timer_host.h"

namespace kx::test {
namespace {

TEST(VirtualTime, TimersRepeatRestartAndFireInTimeOrder) {
    VirtualTimerHost host;
    host.recordFired = true;
    auto a = host.createTimer("a", 100);
    auto b = host.createTimer("b", 150);
    a->setHandler([] {});
    b->setHandler([&] { b->stop(); });
    a->start();
    b->start();
    host.advance(300);
    EXPECT_EQ(host.fired, (std::vector<std::string>{"a", "b", "a", "a"}));
    EXPECT_EQ(host.nowMs(), 300);

    // Changing the interval of a running timer restarts it from now.
    host.fired.clear();
    host.advance(50);
    a->setInterval(100);
    host.advance(99);
    EXPECT_TRUE(host.fired.empty());
    host.advance(1);
    EXPECT_EQ(host.fired, (std::vector<std::string>{"a"}));
}

// A busy program holds its timers: one due during a stall fires late, when time is advanced.
TEST(VirtualTime, AStallHoldsTimersUntilTheNextAdvance) {
    VirtualTimerHost host;
    auto t = host.createTimer("t", 60);
    std::vector<std::int64_t> firedAt;
    t->setHandler([&] {
        firedAt.push_back(host.nowMs());
        t->stop();
    });
    t->start();
    host.stall(75);
    EXPECT_TRUE(firedAt.empty());
    EXPECT_EQ(host.nowMs(), 75);
    host.advance(0);
    EXPECT_EQ(firedAt, std::vector<std::int64_t>{75});
}

TEST(VirtualTime, DestroyedTimerNeverFires) {
    VirtualTimerHost host;
    int fired = 0;
    {
        auto t = host.createTimer("t", 10);
        t->setHandler([&] { ++fired; });
        t->start();
    }
    host.advance(100);
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace kx::test
