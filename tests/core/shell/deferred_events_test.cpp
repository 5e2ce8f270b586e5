/*
 * Tests a deferred event queue that runs each queued kind once, after its delay, on one virtual
 * timer, and a main cycle that runs its registered steps in a fixed order. The fixture builds a
 * virtual timer host, creates one timer from it and hands that timer to the queue. It then gives
 * ten event kinds an action that records the kind's number and the virtual time it ran. Each test
 * queues events, advances virtual time and compares the recorded pairs.
 */
#include <gtest/gtest.h>

#include "shell/deferred_events.h"
#include "shell/main_cycle.h"
#include "support/virtual_timer_host.h"

namespace kx::test {
namespace {

class DeferredTest : public ::testing::Test {
protected:
    // Members are built in declaration order, host, then timer, then queue. This order is what
    // lets the host create the timer and the queue receive the timer by reference.
    DeferredTest() : timer(host.createTimer("Timer_Event", 100)), queue(*timer) {
        // Kind 3 is left without an action; the capacity test uses it as a kind outside this set.
        for (int k : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11}) {
            queue.setAction(static_cast<DeferredEvent>(k), [this, k] {
                ran.push_back({k, host.nowMs()});
            });
        }
    }
    VirtualTimerHost host;
    std::unique_ptr<Timer> timer;
    DeferredEventQueue queue;
    std::vector<std::pair<int, std::int64_t>> ran;
};

TEST_F(DeferredTest, KindQueuedTwiceRunsOnce) {
    EXPECT_TRUE(queue.QueueDeferredEvent(DeferredEvent::ColourScheme, 50));
    EXPECT_FALSE(queue.QueueDeferredEvent(DeferredEvent::ColourScheme, 50));
    host.advance(1000);
    ASSERT_EQ(ran.size(), 1u);
    // Kind 4 ran once, at 50 ms, so the refused duplicate neither added a second entry nor moved
    // the delay.
    EXPECT_EQ(ran[0], std::make_pair(4, std::int64_t{50}));
    // Once run, the kind may be queued again.
    EXPECT_TRUE(queue.QueueDeferredEvent(DeferredEvent::ColourScheme, 10));
    host.advance(10);
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(DeferredTest, RunsInOrderEachAfterItsOwnDelay) {
    queue.QueueDeferredEvent(DeferredEvent::Maximise, 100);
    queue.QueueDeferredEvent(DeferredEvent::FitLiveFonts, 30);
    host.advance(1000);
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0], std::make_pair(6, std::int64_t{100}));
    // 130 = 100 + 30. The second delay counts from the moment the first entry ran, not from when
    // it was queued.
    EXPECT_EQ(ran[1], std::make_pair(5, std::int64_t{130}));
}

TEST_F(DeferredTest, EleventhEntryIsDroppedAndPreparationRunsAtOnce) {
    int prepared = 0;
    queue.setPreparation(DeferredEvent::SkinOff, [&] { ++prepared; });
    queue.QueueDeferredEvent(DeferredEvent::SkinOff, 10);
    // The preparation runs inside the queue call, before any virtual time passes; the action still
    // waits for its delay.
    EXPECT_EQ(prepared, 1);
    int taken = 1;
    for (int k : {2, 4, 5, 6, 7, 8, 9, 10, 11}) {
        taken += queue.QueueDeferredEvent(static_cast<DeferredEvent>(k), 10) ? 1 : 0;
    }
    // These ten kinds fill the queue, so the next entry is the eleventh and must be refused.
    EXPECT_EQ(taken, 10);
    // A kind outside the set, past capacity.
    EXPECT_FALSE(queue.QueueDeferredEvent(static_cast<DeferredEvent>(3), 10));
    host.advance(1000);
    EXPECT_EQ(ran.size(), 10u);
}

TEST_F(DeferredTest, ActionMayQueueFollowUp) {
    queue.setAction(DeferredEvent::SkinOff, [this] {
        ran.push_back({1, host.nowMs()});
        queue.QueueDeferredEvent(DeferredEvent::SkinApply, 500);
    });
    queue.QueueDeferredEvent(DeferredEvent::SkinOff, 20);
    host.advance(2000);
    ASSERT_EQ(ran.size(), 2u);
    // The follow-up is queued while SkinOff runs at 20 ms, so it runs 500 ms later, at 520.
    EXPECT_EQ(ran[1], std::make_pair(2, std::int64_t{520}));
}

TEST(MainCycleOrder, RunsActiveStepsInFixedOrder) {
    MainCycle cycle;
    std::vector<int> order;
    bool oscilloscopeOn = false;
    cycle.registerStep(MainCycleStep::InjectorPulsePicture, nullptr, [&] { order.push_back(10); });
    cycle.registerStep(MainCycleStep::Autocalibration, [] { return true; }, [&] { order.push_back(4); });
    cycle.registerStep(MainCycleStep::Oscilloscope, [&] { return oscilloscopeOn; },
                       [&] { order.push_back(3); });
    cycle.registerStep(MainCycleStep::Innovational, [] { return true; }, [&] { order.push_back(1); });
    cycle.run();
    oscilloscopeOn = true;
    cycle.run();
    // The order follows the step kinds, not the order of registration. The step with a null
    // predicate ran in both passes. Oscilloscope appears only in the second pass, after its
    // predicate turned true.
    EXPECT_EQ(order, (std::vector<int>{1, 4, 10, 1, 3, 4, 10}));
    EXPECT_EQ(cycle.passes(), 2u);
}

}  // namespace
}  // namespace kx::test
