/*
 * Drives one command-line run on the event loop and handles SIGINT and SIGTERM around it. The
 * signal handlers only record the signal in an atomic and, off Windows, arm an alarm for the grace
 * period. CliSession polls that flag every 100 ms from a QTimer and either hands over once to the
 * command's onInterrupt or finishes with 130. The session also turns the tool's signals into
 * one-shot continuations (whenConnected, afterOperation, afterLiveData), gives up when no
 * controller's data arrives in time, writes the optional frame trace, and ends the run through
 * finish(), which keeps only the first status.
 */
#include "programs/cli_session.h"

#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <iostream>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kx {
namespace {

// The signal that asked the run to end; 0 while none did.
std::atomic<int> interruptedBy{0};

// Time a run has to end once asked, before the signal ends it anyway.
std::atomic<unsigned> graceSeconds{2};

// Ends the program as the signal itself would have.
void endBy(int signal) {
    // The default action is put back before raising, so the process ends the way the signal alone
    // would have ended it, and the shell sees it killed by that signal.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// exchange returns the signal recorded before; a non-zero value means this is the second request,
// which ends the program at once. A first request only records the signal and, off Windows, arms
// an alarm for graceSeconds.
void onInterrupt(int signal) {
    if (interruptedBy.exchange(signal) != 0) {
        endBy(signal);  // asked twice
        return;
    }
#ifndef _WIN32
    ::alarm(graceSeconds.load());
#endif
}

#ifndef _WIN32
// Ends by the recorded interrupt rather than by SIGALRM, so the exit looks as if the interrupt
// itself had ended the program.
void onGraceOver(int) {
    endBy(interruptedBy.load());
}
#endif

// The first character of the list is dropped; an empty list stays empty.
std::string hexPairs(const std::vector<std::uint8_t>& bytes) {
    const std::string list = frameByteList(bytes.data(), bytes.size());
    return list.empty() ? list : list.substr(1);
}

// Good gives an empty note, so trace() writes no parenthesis for it.
const char* verdictNote(ReplyVerdict v) {
    switch (v) {
        case ReplyVerdict::Good:
            return "";
        case ReplyVerdict::WrongType:
            return "bad: wrong frame type";
        case ReplyVerdict::WrongCode:
            return "bad: wrong command echo";
        case ReplyVerdict::WrongChecksum:
            return "bad: checksum";
        case ReplyVerdict::WrongLength:
            return "short";
    }
    return "";
}

}  // namespace

InterruptScope::InterruptScope() {
    // A signal the program was started to ignore stays ignored.
    for (auto& [signal, previous] : previous_) {
        // The handler in place before is kept for the destructor to put back.
        previous = std::signal(signal, onInterrupt);
        if (previous == SIG_IGN) {
            std::signal(signal, SIG_IGN);
        }
    }
#ifndef _WIN32
    std::signal(SIGALRM, onGraceOver);
#endif
}

// A pending alarm is cancelled before SIGALRM goes back to its default action, which would
// otherwise end the process.
InterruptScope::~InterruptScope() {
#ifndef _WIN32
    ::alarm(0);
    std::signal(SIGALRM, SIG_DFL);
#endif
    for (const auto& [signal, previous] : previous_) {
        // SIG_ERR means installing the handler failed; the default action is put back instead.
        std::signal(signal, previous == SIG_ERR ? SIG_DFL : previous);
    }
}

bool InterruptScope::interrupted() {
    return interruptedBy.load() != 0;
}

void InterruptScope::setGraceSeconds(unsigned seconds) { graceSeconds.store(seconds); }

// The timeout runs from construction and is stopped by the first configurationRead.
CliSession::CliSession(Tool& tool, int timeoutSeconds) : tool_(tool) {
    start_ = tool_.timerHost().nowMs();
    timeout_.setSingleShot(true);
    // main passes at most 86400 seconds, which is 86,400,000 ms and fits in an int.
    timeout_.setInterval(timeoutSeconds * 1000);
    connect(&timeout_, &QTimer::timeout, this, [this] {
        finish(ExitNoController, "no controller was identified on " + tool_.settings.Port_Name +
                                     " within the time allowed");
    });
    timeout_.start();
    interrupt_.setInterval(100);
    // Polled from the event loop because the signal handler may only touch the atomics; everything
    // else happens here, at most a tenth of a second later.
    connect(&interrupt_, &QTimer::timeout, this, [this] {
        if (InterruptScope::interrupted()) {
            if (onInterrupt) {
                // Once: the command puts back what it changed and then ends the run itself.
                const auto undo = std::move(onInterrupt);
                onInterrupt = nullptr;
                // From here the command ends the run itself (or the grace period ends it).
                interrupt_.stop();
                undo();
                return;
            }
            // Without an onInterrupt, or on any tick after the handover has already happened, the
            // run ends here with 130.
            finish(130, "interrupted");
        }
    });
    interrupt_.start();

    // ready_ is moved out and cleared before it runs, so a later configurationRead, such as a
    // reconnection after flashing, does not run it again.
    links_ += tool_.configurationRead.connect([this] {
        connectedOnce_ = true;
        timeout_.stop();
        if (ready_) {
            auto ready = std::move(ready_);
            ready_ = nullptr;
            ready();
        }
    });
    links_ += tool_.connection.disconnected.connect([this] {
        // The firmware loader leaves the connected state on purpose while it holds the link.
        if (connectedOnce_ && !finished_ && !tool_.loader.HoldsLink()) {
            finish(ExitNoController, "the link to the controller on " +
                                         tool_.settings.Port_Name + " was lost");
        }
    });
    // afterOperation clears operationServed_, so polling that resumes without a program
    // replacement since then does not count as the end of the operation.
    links_ += tool_.sequencer.programReplaced.connect([this] { operationServed_ = true; });
    links_ += tool_.sequencer.pollingStarted.connect([this] {
        if (operationServed_ && operationDone_) {
            operationServed_ = false;
            auto done = std::move(operationDone_);
            operationDone_ = nullptr;
            // Polling resumes inside the sequencer: carry on outside it.
            QTimer::singleShot(0, this, done);
        }
    });
    // onLiveData runs on every decoded reply; liveNext_ runs on one reply only and is cleared
    // first, so it may arm the next one itself.
    links_ += tool_.liveData.replyDecoded.connect([this] {
        if (onLiveData) {
            onLiveData();
        }
        if (liveNext_) {
            auto next = std::move(liveNext_);
            liveNext_ = nullptr;
            next();
        }
    });
    links_ += tool_.exchange.frameSent.connect(
        [this](const std::vector<std::uint8_t>& f) { trace("TX", f, ""); });
    links_ += tool_.exchange.replyRead.connect(
        [this](const std::vector<std::uint8_t>& r, ReplyVerdict v) {
            trace("RX", r, verdictNote(v));
        });
}

bool CliSession::openTrace(const std::string& file) {
    // Appends to an existing file; the result says whether the file could be opened.
    trace_.open(file, std::ios::app);
    return static_cast<bool>(trace_);
}

void CliSession::trace(const char* direction, const std::vector<std::uint8_t>& bytes,
                       const char* note) {
    if (!trace_) {
        return;
    }
    // Times are milliseconds since the session was constructed.
    trace_ << (tool_.timerHost().nowMs() - start_) << ' ' << direction << ' ' << hexPairs(bytes);
    if (*note != '\0') {
        trace_ << "  (" << note << ')';
    }
    trace_ << '\n';
    // Flushed after each line, so the trace survives an end by signal.
    trace_.flush();
}

void CliSession::whenConnected(std::function<void()> ready) {
    // Once connected, ready runs at once, before this call returns.
    if (connectedOnce_) {
        ready();
    } else {
        ready_ = std::move(ready);
    }
}

// The flag is reset and done stored before start runs, so events that start raises immediately
// still find them.
void CliSession::afterOperation(std::function<void()> start, std::function<void()> done) {
    operationServed_ = false;
    operationDone_ = std::move(done);
    start();
}

void CliSession::afterLiveData(std::function<void()> next) { liveNext_ = std::move(next); }

// Only the first call counts; later ones keep the first status and print nothing.
void CliSession::finish(int status, const std::string& message) {
    if (finished_) {
        return;
    }
    finished_ = true;
    status_ = status;
    if (!message.empty()) {
        std::cerr << "kalmir-cli: " << message << "\n";
    }
    std::cout.flush();
    // The loop ends on a later turn. The code given to exit is ignored: main returns status().
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

}  // namespace kx
