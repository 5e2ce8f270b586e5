/*
 * Produces the text lines of the OBD details window and keeps the log of text requests and answers
 * it shows. requestSent and replyReceived turn each exchange into lines through obdDetailsTransmit
 * and obdDetailsReceive and append them to a deque capped at Limit. A request empties the log
 * first unless the loop is on. The counters emptied_ and added_ let a reader save a Position and
 * ask since() for only the lines it has not yet shown.
 */
#include "obd/obd_details.h"

#include <algorithm>

namespace kx {

namespace {

char printable(std::uint8_t c) { return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.'; }

// The bytes as hexadecimal pairs separated by blanks.
template <typename Bytes>
std::string hexBytes(const Bytes& bytes) {
    std::string out;
    for (std::uint8_t c : bytes) {
        out += (out.empty() ? "" : " ") + hex2(c);
    }
    return out;
}

}  // namespace

std::string obdDetailsStatus(const ObdStatusBlock& block) { return "Status " + hex4(block.status); }

std::string obdDetailsBlock(const ObdStatusBlock& block, std::uint8_t scanMask,
                            const std::array<int, ObdMaxRows>& rowPids) {
    std::string out = "Command : On/Off = " + hex2(scanMask) + " Disabled = 00\n";
    std::string transmit = "Transmit : ";
    std::string code = "Code = ";
    // Rows 0 and 1 are skipped; each later row shows its third and fourth request characters as
    // text and as character codes, so "010C" adds "0C" and "3043".
    for (std::size_t k = 2; k < ObdMaxRows; ++k) {
        const auto& request = obdRow(rowPids[k]).request;
        transmit += std::string{request[2], request[3]} + " ";
        code += hex2(static_cast<std::uint8_t>(request[2])) + hex2(static_cast<std::uint8_t>(request[3])) +
                " ";
    }
    out += transmit + "\n" + code + "\n";
    out += "Receive :\n";
    // Bytes 4 to 7: the trim averages and the trims; 10 and 11: the two fuel trims of the car.
    out += "IR avr = " + hex2(block.head[0]) + " PW avr = " + hex2(block.head[1]) +
           " IR = " + hex2(block.head[2]) + " PW = " + hex2(block.head[3]) + "\n";
    out += "Short = " + hex2(block.head[6]) + " Long = " + hex2(block.head[7]) + "\n";
    for (std::size_t r = 0; r < block.rowText.size(); ++r) {
        const auto& t = block.rowText[r];
        std::string bytes;
        std::string text;
        for (std::uint8_t c : t) {
            bytes += hex2(c) + " ";
            text += printable(c);
        }
        out += "Command " + std::to_string(r + 1) + " = " + bytes + "Text = " + text + "\n";
    }
    return out;
}

std::string obdDetailsQueue(const std::vector<int>& queued) {
    std::string out = "Event countner = " + std::to_string(queued.size());
    for (int row : queued) {
        out += " " + hex2(static_cast<unsigned>(row));
    }
    return out;
}

std::vector<std::string> obdDetailsTransmit(const ObdSentRequest& request) {
    std::string text;
    if (!request.manual.empty()) {
        for (char c : request.manual) {
            text += printable(static_cast<std::uint8_t>(c));
        }
    } else {
        // A request shorter than four characters is padded with zeros: they are no characters.
        for (std::uint8_t c : request.code) {
            if (c == 0) {
                break;
            }
            text += printable(c);
        }
    }
    return {"Transmit :", (request.manual.empty() ? "Event = " : "Manual = ") + text,
            "Code = " + hexBytes(request.code)};
}

std::vector<std::string> obdDetailsReceive(const ObdTextReply& reply) {
    const std::vector<std::uint8_t>& all = reply.bytes;
    // The first two bytes are the echo; min keeps a reply shorter than two bytes from moving past
    // its end.
    auto begin = all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, all.size()));
    auto end = all.end();
    if (reply.prompt) {
        // With the prompt at index 4 in {echo, echo, '4', '1', '>', 0, 0}, the text is the three
        // bytes "41>".
        end = all.begin() + static_cast<std::ptrdiff_t>(*reply.prompt + 1);
    } else {
        // Trailing padding zeros are stripped, but never back into the two echo bytes.
        while (end != begin && *(end - 1) == 0) {
            --end;
        }
    }
    const std::vector<std::uint8_t> text(begin, end);
    std::vector<std::string> lines{"Receive : " + std::to_string(text.size()) + " byte"};
    if (!text.empty()) {
        std::string chars;
        for (std::uint8_t c : text) {
            chars += printable(c);
        }
        lines.push_back(hexBytes(text));
        lines.push_back(chars);
    }
    return lines;
}

void ObdExchangeLog::requestSent(const ObdSentRequest& request) {
    queueLine_ = obdDetailsQueue(request.queued);
    // The queue line is replaced on every request, whether or not the loop is on.
    if (!loop_) {
        clear();
    }
    add(obdDetailsTransmit(request));
}

void ObdExchangeLog::replyReceived(const ObdTextReply& reply) { add(obdDetailsReceive(reply)); }

void ObdExchangeLog::clear() {
    lines_.clear();
    // Bumping emptied_ makes every reader's saved Position stale, so its next since() returns the
    // whole log afresh.
    ++emptied_;
    added_ = 0;
}

void ObdExchangeLog::add(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        lines_.push_back(std::move(line));
        // added_ counts every line added since the last clear, including lines later dropped from
        // the front, so it keeps growing past Limit.
        ++added_;
    }
    while (lines_.size() > Limit) {
        lines_.pop_front();
    }
}

ObdExchangeLog::Update ObdExchangeLog::since(Position from) const {
    Update u;
    const bool sameRun = from.emptied == emptied_ && from.added <= added_;
    const std::uint64_t missing = sameRun ? added_ - from.added : 0;
    // A reader at {2, 10} with the log at {2, 13} gets the last three lines. If 690 lines were
    // added but only 500 remain, or the log was emptied, or from.added lies ahead of added_, the
    // whole log is returned with afresh set.
    u.afresh = !sameRun || missing > lines_.size();
    const std::size_t first = u.afresh ? 0 : lines_.size() - static_cast<std::size_t>(missing);
    u.lines.assign(lines_.begin() + static_cast<std::ptrdiff_t>(first), lines_.end());
    return u;
}

}  // namespace kx
