#pragma once

#include <functional>

#include "shell/signal.h"
#include "shell/timer.h"

namespace kx {

// Immediate transmission of a page change: the last change within 700 ms is sent; the controls
// of other parameters wait until a second after the send.
class TransmitNowDebouncer {
  public:
    TransmitNowDebouncer(Timer& transmitNow, Timer& transmitSave);
    ~TransmitNowDebouncer();
    TransmitNowDebouncer(const TransmitNowDebouncer&) = delete;
    TransmitNowDebouncer& operator=(const TransmitNowDebouncer&) = delete;

    struct Hooks {
        // `Transmit_Now` on, connected, main window enabled, pages not being filled.
        std::function<bool()> active;
        // Starts the single-parameter operation of the code.
        std::function<void(int code)> send;
    } hooks;
    // The enabled state of a code's controls changed.
    Signal<> enabledChanged;

    // A page change of a field carried by `code`.
    void changed(int code);
    // Whether the page controls of a parameter code are enabled now.
    bool controlsEnabled(int code) const;
    int waitingCode() const { return waiting_; }
    int sendingCode() const { return sending_; }

  private:
    void onTransmitNow();
    void onTransmitSave();
    void announce();

    Timer& transmitNow_;
    Timer& transmitSave_;
    int waiting_ = 0;
    int sending_ = 0;
};

}  // namespace kx
