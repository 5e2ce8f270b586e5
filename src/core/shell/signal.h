#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kx {

namespace detail {
// A listener's slot; `live` falls when it is disconnected, so an emission under way skips it.
struct SlotBase {
    bool live = true;
    virtual ~SlotBase() = default;
};
struct SignalState {
    std::vector<std::shared_ptr<SlotBase>> listeners;
    void remove(const SlotBase* slot) {
        for (auto it = listeners.begin(); it != listeners.end(); ++it) {
            if (it->get() == slot) {
                (*it)->live = false;
                listeners.erase(it);
                return;
            }
        }
    }
};
}  // namespace detail

// Ends a listener's connection when it goes out of scope (or on disconnect()). Safe to outlive
// the signal it came from.
class ScopedConnection {
public:
    ScopedConnection() = default;
    ScopedConnection(std::weak_ptr<detail::SignalState> state, std::weak_ptr<detail::SlotBase> slot)
        : state_(std::move(state)), slot_(std::move(slot)) {}
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    ScopedConnection(ScopedConnection&& other) noexcept
        : state_(std::move(other.state_)), slot_(std::move(other.slot_)) {}
    ScopedConnection& operator=(ScopedConnection&& other) noexcept {
        if (this != &other) {
            disconnect();
            state_ = std::move(other.state_);
            slot_ = std::move(other.slot_);
        }
        return *this;
    }
    ~ScopedConnection() { disconnect(); }

    void disconnect() {
        if (auto state = state_.lock()) {
            if (auto slot = slot_.lock()) {
                state->remove(slot.get());
            }
        }
        state_.reset();
        slot_.reset();
    }
    bool connected() const {
        auto slot = slot_.lock();
        return slot && slot->live && !state_.expired();
    }

private:
    std::weak_ptr<detail::SignalState> state_;
    std::weak_ptr<detail::SlotBase> slot_;
};

// Connections held together for the lifetime of their owner.
class Connections {
public:
    Connections() = default;
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;
    Connections& operator+=(ScopedConnection c) {
        held_.push_back(std::move(c));
        return *this;
    }
    void clear() { held_.clear(); }
    std::size_t size() const { return held_.size(); }

private:
    std::vector<ScopedConnection> held_;
};

// Something happened: any number of listeners hear it, in the order they connected. A listener
// may connect or disconnect others (or itself) while the signal is being emitted; one that is
// disconnected during an emission is not called after that.
template <typename... Args>
class Signal {
public:
    using Slot = std::function<void(Args...)>;

    Signal() : state_(std::make_shared<detail::SignalState>()) {}
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] ScopedConnection connect(Slot slot) {
        auto entry = std::make_shared<Entry>(std::move(slot));
        state_->listeners.push_back(entry);
        return ScopedConnection(state_, entry);
    }

    // Listeners added while an emission runs are heard from the next emission on.
    void notify(Args... args) const {
        const auto snapshot = state_->listeners;
        for (const auto& base : snapshot) {
            if (base->live) {
                static_cast<const Entry&>(*base).slot(args...);
            }
        }
    }
    void operator()(Args... args) const { notify(std::forward<Args>(args)...); }

    std::size_t listenerCount() const { return state_->listeners.size(); }
    bool empty() const { return state_->listeners.empty(); }

private:
    struct Entry : detail::SlotBase {
        explicit Entry(Slot s) : slot(std::move(s)) {}
        Slot slot;
    };
    std::shared_ptr<detail::SignalState> state_;
};

}  // namespace kx
