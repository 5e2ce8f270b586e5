#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "obd/obd_replies.h"
#include "obd/obd_scanner.h"

namespace kx {

// The texts of the OBD details window, a look at the module's exchange for the workshop.

// "Status " and the status word as four hexadecimal digits.
std::string obdDetailsStatus(const ObdStatusBlock& block);
// What the controller was told to poll and what the last status block holds, line by line:
// the scan mask, the request characters of rows 3 to 8, the trim bytes and the four bytes and
// characters of rows 3 to 8.
std::string obdDetailsBlock(const ObdStatusBlock& block, std::uint8_t scanMask,
                            const std::array<int, ObdMaxRows>& rowPids);
// "Event countner = " with the number of queued rows and the rows in hexadecimal.
std::string obdDetailsQueue(const std::vector<int>& queued);

// The lines a text request adds to the exchange log: "Transmit :", then "Manual = " with the
// typed text or "Event = " with the row's request characters, then "Code = " with the four
// bytes sent.
std::vector<std::string> obdDetailsTransmit(const ObdSentRequest& request);
// The lines an answer adds: "Receive : " with the number of bytes of the module's text (after
// the two echo bytes, up to and including its prompt) and " byte", then those bytes in
// hexadecimal and as characters (a byte that is no printable character shows as a dot). An
// answer without a prompt shows all it brought but the zeros it was padded with.
std::vector<std::string> obdDetailsReceive(const ObdTextReply& reply);

// The log of text requests and answers the details window shows. A request starts it afresh
// unless the loop is on; with the loop on it grows, but only the latest `Limit` lines are kept.
class ObdExchangeLog {
  public:
    static constexpr std::size_t Limit = 500;

    void setLoop(bool on) { loop_ = on; }
    bool loop() const { return loop_; }
    void requestSent(const ObdSentRequest& request);
    void replyReceived(const ObdTextReply& reply);
    void clear();

    const std::deque<std::string>& lines() const { return lines_; }
    // The queue line of the latest request; empty before the first.
    const std::string& queueLine() const { return queueLine_; }

    // Where a reader of the log stands: how often it was emptied and how many lines were added
    // since.
    struct Position {
        std::uint64_t emptied = 0;
        std::uint64_t added = 0;
        bool operator==(const Position&) const = default;
    };
    Position position() const { return {emptied_, added_}; }
    // What a reader at `from` lacks: the lines added since, or, when the log was emptied since
    // or dropped lines the reader never had, the whole log to be shown afresh.
    struct Update {
        bool afresh = false;
        std::vector<std::string> lines;
    };
    Update since(Position from) const;

  private:
    void add(std::vector<std::string> lines);

    bool loop_ = false;
    std::deque<std::string> lines_;
    std::string queueLine_;
    std::uint64_t emptied_ = 0;
    std::uint64_t added_ = 0;
};

}  // namespace kx
