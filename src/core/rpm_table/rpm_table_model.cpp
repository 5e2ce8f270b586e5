/*
 * Holds the integer model of the RPM correction table and the operations on it: default axes and
 * neutral factors, a check against what the controller can store, fixed-point text for display and
 * parsing, edit ranges with apply and step rules, the active cell from live speed and petrol time,
 * the byte image of a transfer, and the configuration-file keys. Values stay in rpm, tenths of a
 * millisecond and hundredths, and are converted only at the edges: period words and factor bytes
 * for the controller, decimal text for the grid and the file. Reading a file starts from
 * defaultRpmTable, overwrites the keys present and must pass rpmTableFault before the caller's
 * table is replaced. A transfer is sized by rpmTableReadBytes and split by rpmChunkSizes.
 */
#include "rpm_table/rpm_table_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <tuple>

#include "link/features.h"

namespace kx {
namespace {

// Speed and period word convert by dividing this by the other: 500 rpm gives 60000, 8000 rpm gives
// 3750, and back again.
constexpr int PeriodDividend = 30000000;
// Words below this are speeds above 8000 rpm.
constexpr int SmallestPeriodWord = 3750;
// 0xFFFF stands for 0 rpm: a real period saturates one below it.
constexpr int LargestPeriodWord = 0xFFFE;
// Longest text rpmTypingAccepted lets through, enough for "8000", "25,5" or "1.99".
constexpr std::size_t MaxTypedLength = 6;

// Byte order of period words; encodeRpmTable and decodeRpmTable both ask here, so an image is read
// back in the order it was written.
bool lowByteFirst(int firmware) { return firmware >= 400; }

// With lo above hi the result is lo.
int clampInt(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

// Header keys count from 1 while cell keys keep the 0-based indices: column 0 is "Cols_1", and the
// cell at column 0, row 3 is "Cell_0_3".
std::string columnKey(int c) { return "Cols_" + std::to_string(c + 1); }
std::string rowKey(int r) { return "Rows_" + std::to_string(r + 1); }
std::string cellKey(int c, int r) { return "Cell_" + std::to_string(c) + "_" + std::to_string(r); }

// Digits only, as a whole number within `lo`..`hi`.
std::optional<int> smallIndex(std::string_view text, int lo, int hi) {
    // Two characters at most, so "001" or "100" are refused before their value is looked at.
    if (text.empty() || text.size() > 2) {
        return std::nullopt;
    }
    int v = 0;
    for (const char ch : text) {
        if (ch < '0' || ch > '9') {
            return std::nullopt;
        }
        v = v * 10 + (ch - '0');
    }
    if (v < lo || v > hi) {
        return std::nullopt;
    }
    return v;
}

// Compares with keysEqual, the comparison readRpmTableKeys uses for whole keys, so a prefix
// matches under the same rules as a key.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && keysEqual(text.substr(0, prefix.size()), prefix);
}

// Examples: 1.00 gives 100 x 128 / 100 = 128; 1.99 gives 25472 / 100 = 254; 2.00 would give 256
// and is held at 255; a negative factor gives 0.
std::uint8_t cellByte(int hundredths) {
    // trunc(factor x 128), saturated at one byte.
    const int b = std::max(hundredths, 0) * 128 / 100;
    return static_cast<std::uint8_t>(std::min(b, 255));
}

// Examples: byte 128 gives 3200 / 32 = 100 exactly; byte 254 gives 6350 / 32 = 198 rest 14, so
// 1.99 comes back as 1.98; byte 16 gives 12 rest 16 and stays 12 (even), byte 48 gives 37 rest 16
// and becomes 38.
int cellFromByte(int byte) {
    // round(byte / 1.28) with halves to the even neighbour: byte x 25 / 32 exactly.
    const int q = byte * 25;
    int v = q / 32;
    const int rest = q % 32;
    if (rest > 16 || (rest == 16 && v % 2 == 1)) {
        ++v;
    }
    return v;
}

// 0 and negative speeds both give 0xFFFF; 400 rpm would give 75000 and is held at 65534, and 500
// rpm gives 60000.
std::uint16_t periodWord(int rpm) {
    if (rpm <= 0) {
        return 0xFFFF;
    }
    return static_cast<std::uint16_t>(std::min(PeriodDividend / rpm, LargestPeriodWord));
}

// The division truncates, so a speed that does not divide evenly can come back a little off: 7000
// rpm is sent as 4285 and read back as 7001.
int speedFromWord(int word) {
    if (word == 0 || word == 0xFFFF) {
        return 0;
    }
    if (word < SmallestPeriodWord) {
        return MaxRpmColumnSpeed;
    }
    return PeriodDividend / word;
}

}  // namespace

bool rpmTableFirmware(int firmware) { return HasFeature(Feature::RpmTable, firmware); }

// Both ends are inclusive: 155 and 399 are fixed at 8 x 12, while 200 and 400 are not.
bool rpmTableFixedSize(int firmware) {
    return (firmware >= 155 && firmware <= 199) || (firmware >= 254 && firmware <= 399);
}

// Any column count within the limits passes; only the rows must also be even.
bool validRpmTableSize(int columns, int rows) {
    return columns >= MinRpmColumns && columns <= MaxRpmColumns && rows >= MinRpmRows &&
           rows <= MaxRpmRows && rows % 2 == 0;
}

// Indexed by columns - MinRpmColumns, each entry holding exactly that many speeds; the 2-column
// entry starts at 500, not 0. The first and last speeds of an entry also bound the outer columns
// in rpmColumnRange.
std::vector<int> defaultRpmColumns(int columns) {
    static const std::array<std::vector<int>, 12> table{{
        {500, 1500},
        {0, 1500, 3000},
        {0, 1000, 2500, 4000},
        {0, 1000, 2000, 3000, 4000},
        {0, 500, 1000, 1500, 3000, 4000},
        {0, 500, 1000, 1500, 2000, 2500, 4000},
        {0, 500, 1000, 1500, 2000, 2500, 3000, 4000},
        {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 5000},
        {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 5500},
        {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5500},
        {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 6000},
        {0, 500, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 4500, 5000, 5500, 6000},
    }};
    if (columns < MinRpmColumns || columns > MaxRpmColumns) {
        return {};
    }
    return table[static_cast<std::size_t>(columns - MinRpmColumns)];
}

// ramp gives last + 1 whole milliseconds plus the listed ones, so each case yields as many times
// as its label: 14 is 0..10 (11 times) plus 14, 18 and 22. Values are stored in tenths, so 3 ms
// becomes 30.
std::vector<int> defaultRpmRows(int rows) {
    // Whole milliseconds from 0 up to `last`, then the listed ones.
    auto ramp = [](int last, std::initializer_list<int> then) {
        std::vector<int> v;
        for (int ms = 0; ms <= last; ++ms) {
            v.push_back(ms * 10);
        }
        for (const int ms : then) {
            v.push_back(ms * 10);
        }
        return v;
    };
    auto list = [](std::initializer_list<int> ms) {
        std::vector<int> v;
        for (const int m : ms) {
            v.push_back(m * 10);
        }
        return v;
    };
    // An odd or out-of-range count gets no axis; defaultRpmTable makes its counts valid before
    // asking.
    switch (rows) {
        case 2: return list({3, 5});
        case 4: return list({3, 5, 7, 10});
        case 6: return list({2, 3, 5, 7, 10, 15});
        case 8: return list({1, 2, 3, 5, 7, 9, 12, 15});
        case 10: return list({0, 1, 2, 3, 4, 5, 7, 10, 15, 20});
        case 12: return list({0, 1, 2, 3, 4, 5, 7, 9, 12, 15, 18, 22});
        case 14: return ramp(10, {14, 18, 22});
        case 16: return ramp(10, {12, 14, 16, 18, 20});
        case 18: return ramp(14, {16, 18, 20});
        case 20: return ramp(14, {16, 18, 20, 22, 24});
        case 22: return ramp(21, {});
        case 24: return ramp(23, {});
        default: return {};
    }
}

RpmTableModel defaultRpmTable(int columns, int rows) {
    columns = clampInt(columns, MinRpmColumns, MaxRpmColumns);
    // rows + rows % 2 rounds an odd count up before clamping: 11 becomes 12, 25 becomes 26 and
    // then 24, -3 becomes -4 and then 2. Both counts are valid afterwards, so the default axes are
    // never empty.
    rows = clampInt(rows + rows % 2, MinRpmRows, MaxRpmRows);
    RpmTableModel t;
    t.columns = defaultRpmColumns(columns);
    t.rows = defaultRpmRows(rows);
    t.cells.assign(static_cast<std::size_t>(columns),
                   std::vector<int>(static_cast<std::size_t>(rows), NeutralRpmFactor));
    return t;
}

RpmTableModel defaultRpmTableFor(bool fixedSize) {
    return fixedSize ? defaultRpmTable(FixedRpmColumns, FixedRpmRows)
                     : defaultRpmTable(MaxRpmColumns, MaxRpmRows);
}

void clearRpmCells(RpmTableModel& table) {
    for (auto& column : table.cells) {
        std::fill(column.begin(), column.end(), NeutralRpmFactor);
    }
}

bool rpmCellChanged(const RpmTableModel& table, int column, int row) {
    // Positions outside the table count as unchanged.
    if (column < 0 || column >= table.columnCount() || row < 0 || row >= table.rowCount()) {
        return false;
    }
    return table.cells[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)] !=
           NeutralRpmFactor;
}

