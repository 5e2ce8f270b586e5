/*
 * Simulates the module's request cycle. request() stores the text and marks an answer as waiting,
 * and each statusBlock() poll builds the status word and the data rows. Once the bus is found and
 * answerMs have passed since the request, that poll renders the answer with answerTo() and raises
 * bit 0x2000; textReply() then hands the text over and lowers the bit. pidBytes() derives PID
 * values from the engine state and its clock, using triangle waves for the values that move. Each
 * poll with the bus up also drifts the stored correction factors toward the short trim.
 */
#include "sim/obd_module.h"

#include <algorithm>
#include <cstdio>

namespace kx::sim {

namespace {

// Gives two uppercase hex digits of the low byte, with no prefix.
std::string hexByte(unsigned v) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
    return buf;
}

// Gives the value of one hex digit in either case, or -1 for any other character; callers test for
// the -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Triangle wave between lo and hi.
int wave(std::int64_t nowMs, std::int64_t periodMs, int lo, int hi) {
    // periodMs must be at least 2 so that half is not 0. For example, wave(500, 2000, -6, 6) has p
    // = 500 and up = 500, and gives -6 + 12 x 500 / 1000 = 0.
    const std::int64_t half = periodMs / 2;
    // The second modulo keeps p in 0..periodMs-1 for negative times as well.
    const std::int64_t p = ((nowMs % periodMs) + periodMs) % periodMs;
    const std::int64_t up = p < half ? p : periodMs - p;
    return lo + static_cast<int>((hi - lo) * up / half);
}

std::uint8_t clampByte(long v) { return static_cast<std::uint8_t>(std::clamp(v, 0L, 255L)); }

}  // namespace

void ObdModuleSim::setEnabled(bool on, std::int64_t nowMs) {
    // Only the switch from off to on restarts the bus search and makes the next answer show
    // SEARCHING... again; a repeated on leaves the running search alone.
    if (on && !enabled_) {
        enabledAtMs_ = nowMs;
        searchingShown_ = false;
    }
    enabled_ = on;
    // Switching off drops a waiting request and any answer not yet fetched.
    if (!on) {
        ready_ = answerWaiting_ = false;
    }
}

bool ObdModuleSim::busConnected(std::int64_t nowMs) const {
    return enabled_ && nowMs - enabledAtMs_ >= car_.busSearchMs;
}

void ObdModuleSim::configure(std::uint8_t mask, const std::array<int, 6>& pids) {
    mask_ = mask;
    pids_ = pids;
}

void ObdModuleSim::request(const std::string& text, std::int64_t nowMs) {
    ++requests_;
    lastRequest_ = text;
    pendingText_ = text;
    requestAtMs_ = nowMs;
    answerWaiting_ = true;
    ready_ = false;
    answer_.clear();
    // Service 04 empties the codes as soon as it is requested, so a PID 01 read even before its
    // answer shows no stored codes. A no-data car keeps its codes.
    if (!car_.noData && text.size() >= 2 && text.compare(0, 2, "04") == 0) {
        car_.codes.clear();
    }
}

void ObdModuleSim::clearFactors() { trims_ = {0x80, 0x80, 0x80, 0x80}; }

bool ObdModuleSim::supports(int pid) const {
    // PID 0 counts as supported whatever the list holds, since it is the first bitmap.
    return pid == 0 || std::find(car_.pids.begin(), car_.pids.end(), pid) != car_.pids.end();
}

