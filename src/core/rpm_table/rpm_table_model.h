#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/byte_reader.h"
#include "shell/key_value_table.h"

namespace kx {

// The second correction of some firmware: a factor per engine speed (column) and petrol injection
// time (row). Speeds in rpm, times in tenths of a millisecond, factors in hundredths (100 = 1.00,
// no correction), so that every value the grid shows is held exactly.
inline constexpr int MinRpmColumns = 2;
inline constexpr int MaxRpmColumns = 13;
inline constexpr int MinRpmRows = 2;
inline constexpr int MaxRpmRows = 24;
inline constexpr int FixedRpmColumns = 8;
inline constexpr int FixedRpmRows = 12;
inline constexpr int NeutralRpmFactor = 100;
inline constexpr int MinRpmFactor = 1;
inline constexpr int MaxRpmFactor = 199;
// The smallest speed other than 0 whose period word (30000000 div rpm) fits 16 bits, as a
// multiple of the 100 rpm the editor steps by.
inline constexpr int MinRpmColumnSpeed = 500;
// Words below 3750 read back as this speed.
inline constexpr int MaxRpmColumnSpeed = 8000;
// A row is one byte of 0.1 ms.
inline constexpr int MaxRpmRowTenths = 255;
// Chunks of the transfer.
inline constexpr int RpmChunkBytes = 64;
inline constexpr int RpmTrailLength = 15;

struct RpmTableModel {
    std::vector<int> columns;              // rpm, rising
    std::vector<int> rows;                 // 0.1 ms, rising
    std::vector<std::vector<int>> cells;   // [column][row], hundredths

    int columnCount() const { return static_cast<int>(columns.size()); }
    int rowCount() const { return static_cast<int>(rows.size()); }
    bool operator==(const RpmTableModel&) const = default;
};

// The firmware keeps a table, and keeps it at 8 x 12.
bool rpmTableFirmware(int firmware);
bool rpmTableFixedSize(int firmware);

bool validRpmTableSize(int columns, int rows);
// The default axes for a size; empty for a size outside 2..13 / 2..24 even.
std::vector<int> defaultRpmColumns(int columns);
std::vector<int> defaultRpmRows(int rows);
// A table of the size with the default axes and every factor 1.00 (the size as valid: counts
// outside the limits are brought to the nearest valid ones).
RpmTableModel defaultRpmTable(int columns, int rows);
// 13 x 24, or 8 x 12 for fixed-size firmware.
RpmTableModel defaultRpmTableFor(bool fixedSize);
// Every factor back to 1.00; the axes stay.
void clearRpmCells(RpmTableModel& table);
// A cell whose factor is not 1.00 (drawn in the colour of changed cells).
bool rpmCellChanged(const RpmTableModel& table, int column, int row);

// Empty when the table can be sent as it is (size, speeds 0 or 500..8000 rising, rows within
// 0.0..25.5 ms rising, factors 0.01..1.99), otherwise the first fault in words.
std::string rpmTableFault(const RpmTableModel& table);

// --- Texts -------------------------------------------------------------------------------------

// Fixed-point text of value / 10^decimals with `separator` ("1.00", "2,5").
std::string rpmValueText(int value, int decimals, char separator = '.');
// A number of at most `decimals` decimals with "," or "." as separator, scaled by 10^decimals.
// Nothing for anything else (signs, blanks, letters, an empty text, more decimals).
std::optional<int> parseRpmValue(std::string_view text, int decimals);

// --- Editing -----------------------------------------------------------------------------------

enum class RpmEditMode : std::uint8_t { None, Column, Row, Cells };

// The allowed values of an edit and the step of Up and Down, in the mode's units (rpm, 0.1 ms,
// hundredths); `decimals` is the mode's precision.
struct RpmEditRange {
    int low = 0;
    int high = 0;
    int step = 1;
    int decimals = 0;
    bool operator==(const RpmEditRange&) const = default;
};

// Cells selected in the grid: columns `left`..`right`, rows `top`..`bottom` (0-based, inclusive).
struct RpmCellRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool contains(int column, int row) const {
        return column >= left && column <= right && row >= top && row <= bottom;
    }
    bool operator==(const RpmCellRect&) const = default;
};

// Column c: between its neighbours' speeds with 100 rpm to spare; the first column starts at the
// first default speed of the size, the last ends at the last default one. A speed other than 0
// is at least 500 (a smaller one overflows the period word). The range always holds the value
// the column has, so applying it unchanged never moves it.
RpmEditRange rpmColumnRange(const RpmTableModel& table, int column);
// Row r: between its neighbours with 0.1 ms to spare; the ends are the first and last default
// times of the size; at most 25.5 ms; always holding the row's own value.
RpmEditRange rpmRowRange(const RpmTableModel& table, int row);
RpmEditRange rpmCellRange();
// "low .. high" with the mode's precision, for the label beside the edit.
std::string rpmRangeText(const RpmEditRange& range, char separator = '.');

