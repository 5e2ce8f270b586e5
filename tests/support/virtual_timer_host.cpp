/*
 * Runs timers and delayed actions on a virtual clock. Each VirtualTimer registers an Entry with
 * the host, and start stamps it with a due time and a sequence number taken from the counter that
 * callAfter also uses. advance repeatedly picks the earliest active entry or pending action,
 * breaking ties by sequence number. It moves the clock there and fires that entry, until nothing
 * is due by the target. A shared alive flag lets a timer that outlives its host skip
 * unregistering.
 */
#include "support/virtual_timer_host.h"

#include <algorithm>
#include <limits>

namespace kx::test {

class VirtualTimer;

struct VirtualTimerHost::Entry {
    bool active = false;
    std::int64_t due = 0;
    std::uint64_t seq = 0;
    VirtualTimer* owner = nullptr;
};

class VirtualTimer : public Timer {
public:
    VirtualTimer(VirtualTimerHost& host, std::string name, int interval)
        : Timer(std::move(name)), host_(host), alive_(host.alive_), interval_(interval) {
        entry_.owner = this;
        host_.timers_.push_back(&entry_);
    }
    ~VirtualTimer() override {
        // alive_ is false once the host is destroyed, so the timer does not touch the host's list.
        if (*alive_) {
            auto& list = host_.timers_;
            list.erase(std::remove(list.begin(), list.end(), &entry_), list.end());
        }
    }
    void start() override {
        entry_.active = true;
        // An interval of zero or less counts as 1 ms. Otherwise a repeating timer would fall due
        // at the current moment again each time it fired, and advance would never finish.
        entry_.due = host_.now_ + std::max(interval_, 1);
        entry_.seq = ++host_.sequence_;
    }
    void stop() override { entry_.active = false; }
    bool isActive() const override { return entry_.active; }
    void setInterval(int ms) override {
        interval_ = ms;
        if (entry_.active) {
            // A running timer restarts, so the new interval is counted from now rather than from
            // the original start.
            start();
        }
    }
    int interval() const override { return interval_; }

    void fireNow() {
        // A window timer keeps firing every interval until stopped.
        entry_.due = host_.now_ + std::max(interval_, 1);
        entry_.seq = ++host_.sequence_;
        if (host_.recordFired) {
            host_.fired.push_back(name());
        }
        fire();
    }
    VirtualTimerHost::Entry entry_;

private:
    VirtualTimerHost& host_;
    std::shared_ptr<bool> alive_;
    int interval_;
};

VirtualTimerHost::VirtualTimerHost() : alive_(std::make_shared<bool>(true)) {}
VirtualTimerHost::~VirtualTimerHost() { *alive_ = false; }

std::unique_ptr<Timer> VirtualTimerHost::createTimer(std::string name, int intervalMs) {
    return std::make_unique<VirtualTimer>(*this, std::move(name), intervalMs);
}

void VirtualTimerHost::callAfter(std::int64_t delayMs, std::function<void()> action) {
    pending_.push_back({now_ + std::max<std::int64_t>(delayMs, 0), ++sequence_, std::move(action)});
}

void VirtualTimerHost::advance(std::int64_t ms) {
    const std::int64_t target = now_ + ms;
    for (;;) {
        // The earliest due timer or pending action, ties by the order they were armed.
        Entry* best = nullptr;
        std::size_t bestPending = std::numeric_limits<std::size_t>::max();
        // Starting at target + 1 means nothing due after the target is ever picked; when nothing
        // is due, bestAt stays above target and the loop ends.
        std::int64_t bestAt = target + 1;
        std::uint64_t bestSeq = 0;
        for (Entry* e : timers_) {
            if (e->active && (e->due < bestAt || (e->due == bestAt && e->seq < bestSeq))) {
                best = e;
                bestAt = e->due;
                bestSeq = e->seq;
            }
        }
        for (std::size_t i = 0; i < pending_.size(); ++i) {
            const auto& p = pending_[i];
            // On equal times a pending action wins only with a lower sequence number, so a timer
            // armed before a callAfter at the same moment fires first.
            if (p.at < bestAt || (p.at == bestAt && p.seq < bestSeq)) {
                best = nullptr;
                bestPending = i;
                bestAt = p.at;
                bestSeq = p.seq;
            }
        }
        if (bestAt > target) {
            break;
        }
        // max keeps time from going back when a stall has already moved now past the due time; a
        // timer due at 60 after a 75 ms stall fires at 75.
        now_ = std::max(now_, bestAt);
        if (best != nullptr) {
            best->owner->fireNow();
        } else {
            // The action is moved out and erased before it runs, so any callAfter it makes adds to
            // the list after the chosen index has been removed.
            auto action = std::move(pending_[bestPending].action);
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(bestPending));
            action();
        }
    }
    // The clock ends on the target even when the last event fired earlier.
    now_ = target;
}

}  // namespace kx::test
