#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/reply.h"
#include "obd/obd_replies.h"
#include "obd/obd_settings.h"
#include "shell/signal.h"
#include "shell/timer.h"

namespace kx {

// What the controller's OBD module offers: nothing, the fuel-trim correction only (one row, no
// text requests), or the whole scanner.
enum class ObdMode : std::uint8_t { Unavailable, Correction, Scanner };
ObdMode obdModeOf(int firmwareVersion, int modelIndex);

// How a value row's label is coloured.
enum class ObdRowColour : std::uint8_t { Red, Lime, Grey, Blue, Aqua };

// A text request as it went to the module (request 63): the four bytes sent, the text typed
// by hand when it was one (empty for a queued row), the row it is answered as and the queue at
// that moment, head first.
struct ObdSentRequest {
    std::string manual;
    int row = 0;
    std::array<std::uint8_t, 4> code{};
    std::vector<int> queued;
};

// One value row of the OBD page.
struct ObdValueRow {
    int pid = 0;
    bool scanOn = true;
    // The row's button is down: its PID is being chosen.
    bool editing = false;
    ObdBytes bytes;
    ObdRowColour colour = ObdRowColour::Red;
    std::string valueText;
    // Raw values, oldest first; at most `HistoryLength`.
    std::deque<std::uint32_t> history;
    static constexpr std::size_t HistoryLength = 100;

    void addHistory(std::uint32_t raw);
};

// The OBD module behind the controller, as the tool sees it: the request queue and its flags,
// the support walk, the value rows fed by the status blocks, the composite data and the
// trouble codes. It builds what requests 61 and 63 carry and decodes the replies to 62 and 64;
// the link decides when they go out.
class ObdScanner {
  public:
    struct Parts {
        Timer& composite;  // Timer_OBD_Composite
        ObdSettings& settings;
        std::function<std::string(const std::string& key)> text;
        // The clock an awaited answer is timed on.
        const TimerHost& clock;
    };

    explicit ObdScanner(Parts parts);

    static constexpr std::size_t QueueLimit = 20;
    // Answers that end without the module's prompt before a request is given up (a car that
    // keeps answering "NO DATA" must not hold the connection script).
    static constexpr int MaxIgnoredAnswers = 3;
    // How long a request may wait for the ready flag before its answer is fetched all the same.
    // Timed, not counted in status blocks: the blocks come as fast as the line allows, and a
    // module still searching for the bus must get its time whatever the pace.
    static constexpr std::int64_t AnswerPatienceMs = 3000;

    // --- the controller ---------------------------------------------------------------------
    // A controller was identified; its OBD mode follows from its firmware and model.
    void identified(int firmwareVersion, int modelIndex);
    void disconnected();
    ObdMode mode() const { return mode_; }
    bool capable() const { return mode_ != ObdMode::Unavailable; }
    int firmwareVersion() const { return firmware_; }
    // OBD_ON of the configuration record (the page's box).
    void setOn(bool on);
    bool on() const { return on_; }

    // --- requests ---------------------------------------------------------------------------
    // Queues a row: no duplicates, at most 20; further rows are dropped.
    void queue(int row);
    // A typed request replaces the queue; its answer is taken as the answer to row 00.
    void manualRequest(const std::string& text);
    const std::vector<int>& queued() const { return queue_; }
    int head() const { return queue_.empty() ? 0 : queue_.front(); }
    bool pending() const { return pending_; }
    // A request was sent and its answer is ready to be fetched (or has been waited for long
    // enough).
    bool replyReady() const;
    bool awaitingAnswer() const { return outstanding_; }

    // Payload of request 61: scan mask, 0, the PID characters of rows 3 to 8, two empty bytes.
    std::vector<std::uint8_t> setupPayload() const;
    // Payload of request 63 for the head (or the manual text); the request counts as sent.
    std::vector<std::uint8_t> requestPayload();
    std::uint8_t scanMask() const;

    // --- replies ----------------------------------------------------------------------------
    void decodeStatusBlock(const Reply& reply);
    void decodeTextReply(const Reply& reply);

    // --- support ----------------------------------------------------------------------------
    bool supported(int row) const;
    const std::vector<int>& valueList() const { return valueList_; }
    const std::vector<int>& compositeList() const { return compositeList_; }

