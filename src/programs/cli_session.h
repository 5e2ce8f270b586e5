#pragma once

#include <QObject>
#include <QTimer>
#include <array>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/tool/tool.h"

namespace kx {

// Exit status of the command-line program.
enum CliExit : int {
    ExitDone = 0,
    ExitUsage = 1,
    ExitNoController = 2,
    ExitFile = 3,
    ExitRefused = 4,
};

// One run of the command-line program: connects, waits for the controller's data, carries out
// the command and ends. Every stage is driven by the tool's own events on the event loop.
class CliSession : public QObject {
public:
    CliSession(Tool& tool, int timeoutSeconds);

    // Writes one line per frame: milliseconds, TX or RX, the bytes; bad replies are marked.
    bool openTrace(const std::string& file);

    // Runs `ready` once the connection has read the controller's data.
    void whenConnected(std::function<void()> ready);
    // Runs `done` when the operation asked for now has ended and polling has resumed.
    void afterOperation(std::function<void()> start, std::function<void()> done);
    // Runs `next` after the next decoded live data.
    void afterLiveData(std::function<void()> next);

    // Ends the run with a status; a message goes to standard error.
    void finish(int status, const std::string& message = {});
    int status() const { return status_; }

    std::function<void()> onLiveData;
    // Instead of ending at once at an interrupt: a command that left the controller in a
    // changed state puts it back first (within the two seconds an interrupt allows), then
    // finishes with status 130 itself.
    std::function<void()> onInterrupt;

private:
    void trace(const char* direction, const std::vector<std::uint8_t>& bytes, const char* note);

    Tool& tool_;
    QTimer timeout_;
    QTimer interrupt_;
    std::ofstream trace_;
    std::int64_t start_ = 0;
    bool connectedOnce_ = false;
    bool operationServed_ = false;
    std::function<void()> ready_;
    std::function<void()> operationDone_;
    std::function<void()> liveNext_;
    int status_ = ExitDone;
    bool finished_ = false;
    Connections links_;
};

// SIGINT and SIGTERM end the program at once, as the system does, except while an object of this
// class lives (around the event loop): there the first of them asks the run to end cleanly (the
// session sees it within a tenth of a second and ends with status 130), and a second one, or a
// run still going after two seconds (stuck in a write), ends the program at once by the signal.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

    // A signal asked the run to end.
    static bool interrupted();
    // How long a run may take to end once asked (2 s unless a command needs longer to put the
    // controller back).
    static void setGraceSeconds(unsigned seconds);

private:
    using Handler = void (*)(int);
    std::array<std::pair<int, Handler>, 2> previous_{{{SIGINT, SIG_DFL}, {SIGTERM, SIG_DFL}}};
};

}  // namespace kx
