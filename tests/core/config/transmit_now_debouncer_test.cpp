/*
 * Tests TransmitNowDebouncer on a virtual clock with a 700 ms send timer and a 1000 ms save timer.
 * A parameter change waits 700 ms, and each further change restarts the wait and replaces the
 * waiting code. When the wait ends, sendRequested fires with the last code, and every parameter's
 * controls stay disabled until the save timer runs out. While the activity callback returns false,
 * nothing is sent.
 */
#include "config/transmit_now_debouncer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "support/virtual_timer_host.h"

namespace kx {
namespace {

TEST(ConfigTransmitNow, LastChangeWinsAndControlsComeBackAfterTheSend) {
    test::VirtualTimerHost host;
    auto now = host.createTimer("Timer_Transmit_Now", 700);
    auto save = host.createTimer("Timer_Transmit_Save", 1000);
    bool active = true;
    TransmitNowDebouncer d({*now, *save, [&] { return active; }});
    std::vector<std::pair<std::int64_t, int>> sent;
    const auto link =
        d.sendRequested.connect([&](int code) { sent.emplace_back(host.nowMs(), code); });

    d.changed(65);
    host.advance(600);
    d.changed(66);  // restarts the wait
    // During the wait only the waiting code's controls stay enabled; other parameter codes are
    // locked.
    EXPECT_FALSE(d.controlsEnabled(65));
    EXPECT_TRUE(d.controlsEnabled(66));
    EXPECT_TRUE(d.controlsEnabled(30));  // not a parameter code
    host.advance(699);
    EXPECT_TRUE(sent.empty());
    host.advance(1);
    ASSERT_EQ(sent.size(), 1u);
    // The wait restarted at 600 ms, so the send comes at 600 + 700 = 1300 with only code 66.
    EXPECT_EQ(sent[0], std::make_pair(std::int64_t{1300}, 66));
    EXPECT_FALSE(d.controlsEnabled(66));
    EXPECT_FALSE(d.controlsEnabled(65));
    host.advance(999);
    EXPECT_FALSE(d.controlsEnabled(66));
    host.advance(1);
    EXPECT_TRUE(d.controlsEnabled(66));
    EXPECT_TRUE(d.controlsEnabled(65));
    host.advance(5000);
    EXPECT_EQ(sent.size(), 1u);

    active = false;
    d.changed(67);
    host.advance(2000);
    EXPECT_EQ(sent.size(), 1u);
    d.changed(12);  // not a parameter
    // Neither code 67, changed while inactive, nor code 12 leaves a code waiting.
    EXPECT_EQ(d.waitingCode(), 0);
}

}  // namespace
}  // namespace kx