// Values as an apply takes them. Column speeds: clamped, rounded down to a multiple of 100; a
// speed between 0 and 500 becomes 0 when the range allows it, else 500. Rows and factors:
// clamped.
int applyRpmColumnValue(const RpmEditRange& range, int value);
int applyRpmRowValue(const RpmEditRange& range, int value);
// Up (direction +1) or Down (-1) from `value`: one step, then as an apply. A column speed steps
// over the gap between 0 and 500.
int stepRpmColumnValue(const RpmEditRange& range, int value, int direction);
int stepRpmValue(const RpmEditRange& range, int value, int direction);

// What an edit being typed may hold: at most 6 characters, digits with one separator and no more
// decimals than the mode's. An empty text (the user clearing the field to type anew) and a
// trailing separator are accepted; an apply of a text that holds no number changes nothing.
bool rpmTypingAccepted(std::string_view text, int decimals);

// --- Active cell ---------------------------------------------------------------------------------

// The column the engine runs in (1-based): from the last column down, the first whose speed is
// below `rpm`, else column 1; 0 when column 1's speed is above `rpm`.
int rpmActiveColumn(const RpmTableModel& table, int rpm);
// The same over the rows with the petrol time in µs.
int rpmActiveRow(const RpmTableModel& table, int petrolUs);

struct RpmCellRef {
    int column = 0;  // 1-based
    int row = 0;
    bool operator==(const RpmCellRef&) const = default;
};

// The last active cells, oldest first, at most 15: a cell is added unless it is the newest
// already.
void addRpmTrail(std::deque<RpmCellRef>& trail, RpmCellRef cell);

// --- Transfer ------------------------------------------------------------------------------------

// The image as sent: counts, period words (high byte first below firmware 400, low byte first
// from 400; 255, 255 for 0 rpm), row bytes, then the factors column by column as
// trunc(factor x 128). 2 + 2n + m + n x m bytes.
std::vector<std::uint8_t> encodeRpmTable(const RpmTableModel& table, int firmware);
// Image bytes of a table of this size as the controller returns them (without the counts).
int rpmTableReadBytes(int columns, int rows);
// The sizes of the chunks a transfer of `total` bytes moves: 64 each, the last one what is left.
std::vector<int> rpmChunkSizes(int total);

// The size reply (request 47): bytes 2 and 3. Nothing when the reply is too short.
struct RpmTableSize {
    int columns = 0;
    int rows = 0;
};
std::optional<RpmTableSize> decodeRpmTableSize(ByteReader reply);

// A received image (no counts) of a table of the size; nothing when its length is not that of
// the size or the size is not valid. Speeds: 30000000 div word, 8000 for a word below 3750, 0 for
// 0 or 65535; rows as sent; factors round(byte / 1.28), halves to even.
std::optional<RpmTableModel> decodeRpmTable(const std::vector<std::uint8_t>& image, int columns,
                                            int rows, int firmware);

// The table as the controller will give it back after a write (the factors lose a step on the
// way: 1.99 comes back as 1.98).
RpmTableModel rpmTableRoundTrip(const RpmTableModel& table, int firmware);
// The values a controller did not keep: one line per differing value, by the file's keys, as
// "Cell_0_3 1.20 sent, 1.00 held"; a different size is one line.
std::vector<std::string> rpmTableWriteShortfalls(const RpmTableModel& sent,
                                                 const RpmTableModel& held);

// --- Configuration file --------------------------------------------------------------------------

// Sets "Cols_Number", "Rows_Number", "Cols_c" (c = 1..n), "Rows_r" (r = 1..m) and "Cell_c_r"
// (0-based) with the values as shown ("." as separator) and no comments; removes keys of the
// table's kind that lie outside its size.
void writeRpmTableKeys(KeyValueTable& file, const RpmTableModel& table);
// A key of the table, in any letter case.
bool isRpmTableFileKey(std::string_view key);

enum class RpmTableFileLoad : std::uint8_t {
    Loaded,      // the file's table is in place
    NotInFile,   // no key of the table: the table is as it was
    Refused,     // the file's table cannot be used: the table is as it was
};
struct RpmTableFileResult {
    RpmTableFileLoad status = RpmTableFileLoad::NotInFile;
    std::string fault;  // for Refused
};
// The size: without a fixed size the counts of the file, else (a count missing or 0) the number
// of header keys present, else the default. Then default axes and neutral factors, and every
// header and cell key present inside that size. A size, speed, time or factor the controller
// could not hold refuses the whole table (the table stays as it was).
RpmTableFileResult readRpmTableKeys(const KeyValueTable& file, RpmTableModel& table,
                                    bool fixedSize);

}  // namespace kx
