#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/exchange_fault_log.h"
#include "link/frame.h"
#include "link/port_catalogue.h"
#include "link/reply.h"
#include "link/request_driver.h"
#include "link/serial_port.h"
#include "shell/main_cycle.h"
#include "shell/settings.h"
#include "shell/timer.h"
#include "shell/signal.h"

namespace kx {

// How a completed read was judged.
enum class ReplyVerdict { Good, WrongType, WrongCode, WrongChecksum, WrongLength };

// The view of the exchange that the windows show: the Tx/Rx mirror fields and the activity
// marker.
struct ExchangeMirror {
    std::string txCount, txBytes;
    std::string rxCount, rxBytes;
    std::string rxErrorCount, rxErrorBytes;
    int markerColour = 0;  // colour index of the scheme: 33 sent, 34 good reply
    bool markerOpaque = false;
};

// One request outstanding at a time: frame buffers, checksum, the sending timer with its reply
// timeout, the receive side with its checks, recovery, the live mirror and the fault report.
class FrameExchange {
public:
    static constexpr int ReplyTimeoutMs = 500;
    static constexpr int ReadSilenceMs = 300;
    static constexpr int DefaultReplyDelayMs = 60;

    // What the exchange works with; all of it outlives the exchange.
    struct Parts {
        SerialPort& port;
        Timer& sending;            // Timer_Sending
        Timer& readSilence;        // Timer_Read_Silence
        // Timer_Connect: while it runs, a faulted port is left to it instead of reopened.
        const Timer& watchdog;
        ExchangeFaultLog& faultLog;
        const TimerHost& clock;    // stamps each reply with its arrival time
        RequestDriver& driver;     // builds the next request after each reply
        MainCycle& mainCycle;      // runs once after each reply
        PortCatalogue& ports;      // a port is reopened only while the system lists it
        const Settings_Class& settings;  // Reply_Delay, Port_Name
        // Raised when the user asked to quit: after the next reply (the exchange then stops)
        // or an unanswered request.
        Signal<>& closeRequested;
    };

    explicit FrameExchange(Parts parts);
    FrameExchange(const FrameExchange&) = delete;
    FrameExchange& operator=(const FrameExchange&) = delete;

    // Frame under construction: byte 0 type, 1 command, payload, last byte checksum.
    std::array<std::uint8_t, FrameBufferSize> TxBuffer{};
    std::uint8_t TxLength = 5;
    // Copy of the frame last written; replies are checked against its bytes 0 and 1.
    std::array<std::uint8_t, FrameBufferSize> SentFrame{};
    std::uint8_t SentLength = 0;
    // The reply as read; everything past the bytes received is zero, never an older reply.
    std::array<std::uint8_t, FrameBufferSize> RxBuffer{};
    int RxCount = 0;
    // Reply length announced by the builder. Kept wide: a controller announcing a block length
    // near 255 must not wrap to a tiny reply.
    int RxExpectedLength = 3;

    bool FramePending = false;
    bool PortOpened = false;
    bool ExitRequested = false;
    // The connection stopped after a wrong answer: nothing is sent until it starts over.
    bool Halted = false;
    // Diagnostic switches of service mode.
    bool ShowExchange = false;
    bool LogExchangeFaults = false;

    // A good reply of frame type 23, 26 or 241: the connection quality is full again.
    Signal<> goodReply;
    // A connection attempt is due: whoever builds handshakes builds the next one (switching
    // the frame type) before it goes out.
    Signal<> handshakeDue;
    // The port reported a fault while sending or reading.
    Signal<> portFaulted;
    // The loader's part of the link: a good loader reply, and a loader request left
    // unanswered. With nobody hearing the timeout, the request goes out again.
    Signal<> loaderReply;
    Signal<> loaderTimeout;
    // Another driver of the requests (a test's own script).
    void setDriver(RequestDriver& driver) { driver_ = &driver; }

    // Observers of the wire, for traces and the command-line program.
    Signal<const std::vector<std::uint8_t>&> frameSent;
    Signal<const std::vector<std::uint8_t>&, ReplyVerdict> replyRead;
    // The mirror or marker changed.
    Signal<> mirrorChanged;

    // Last step of every request builder: checksum, and the sending timer armed.
    void FinishFrame();
    // Writes the finished frame; the sending timer becomes the reply timeout.
    void SendFrame();

    // Event handlers (connected by the constructor to the port and the timers).
    void onSendingTimer();
    void onDataReceived();
    void onReadSilence();

    // Raises an exchange-fault report when the log is on.
    void reportFault(ExchangeFault kind, std::uint8_t computed = 0, std::uint8_t received = 0,
                     int receivedCount = 0, int expectedCount = 0);
    ExchangeSnapshot snapshot() const;

    // The last complete reply that passed the checks; its bytes stay valid until the next reply
    // passes them. Empty before the first one.
    const Reply& lastReply() const { return lastReply_; }

    const ExchangeMirror& mirror() const { return mirror_; }
    bool reading() const { return reading_; }
    Timer& sendingTimer() { return sendingTimer_; }
    SerialPort& port() { return port_; }

    // Closes, clears the fault and reopens the configured port when the system lists it.
    void reopenListedPort();

private:
    void transmit();
    void finishRead();
    // Reads and drops whatever has arrived.
    void discardInput();
    bool mirroring() const { return ShowExchange || LogExchangeFaults; }
    void runMainCycle();

    SerialPort& port_;
    Timer& sendingTimer_;
    Timer& readSilenceTimer_;
    ExchangeFaultLog& faultLog_;
    const TimerHost& clock_;
    RequestDriver* driver_;
    MainCycle& mainCycle_;
    const Timer& watchdog_;
    PortCatalogue& ports_;
    const Settings_Class& settings_;
    Signal<>& closeRequested_;
    ExchangeMirror mirror_;
    // The bytes of `lastReply_`: the receive buffer is refilled by the next read, which may be
    // cut short or fail its checks.
    std::array<std::uint8_t, FrameBufferSize> replyBytes_{};
    Reply lastReply_;
    bool reading_ = false;
    // While the driver builds the next request from a good reply: when that reply arrived.
    std::optional<std::int64_t> replyArrivalMs_;
};

}  // namespace kx
