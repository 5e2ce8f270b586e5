/*
 * Tests the listener list: connect returns a handle, notify calls every connected listener in
 * connection order, and a listener stops being called once its handle is disconnected, destroyed,
 * or held in a Connections group that ends. The tests also cover listeners that connect or
 * disconnect others during an emission, and handles that outlive their Signal.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/signal.h"

namespace kx::test {
namespace {

TEST(Signal, EveryListenerHearsInOrderUntilItsConnectionEnds) {
    Signal<int, const std::string&> signal;
    std::vector<std::string> heard;
    auto first = signal.connect([&](int n, const std::string& s) {
        heard.push_back("a" + std::to_string(n) + s);
    });
    {
        // Leaving this block ends the second connection, so notify(2) reaches only the first
        // listener.
        auto second = signal.connect([&](int n, const std::string& s) {
            heard.push_back("b" + std::to_string(n) + s);
        });
        signal.notify(1, "x");
        EXPECT_EQ(signal.listenerCount(), 2u);
    }
    signal.notify(2, "y");
    first.disconnect();
    // No listener remains, so this call adds nothing to heard.
    signal.notify(3, "z");
    EXPECT_EQ(heard, (std::vector<std::string>{"a1x", "b1x", "a2y"}));
    EXPECT_TRUE(signal.empty());
    EXPECT_FALSE(first.connected());
}

// A listener that ends another one (or itself) during an emission: the ended one is not called
// again, and nothing dangles.
TEST(Signal, ListenersMayDisconnectAndConnectDuringAnEmission) {
    Signal<> signal;
    std::vector<int> calls;
    ScopedConnection second;
    ScopedConnection added;
    auto first = signal.connect([&] {
        calls.push_back(1);
        // The first listener runs before the second, so ending the second here keeps it out of
        // this emission. The listener added below is not called until the next notify.
        second.disconnect();
        if (!added.connected()) {
            added = signal.connect([&] { calls.push_back(3); });
        }
    });
    second = signal.connect([&] { calls.push_back(2); });
    signal.notify();
    EXPECT_EQ(calls, (std::vector<int>{1}));
    calls.clear();
    signal.notify();
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

TEST(Signal, AConnectionMayOutliveItsSignal) {
    ScopedConnection kept;
    {
        Signal<> signal;
        kept = signal.connect([] {});
        EXPECT_TRUE(kept.connected());
    }
    EXPECT_FALSE(kept.connected());
    kept.disconnect();  // nothing left to end
}

TEST(Signal, ConnectionsEndTogetherWithTheirOwner) {
    Signal<> signal;
    int calls = 0;
    {
        Connections held;
        held += signal.connect([&] { ++calls; });
        held += signal.connect([&] { ++calls; });
        signal.notify();
    }
    signal.notify();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(signal.empty());
}

}  // namespace
}  // namespace kx::test
