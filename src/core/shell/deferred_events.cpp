/*
 * Runs queued interface work one entry at a time from a single timer. QueueDeferredEvent runs the
 * kind's preparation at once, appends the entry and starts the timer only when it is idle. Each
 * tick runs the front entry's action, removes that entry and rearms the timer with the next
 * entry's delay, so each delay counts from the end of the previous action.
 */
#include "shell/deferred_events.h"

#include <algorithm>

namespace kx {

DeferredEventQueue::DeferredEventQueue(Timer& eventTimer) : timer_(eventTimer) {
    timer_.setHandler([this] { onTimer(); });
}

void DeferredEventQueue::setAction(DeferredEvent kind, std::function<void()> action) {
    // Indexed by the enum's byte value, so the 256 slots cover every possible kind.
    actions_[static_cast<std::size_t>(kind)] = std::move(action);
}

void DeferredEventQueue::setPreparation(DeferredEvent kind, std::function<void()> preparation) {
    preparations_[static_cast<std::size_t>(kind)] = std::move(preparation);
}

bool DeferredEventQueue::waiting(DeferredEvent kind) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [kind](const Entry& e) { return e.kind == kind; });
}

bool DeferredEventQueue::QueueDeferredEvent(DeferredEvent kind, int delayMs) {
    if (waiting(kind) || entries_.size() >= Capacity) {
        return false;
    }
    if (const auto& prepare = preparations_[static_cast<std::size_t>(kind)]) {
        prepare();
    }
    // A delay below 1 ms becomes 1. An entry queued while the timer runs waits until it reaches
    // the front, and only then is its delay used.
    entries_.push_back({kind, std::max(delayMs, 1)});
    if (!timer_.isActive()) {
        timer_.setInterval(entries_.back().delayMs);
        timer_.start();
    }
    return true;
}

void DeferredEventQueue::onTimer() {
    timer_.stop();
    if (entries_.empty()) {
        return;
    }
    // The entry stays queued while its action runs, so the action cannot queue its own kind.
    const DeferredEvent kind = entries_.front().kind;
    if (const auto& action = actions_[static_cast<std::size_t>(kind)]) {
        action();
    }
    // Looked up again by kind instead of popped, because the action may have appended entries of
    // other kinds.
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [kind](const Entry& e) { return e.kind == kind; });
    if (it != entries_.end()) {
        entries_.erase(it);
    }
    if (!entries_.empty()) {
        timer_.setInterval(entries_.front().delayMs);
        timer_.start();
    }
}

}  // namespace kx