// Checks in a fixed order (size, the number of factor columns, speeds, times, then each column's
// factors) and returns only the first fault found.
std::string rpmTableFault(const RpmTableModel& table) {
    const int n = table.columnCount();
    const int m = table.rowCount();
    if (!validRpmTableSize(n, m)) {
        return "a table of " + std::to_string(n) + " columns and " + std::to_string(m) +
               " rows (2 to 13 columns, 2 to 24 rows, an even number)";
    }
    if (table.cells.size() != static_cast<std::size_t>(n)) {
        return "the factors do not fill the table";
    }
    for (int c = 0; c < n; ++c) {
        const int v = table.columns[static_cast<std::size_t>(c)];
        const bool fits = v == 0 || (v >= MinRpmColumnSpeed && v <= MaxRpmColumnSpeed);
        // Speeds must rise strictly, so 0 can pass only as the first column's speed.
        const bool rising = c == 0 || v > table.columns[static_cast<std::size_t>(c - 1)];
        if (!fits || !rising) {
            return columnKey(c) + " " + std::to_string(v) +
                   " (a speed is 0 or 500 to 8000 rpm, above the one before it)";
        }
    }
    for (int r = 0; r < m; ++r) {
        const int v = table.rows[static_cast<std::size_t>(r)];
        const bool fits = v >= 0 && v <= MaxRpmRowTenths;
        const bool rising = r == 0 || v > table.rows[static_cast<std::size_t>(r - 1)];
        if (!fits || !rising) {
            return rowKey(r) + " " + rpmValueText(v, 1) +
                   " (a time is 0.0 to 25.5 ms, above the one before it)";
        }
    }
    for (int c = 0; c < n; ++c) {
        const auto& column = table.cells[static_cast<std::size_t>(c)];
        // Checked here rather than with the size, so a short factor column is reported only after
        // all headers pass.
        if (column.size() != static_cast<std::size_t>(m)) {
            return "the factors do not fill the table";
        }
        for (int r = 0; r < m; ++r) {
            const int v = column[static_cast<std::size_t>(r)];
            if (v < MinRpmFactor || v > MaxRpmFactor) {
                return cellKey(c, r) + " " + rpmValueText(v, 2) + " (a factor is 0.01 to 1.99)";
            }
        }
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Texts

std::string rpmValueText(int value, int decimals, char separator) {
    int scale = 1;
    for (int i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    const bool negative = value < 0;
    // Widened to long long so negating the smallest int does not overflow.
    const long long magnitude = negative ? -static_cast<long long>(value) : value;
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / scale);
    if (decimals > 0) {
        std::string fraction = std::to_string(magnitude % scale);
        // Pads the fraction with leading zeros to `decimals` digits: value 5 with 2 decimals gives
        // "0" and "05", so "0.05"; -7 with 1 decimal gives "-0.7".
        fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
        text += separator + fraction;
    }
    return text;
}

// Whole and fraction digits both count toward `digits`, so ".5" and "2." parse while "." alone
// does not. The whole part is capped at 1000000 so the scaled result stays within int.
std::optional<int> parseRpmValue(std::string_view text, int decimals) {
    long long whole = 0;
    int fraction = 0;
    int fractionDigits = 0;
    int digits = 0;
    bool separator = false;
    for (const char ch : text) {
        if (ch == '.' || ch == ',') {
            if (separator || decimals == 0) {
                return std::nullopt;
            }
            separator = true;
        } else if (ch >= '0' && ch <= '9') {
            if (separator) {
                if (++fractionDigits > decimals) {
                    return std::nullopt;
                }
                fraction = fraction * 10 + (ch - '0');
            } else {
                whole = whole * 10 + (ch - '0');
                if (whole > 1000000) {
                    return std::nullopt;
                }
            }
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    int scale = 1;
    for (int i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    // A short fraction is scaled up: "1.2" with 2 decimals has fraction 2, padded to 20, giving
    // 120; "2,5" with 1 decimal gives 25.
    for (int i = fractionDigits; i < decimals; ++i) {
        fraction *= 10;
    }
    return static_cast<int>(whole * scale + fraction);
}

// ---------------------------------------------------------------------------------------------
// Editing

RpmEditRange rpmColumnRange(const RpmTableModel& table, int column) {
    const int n = table.columnCount();
    // A column outside the table gets an empty range at 0.
    if (column < 0 || column >= n) {
        return {0, 0, 100, 0};
    }
    const std::vector<int> defaults = defaultRpmColumns(n);
    const auto at = [&table](int c) { return table.columns[static_cast<std::size_t>(c)]; };
    const int current = at(column);
    // Outer columns take the default speed of this size as their bound; with no defaults (a size
    // outside the limits) they fall back to 0 and 8000.
    int low = column == 0 ? (defaults.empty() ? 0 : defaults.front()) : at(column - 1) + 100;
    int high = column == n - 1 ? (defaults.empty() ? MaxRpmColumnSpeed : defaults.back())
                               : at(column + 1) - 100;
    // A lower bound of 1..499 would admit speeds the period word cannot hold, so it is lifted to
    // 500; a bound of 0 stays, since 0 rpm is allowed.
    if (low > 0 && low < MinRpmColumnSpeed) {
        low = MinRpmColumnSpeed;
    }
    high = std::min(high, MaxRpmColumnSpeed);
    // Example: with neighbours at 2000 and 3000 the range is 2100..2900; a current value outside
    // that widens the range to include it.
    return {std::min(low, current), std::max(high, current), 100, 0};
}

RpmEditRange rpmRowRange(const RpmTableModel& table, int row) {
    const int m = table.rowCount();
    if (row < 0 || row >= m) {
        return {0, 0, 1, 1};
    }
    const std::vector<int> defaults = defaultRpmRows(m);
    const auto at = [&table](int r) { return table.rows[static_cast<std::size_t>(r)]; };
    const int current = at(row);
    // No bound is lifted here, as times have no gap above 0; with 24 rows the first row's lower
    // bound is the default 0, with 2 rows it is 30 (3.0 ms).
    const int low = row == 0 ? (defaults.empty() ? 0 : defaults.front()) : at(row - 1) + 1;
    int high = row == m - 1 ? (defaults.empty() ? MaxRpmRowTenths : defaults.back())
                            : at(row + 1) - 1;
    high = std::min(high, MaxRpmRowTenths);
    return {std::min(low, current), std::max(high, current), 1, 1};
}

RpmEditRange rpmCellRange() { return {MinRpmFactor, MaxRpmFactor, 1, 2}; }

std::string rpmRangeText(const RpmEditRange& range, char separator) {
    return rpmValueText(range.low, range.decimals, separator) + " .. " +
           rpmValueText(range.high, range.decimals, separator);
}

int applyRpmColumnValue(const RpmEditRange& range, int value) {
    int v = clampInt(value, range.low, range.high);
    // Example: range 4285..4900 and value 4290 round to 4200, below the range, so the result is
    // 4285.
    const int rounded = v / 100 * 100;
    // A bound that is no multiple of 100 (a file's speed) is not crossed by the rounding.
    v = rounded < range.low ? range.low : rounded;
    // Example: range 0..900 and value 350 round to 300, which lies in the gap and becomes 0.
    if (v > 0 && v < MinRpmColumnSpeed) {
        v = range.low <= 0 ? 0 : std::max(range.low, MinRpmColumnSpeed);
    }
    return v;
}

int applyRpmRowValue(const RpmEditRange& range, int value) {
    return clampInt(value, range.low, range.high);
}

int stepRpmColumnValue(const RpmEditRange& range, int value, int direction) {
    int next = value + (direction > 0 ? range.step : -range.step);
    // Without these jumps, Up from 0 would give 100, which the apply sends back to 0, so the value
    // could never leave 0 by stepping.
    if (direction > 0 && value == 0) {
        next = MinRpmColumnSpeed;
    } else if (direction < 0 && value > 0 && value <= MinRpmColumnSpeed) {
        next = 0;
    }
    return applyRpmColumnValue(range, next);
}

int stepRpmValue(const RpmEditRange& range, int value, int direction) {
    // No rounding here, unlike the speeds: the result is only clamped, and any direction not above
    // 0 steps down.
    return clampInt(value + (direction > 0 ? range.step : -range.step), range.low, range.high);
}

bool rpmTypingAccepted(std::string_view text, int decimals) {
    // Length is checked first; an empty text never enters the loop and is accepted.
    if (text.size() > MaxTypedLength) {
        return false;
    }
    bool separator = false;
    int fractionDigits = 0;
    for (const char ch : text) {
        if (ch == '.' || ch == ',') {
            if (separator || decimals == 0) {
                return false;
            }
            separator = true;
        } else if (ch >= '0' && ch <= '9') {
            if (separator && ++fractionDigits > decimals) {
                return false;
            }
        } else {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Active cell

int rpmActiveColumn(const RpmTableModel& table, int rpm) {
    const int n = table.columnCount();
    // An empty axis gives 0, the same as a speed below column 1.
    if (n == 0) {
        return 0;
    }
    for (int c = n - 1; c >= 0; --c) {
        if (table.columns[static_cast<std::size_t>(c)] < rpm) {
            return c + 1;
        }
    }
    // Reached only when no speed is below rpm: 0 when column 1 is above it, 1 when it equals it.
    // Example: speeds 0, 500, 1000 with 700 rpm give column 2, and 0 rpm gives 1.
    return table.columns.front() > rpm ? 0 : 1;
}

int rpmActiveRow(const RpmTableModel& table, int petrolUs) {
    const int m = table.rowCount();
    if (m == 0) {
        return 0;
    }
    // Rows are in 0.1 ms: 100 µs each.
    for (int r = m - 1; r >= 0; --r) {
        // Tenths times 100 gives µs: rows 3.0 and 5.0 ms with a petrol time of 4000 µs give row 1,
        // since 3000 is below 4000 but 5000 is not.
        if (table.rows[static_cast<std::size_t>(r)] * 100 < petrolUs) {
            return r + 1;
        }
    }
    return table.rows.front() * 100 > petrolUs ? 0 : 1;
}

void addRpmTrail(std::deque<RpmCellRef>& trail, RpmCellRef cell) {
    // Only a repeat of the newest cell is dropped; a cell that was active earlier can appear again
    // further along.
    if (!trail.empty() && trail.back() == cell) {
        return;
    }
    trail.push_back(cell);
    // Oldest cells leave from the front until at most RpmTrailLength remain.
    while (trail.size() > static_cast<std::size_t>(RpmTrailLength)) {
        trail.pop_front();
    }
}

// ---------------------------------------------------------------------------------------------
// Transfer

std::vector<std::uint8_t> encodeRpmTable(const RpmTableModel& table, int firmware) {
    const int n = table.columnCount();
    const int m = table.rowCount();
    std::vector<std::uint8_t> image;
    // Two count bytes, two per speed, one per time and one per factor: 8 x 12 gives 2 + 16 + 12 +
    // 96 = 126 bytes.
    image.reserve(static_cast<std::size_t>(2 + 2 * n + m + n * m));
    image.push_back(static_cast<std::uint8_t>(n));
    image.push_back(static_cast<std::uint8_t>(m));
    for (const int rpm : table.columns) {
        const std::uint16_t w = periodWord(rpm);
        const auto hi = static_cast<std::uint8_t>(w >> 8);
        const auto lo = static_cast<std::uint8_t>(w & 0xFF);
        // From firmware 400, 500 rpm (word 60000, 0xEA60) is sent as 0x60 then 0xEA; below 400 as
        // 0xEA then 0x60.
        image.push_back(lowByteFirst(firmware) ? lo : hi);
        image.push_back(lowByteFirst(firmware) ? hi : lo);
    }
    for (const int tenths : table.rows) {
        // Only the low byte of a time is sent; rpmTableFault limits times to 0..255 so nothing is
        // lost.
        image.push_back(static_cast<std::uint8_t>(tenths & 0xFF));
    }
    for (int c = 0; c < n; ++c) {
        for (int r = 0; r < m; ++r) {
            const auto& column = table.cells[static_cast<std::size_t>(c)];
            // A factor column shorter than the rows sends neutral 1.00 for the missing rows.
            const int v = static_cast<std::size_t>(r) < column.size()
                              ? column[static_cast<std::size_t>(r)]
                              : NeutralRpmFactor;
            image.push_back(cellByte(v));
        }
    }
    return image;
}

// The encoded layout without its two count bytes: 8 x 12 reads 124 bytes.
int rpmTableReadBytes(int columns, int rows) { return 2 * columns + rows + columns * rows; }

std::vector<int> rpmChunkSizes(int total) {
    std::vector<int> sizes;
    // Example: 124 bytes move as 64 and 60; 362 bytes (13 x 24) as five chunks of 64 and one of
    // 42; 0 bytes gives no chunks.
    for (int left = total; left > 0; left -= RpmChunkBytes) {
        sizes.push_back(std::min(left, RpmChunkBytes));
    }
    return sizes;
}

std::optional<RpmTableSize> decodeRpmTableSize(ByteReader reply) {
    // The counts are passed on unchecked; decodeRpmTable refuses a size that is not valid.
    const auto n = reply.u8(2);
    const auto m = reply.u8(3);
    if (!n || !m) {
        return std::nullopt;
    }
    return RpmTableSize{*n, *m};
}

std::optional<RpmTableModel> decodeRpmTable(const std::vector<std::uint8_t>& image, int columns,
                                            int rows, int firmware) {
    // The length must match the size exactly, so a short or long reply is refused rather than read
    // in part.
    if (!validRpmTableSize(columns, rows) ||
        image.size() != static_cast<std::size_t>(rpmTableReadBytes(columns, rows))) {
        return std::nullopt;
    }
    ByteReader in(image);
    RpmTableModel t;
    // Reads in the order encodeRpmTable writes after its count bytes: speeds, times, then factors
    // column by column.
    for (int c = 0; c < columns; ++c) {
        const auto w = lowByteFirst(firmware) ? in.u16le() : in.u16be();
        t.columns.push_back(speedFromWord(w.value_or(0)));
    }
    for (int r = 0; r < rows; ++r) {
        t.rows.push_back(in.u8().value_or(0));
    }
    t.cells.assign(static_cast<std::size_t>(columns), {});
    for (auto& column : t.cells) {
        for (int r = 0; r < rows; ++r) {
            column.push_back(cellFromByte(in.u8().value_or(0)));
        }
    }
    return t;
}

RpmTableModel rpmTableRoundTrip(const RpmTableModel& table, int firmware) {
    const std::vector<std::uint8_t> image = encodeRpmTable(table, firmware);
    // The counts are dropped because decodeRpmTable takes the image as the controller returns it;
    // for a size that cannot be decoded the table comes back unchanged.
    const std::vector<std::uint8_t> stored(image.begin() + 2, image.end());
    return decodeRpmTable(stored, table.columnCount(), table.rowCount(), firmware)
        .value_or(table);
}

std::vector<std::string> rpmTableWriteShortfalls(const RpmTableModel& sent,
                                                 const RpmTableModel& held) {
    std::vector<std::string> lines;
    // A size mismatch ends the comparison, as the per-value loops index both tables by the sent
    // table's counts.
    if (sent.columnCount() != held.columnCount() || sent.rowCount() != held.rowCount()) {
        lines.push_back("RPM table " + std::to_string(sent.columnCount()) + " x " +
                        std::to_string(sent.rowCount()) + " sent, " +
                        std::to_string(held.columnCount()) + " x " +
                        std::to_string(held.rowCount()) + " held");
        return lines;
    }
    auto differs = [&lines](const std::string& key, int a, int b, int decimals) {
        // Values are compared in model units and shown with the precision of their kind: whole
        // rpm, one decimal for times, two for factors.
        if (a != b) {
            lines.push_back(key + " " + rpmValueText(a, decimals) + " sent, " +
                            rpmValueText(b, decimals) + " held");
        }
    };
    for (int c = 0; c < sent.columnCount(); ++c) {
        differs(columnKey(c), sent.columns[static_cast<std::size_t>(c)],
                held.columns[static_cast<std::size_t>(c)], 0);
    }
    for (int r = 0; r < sent.rowCount(); ++r) {
        differs(rowKey(r), sent.rows[static_cast<std::size_t>(r)],
                held.rows[static_cast<std::size_t>(r)], 1);
    }
    for (int c = 0; c < sent.columnCount(); ++c) {
        for (int r = 0; r < sent.rowCount(); ++r) {
            differs(cellKey(c, r),
                    sent.cells[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)],
                    held.cells[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)], 2);
        }
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// Configuration file

void writeRpmTableKeys(KeyValueTable& file, const RpmTableModel& table) {
    const int n = table.columnCount();
    const int m = table.rowCount();
    // An empty table writes nothing and leaves any existing table keys in the file.
    if (n == 0 || m == 0) {
        return;
    }
    file.SetKey("Cols_Number", std::to_string(n), "");
    file.SetKey("Rows_Number", std::to_string(m), "");
    // The loops cover the largest grid, deleting each key outside this table's size, so a smaller
    // table leaves no keys of a larger one behind.
    for (int c = 0; c < MaxRpmColumns; ++c) {
        if (c < n) {
            file.SetKey(columnKey(c), std::to_string(table.columns[static_cast<std::size_t>(c)]),
                        "");
        } else {
            file.DeleteKey(columnKey(c));
        }
    }
    for (int r = 0; r < MaxRpmRows; ++r) {
        if (r < m) {
            file.SetKey(rowKey(r), rpmValueText(table.rows[static_cast<std::size_t>(r)], 1), "");
        } else {
            file.DeleteKey(rowKey(r));
        }
    }
    for (int c = 0; c < MaxRpmColumns; ++c) {
        for (int r = 0; r < MaxRpmRows; ++r) {
            if (c < n && r < m) {
                file.SetKey(cellKey(c, r),
                            rpmValueText(table.cells[static_cast<std::size_t>(c)]
                                                    [static_cast<std::size_t>(r)],
                                         2),
                            "");
            } else {
                file.DeleteKey(cellKey(c, r));
            }
        }
    }
}

namespace {

// What a key of the table names: a count, a header (0-based index) or a cell.
struct RpmFileKey {
    enum class Kind : std::uint8_t { None, ColumnCount, RowCount, Column, Row, Cell };
    Kind kind = Kind::None;
    // Set for Column and Cell keys; row is set for Row and Cell keys, and the unused index stays
    // 0.
    int column = 0;
    int row = 0;
};

RpmFileKey classifyRpmFileKey(std::string_view key) {
    using Kind = RpmFileKey::Kind;
    // Count keys are matched first; they also start with "Cols_" and "Rows_", where "Number" would
    // fail as an index and leave them unrecognised.
    if (keysEqual(key, "Cols_Number")) {
        return {Kind::ColumnCount};
    }
    if (keysEqual(key, "Rows_Number")) {
        return {Kind::RowCount};
    }
    if (startsWithNoCase(key, "Cols_")) {
        // Header keys are 1-based in the file and stored 0-based: "Cols_1" is column 0, while
        // "Cols_0" and "Cols_14" are not table keys.
        const auto c = smallIndex(key.substr(5), 1, MaxRpmColumns);
        return c ? RpmFileKey{Kind::Column, *c - 1} : RpmFileKey{};
    }
    if (startsWithNoCase(key, "Rows_")) {
        const auto r = smallIndex(key.substr(5), 1, MaxRpmRows);
        return r ? RpmFileKey{Kind::Row, 0, *r - 1} : RpmFileKey{};
    }
    if (startsWithNoCase(key, "Cell_")) {
        const std::string_view rest = key.substr(5);
        // Splits at the first underscore, so "Cell_1_2_3" fails on "2_3" and "Cell_3" fails
        // outright; cell indices are already 0-based.
        const auto mid = rest.find('_');
        if (mid == std::string_view::npos) {
            return {};
        }
        const auto c = smallIndex(rest.substr(0, mid), 0, MaxRpmColumns - 1);
        const auto r = smallIndex(rest.substr(mid + 1), 0, MaxRpmRows - 1);
        return c && r ? RpmFileKey{Kind::Cell, *c, *r} : RpmFileKey{};
    }
    return {};
}

std::string_view trimmed(std::string_view text) {
    // Only spaces and tabs are trimmed; a value of blanks alone becomes empty, which parseRpmValue
    // later refuses.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool isRpmTableFileKey(std::string_view key) {
    return classifyRpmFileKey(key).kind != RpmFileKey::Kind::None;
}

RpmTableFileResult readRpmTableKeys(const KeyValueTable& file, RpmTableModel& table,
                                    bool fixedSize) {
    using Kind = RpmFileKey::Kind;
    // One pass over the file: the first entry of a key counts, as for every other key.
    std::optional<std::string> columnCount;
    std::optional<std::string> rowCount;
    std::array<std::optional<std::string>, MaxRpmColumns> columnValues;
    std::array<std::optional<std::string>, MaxRpmRows> rowValues;
    std::array<std::array<std::optional<std::string>, MaxRpmRows>, MaxRpmColumns> cellValues;
    bool any = false;
    // This pass only gathers raw texts, so the order of keys in the file does not matter to the
    // checks that follow.
    for (const KeyValueTable::Entry& e : file.entries()) {
        const RpmFileKey k = classifyRpmFileKey(e.key);
        std::optional<std::string>* slot = nullptr;
        switch (k.kind) {
            case Kind::None: continue;
            case Kind::ColumnCount: slot = &columnCount; break;
            case Kind::RowCount: slot = &rowCount; break;
            case Kind::Column: slot = &columnValues[static_cast<std::size_t>(k.column)]; break;
            case Kind::Row: slot = &rowValues[static_cast<std::size_t>(k.row)]; break;
            case Kind::Cell:
                slot = &cellValues[static_cast<std::size_t>(k.column)][static_cast<std::size_t>(k.row)];
                break;
        }
        // Any table key marks the file as holding a table, even one outside the size used later.
        any = true;
        if (!slot->has_value()) {
            *slot = std::string(trimmed(e.value));
        }
    }
    // NotInFile and each refusal below return before `table` is touched.
    if (!any) {
        return {RpmTableFileLoad::NotInFile, {}};
    }
    auto refuse = [](std::string fault) {
        return RpmTableFileResult{RpmTableFileLoad::Refused, std::move(fault)};
    };

    // Fixed-size firmware ignores the file's counts entirely.
    int columns = fixedSize ? FixedRpmColumns : 0;
    int rows = fixedSize ? FixedRpmRows : 0;
    if (!fixedSize) {
        for (auto [key, raw, count] :
             {std::tuple<const char*, const std::optional<std::string>*, int*>{"Cols_Number", &columnCount, &columns},
              std::tuple<const char*, const std::optional<std::string>*, int*>{"Rows_Number", &rowCount, &rows}}) {
            if (!raw->has_value()) {
                continue;
            }
            // Counts must be whole numbers: "12" is taken, while "12.0" or an empty value refuses
            // the table.
            const auto n = parseRpmValue(**raw, 0);
            if (!n) {
                return refuse(std::string(key) + " " + **raw + " (not a whole number)");
            }
            *count = *n;
        }
        // If either count is missing or 0, both are recounted from the header keys present,
        // regardless of gaps; with no headers the maximum is used. Example: Cols_Number 8 with no
        // Rows_Number and no header keys gives 13 x 24.
        if (columns == 0 || rows == 0) {
            columns = static_cast<int>(std::count_if(columnValues.begin(), columnValues.end(),
                                                     [](const auto& v) { return v.has_value(); }));
            rows = static_cast<int>(std::count_if(rowValues.begin(), rowValues.end(),
                                                  [](const auto& v) { return v.has_value(); }));
            columns = columns == 0 ? MaxRpmColumns : columns;
            rows = rows == 0 ? MaxRpmRows : rows;
        }
        if (!validRpmTableSize(columns, rows)) {
            return refuse("a table of " + std::to_string(columns) + " columns and " +
                          std::to_string(rows) +
                          " rows (2 to 13 columns, 2 to 24 rows, an even number)");
        }
    }

    // Starting from defaults lets a file give only some keys: an absent header or cell keeps its
    // default value.
    RpmTableModel loaded = defaultRpmTable(columns, rows);
    auto take = [](const std::string& key, const std::optional<std::string>& raw, int decimals,
                   int& into) -> std::optional<std::string> {
        if (!raw) {
            return std::nullopt;
        }
        const auto v = parseRpmValue(*raw, decimals);
        if (!v) {
            return key + " " + *raw + " (not a number of " + std::to_string(decimals) +
                   " decimals at most)";
        }
        into = *v;
        return std::nullopt;
    };
    // Keys beyond the chosen size were gathered but are ignored here.
    for (int c = 0; c < columns; ++c) {
        const auto i = static_cast<std::size_t>(c);
        if (auto fault = take(columnKey(c), columnValues[i], 0, loaded.columns[i])) {
            return refuse(*fault);
        }
    }
    for (int r = 0; r < rows; ++r) {
        const auto i = static_cast<std::size_t>(r);
        if (auto fault = take(rowKey(r), rowValues[i], 1, loaded.rows[i])) {
            return refuse(*fault);
        }
    }
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rows; ++r) {
            const auto ci = static_cast<std::size_t>(c);
            const auto ri = static_cast<std::size_t>(r);
            if (auto fault = take(cellKey(c, r), cellValues[ci][ri], 2, loaded.cells[ci][ri])) {
                return refuse(*fault);
            }
        }
    }
    // Catches values that parse but that the controller could not hold, such as a speed of 450 or
    // times that do not rise.
    if (std::string fault = rpmTableFault(loaded); !fault.empty()) {
        return refuse(fault);
    }
    // Replaced only after every check passed, so a refusal leaves the caller's table as it was.
    table = std::move(loaded);
    return {RpmTableFileLoad::Loaded, {}};
}

}  // namespace kx
