/*
 * Turns the module's replies into values. The binary status block (request 62) becomes the status
 * word, the trim and protocol bytes and eight value rows; rows 3 to 8 arrive as four hexadecimal
 * characters that obdRowBytes splits by each row's PID. The text answer (request 64) is first cut
 * by parseObdTextReply to its bytes and prompt position. obdDataPairs and decodeTroubleCodes read
 * from that. obdCompositeText renders bit-field PIDs through a text lookup the caller supplies.
 */
#include "obd/obd_replies.h"

#include <algorithm>
#include <cctype>

namespace kx {

// Each pair of characters is one byte, and a character that is not a hexadecimal digit counts as
// 0. For "1A7F", a one-byte PID takes only the second pair (a = 0x7F), and a two-byte PID gives a
// = 0x1A, b = 0x7F. PID 0x00, though four bytes long, falls to the two-byte split.
ObdBytes obdRowBytes(int pid, std::span<const std::uint8_t, 4> t) {
    const auto pair = [&t](std::size_t at) {
        return static_cast<std::uint8_t>(obdHexDigit(t[at]) * 16 + obdHexDigit(t[at + 1]));
    };
    ObdBytes x;
    const int count = obdRow(pid).dataBytes;
    if (count == 1) {
        x.a = pair(2);
    } else if (count == 4 && pid != 0x00) {
        // The block has room for two bytes a row: a four-byte PID sends the two bytes its value
        // is made of (C and D of the wide-range oxygen sensors).
        x.c = pair(0);
        x.d = pair(2);
    } else {
        x.a = pair(0);
        x.b = pair(2);
    }
    return x;
}

// Offsets in the data bytes: the word at 2 and 3, trim and protocol bytes at 4 to 8, rows 1 and 2
// one byte each at 10 and 11, and rows 3 to 8 four characters each from 12 (12, 16, up to 32). A
// row is marked present only when all its bytes arrived.
ObdStatusBlock decodeObdStatusBlock(const Reply& reply, int firmwareVersion,
                                    const std::array<int, ObdMaxRows>& rowPids) {
    ObdStatusBlock block;
    // Data bytes only: the checksum is not part of the block.
    ByteReader r = reply.reader().head(reply.bytes.empty() ? 0 : reply.bytes.size() - 1);
    // Bytes 0x08 0x20 read as 0x2008 from firmware 400 on and as 0x0820 below.
    const auto word = firmwareVersion >= 400 ? r.u16le(2) : r.u16be(2);
    if (!word) {
        return block;
    }
    block.malformed = false;
    block.status = *word;
    for (std::size_t i = 0; i < block.head.size(); ++i) {
        if (r.has(4 + i, 1)) {
            block.head[i] = *r.u8(4 + i);
        }
    }
    const auto optional = [&r](std::size_t pos) -> std::optional<std::uint8_t> {
        return r.has(pos, 1) ? r.u8(pos) : std::nullopt;
    };
    block.idleAverage = optional(4);
    block.powerAverage = optional(5);
    block.idle = optional(6);
    block.power = optional(7);
    block.protocol = optional(8);
    for (std::size_t k = 0; k < 2; ++k) {
        if (const auto a = optional(10 + k)) {
            block.rows[k].a = *a;
            block.rowPresent[k] = true;
        }
    }
    for (std::size_t k = 2; k < ObdMaxRows; ++k) {
        const std::size_t at = 12 + 4 * (k - 2);
        if (!r.has(at, 4)) {
            continue;
        }
        const auto text = *r.bytes(at, 4);
        std::copy(text.begin(), text.end(), block.rowText[k - 2].begin());
        // rowPids is indexed by row, so rows 3 to 8 take rowPids[2] to rowPids[7].
        block.rows[k] = obdRowBytes(rowPids[k], text.first<4>());
        block.rowPresent[k] = true;
    }
    return block;
}

// Fewer than three bytes cannot hold the echo bytes and a checksum; the result then has no bytes
// and no prompt.
ObdTextReply parseObdTextReply(const Reply& reply) {
    ObdTextReply t;
    if (reply.bytes.size() < 3) {
        return t;
    }
    // The echo bytes and the checksum are not text: a checksum that happens to be ">" must not
    // end an answer.
    t.bytes.assign(reply.bytes.begin(), reply.bytes.end() - 1);
    // The carriage return is searched for after the two echo bytes, and the ">" only after it, so
    // a ">" earlier in the text is not the prompt. The prompt index counts from byte 0, echo bytes
    // included.
    const auto begin = t.bytes.begin() + 2;
    const auto cr = std::find(begin, t.bytes.end(), std::uint8_t{'\r'});
    if (cr == t.bytes.end()) {
        return t;
    }
    const auto prompt = std::find(cr, t.bytes.end(), std::uint8_t{'>'});
    if (prompt != t.bytes.end()) {
        t.prompt = static_cast<std::size_t>(prompt - t.bytes.begin());
    }
    return t;
}

namespace {

bool isHexDigit(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Two hexadecimal digits at `at`.
bool hexPairAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return at + 1 < bytes.size() && isHexDigit(bytes[at]) && isHexDigit(bytes[at + 1]);
}

std::uint8_t pairAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    const auto digit = [&bytes](std::size_t i) { return i < bytes.size() ? obdHexDigit(bytes[i]) : 0; };
    return static_cast<std::uint8_t>(digit(at) * 16 + digit(at + 1));
}

}  // namespace

