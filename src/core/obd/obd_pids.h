#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kx {

// The OBD requests the tool knows, one row each: rows 0 to 96 ask service 01 for the PID of the
// same number, row 97 reads the trouble codes (service 03) and row 98 clears them (service 04).
inline constexpr int ObdRowCount = 99;
inline constexpr int ObdLastPid = 96;
inline constexpr int ObdReadCodesRow = 97;
inline constexpr int ObdClearCodesRow = 98;

struct ObdRequestRow {
    // Request text; only the first `length` characters are sent.
    std::array<char, 4> request{};
    // Which data byte (1-4) of the support bitmap announces the PID, and its bit; 0 for none.
    std::uint8_t supportByte = 0;
    std::uint8_t supportMask = 0;
    std::uint8_t length = 0;
    // Data bytes of the answer.
    std::uint8_t dataBytes = 0;
    // The raw value drawn at the top of a row's history.
    std::uint32_t fullScale = 0;
};

const std::array<ObdRequestRow, ObdRowCount>& obdRequestTable();
// The row of a number; row 0 for one outside the table.
const ObdRequestRow& obdRow(int row);
bool validObdRow(int row);

// Rows that are not offered as a single value, and rows that are decoded as bit fields.
bool obdOfferedAsValue(int row);
bool obdComposite(int row);

// "OBD_Command_" and the row as two upper-case hexadecimal digits: the key of the PID's name.
std::string obdCommandKey(int row);
// Two upper-case hexadecimal digits.
std::string hex2(unsigned value);
std::string hex4(unsigned value);

// The data bytes of a PID's latest value.
struct ObdBytes {
    std::uint8_t a = 0;
    std::uint8_t b = 0;
    std::uint8_t c = 0;
    std::uint8_t d = 0;
    bool operator==(const ObdBytes&) const = default;
};

// The value of a PID as shown: its text (empty for a PID without a formula) and its unit, a text
// key ("Dim_...") or a literal ("%", "°C"); empty for none.
std::string obdValueText(int pid, const ObdBytes& bytes);
std::string obdUnitKey(int pid);
// The raw value kept in a row's history and written to a scan file.
std::uint32_t obdRawValue(int pid, const ObdBytes& bytes);
// The bytes a raw value came from, as far as the raw value holds them.
ObdBytes obdBytesOfRaw(int pid, std::uint32_t raw);
// Pixel row of a raw value in a history image `height` pixels high, for a PID's full scale.
int obdHistoryPixelRow(std::uint32_t raw, int height, std::uint32_t fullScale);

// A fuel-trim byte as percent with two decimals: (t × 100 − 12800) / 128.
std::string obdTrimText(std::uint8_t trim);
// The bus protocol named by the module's protocol character; nothing for another character.
std::optional<std::string> obdProtocolName(std::uint8_t character);

// The value of one hexadecimal digit; 0 for any other character.
int obdHexDigit(std::uint8_t character);

}  // namespace kx