    // --- rows -------------------------------------------------------------------------------
    int rowCount() const { return rowCount_; }
    const ObdValueRow& row(int k) const { return rows_[static_cast<std::size_t>(k - 1)]; }
    // Rows from the settings (count, PIDs, scan boxes); histories are cleared.
    void rebuildRows();
    // The user toggles a row's button (rows 3 to N with the scan box ticked).
    void toggleEditing(int k);
    // The user picks a PID for the row being edited.
    void choosePid(int k, int pid);
    void setScanBox(int k, bool on);
    // The PIDs of rows 1 to 8 (rows past the count keep theirs).
    std::array<int, ObdMaxRows> rowPids() const;
    // The recorded rows' raw values of the latest block (scan file order).
    std::vector<int> recordedPids() const;
    std::vector<std::uint32_t> recordedRaws() const;

    // --- replay of a scan file -----------------------------------------------------------
    // The rows become the file's (count and PIDs) until the replay ends; live blocks leave them.
    void enterReplay(const std::vector<int>& pids);
    // Samples from the position shown: histories, and the values of the first sample.
    void showReplay(const std::vector<std::vector<std::uint16_t>>& samples);
    // Back to the rows of the settings.
    void leaveReplay();
    bool replaying() const { return replaying_; }

    // --- views ------------------------------------------------------------------------------
    const ObdStatusBlock& lastBlock() const { return block_; }
    bool blockSeen() const { return blockSeen_; }
    std::string driverLabel() const;
    std::string busLabel() const;
    const std::string& protocolName() const { return protocol_; }
    bool searching() const { return searching_; }
    int searchProgress() const { return searchProgress_; }
    static constexpr int SearchProgressMaximum = 100;
    // Idle-run and power-mode factors and their averages, percent texts; empty when none.
    std::string idleFactor, powerFactor, idleAverage, powerAverage;
    bool factorsValid() const { return !idleFactor.empty(); }
    // The information label: composite data, trouble codes, a replayed file.
    std::string info;

    // --- trouble codes ----------------------------------------------------------------------
    const std::vector<TroubleCode>& troubleCodes() const { return codes_; }
    // Answers to service 03 decoded since start (a caller waiting for a fresh list counts).
    int codeReadings() const { return codeReadings_; }
    int codeClearings() const { return codeClearings_; }

    // Any of the above changed.
    Signal<> changed;
    // A status block was decoded (after the rows were updated).
    Signal<> blockDecoded;
    // The trouble-code list was read anew.
    Signal<> codesRead;
    // A text request went out (its payload was built).
    Signal<const ObdSentRequest&> textRequestSent;
    // A text answer came, heard before it is decoded (also one that is ignored).
    Signal<const ObdTextReply&> textReplyReceived;
    // The scan configuration must go to the controller (operation 35).
    Signal<int> operationRequested;

  private:
    void finishAnswer(int row);
    void ignoreAnswer();
    void supportAnswer(int row, const std::vector<std::uint8_t>& bitmap);
    void rebuildLists();
    void compositeAnswer(int row, const std::vector<std::uint8_t>& data);
    void codesAnswer(const ObdTextReply& text);
    void updateRow(int k);
    void restartComposite();
    void onCompositeTimer();

    Parts p_;
    ObdMode mode_ = ObdMode::Unavailable;
    int firmware_ = 0;
    bool on_ = false;
    std::vector<int> queue_;
    bool pending_ = false;
    bool outstanding_ = false;
    bool readyFlag_ = false;
    std::int64_t askedAtMs_ = 0;
    int ignored_ = 0;
    std::string manual_;
    std::array<bool, ObdLastPid + 1> supported_{};
    std::vector<int> valueList_;
    std::vector<int> compositeList_;
    std::array<ObdValueRow, ObdMaxRows> rows_{};
    int rowCount_ = ObdMaxRows;
    ObdStatusBlock block_;
    bool blockSeen_ = false;
    std::string protocol_;
    bool searching_ = false;
    int searchProgress_ = 0;
    std::vector<TroubleCode> codes_;
    int codeReadings_ = 0;
    int codeClearings_ = 0;
    bool replaying_ = false;
};

}  // namespace kx