std::vector<std::uint8_t> ObdModuleSim::pidBytes(int pid, const ObdEngineState& e) const {
    if (!supports(pid)) {
        return {};
    }
    if (pid == 0x00 || pid == 0x20 || pid == 0x40) {
        std::vector<std::uint8_t> bitmap(4, 0);
        for (int p : car_.pids) {
            // Bits count from the top bit of the first byte: PID 0x0C under bitmap 0x00 is index
            // 11, which is byte 1 with mask 0x80 >> 3 = 0x10.
            if (p > pid && p <= pid + 32) {
                bitmap[static_cast<std::size_t>((p - pid - 1) / 8)] |=
                    static_cast<std::uint8_t>(0x80 >> ((p - pid - 1) % 8));
            }
        }
        return bitmap;
    }
    const int rpm = e.running ? e.rpm : 0;
    const long t = static_cast<long>(e.nowMs);
    const auto word = [](long v) {
        const long w = std::clamp(v, 0L, 65535L);
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(w >> 8),
                                         static_cast<std::uint8_t>(w & 0xFF)};
    };
    // 128 is a trim of 0 %; while the engine runs, the trim swings by up to 6 steps every 2 s.
    const std::uint8_t stft = e.running ? clampByte(128 + wave(t, 2000, -6, 6)) : 128;
    switch (pid) {
        case 0x01: {
            // The first byte is the lamp bit 0x80 plus the code count capped at 127, so two codes
            // give 0x82.
            const auto n = static_cast<std::uint8_t>(std::min<std::size_t>(car_.codes.size(), 127));
            return {static_cast<std::uint8_t>((n > 0 ? 0x80 : 0) | n), 0x07, 0x65, 0x00};
        }
        case 0x03: return {static_cast<std::uint8_t>(e.running ? 0x02 : 0x01), 0x00};
        case 0x04: return {clampByte((e.revving ? 45 : 20) * 255 / 100)};
        // The coolant byte is degrees plus 40: 20 degC at t = 0, one degree more every 2 s, and
        // held at 90 degC from 140 s on.
        case 0x05: return {clampByte(40 + std::min(90L, 20 + t / 2000))};
        case 0x06: return {stft};
        case 0x07: return {131};
        case 0x0A: return {100};
        case 0x0B: return {static_cast<std::uint8_t>(e.revving ? 60 : 32)};
        // Engine speed is sent in quarter revolutions, so 800 rpm gives 3200 = 0C 80.
        case 0x0C: return word(rpm * 4L);
        case 0x0D: return {0};
        case 0x0E: return {148};
        case 0x0F: return {65};
        // Air flow is in hundredths of g/s, so 800 rpm gives 300, that is 3 g/s.
        case 0x10: return word(rpm * 3L / 8);
        case 0x11: return {clampByte(e.revving ? 64 : 0)};
        case 0x13: return {0x03};
        case 0x14: return {clampByte(e.running ? wave(t, 1000, 20, 180) : 0), stft};
        case 0x15: return {140, 0xFF};
        case 0x1C: return {6};
        case 0x1F: return word(t / 1000);
        case 0x21: return word(car_.codes.empty() ? 0 : 42);
        case 0x2F: return {153};
        case 0x30: return {12};
        case 0x31: return word(1234);
        case 0x33: return {100};
        case 0x42: return word(14100);
        case 0x46: return {60};
        case 0x49: return {clampByte(e.revving ? 70 : 0)};
        case 0x51: return {1};
        default: return {0};
    }
}

std::string ObdModuleSim::answerTo(const std::string& text, const ObdEngineState& e) const {
    // The answer starts with the request echoed back, as the adapters do.
    std::string out = text + "\r";
    if (!searchingShown_) {
        out += "SEARCHING...\r";
    }
    const auto pairs = [](const std::vector<std::uint8_t>& bytes) {
        std::string s;
        for (std::uint8_t b : bytes) {
            s += hexByte(b) + " ";
        }
        return s;
    };
    if (car_.noData) {
        return out + "NO DATA\r\r>";
    }
    if (text.size() >= 2 && text.compare(0, 2, "03") == 0) {
        // Two codes give 43 01 33 03 01 00 00. With no codes the reply is 43 followed by six
        // zeros, because the loop also runs while only the 43 is present.
        std::vector<std::uint8_t> bytes{0x43};
        for (const auto& c : car_.codes) {
            bytes.push_back(c[0]);
            bytes.push_back(c[1]);
        }
        // Codes come three to a message; the last one is filled with zeros.
        while ((bytes.size() - 1) % 6 != 0 || bytes.size() == 1) {
            bytes.push_back(0);
        }
        return out + pairs(bytes) + "\r\r>";
    }
    if (text.size() >= 2 && text.compare(0, 2, "04") == 0) {
        return out + "44 \r\r>";
    }
    // Only exactly four characters, 01 followed by two hex digits, read a PID; any other text gets
    // "?".
    if (text.size() == 4 && text.compare(0, 2, "01") == 0 && hexValue(text[2]) >= 0 &&
        hexValue(text[3]) >= 0) {
        const int pid = hexValue(text[2]) * 16 + hexValue(text[3]);
        const auto data = pidBytes(pid, e);
        if (data.empty()) {
            return out + "NO DATA\r\r>";
        }
        std::vector<std::uint8_t> bytes{0x41, static_cast<std::uint8_t>(pid)};
        bytes.insert(bytes.end(), data.begin(), data.end());
        return out + pairs(bytes) + "\r\r>";
    }
    return out + "?\r\r>";
}

