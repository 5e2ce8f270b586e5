#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "link/reply.h"
#include "obd/obd_pids.h"

namespace kx {

// Bits of the module's status word.
namespace ObdStatus {
inline constexpr std::uint16_t DriverConnected = 0x0004;
inline constexpr std::uint16_t ProtocolFound = 0x0008;
inline constexpr std::uint16_t BusConnected = 0x0010;
inline constexpr std::uint16_t ReplyReady = 0x2000;
}  // namespace ObdStatus

inline constexpr int ObdMaxRows = 8;

// The status bit of value row k (1 to 8).
constexpr std::uint16_t obdRowStatusBit(int row) {
    return static_cast<std::uint16_t>(0x10 << row);
}

// The reply to request 62, as far as the controller sent it. Only the bytes present are read: a
// row whose bytes are missing is not valid whatever the status word says.
struct ObdStatusBlock {
    bool malformed = true;  // not even a status word
    std::uint16_t status = 0;
    // Trim bytes: idle-run average, power-mode average, idle-run, power-mode.
    std::optional<std::uint8_t> idleAverage, powerAverage, idle, power;
    std::optional<std::uint8_t> protocol;
    // Raw bytes 4 to 11 (for the details window); missing ones are 0.
    std::array<std::uint8_t, 8> head{};
    // The four characters of rows 3 to 8 as sent.
    std::array<std::array<std::uint8_t, 4>, 6> rowText{};
    std::array<ObdBytes, ObdMaxRows> rows{};
    std::array<bool, ObdMaxRows> rowPresent{};

    bool has(std::uint16_t bit) const { return (status & bit) != 0; }
    // Row k (1 to 8) carries a value: its bytes came and its status bit is set.
    bool rowValid(int row) const {
        return row >= 1 && row <= ObdMaxRows && rowPresent[static_cast<std::size_t>(row - 1)] &&
               has(obdRowStatusBit(row));
    }
};

// Decodes a status block; `rowPids` are the PIDs of rows 1 to 8 (they decide how the four
// characters of rows 3 to 8 split into bytes). The byte order of the status word follows the
// firmware: high byte first below 400, low byte first from 400 on.
ObdStatusBlock decodeObdStatusBlock(const Reply& reply, int firmwareVersion,
                                    const std::array<int, ObdMaxRows>& rowPids);
// The bytes of a row of rows 3 to 8 from its four characters.
ObdBytes obdRowBytes(int pid, std::span<const std::uint8_t, 4> text);

// The module's text answer (reply to request 64): the text between the two echo bytes and the
// checksum, and where its prompt is.
struct ObdTextReply {
    // The reply's bytes from byte 0 up to the checksum (excluded).
    std::vector<std::uint8_t> bytes;
    // Index of the ">" that ends the answer (from byte 0); nothing when the answer is not
    // complete (no carriage return followed by ">").
    std::optional<std::size_t> prompt;
};
ObdTextReply parseObdTextReply(const Reply& reply);
// The last `count` data bytes in front of the prompt ("XX " pairs before "\r\r>"); nothing when
// the text is too short to hold them.
std::optional<std::vector<std::uint8_t>> obdDataPairs(const ObdTextReply& text, int count);

// A diagnostic trouble code as the car reports it.
struct TroubleCode {
    std::uint8_t a = 0;
    std::uint8_t b = 0;

    int block() const { return a >> 6; }           // 0 P, 1 C, 2 B, 3 U
    int type() const { return (a >> 4) & 3; }
    int system() const { return a & 0x0F; }
    int number() const { return (a & 0x3F) * 256 + b; }
    char letter() const { return "PCBU"[block()]; }
    // "P0133".
    std::string text() const;
    bool operator==(const TroubleCode&) const = default;
};
inline constexpr std::size_t MaxTroubleCodes = 50;

// The codes of an answer to service 03. Codes whose two bytes are both 0 are not codes. Nothing
// when the answer is too short to hold a code (the list the caller holds then stays).
std::optional<std::vector<TroubleCode>> decodeTroubleCodes(const ObdTextReply& text);

// The text of a composite (bit-field) PID's answer, built from texts by key.
using ObdTextOf = std::function<std::string(const std::string& key)>;
std::string obdCompositeText(int pid, const std::vector<std::uint8_t>& data, const ObdTextOf& text);

}  // namespace kx
