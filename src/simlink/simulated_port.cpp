/*
 * Joins the tool's serial port to the simulated controller through one host timer. A write hands
 * the request to the controller along with the time it finishes on the wire, queues each reply
 * chunk with its arrival time, and arms the timer for the earliest one. When the timer fires, due
 * chunks move into the input buffer and data-received is raised. Each entry point except close
 * first checks whether the line is unplugged, and if so drops all pending data and raises the
 * fault.
 */
#include "simlink/simulated_port.h"

#include <algorithm>

namespace kx {

SimulatedPort::SimulatedPort(TimerHost& host, sim::SimConfig config)
    : host_(host),
      controller_(std::make_unique<sim::ControllerSim>(std::move(config))),
      line_(host.createTimer("SimulatedLine", 1)) {
    line_->setHandler([this] { deliverDue(); });
}

SimulatedPort::~SimulatedPort() { line_->stop(); }

std::int64_t SimulatedPort::wireMs(std::size_t bytes) const {
    if (!wireTiming_) {
        return 0;
    }
    // Times are rounded up to whole ms: one byte of 1042 us counts as 2 ms, and ten bytes as 11
    // ms.
    return static_cast<std::int64_t>((bytes * ByteTimeUs + 999) / 1000);
}

bool SimulatedPort::checkPlug() {
    if (controller_->unplugged()) {
        open_ = false;
        inFlight_.clear();
        input_.clear();
        setFault();
        if (onFault) {
            onFault();
        }
        return false;
    }
    return true;
}

void SimulatedPort::doOpen() {
    if (!checkPlug()) {
        return;
    }
    open_ = true;
    raiseOpened();
}

void SimulatedPort::doClose() {
    open_ = false;
    inFlight_.clear();
    input_.clear();
    line_->stop();
    raiseClosed();
}

void SimulatedPort::doWrite(const std::uint8_t* data, std::size_t size) {
    if (!open_ || !checkPlug()) {
        return;
    }
    const std::int64_t now = host_.nowMs();
    // A request starts on the line only once the previous request has left it.
    const std::int64_t requestEnd = std::max(now, lineFreeAtMs_) + wireMs(size);
    const auto chunks = controller_->receive(data, size, requestEnd);
    // Nothing arrives inside the write itself: the earliest reply byte comes a tick later.
    std::int64_t at = std::max(requestEnd, now + 1);
    for (const auto& chunk : chunks) {
        // Chunk times accumulate, each one adding its delay and its own wire time.
        at += chunk.delayMs + wireMs(chunk.bytes.size());
        inFlight_.push_back({at, chunk.bytes});
    }
    lineFreeAtMs_ = requestEnd;
    schedule();
}

void SimulatedPort::schedule() {
    if (inFlight_.empty()) {
        line_->stop();
        return;
    }
    const auto next = std::min_element(
        inFlight_.begin(), inFlight_.end(),
        [](const Delivery& a, const Delivery& b) { return a.atMs < b.atMs; });
    // The interval is at least 1 ms, so an overdue delivery fires on the next tick rather than
    // inside this call.
    line_->setInterval(static_cast<int>(std::max<std::int64_t>(next->atMs - host_.nowMs(), 1)));
    line_->start();
}

void SimulatedPort::deliverDue() {
    line_->stop();
    if (!checkPlug()) {
        return;
    }
    const std::int64_t now = host_.nowMs();
    bool arrived = false;
    for (auto it = inFlight_.begin(); it != inFlight_.end();) {
        if (it->atMs <= now) {
            input_.insert(input_.end(), it->bytes.begin(), it->bytes.end());
            it = inFlight_.erase(it);
            arrived = true;
        } else {
            ++it;
        }
    }
    schedule();
    // The event is raised after rescheduling, so a write made from the handler adds to an already
    // consistent queue.
    if (arrived && open_) {
        raiseDataReceived();
    }
}

std::size_t SimulatedPort::doRead(std::uint8_t* buffer, std::size_t max) {
    if (!checkPlug()) {
        return 0;
    }
    std::size_t n = 0;
    while (n < max && !input_.empty()) {
        buffer[n++] = input_.front();
        input_.pop_front();
    }
    return n;
}

}  // namespace kx
