#pragma once

#include <functional>

#include "shell/signal.h"
#include "shell/timer.h"

namespace kx {

// Immediate transmission of a page change: the last change within 700 ms is sent; the controls
// of other parameters wait until a second after the send.
class TransmitNowDebouncer {
  public:
    struct Parts {
        Timer& transmitNow;   // Timer_Transmit_Now, 700 ms
        Timer& transmitSave;  // Timer_Transmit_Save, 1000 ms
        // `Transmit_Now` on, connected, main window enabled, pages not being filled: the last
        // is the windows' state, which only the owner sees, so the owner answers for all four.
        std::function<bool()> active;
    };
    explicit TransmitNowDebouncer(Parts parts);
    ~TransmitNowDebouncer();
    TransmitNowDebouncer(const TransmitNowDebouncer&) = delete;
    TransmitNowDebouncer& operator=(const TransmitNowDebouncer&) = delete;

    // The change of a code is due: its single-parameter operation starts.
    Signal<int> sendRequested;
    // The enabled state of a code's controls changed.
    Signal<> enabledChanged;

    // A page change of a field carried by parameter `code`, or of the RPM table
    // (`Op::TransmitRpmTable`).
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
    std::function<bool()> active_;
    int waiting_ = 0;
    int sending_ = 0;
};

}  // namespace kx
