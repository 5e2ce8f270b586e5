#include "link/frame_exchange.h"

#include <algorithm>

namespace kx {

FrameExchange::FrameExchange(Parts parts)
    : port_(parts.port),
      sendingTimer_(parts.sending),
      readSilenceTimer_(parts.readSilence),
      faultLog_(parts.faultLog),
      clock_(parts.clock),
      driver_(&parts.driver),
      mainCycle_(parts.mainCycle),
      watchdog_(parts.watchdog),
      ports_(parts.ports),
      settings_(parts.settings),
      closeRequested_(parts.closeRequested) {
    sendingTimer_.setHandler([this] { onSendingTimer(); });
    readSilenceTimer_.setHandler([this] { onReadSilence(); });
    readSilenceTimer_.setInterval(ReadSilenceMs);
    port_.onDataReceived = [this] { onDataReceived(); };
}

void FrameExchange::runMainCycle() { mainCycle_.run(); }

void FrameExchange::FinishFrame() {
    driver_->waitForReply();
    // The checksum is always computed: a frame that waits behind a user operation must not go
    // out (and be repeated) with whatever the last byte held before.
    if (TxLength > 0) {
        TxBuffer[TxLength - 1] = frameChecksum(TxBuffer.data(), TxLength - 1u);
    }
    const int pending = driver_->pendingOperation();
    if (pending == 0) {
        sendingTimer_.stop();
        int delay = settings_.Reply_Delay;
        if (delay <= 0) {
            delay = DefaultReplyDelayMs;
        }
        // Built from a reply: the delay counts from its arrival. The time spent on it since
        // (decoding, the windows, a trace on a slow disk, a busy machine) is part of the wait.
        if (replyArrivalMs_) {
            const std::int64_t spent = clock_.nowMs() - *replyArrivalMs_;
            delay = static_cast<int>(std::clamp<std::int64_t>(delay - spent, 1, delay));
        }
        sendingTimer_.setInterval(delay);
    }
    sendingTimer_.start();
    FramePending = true;
}

void FrameExchange::SendFrame() {
    FramePending = false;
    std::copy_n(TxBuffer.begin(), TxLength, SentFrame.begin());
    SentLength = TxLength;
    if (PortOpened) {
        transmit();
    } else {
        reopenListedPort();
    }
}

void FrameExchange::transmit() {
    mirror_.markerColour = 33;
    mirror_.markerOpaque = true;
    if (mirroring()) {
        mirror_.txCount = std::to_string(SentLength);
        mirror_.txBytes = frameByteList(SentFrame.data(), SentLength);
    }
    mirrorChanged.notify();
    if (port_.connected()) {
        port_.write(SentFrame.data(), SentLength);
        frameSent.notify(std::vector<std::uint8_t>(SentFrame.begin(), SentFrame.begin() + SentLength));
    }
    if (port_.portFault()) {
        portFaulted.notify();
        return;
    }
    // From here the sending timer is the reply timeout.
    sendingTimer_.setInterval(ReplyTimeoutMs);
    sendingTimer_.start();
}

void FrameExchange::reopenListedPort() {
    const std::string name = settings_.Port_Name;
    if (!ports_.PortListed(name)) {
        return;
    }
    port_.setPortName(name);
    port_.close();
    port_.clearFault();
    port_.open();
}

void FrameExchange::onSendingTimer() {
    if (Halted) {
        sendingTimer_.stop();
        return;
    }
    if (port_.portFault() && !watchdog_.isActive()) {
        reopenListedPort();
        return;
    }
    if (TxBuffer[1] == 33) {
        // Connection attempts: every tick builds the handshake anew (the builder switches the
        // family) and sends it at once.
        handshakeDue.notify();
        SendFrame();
        return;
    }
    sendingTimer_.stop();
    if (FramePending) {
        SendFrame();
        return;
    }

    // The reply timeout expired.
    reportFault(ExchangeFault::NotTransmitted);
    const std::uint8_t type = SentFrame[0];
    const std::uint8_t code = SentFrame[1];
    auto resend = [this] {
        if (PortOpened) {
            transmit();
        } else {
            reopenListedPort();
        }
    };
    if (type == FrameTypeKz || type == FrameTypeKx) {
        const int back = code == 49 ? 1 : (code >= 50 && code <= 52) ? 2 : 0;
        if (driver_->restartTransfer()) {
            // The driver has built the transfer's first request again.
        } else if (back > 0) {
            driver_->replyLost(back);
        } else {
            resend();
        }
    } else if (type == FrameTypeLoader) {
        if (code == 129 || loaderTimeout.empty()) {
            resend();
        } else {
            loaderTimeout.notify();
        }
    }
    reportFault(ExchangeFault::Repeated);

    // The user asked to quit after a fatal message; a controller that has gone silent must not
    // keep the program from ending.
    if (ExitRequested) {
        closeRequested_.notify();
    }
}

void FrameExchange::onDataReceived() {
    if (!PortOpened) {
        return;
    }
    if (!reading_) {
        // An event without bytes is not a reply; reading it would only produce a false fault.
        if (port_.bytesAvailable() == 0) {
            return;
        }
        if (FramePending) {
            // No request is out: these bytes answer one that is already settled, typically the
            // late reply to a request that timed out and went out again. Taken as a reply they
            // would move the script past the frame waiting here, which then never goes out: a
            // block sent under the length of an older announcement, or a block never sent while
            // its transfer ends as done.
            discardInput();
            return;
        }
        sendingTimer_.stop();
        reading_ = true;
        RxCount = 0;
    }
    const int want = std::clamp(RxExpectedLength, 0, static_cast<int>(FrameBufferSize) - 1);
    if (RxCount < want) {
        RxCount += static_cast<int>(
            port_.read(RxBuffer.data() + RxCount, static_cast<std::size_t>(want - RxCount)));
    }
    if (port_.portFault() || RxCount >= want) {
        readSilenceTimer_.stop();
        finishRead();
    } else {
        // The read ends when the count arrived or the line stayed silent this long.
        readSilenceTimer_.start();
    }
}

void FrameExchange::discardInput() {
    std::array<std::uint8_t, FrameBufferSize> scratch{};
    while (port_.bytesAvailable() > 0 && port_.read(scratch.data(), scratch.size()) > 0) {
    }
}

void FrameExchange::onReadSilence() {
    readSilenceTimer_.stop();
    if (reading_) {
        finishRead();
    }
}

void FrameExchange::finishRead() {
    const std::int64_t arrival = clock_.nowMs();
    reading_ = false;
    const int m = RxCount;
    // Decoders read fixed positions: nothing of an older, longer reply may remain behind.
    std::fill(RxBuffer.begin() + m, RxBuffer.end(), std::uint8_t{0});

    if (port_.portFault()) {
        portFaulted.notify();
        return;
    }
    if (mirroring()) {
        mirror_.rxCount = std::to_string(m);
        mirror_.rxBytes = frameByteList(RxBuffer.data(), static_cast<std::size_t>(m));
    }
    const std::vector<std::uint8_t> reply(RxBuffer.begin(), RxBuffer.begin() + m);

    if (m == RxExpectedLength && m >= 3) {
        const std::uint8_t sum = frameChecksum(RxBuffer.data(), static_cast<std::size_t>(m - 1));
        const std::uint8_t received = RxBuffer[m - 1];
        ReplyVerdict verdict = ReplyVerdict::Good;
        if (RxBuffer[0] != SentFrame[0]) {
            verdict = ReplyVerdict::WrongType;
        } else if (RxBuffer[1] != SentFrame[1]) {
            verdict = ReplyVerdict::WrongCode;
        } else if (received != sum) {
            verdict = ReplyVerdict::WrongChecksum;
        }
        if (verdict == ReplyVerdict::Good) {
            std::copy_n(RxBuffer.begin(), m, replyBytes_.begin());
            lastReply_ = Reply{RxBuffer[1],
                               std::span<const std::uint8_t>(replyBytes_.data(),
                                                             static_cast<std::size_t>(m)),
                               arrival};
        }
        replyRead.notify(reply, verdict);
        if (verdict == ReplyVerdict::Good) {
            mirror_.markerColour = 34;
            mirror_.markerOpaque = true;
            const std::uint8_t type = RxBuffer[0];
            if (type == FrameTypeKz || type == FrameTypeKx || type == FrameTypeLoader) {
                goodReply.notify();
            }
            if (type == FrameTypeKz || type == FrameTypeKx) {
                replyArrivalMs_ = arrival;
                driver_->replyArrived();
                replyArrivalMs_.reset();
            } else if (type == FrameTypeLoader) {
                loaderReply.notify();
            } else {
                reportFault(ExchangeFault::UnhandledFrameType);
            }
        } else {
            reportFault(ExchangeFault::CheckFailed, sum, received, m, RxExpectedLength);
        }
        if (received != sum && ShowExchange) {
            mirror_.rxErrorCount = std::to_string(m);
            mirror_.rxErrorBytes = frameByteList(RxBuffer.data(), static_cast<std::size_t>(m));
        }
        mirrorChanged.notify();
        port_.purge();
        if (port_.portFault()) {
            portFaulted.notify();
            return;
        }
    } else {
        replyRead.notify(reply, ReplyVerdict::WrongLength);
        mirrorChanged.notify();
        reportFault(ExchangeFault::WrongLength, 0, 0, m, RxExpectedLength);
    }
    if (ExitRequested) {
        closeRequested_.notify();
        return;
    }
    // Started, not restarted: a request built from this reply is already timed from its arrival;
    // after a bad reply the timer runs as the reply timeout again.
    if (!sendingTimer_.isActive()) {
        sendingTimer_.start();
    }
    runMainCycle();
}

ExchangeSnapshot FrameExchange::snapshot() const {
    ExchangeSnapshot snap;
    snap.tx.assign(TxBuffer.begin(), TxBuffer.begin() + TxLength);
    snap.rx.assign(RxBuffer.begin(), RxBuffer.begin() + std::clamp(RxCount, 0, 255));
    snap.sent0 = SentFrame[0];
    snap.sent1 = SentFrame[1];
    snap.rx0 = RxBuffer[0];
    snap.rx1 = RxBuffer[1];
    snap.watchdogRunning = watchdog_.isActive();
    snap.sendingTimerRunning = sendingTimer_.isActive();
    snap.sendingInterval = sendingTimer_.interval();
    return snap;
}

void FrameExchange::reportFault(ExchangeFault kind, std::uint8_t computed, std::uint8_t received,
                                int receivedCount, int expectedCount) {
    if (!LogExchangeFaults) {
        return;
    }
    ExchangeFaultArgs args;
    args.kind = kind;
    args.computedChecksum = computed;
    args.receivedChecksum = received;
    args.receivedCount = receivedCount;
    args.expectedCount = expectedCount;
    faultLog_.report(args, snapshot());
}

}  // namespace kx
