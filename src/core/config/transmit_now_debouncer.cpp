/*
 * Sends only the last page change of a parameter code: `changed` stores the code as waiting and
 * restarts the 700 ms timer, so a later change within that time replaces it. When the timer fires,
 * the code moves from waiting to sending, `sendRequested` carries it out, and the 1000 ms timer
 * keeps other parameter controls disabled until it clears sending. Each change of either state
 * raises `enabledChanged`.
 */
#include "config/transmit_now_debouncer.h"

#include <utility>

#include "link/sequencer.h"

namespace kx {

TransmitNowDebouncer::TransmitNowDebouncer(Parts parts)
    : transmitNow_(parts.transmitNow),
      transmitSave_(parts.transmitSave),
      active_(std::move(parts.active)) {
    transmitNow_.setInterval(700);
    transmitSave_.setInterval(1000);
    transmitNow_.setHandler([this] { onTransmitNow(); });
    transmitSave_.setHandler([this] { onTransmitSave(); });
}

TransmitNowDebouncer::~TransmitNowDebouncer() {
    transmitNow_.stop();
    transmitSave_.stop();
    // The handlers capture `this`, so they are removed before the object goes.
    transmitNow_.setHandler(nullptr);
    transmitSave_.setHandler(nullptr);
}

void TransmitNowDebouncer::changed(int code) {
    // A parameter code, or the RPM table's transmission (its page sends the whole table).
    const bool sendable = (code >= 65 && code <= 176) || code == Op::TransmitRpmTable;
    if (!sendable || !active_ || !active_()) {
        return;
    }
    waiting_ = code;
    transmitNow_.start();  // restarts: only the last change goes out
    announce();
}

bool TransmitNowDebouncer::controlsEnabled(int code) const {
    if (code < 65 || code > 176) {
        return true;
    }
    if (sending_ != 0) {
        return false;
    }
    // While a code waits, only its own controls stay enabled: with 70 waiting, 70 is enabled and
    // 71 is not.
    return waiting_ == 0 || waiting_ == code;
}

void TransmitNowDebouncer::onTransmitNow() {
    transmitNow_.stop();
    const int code = waiting_;
    waiting_ = 0;
    if (code == 0) {
        return;
    }
    sending_ = code;
    transmitSave_.start();
    sendRequested.notify(code);
    announce();
}

void TransmitNowDebouncer::onTransmitSave() {
    transmitSave_.stop();
    sending_ = 0;
    announce();
}

void TransmitNowDebouncer::announce() { enabledChanged.notify(); }
}  // namespace kx