std::vector<std::uint8_t> ObdModuleSim::statusBlock(const ObdEngineState& e, int firmware,
                                                    int length) {
    // The block is built at its full 34 bytes, then cut or zero-padded to the requested length at
    // the end.
    std::vector<std::uint8_t> d(34, 0);
    std::uint16_t status = 0;
    const bool bus = busConnected(e.nowMs);
    if (enabled_) {
        // Status bits: 0x0004 means the module is on, 0x0008 and 0x0010 mean the bus is found,
        // 0x0020 and 0x0040 are the two trims, 0x0080 to 0x1000 are rows 3 to 8, and 0x2000 means
        // an answer is ready.
        status |= 0x0004;
        if (bus) {
            status |= 0x0008 | 0x0010;
            // The fuel trims are always polled; rows 3 to 8 while their scan bit is set and the
            // car has the PID.
            status |= 0x0020 | 0x0040;
            for (int k = 0; k < 6; ++k) {
                if ((mask_ & (1 << k)) != 0 && supports(pids_[static_cast<std::size_t>(k)])) {
                    status = static_cast<std::uint16_t>(status | (0x0080 << k));
                }
            }
        }
        // The answer is rendered only here, so a request waits for the tool's next status poll
        // even when answerMs has long passed; without the bus it keeps waiting.
        if (answerWaiting_ && bus && e.nowMs - requestAtMs_ >= car_.answerMs) {
            answer_ = answerTo(pendingText_, e);
            searchingShown_ = true;
            answerWaiting_ = false;
            ready_ = true;
        }
        if (ready_) {
            status |= 0x2000;
        }
    }
    // From firmware 400 on the status word goes low byte first; before that it goes high byte
    // first.
    if (firmware >= 400) {
        d[0] = static_cast<std::uint8_t>(status & 0xFF);
        d[1] = static_cast<std::uint8_t>(status >> 8);
    } else {
        d[0] = static_cast<std::uint8_t>(status >> 8);
        d[1] = static_cast<std::uint8_t>(status & 0xFF);
    }
    std::copy(trims_.begin(), trims_.end(), d.begin() + 2);
    // This byte holds the protocol character while the bus is found, and the character 0
    // otherwise.
    d[6] = static_cast<std::uint8_t>(bus ? car_.protocol : '0');
    d[7] = 0;
    d[8] = bus ? pidBytes(0x06, e).at(0) : 0;
    d[9] = bus ? pidBytes(0x07, e).at(0) : 0;
    // Each row is four ASCII hex characters at offset 10 + 4 x k; a one-byte value is padded as
    // 00xx, and PID 0C at 800 rpm gives 0C80. Without the bus, or for an unsupported PID, the row
    // stays 0000.
    for (std::size_t k = 0; k < 6; ++k) {
        std::string text = "0000";
        const auto data = bus ? pidBytes(pids_[k], e) : std::vector<std::uint8_t>{};
        if (data.size() == 1) {
            text = "00" + hexByte(data[0]);
        } else if (data.size() == 4) {
            // Wide-range sensors: the two bytes their value is made of.
            text = hexByte(data[2]) + hexByte(data[3]);
        } else if (data.size() >= 2) {
            text = hexByte(data[0]) + hexByte(data[1]);
        }
        std::copy(text.begin(), text.end(), d.begin() + 10 + 4 * static_cast<long>(k));
    }
    if (enabled_ && bus) {
        // The controller's correction follows the short trim slowly.
        trims_[2] = static_cast<std::uint8_t>(128 + (static_cast<int>(d[8]) - 128) / 2);
        trims_[0] = static_cast<std::uint8_t>((trims_[0] * 7 + trims_[2]) / 8);
    }
    // A negative length gives an empty block.
    d.resize(static_cast<std::size_t>(std::max(length, 0)), 0);
    return d;
}

std::vector<std::uint8_t> ObdModuleSim::textReply(int length) {
    // The answer stays stored, so a second fetch returns the same text, but the ready flag is
    // already down.
    std::vector<std::uint8_t> d(answer_.begin(), answer_.end());
    d.resize(static_cast<std::size_t>(std::max(length, 0)), 0);
    ready_ = false;
    return d;
}

}  // namespace kx::sim
