#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/wall_clock.h"
#include "shell/signal.h"

namespace kx {

// Kinds of exchange fault, as written into the fault log.
enum class ExchangeFault : std::uint8_t {
    ViewStarted = 0,        // start-up with the view code: the list is cleared
    UnhandledFrameType = 1, // good reply of a frame type that no handler takes
    CheckFailed = 2,        // wrong echo or wrong checksum
    WrongLength = 3,        // reply of the wrong length
    NotTransmitted = 10,    // reply timeout, or a timer changed its state
    Repeated = 11,          // after the timeout recovery, or the watchdog fired
    WatchdogDone = 12,      // the watchdog finished
};

// What the link looked like when a fault was reported.
struct ExchangeSnapshot {
    std::vector<std::uint8_t> tx;  // the frame under construction (TxLength bytes)
    std::vector<std::uint8_t> rx;  // the bytes received (m bytes)
    std::uint8_t sent0 = 0;        // bytes 0 and 1 of the frame last sent
    std::uint8_t sent1 = 0;
    std::uint8_t rx0 = 0;  // bytes 0 and 1 of the reply buffer
    std::uint8_t rx1 = 0;
    bool watchdogRunning = false;
    bool sendingTimerRunning = false;
    int sendingInterval = 0;
};

struct ExchangeFaultArgs {
    ExchangeFault kind = ExchangeFault::ViewStarted;
    std::uint8_t computedChecksum = 0;
    std::uint8_t receivedChecksum = 0;
    int receivedCount = 0;
    int expectedCount = 0;
};

// The service-mode log of exchange faults: the lines collected for the fault window and the file
// "KZ_TxRx.err". Only active while the fault log switch is on.
class ExchangeFaultLog {
public:
    static constexpr std::size_t MaxCollectedLines = 20;

    ExchangeFaultLog(std::filesystem::path file, const WallClock& clock);

    // Adds the lines of one report and writes them out.
    void report(const ExchangeFaultArgs& args, const ExchangeSnapshot& snap);

    // Compares the timers' states with those last shown; on a change adds its lines and returns
    // true. Run by every report and by the window's refresh.
    bool compareTimerStates(const ExchangeSnapshot& snap);

    // Writes the collected lines to the window list and the file, then forgets them.
    // `periodic`: written by the window's save timer, which stamps only a new file.
    void writeCollected(bool periodic = false);

    // The window's "Clear": empties the lists and deletes the file.
    void clear();

    // State the fault window shows.
    const std::vector<std::string>& windowLines() const { return windowLines_; }
    const std::vector<std::string>& collectedLines() const { return collected_; }
    std::optional<bool> shownConnectTimer() const { return shownConnect_; }
    std::optional<bool> shownSendingTimer() const { return shownSending_; }
    int shownSendingInterval() const { return shownInterval_; }
    std::string txCountText, txBytesText, rxCountText, rxBytesText;
    bool firstReportDone() const { return firstReportDone_; }
    const std::filesystem::path& file() const { return file_; }
    // The last write to the file failed (for example a read-only folder).
    bool writeFailed() const { return writeFailed_; }

    // Raised on the first report of a run: the window opens.
    Signal<> firstReport;
    // Raised when the window's timers must stop and its "Save" button be released.
    Signal<> reportStarted;
    // Raised whenever the lines or fields changed.
    Signal<> changed;

private:
    void add(std::string line);
    void addKindLines(const ExchangeFaultArgs& args, const ExchangeSnapshot& snap);

    std::filesystem::path file_;
    const WallClock& clock_;
    std::vector<std::string> collected_;
    std::vector<std::string> windowLines_;
    std::optional<bool> shownConnect_;
    std::optional<bool> shownSending_;
    int shownInterval_ = 0;
    bool firstReportDone_ = false;
    bool writeFailed_ = false;
    int depth_ = 0;
};

// The cut form of a byte list in the fault lines: more than 5 bytes show the first 15 characters
// and "...".
std::string faultByteList(const std::vector<std::uint8_t>& bytes);

}  // namespace kx
