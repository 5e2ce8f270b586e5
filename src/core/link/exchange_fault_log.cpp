/*
 * Collects fault lines about the frame exchange and writes them, with a timestamp and the Tx and
 * Rx bytes, to a log file and to the window's list. report is the entry point: it records the
 * current Tx and Rx texts and compares the watchdog and sending timer states with the ones last
 * logged. It then adds the lines for the fault kind and, at the outermost level only, flushes them
 * through writeCollected. Lines pile up in collected_ between writes, capped at MaxCollectedLines.
 * windowLines_ keeps everything written until a ViewStarted report or clear empties it.
 */
#include "link/exchange_fault_log.h"

#include <cstdio>
#include <fstream>
#include <system_error>

#include "link/frame.h"

namespace kx {
namespace {

// Formats a byte as two upper-case hex digits, e.g. 0x3A gives " = 3A h".
std::string hexArg(std::uint8_t value) {
    char text[16];
    std::snprintf(text, sizeof text, " = %02X h", value);
    return text;
}

// The decimal counterpart, e.g. 12 gives " = 12 d".
std::string countArg(int value) { return " = " + std::to_string(value) + " d"; }

}  // namespace

// A list of more than five bytes is cut to the first 15 characters of its formatted text plus
// "..."; five bytes or fewer are kept whole.
std::string faultByteList(const std::vector<std::uint8_t>& bytes) {
    std::string text = frameByteList(bytes.data(), bytes.size());
    if (bytes.size() > 5) {
        text = text.substr(0, 15) + "...";
    }
    return text;
}

ExchangeFaultLog::ExchangeFaultLog(std::filesystem::path file, const WallClock& clock)
    : file_(std::move(file)), clock_(clock) {}

void ExchangeFaultLog::add(std::string line) {
    // Between two writes only the first lines are kept; a burst of faults must not grow the
    // list without bound.
    if (collected_.size() < MaxCollectedLines) {
        collected_.push_back(std::move(line));
    }
}

// ViewStarted only empties both line lists and adds nothing. The unhandled-type, check and length
// cases fall through to the full Tx and Rx lines. NotTransmitted and Repeated add only the Tx
// line, and WatchdogDone adds nothing.
void ExchangeFaultLog::addKindLines(const ExchangeFaultArgs& args, const ExchangeSnapshot& snap) {
    const std::string txLine = "Quantity : " + std::to_string(snap.tx.size()) +
                               "; Data : " + faultByteList(snap.tx);
    switch (args.kind) {
        case ExchangeFault::ViewStarted:
            collected_.clear();
            windowLines_.clear();
            return;
        case ExchangeFault::UnhandledFrameType:
            add("First transmitt command dont exist");
            add("Sending_Buf[1]" + hexArg(snap.sent0));
            break;
        case ExchangeFault::CheckFailed:
            // The first differing byte picks the message. When the first two bytes are equal, the
            // checksum is the mismatch; when only the first bytes are equal, the second byte
            // differs.
            if (snap.rx0 == snap.sent0 && snap.rx1 == snap.sent1) {
                add("Not equally KS");
                add("Calc KS" + hexArg(args.computedChecksum) + " <> Receive KS" +
                    hexArg(args.receivedChecksum));
            } else if (snap.rx0 == snap.sent0) {
                add("Not equally Rx & Tx buffers [2]");
                add("Rx buf [2]" + hexArg(snap.rx1) + " <> Tx buf [2]" + hexArg(snap.sent1));
            } else {
                add("Not equally Rx & Tx buffers [1]");
                add("Rx buf [1]" + hexArg(snap.rx0) + " <> Tx buf [1]" + hexArg(snap.sent0));
            }
            break;
        case ExchangeFault::WrongLength:
            add("The quantity of byte is not equal Rx & Tx");
            add("Expected byte" + countArg(args.expectedCount) + " <> Receive byte" +
                countArg(args.receivedCount));
            break;
        case ExchangeFault::NotTransmitted:
            add("Data are not transmission Tx");
            add(txLine);
            return;
        case ExchangeFault::Repeated:
            add("Repeated data transmission Tx");
            add(txLine);
            return;
        case ExchangeFault::WatchdogDone:
            return;
    }
    add("Tx quantity : " + std::to_string(snap.tx.size()) + "; Data : " + faultByteList(snap.tx));
    add("Rx quantity : " + std::to_string(snap.rx.size()) + "; Data : " + faultByteList(snap.rx));
}

// Logs a change of the watchdog or sending timer state against the state last recorded, then
// records the new state. The sending interval is recorded on every call. Returns whether either
// state changed.
bool ExchangeFaultLog::compareTimerStates(const ExchangeSnapshot& snap) {
    bool changed = false;
    if (shownConnect_ != snap.watchdogRunning) {
        add("Changes of a condition of the CONNECT timer");
        add(snap.watchdogRunning ? "Connect Timer = True" : "Connect Timer = False");
        shownConnect_ = snap.watchdogRunning;
        changed = true;
    }
    if (shownSending_ != snap.sendingTimerRunning) {
        add("Changes of a condition of the SENDING timer");
        add(std::string(snap.sendingTimerRunning ? "Sending Timer = True;  Intrval = "
                                                 : "Sending Timer = False;  Intrval = ") +
            std::to_string(shownInterval_));
        shownSending_ = snap.sendingTimerRunning;
        changed = true;
    }
    shownInterval_ = snap.sendingInterval;
    return changed;
}

void ExchangeFaultLog::report(const ExchangeFaultArgs& args, const ExchangeSnapshot& snap) {
    // depth_ counts nested calls, so that only the outermost call writes.
    ++depth_;
    if (!firstReportDone_) {
        firstReportDone_ = true;
        // What the window shows when it opens is the starting point of the comparison, so the
        // first report does not log a "change" from an empty field.
        shownConnect_ = snap.watchdogRunning;
        shownSending_ = snap.sendingTimerRunning;
        shownInterval_ = snap.sendingInterval;
        firstReport.notify();
    }
    reportStarted.notify();
    // The full byte lists, not the shortened ones, are kept for the Tx and Rx lines of the file.
    txCountText = std::to_string(snap.tx.size());
    txBytesText = frameByteList(snap.tx.data(), snap.tx.size());
    rxCountText = std::to_string(snap.rx.size());
    rxBytesText = frameByteList(snap.rx.data(), snap.rx.size());

    // A change of the timers is reported as kind 10 once more; one level is enough.
    if (compareTimerStates(snap) && depth_ == 1) {
        ExchangeFaultArgs again;
        again.kind = ExchangeFault::NotTransmitted;
        // The nested call finds the timer states already recorded, so it adds only the
        // NotTransmitted lines. They land before this call's own lines, in the same write.
        report(again, snap);
    }
    addKindLines(args, snap);
    --depth_;
    if (depth_ == 0) {
        writeCollected(false);
    }
}

// With no collected lines, a non-periodic call only notifies. Otherwise the lines go to the window
// list, followed by an empty line, and are appended to the file. A periodic write adds the date
// and time line only when the file did not exist before. writeFailed_ is set when opening or
// writing failed, and the collected lines are dropped either way.
void ExchangeFaultLog::writeCollected(bool periodic) {
    if (collected_.empty() && !periodic) {
        changed.notify();
        return;
    }
    for (const auto& line : collected_) {
        windowLines_.push_back(line);
    }
    windowLines_.emplace_back();

    std::error_code ec;
    const bool existed = std::filesystem::exists(file_, ec);
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    if (out) {
        if (!periodic || !existed) {
            const DateTime now = clock_.now();
            out << formatDate(now) << ' ' << formatTime(now) << "\r\n";
        }
        for (const auto& line : collected_) {
            out << line << "\r\n";
        }
        if (!txCountText.empty() || !txBytesText.empty()) {
            out << "Tx = " << txCountText << " - " << txBytesText << "\r\n";
        }
        if (!rxCountText.empty() || !rxBytesText.empty()) {
            out << "Rx = " << rxCountText << " - " << rxBytesText << "\r\n";
        }
        out << "\r\n";
        out.flush();
    }
    writeFailed_ = !out;
    collected_.clear();
    changed.notify();
}

// Empties both lists and the Tx and Rx texts, then removes the file. A missing file or a failed
// removal is ignored through the error code.
void ExchangeFaultLog::clear() {
    collected_.clear();
    windowLines_.clear();
    txCountText.clear();
    txBytesText.clear();
    rxCountText.clear();
    rxBytesText.clear();
    std::error_code ec;
    std::filesystem::remove(file_, ec);
    changed.notify();
}

}  // namespace kx