// The last blank sits 3 before the prompt, so the last pair starts 5 before it and each earlier
// one 3 further back. With the prompt at 20 and count 2, first = 20 − 6 − 2 = 12: pairs at 12 and
// 15, blanks at 14 and 17. A first position of 0 or less would reach into the echo bytes and gives
// nothing.
std::optional<std::vector<std::uint8_t>> obdDataPairs(const ObdTextReply& text, int count) {
    if (!text.prompt || count < 1) {
        return std::nullopt;
    }
    const long long i = static_cast<long long>(*text.prompt);
    const long long first = i - 3LL * count - 2;
    if (first <= 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> data;
    for (int k = 0; k < count; ++k) {
        const auto at = static_cast<std::size_t>(first + 3LL * k);
        // Each data byte is a pair of digits and a blank: "NO DATA" and other words of the
        // module are no data.
        if (!hexPairAt(text.bytes, at) || at + 2 >= text.bytes.size() || text.bytes[at + 2] != ' ') {
            return std::nullopt;
        }
        data.push_back(pairAt(text.bytes, at));
    }
    return data;
}

std::string TroubleCode::text() const {
    // The letter comes from the top two bits of a; the number (low six bits of a, then b) goes
    // through hex4, so a = 0x01, b = 0x33 gives "P0133".
    return std::string(1, letter()) + hex4(static_cast<unsigned>(number()));
}

// A prompt at index 5 or below gives nothing. Otherwise a list is returned, possibly empty.
std::optional<std::vector<TroubleCode>> decodeTroubleCodes(const ObdTextReply& text) {
    if (!text.prompt || *text.prompt <= 5) {
        return std::nullopt;
    }
    const long long i = static_cast<long long>(*text.prompt);
    std::string head;
    for (std::size_t k = 5; k <= 16 && k < text.bytes.size(); ++k) {
        head += static_cast<char>(std::toupper(text.bytes[k]));
    }
    // An answer that first reports the bus search carries its codes one line further on. Its
    // count mirrors the plain case, so that the last code is kept.
    const bool searching = head == "SEARCHING...";
    // Each code takes six characters ("XX XX ") from index 8, or from 21 after the search line. In
    // a plain answer with the prompt at 20, (20 − 8) / 6 = 2 slots, at 8 and 14. At most
    // MaxTroubleCodes codes are kept.
    const long long first = searching ? 21 : 8;
    const long long count = std::max(0LL, (i - first) / 6);
    std::vector<TroubleCode> codes;
    for (long long k = 0; k < count && codes.size() < MaxTroubleCodes; ++k) {
        const auto at = static_cast<std::size_t>(first + 6 * k);
        if (!hexPairAt(text.bytes, at) || !hexPairAt(text.bytes, at + 3)) {
            continue;  // a word of the module, not a code
        }
        const TroubleCode code{pairAt(text.bytes, at), pairAt(text.bytes, at + 3)};
        if (code.a != 0 || code.b != 0) {
            codes.push_back(code);
        }
    }
    return codes;
}

namespace {

// An empty text or one equal to its key counts as missing.
std::string lineOf(const ObdTextOf& text, int pid, const std::string& suffix) {
    const std::string key = obdCommandKey(pid) + "_" + suffix;
    std::string t = text(key);
    if (pid == 0x41 && (t.empty() || t == key)) {
        // The drive-cycle monitor shares its wording with the monitor status since clearing.
        t = text(obdCommandKey(0x01) + "_" + suffix);
    }
    return t;
}

// d must hold at least four bytes (obdCompositeText pads it). Byte A gives a line chosen by bit 7
// and a count from its low seven bits. Bit 3 of B chooses compression or spark wording for the
// monitors of C and D.
std::string monitorText(int pid, const std::vector<std::uint8_t>& d, const ObdTextOf& text) {
    const std::uint8_t a = d[0], b = d[1], c = d[2], dd = d[3];
    const bool compression = (b & 0x08) != 0;
    std::string out = lineOf(text, pid, (a & 0x80) != 0 ? "80000000_1" : "80000000_0") + "\n";
    out += lineOf(text, pid, "7F000000") + " : " + std::to_string(a & 0x7F) + "\n";
    out += lineOf(text, pid, compression ? "00080000_1" : "00080000_0") + "\n";
    out += text("MSG_Test") + " : \n";
    const auto monitor = [&](const std::string& mask, bool available, bool incomplete) {
        const std::string name = lineOf(text, pid, mask);
        if (available) {
            out += name + " : " + text("MSG_Available") + "\n";
        }
        if (incomplete) {
            out += name + " : " + text("MSG_Incomplete") + "\n";
        }
    };
    // The three monitors of byte B have availability in bits 0–2 and incompleteness in bits 4–6;
    // both lines may print for one monitor.
    monitor("00110000", (b & 0x01) != 0, (b & 0x10) != 0);
    monitor("00220000", (b & 0x02) != 0, (b & 0x20) != 0);
    monitor("00440000", (b & 0x04) != 0, (b & 0x40) != 0);
    static constexpr const char* Compression[8] = {"00080101", "00080202", "00080404", nullptr,
                                                   nullptr,    "00082020", "00084040", "00088080"};
    static constexpr const char* Spark[8] = {"00000101", "00000202", "00000404", "00000808",
                                             "00001010", "00002020", "00004040", "00008080"};
    // Bit n of C means available and bit n of D incomplete. In compression wording, bits 3 and 4
    // have no mask and print nothing.
    for (int bit = 0; bit < 8; ++bit) {
        const char* mask = compression ? Compression[bit] : Spark[bit];
        if (mask != nullptr) {
            monitor(mask, (c >> bit) & 1, (dd >> bit) & 1);
        }
    }
    return out;
}

// 0 gives an empty text. A number missing from the table gives the J1939 note from 251 up and
// "reserved" below that: 14 gives reserved, 253 the J1939 note.
std::string standardName(int a, const ObdTextOf& text) {
    static constexpr std::pair<int, const char*> Names[] = {
        {1, "OBD-II (CARB)"},       {2, "OBD (EPA)"},          {3, "OBD & OBD II"},
        {4, "OBD-I"},               {5, "Not OBD"},            {6, "EOBD (Europe)"},
        {7, "EOBD & OBD-II"},       {8, "EOBD & OBD"},         {9, "EOBD, OBD & OBD-II"},
        {10, "JOBD (Japan)"},       {11, "JOBD & OBD-II"},     {12, "JOBD & EOBD"},
        {13, "JOBD, EOBD & OBD-II"}, {17, "EMD"},              {18, "EMD+"},
        {19, "HD OBD-C"},           {20, "HD OBD"},            {21, "WWH OBD"},
        {23, "HD EOBD-I"},          {24, "HD EOBD-I N"},       {25, "HD EOBD-II"},
        {26, "HD EOBD-II N"},       {28, "Brazil OBDBr-1"},    {29, "Brazil OBDBr-2"},
        {30, "Korean KOBD"},        {31, "India IOBD-I"},      {32, "India IOBD-II"},
        {33, "HD EOBD-IV"},
    };
    if (a == 0) {
        return {};
    }
    for (const auto& [n, name] : Names) {
        if (n == a) {
            return name;
        }
    }
    if (a >= 251) {
        return text("MSG_Not_Available") + " SAE J1939";
    }
    return text("MSG_Reserved");
}

}  // namespace

std::string obdCompositeText(int pid, const std::vector<std::uint8_t>& data, const ObdTextOf& text) {
    std::vector<std::uint8_t> d = data;
    // Short data is padded with zeros so that bytes A to D can always be read.
    d.resize(std::max<std::size_t>(d.size(), 4), 0);
    const int a = d[0];
    switch (pid) {
        case 0x01:
        case 0x41:
            return monitorText(pid, d, text);
        case 0x03:
            // Only a single set bit names a state: a = 8 gives "OBD_Command_03_08", while a = 3 is
            // an invalid response.
            return (a == 1 || a == 2 || a == 4 || a == 8 || a == 16)
                       ? text("OBD_Command_03_" + hex2(static_cast<unsigned>(a)))
                       : text("MSG_Invalid_Response");
        case 0x12:
            return (a == 1 || a == 2 || a == 4 || a == 8)
                       ? text("OBD_Command_12_" + hex2(static_cast<unsigned>(a)))
                       : text("MSG_Invalid_Response");
        case 0x1C:
            return standardName(a, text);
        case 0x51:
            if (a == 0) {
                return text("MSG_Not_Available");
            }
            // Each of 1 to 23 has its own key, e.g. 10 gives "OBD_Command_51_0A".
            return a <= 23 ? text("OBD_Command_51_" + hex2(static_cast<unsigned>(a)))
                           : text("MSG_Invalid_Response");
        default:
            return {};
    }
}

}  // namespace kx
