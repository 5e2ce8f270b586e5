/*
 * Checks the RPM correction table model: the default axes for each size, which firmware has a
 * table and of which size, and the byte image sent to and read from the controller in either byte
 * order. It also covers the 64-byte chunking of that transfer, the ranges and rounding of edits,
 * the live cell and its trail, and the table's keys in a configuration file. Column speeds are
 * rpm, row times are tenths of a millisecond, and cells are factors in hundredths, indexed
 * cells[column][row]. Encoding puts the column and row counts in front; decoding takes the image
 * without them and gets the counts as arguments.
 */
#include "rpm_table/rpm_table_model.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace kx {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns milliseconds into tenths. Adding 0.5 before the cast keeps a product that lands just below
// a whole number, as floating point can, from being cut to the number below.
std::vector<int> tenths(std::initializer_list<double> ms) {
    std::vector<int> v;
    for (const double m : ms) {
        v.push_back(static_cast<int>(m * 10 + 0.5));
    }
    return v;
}

// --- Defaults ------------------------------------------------------------------------------------

TEST(RpmTableDefaults, EveryColumnCountHasItsAxis) {
    // Most axes start at 0 and step by 500, but the two-column axis has no 0, and larger axes end
    // in a wider last step (3500 -> 5000). Counts outside 2..13 give an empty axis.
    const std::vector<std::vector<int>> expected{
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
    };
    for (int n = 2; n <= 13; ++n) {
        EXPECT_EQ(defaultRpmColumns(n), expected[static_cast<std::size_t>(n - 2)]) << n;
    }
    EXPECT_TRUE(defaultRpmColumns(1).empty());
    EXPECT_TRUE(defaultRpmColumns(14).empty());
}

TEST(RpmTableDefaults, EveryRowCountHasItsAxis) {
    // Row counts go in twos from 2 to 24; odd or out-of-range counts give an empty axis.
    const std::vector<std::vector<int>> expected{
        tenths({3, 5}),
        tenths({3, 5, 7, 10}),
        tenths({2, 3, 5, 7, 10, 15}),
        tenths({1, 2, 3, 5, 7, 9, 12, 15}),
        tenths({0, 1, 2, 3, 4, 5, 7, 10, 15, 20}),
        tenths({0, 1, 2, 3, 4, 5, 7, 9, 12, 15, 18, 22}),
        tenths({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 18, 22}),
        tenths({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 18, 20}),
        tenths({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20}),
        tenths({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 22, 24}),
        tenths({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}),
        tenths({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                23}),
    };
    for (int m = 2; m <= 24; m += 2) {
        EXPECT_EQ(defaultRpmRows(m), expected[static_cast<std::size_t>(m / 2 - 1)]) << m;
    }
    for (const int odd : {0, 3, 23, 26}) {
        EXPECT_TRUE(defaultRpmRows(odd).empty()) << odd;
    }
}

TEST(RpmTableDefaults, FirmwareDecidesTheTableAndItsSize) {
    struct Case {
        int firmware;
        bool table;
        bool fixed;
    };
    // The cases sit on either side of the boundaries 154/155, 199, 253/254, 399, 406/407, 443/449
    // and 799/800, plus 899. Only the cases from 155 to 399 have a fixed size.
    for (const Case c : {Case{154, false, false}, Case{155, true, true}, Case{199, true, true},
                         Case{253, false, false}, Case{254, true, true}, Case{399, true, true},
                         Case{406, false, false}, Case{407, true, false}, Case{443, false, false},
                         Case{449, true, false}, Case{544, true, false}, Case{799, true, false},
                         Case{800, false, false}, Case{899, true, false}}) {
        EXPECT_EQ(rpmTableFirmware(c.firmware), c.table) << c.firmware;
        EXPECT_EQ(rpmTableFirmware(c.firmware) && rpmTableFixedSize(c.firmware), c.fixed)
            << c.firmware;
    }
    // The fixed-size default is 8 x 12 and the other 13 x 24, filled with the neutral factor and
    // giving no fault from rpmTableFault.
    const RpmTableModel fixed = defaultRpmTableFor(true);
    EXPECT_EQ(fixed.columnCount(), 8);
    EXPECT_EQ(fixed.rowCount(), 12);
    const RpmTableModel full = defaultRpmTableFor(false);
    EXPECT_EQ(full.columnCount(), 13);
    EXPECT_EQ(full.rowCount(), 24);
    EXPECT_EQ(full.cells[12][23], NeutralRpmFactor);
    EXPECT_TRUE(rpmTableFault(full).empty());
}

// --- Codec ---------------------------------------------------------------------------------------

TEST(RpmTableCodec, ValuesTravelAsTheControllerHoldsThem) {
    // The column word is 30,000,000 / rpm with the fraction dropped: 500 gives 60000 (EA60), and
    // 4300 gives 6976.7 -> 6976 (1B40), which reads back as 4300.46 -> 4300. A cell byte is the
    // factor times 1.28 with the fraction dropped. 1.99 gives 254.72 -> 254, which reads back as
    // 198.4 -> 1.98, while 1.01 gives 129 and reads back as 100.8 -> 1.01. Firmware 449 sends the
    // low byte first and 305 the high byte.
    struct Case {
        const char* what;
        int rpm;       // column 2 of a 2 x 2 table (column 1 is 0)
        int factor;    // cell (2, 1)
        int firmware;
        Bytes wordAndCell;  // the column's two bytes, the cell's byte
        int rpmBack;
        int factorBack;
    };
    const Case cases[] = {
        {"500 rpm low byte first", 500, 100, 449, {0x60, 0xEA, 128}, 500, 100},
        {"500 rpm high byte first", 500, 100, 305, {0xEA, 0x60, 128}, 500, 100},
        {"6000 rpm", 6000, 100, 449, {0x88, 0x13, 128}, 6000, 100},
        {"8000 rpm", 8000, 100, 305, {0x0E, 0xA6, 128}, 8000, 100},
        {"odd speed", 4300, 100, 305, {0x1B, 0x40, 128}, 4300, 100},
        {"1.99 comes back as 1.98", 1000, 199, 449, {0x30, 0x75, 254}, 1000, 198},
        {"0.01", 1000, 1, 449, {0x30, 0x75, 1}, 1000, 1},
        {"1.01", 1000, 101, 449, {0x30, 0x75, 129}, 1000, 101},
        {"0.99 comes back as 0.98", 1000, 99, 449, {0x30, 0x75, 126}, 1000, 98},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RpmTableModel t = defaultRpmTable(2, 2);
        t.columns = {0, c.rpm};
        t.cells[1][0] = c.factor;
        const Bytes image = encodeRpmTable(t, c.firmware);
        ASSERT_EQ(image.size(), 2u + 4 + 2 + 4);
        // 0 rpm is FF FF in either order.
        EXPECT_EQ(image[2], 0xFF);
        EXPECT_EQ(image[3], 0xFF);
        // After the two counts come the column words, then the row bytes, then the cells column by
        // column. So image[4..5] is column 2's word and image[10] is cell (2, 1).
        EXPECT_EQ((Bytes{image[4], image[5], image[10]}), c.wordAndCell);
        // The counts are stripped, since decodeRpmTable takes them as arguments.
        const auto back = decodeRpmTable(Bytes(image.begin() + 2, image.end()), 2, 2, c.firmware);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->columns, (std::vector<int>{0, c.rpmBack}));
        EXPECT_EQ(back->cells[1][0], c.factorBack);
    }
}

TEST(RpmTableCodec, ImageLayoutInBothByteOrders) {
    RpmTableModel t = defaultRpmTable(2, 2);  // 500, 1500 rpm; 3.0, 5.0 ms
    t.cells[1][0] = 150;
    // Times of 3.0 and 5.0 ms travel as 30 and 50, and the factor 1.50 as 192. Firmware 399 swaps
    // the bytes of each word relative to 449.
    EXPECT_EQ(encodeRpmTable(t, 449),
              (Bytes{2, 2, 0x60, 0xEA, 0x20, 0x4E, 30, 50, 128, 128, 192, 128}));
    EXPECT_EQ(encodeRpmTable(t, 399),
              (Bytes{2, 2, 0xEA, 0x60, 0x4E, 0x20, 30, 50, 128, 128, 192, 128}));
}

TEST(RpmTableCodec, ReceivedBytesDecodeByTheControllersRules) {
    struct Case {
        const char* what;
        Bytes word;  // high byte first (firmware 305)
        int cell;    // the cell's byte
        int rpm;
        int factor;
    };
    // Words of 0 and FFFF both mean 0 rpm. A word of 3749, which would give 8002, reads as 8000.
    // 7000 gives 4285.7 -> 4285. A cell byte times 100 / 128 rounds half to even, and byte 0 reads
    // as factor 0.
    const Case cases[] = {
        {"0 word is 0 rpm", {0x00, 0x00}, 128, 0, 100},
        {"FFFF is 0 rpm", {0xFF, 0xFF}, 128, 0, 100},
        {"word 3750 is 8000 rpm", {0x0E, 0xA6}, 255, 8000, 199},
        {"a shorter period reads 8000", {0x0E, 0xA5}, 0, 8000, 0},
        {"word 7000", {0x1B, 0x58}, 16, 4285, 12},   // 12.5 to the even 12
        {"word 60000", {0xEA, 0x60}, 48, 500, 38},   // 37.5 to the even 38
        {"word 65534", {0xFF, 0xFE}, 127, 457, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An image without counts: column 1 is FFFF, then the case's word, rows of 3.0 and 5.0 ms,
        // and four cells with the case's byte at cell (2, 1).
        Bytes image{0xFF, 0xFF, c.word[0], c.word[1], 30, 50, 128, 128, static_cast<std::uint8_t>(c.cell), 128};
        const auto t = decodeRpmTable(image, 2, 2, 305);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->columns[1], c.rpm);
        EXPECT_EQ(t->cells[1][0], c.factor);
        EXPECT_EQ(t->rows, (std::vector<int>{30, 50}));
    }
    // Only an image of exactly the size's length, of a size a table can have.
    const Bytes image(rpmTableReadBytes(2, 2), 0);
    EXPECT_FALSE(decodeRpmTable(Bytes(image.begin(), image.end() - 1), 2, 2, 449));
    EXPECT_FALSE(decodeRpmTable(Bytes(image.size() + 1, 0), 2, 2, 449));
    EXPECT_FALSE(decodeRpmTable(Bytes(rpmTableReadBytes(3, 3), 0), 3, 3, 449));
    EXPECT_FALSE(decodeRpmTable({}, 0, 0, 449));
}

TEST(RpmTableCodec, EveryDefaultTableReadsBackAsItself) {
    for (const int fw : {305, 449}) {
        for (int n = 2; n <= 13; ++n) {
            for (int m = 2; m <= 24; m += 2) {
                const RpmTableModel t = defaultRpmTable(n, m);
                // Every default size, in both byte orders, must come back unchanged, so no default
                // speed or factor may lose anything to the word or byte rounding.
                const Bytes image = encodeRpmTable(t, fw);
                ASSERT_EQ(static_cast<int>(image.size()), 2 + rpmTableReadBytes(n, m));
                const auto back = decodeRpmTable(Bytes(image.begin() + 2, image.end()), n, m, fw);
                ASSERT_TRUE(back.has_value());
                EXPECT_EQ(*back, t) << n << " x " << m << " firmware " << fw;
                EXPECT_EQ(rpmTableRoundTrip(t, fw), t);
            }
        }
    }
}

TEST(RpmTableCodec, ChunksOfSixtyFourWithAnExactLastChunk) {
    struct Case {
        int columns, rows;
        int sent;                   // bytes written (counts included)
        std::vector<int> writes;    // chunks of the write
        std::vector<int> reads;     // chunks of the read (no counts)
    };
    // The bytes sent are 2 + 2 x columns + rows + columns x rows. 13 x 24 gives 2 + 26 + 24 + 312
    // = 364: five chunks of 64 and a last one of 44. A whole number of chunks, like 64 or 128,
    // ends without an empty chunk, and 0 bytes give no chunk.
    const Case cases[] = {
        {13, 24, 364, {64, 64, 64, 64, 64, 44}, {64, 64, 64, 64, 64, 42}},
        {8, 12, 126, {64, 62}, {64, 60}},
        // Exactly one chunk: no empty chunk after it.
        {3, 14, 64, {64}, {62}},
        {7, 14, 128, {64, 64}, {64, 62}},
        {2, 2, 12, {12}, {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        const Bytes image = encodeRpmTable(defaultRpmTable(c.columns, c.rows), 449);
        EXPECT_EQ(static_cast<int>(image.size()), c.sent);
        EXPECT_EQ(rpmChunkSizes(c.sent), c.writes);
        EXPECT_EQ(rpmChunkSizes(rpmTableReadBytes(c.columns, c.rows)), c.reads);
    }
    EXPECT_TRUE(rpmChunkSizes(0).empty());
}

TEST(RpmTableCodec, SizeReplyNeedsItsTwoBytes) {
    // The counts are the third and fourth bytes of the reply; with only three bytes there is no
    // size.
    const Bytes reply{26, 47, 13, 24, 0};
    const auto size = decodeRpmTableSize(ByteReader(reply));
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->columns, 13);
    EXPECT_EQ(size->rows, 24);
    const Bytes cut{26, 47, 13};
    EXPECT_FALSE(decodeRpmTableSize(ByteReader(cut)).has_value());
}

TEST(RpmTableCodec, ShortfallsNameTheFileKeys) {
    // The sent table differs in column index 1 and in cells[2][1], reported as Cols_2 and
    // Cell_2_1. Column keys count from 1 and cell keys from 0, and factors print with two
    // decimals.
    const RpmTableModel sent = [] {
        RpmTableModel t = defaultRpmTable(3, 2);
        t.cells[2][1] = 120;
        t.columns[1] = 1600;
        return t;
    }();
    RpmTableModel held = defaultRpmTable(3, 2);
    EXPECT_EQ(rpmTableWriteShortfalls(sent, held),
              (std::vector<std::string>{"Cols_2 1600 sent, 1500 held", "Cell_2_1 1.20 sent, 1.00 held"}));
    EXPECT_TRUE(rpmTableWriteShortfalls(sent, sent).empty());
    // Tables of different sizes give a single line naming both sizes instead of key-by-key
    // differences.
    EXPECT_EQ(rpmTableWriteShortfalls(sent, defaultRpmTable(8, 12)),
              (std::vector<std::string>{"RPM table 3 x 2 sent, 8 x 12 held"}));
}

// --- Edit rules ----------------------------------------------------------------------------------

TEST(RpmTableEdit, HeaderRangesStayBetweenTheNeighbours) {
    // A column may go from 100 above its left neighbour to 100 below its right one. The first
    // column starts at the first default and the last ends at the last default, and a speed beside
    // 0 rpm is at least 500. Where the neighbours leave no room, or the value lies past the last
    // default, the current value itself is the bound.
    RpmTableModel wide = defaultRpmTable(13, 24);
    RpmTableModel two = defaultRpmTable(2, 2);
    // Speeds a file brought in: off the 100 rpm grid, beyond the last default.
    RpmTableModel close = defaultRpmTable(4, 2);
    close.columns = {0, 1000, 1050, 1100};
    RpmTableModel beyond = defaultRpmTable(4, 2);
    beyond.columns = {0, 1000, 2000, 7500};
    struct Case {
        const char* what;
        const RpmTableModel* table;
        bool column;
        int index;
        RpmEditRange range;
    };
    // The first two fields are the bounds, the third the step of Up and Down, and the last the
    // decimals. Rows step by one tenth: row 5 (5.0 ms) lies between 4.0 and 6.0 and may take 4.1
    // .. 5.9, and the last row is held to its own 23.0 ms.
    const Case cases[] = {
        {"first column from the first default", &wide, true, 0, {0, 400, 100, 0}},
        {"beside 0 rpm a speed is at least 500", &wide, true, 1, {500, 900, 100, 0}},
        {"last column up to the last default", &wide, true, 12, {5600, 6000, 100, 0}},
        {"two columns: 500 is the first default", &two, true, 0, {500, 1400, 100, 0}},
        {"two columns: last", &two, true, 1, {600, 1500, 100, 0}},
        {"a value between close neighbours", &close, true, 2, {1050, 1050, 100, 0}},
        {"a value beyond the last default", &beyond, true, 3, {2100, 7500, 100, 0}},
        {"first row", &wide, false, 0, {0, 9, 1, 1}},
        {"middle row", &wide, false, 5, {41, 59, 1, 1}},
        {"last row", &wide, false, 23, {221, 230, 1, 1}},
        {"two rows", &two, false, 0, {30, 49, 1, 1}},
    };
    for (const Case& c : cases) {
        const RpmEditRange r =
            c.column ? rpmColumnRange(*c.table, c.index) : rpmRowRange(*c.table, c.index);
        EXPECT_EQ(r, c.range) << c.what << ": " << rpmRangeText(r);
    }
    // Range text prints both bounds with the range's decimals, using the given decimal separator.
    EXPECT_EQ(rpmRangeText(rpmCellRange()), "0.01 .. 1.99");
    EXPECT_EQ(rpmRangeText(rpmRowRange(wide, 5), ','), "4,1 .. 5,9");
}

TEST(RpmTableEdit, AppliedValuesAreClampedRoundedAndNeverWrapThePeriodWord) {
    struct Case {
        const char* what;
        RpmEditRange range;
        int typed;
        int step;  // 0: an apply, else Up (+1) or Down (-1) from `typed`
        int result;
    };
    // Column values are rounded down to the 100 grid, then clamped, and any result under 500
    // becomes 0. Up from 0 goes straight to 500 when the range allows it, and Down from 500 goes
    // to 0. A speed under 500 would need a word above 65535 (30,000,000 / 400 = 75000). A bound
    // off the grid, like 1050, is kept rather than rounded to 1000.
    const RpmEditRange besideZero{500, 900, 100, 0};
    const RpmEditRange first{0, 400, 100, 0};
    const RpmEditRange firstWide{0, 900, 100, 0};
    const RpmEditRange cells = rpmCellRange();
    const Case cases[] = {
        {"rounded down to 100", besideZero, 750, 0, 700},
        {"clamped high", besideZero, 950, 0, 900},
        {"clamped low", besideZero, 100, 0, 500},
        {"below 500 is 0 where 0 is allowed", first, 300, 0, 0},
        {"clamped and then below 500", first, 450, 0, 0},
        {"Up from 0 jumps to 500", firstWide, 0, 1, 500},
        {"Up from 0 stays where 500 is out of range", first, 0, 1, 0},
        {"Down from 500 goes to 0", firstWide, 500, -1, 0},
        {"Up by 100", besideZero, 600, 1, 700},
        {"Up at the top", besideZero, 900, 1, 900},
        {"a factor is clamped", cells, 250, 0, 199},
        {"Down at the bottom", cells, 1, -1, 1},
        {"a factor steps by 0.01", cells, 100, 1, 101},
    };
    for (const Case& c : cases) {
        int got = 0;
        // Ranges with no decimals go through the column rules, and the others through the row and
        // cell rules.
        if (c.range.decimals == 0) {
            got = c.step == 0 ? applyRpmColumnValue(c.range, c.typed)
                              : stepRpmColumnValue(c.range, c.typed, c.step);
        } else {
            got = c.step == 0 ? applyRpmRowValue(c.range, c.typed)
                              : stepRpmValue(c.range, c.typed, c.step);
        }
        EXPECT_EQ(got, c.result) << c.what;
    }
    // A bound off the 100 grid is not crossed by the rounding down.
    EXPECT_EQ(applyRpmColumnValue({1050, 1050, 100, 0}, 1050), 1050);
}

TEST(RpmTableEdit, TypingFilterKeepsTheModesPrecision) {
    struct Case {
        const char* text;
        int decimals;
        bool accepted;
    };
    // While typing, digits with one point or comma and no more decimals than the mode are
    // accepted, and so is empty text. With 0 decimals, up to six digits and no separator are
    // allowed. Signs, letters and spaces are refused.
    for (const Case c : {Case{"1.25", 2, true}, Case{"1,25", 2, true}, Case{"1.255", 2, false},
                         Case{"1.", 2, true}, Case{"", 2, true}, Case{"123456", 0, true},
                         Case{"1234567", 0, false}, Case{"1.5", 0, false}, Case{"a", 2, false},
                         Case{"-1", 2, false}, Case{"1..2", 2, false}, Case{"1.2.", 2, false},
                         Case{"22.5", 1, true}, Case{"22.55", 1, false}, Case{" 1", 2, false}}) {
        EXPECT_EQ(rpmTypingAccepted(c.text, c.decimals), c.accepted)
            << "\"" << c.text << "\" with " << c.decimals << " decimals";
    }
    struct Parse {
        const char* text;
        int decimals;
        std::optional<int> value;
    };
    // Parsing scales to the mode's decimals: "1,5" with 2 decimals is 150 and ".5" with 1 is 5.
    // Empty text, a lone point, too many decimals or a number too large give nothing.
    for (const Parse& p : {Parse{"1,5", 2, 150}, Parse{"1.", 2, 100}, Parse{".5", 1, 5},
                           Parse{"1500", 0, 1500}, Parse{"", 2, std::nullopt},
                           Parse{".", 2, std::nullopt}, Parse{"1.234", 2, std::nullopt},
                           Parse{"9999999999", 0, std::nullopt}}) {
        EXPECT_EQ(parseRpmValue(p.text, p.decimals), p.value) << "\"" << p.text << "\"";
    }
    EXPECT_EQ(rpmValueText(100, 2), "1.00");
    EXPECT_EQ(rpmValueText(5, 1, ','), "0,5");
    EXPECT_EQ(rpmValueText(4300, 0), "4300");
}

// --- Active cell ---------------------------------------------------------------------------------

TEST(RpmTableActiveCell, ScanFromTheTopForTheFirstValueBelowTheLiveOne) {
    const RpmTableModel wide = defaultRpmTable(13, 24);
    const RpmTableModel two = defaultRpmTable(2, 2);  // 500, 1500 rpm; 3.0, 5.0 ms
    struct Case {
        const char* what;
        const RpmTableModel* table;
        int rpm;
        int petrolUs;
        int column, row;
    };
    // Both scans count from 1, with 0 meaning below the first entry. At 800 rpm the first speed
    // below it from the top is 500, column 2, and 3.5 ms picks 3.0 ms, row 4. On a column's own
    // speed the one below is taken (1000 -> 500), but the first entry is taken on its own value
    // (500 -> 1, 0 rpm -> 1).
    const Case cases[] = {
        {"idle", &wide, 800, 3500, 2, 4},
        {"on a column's own speed the one below", &wide, 1000, 3000, 2, 3},
        {"above the last", &wide, 7000, 30000, 13, 24},
        {"engine stopped: the first column", &wide, 0, 0, 1, 1},
        {"below the first column", &two, 400, 2000, 0, 0},
        {"on the first column's speed", &two, 500, 3000, 1, 1},
        {"between", &two, 1000, 4000, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rpmActiveColumn(*c.table, c.rpm), c.column) << c.what;
        EXPECT_EQ(rpmActiveRow(*c.table, c.petrolUs), c.row) << c.what;
    }
}

TEST(RpmTableActiveCell, TrailKeepsTheLastFifteenCellsWithoutRepeats) {
    // The trail keeps the 15 newest cells, oldest at the front. Adding 1 .. 17 leaves 3 .. 17, and
    // a cell added twice in a row counts once.
    std::deque<RpmCellRef> trail;
    for (int i = 1; i <= 17; ++i) {
        addRpmTrail(trail, {i, 1});
        addRpmTrail(trail, {i, 1});  // the same cell again is not added
    }
    ASSERT_EQ(trail.size(), 15u);
    EXPECT_EQ(trail.front(), (RpmCellRef{3, 1}));
    EXPECT_EQ(trail.back(), (RpmCellRef{17, 1}));
    // A cell visited before comes back as the newest.
    addRpmTrail(trail, {5, 1});
    // Cell 5, added again, is now at the back, and 3 has left the front.
    EXPECT_EQ(trail.back(), (RpmCellRef{5, 1}));
    EXPECT_EQ(trail.front(), (RpmCellRef{4, 1}));
}

// --- Configuration file --------------------------------------------------------------------------

KeyValueTable fileOf(const std::string& text) {
    // Builds a key table from configuration file text with the same parser used for files.
    KeyValueTable file;
    file.parseFileBytes(text);
    return file;
}

TEST(RpmTableFile, WrittenKeysReadBackToTheSameTable) {
    RpmTableModel t = defaultRpmTable(5, 6);
    t.columns[4] = 4300;
    t.rows[1] = 35;
    t.cells[0][0] = 150;
    t.cells[4][5] = 1;
    KeyValueTable file;
    // A 5 x 6 table writes two counts, 5 column keys, 6 row keys and 30 cell keys. Values are
    // padded to a fixed column and end in " {}" and CRLF, with rows in one decimal and cells in
    // two.
    writeRpmTableKeys(file, t);
    const std::string bytes = file.toFileBytes();
    EXPECT_NE(bytes.find("Cols_Number                  5 {}\r\n"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("Rows_2                       3.5 {}\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("Cell_0_0                     1.50 {}\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("Cell_4_5                     0.01 {}\r\n"), std::string::npos);
    EXPECT_EQ(file.size(), 2u + 5 + 6 + 30);
    for (const auto& e : file.entries()) {
        EXPECT_TRUE(isRpmTableFileKey(e.key)) << e.key;
    }

    // Reading into a 13 x 24 table takes the size from the file's counts.
    RpmTableModel back = defaultRpmTable(13, 24);
    const RpmTableFileResult r = readRpmTableKeys(fileOf(bytes), back, false);
    EXPECT_EQ(r.status, RpmTableFileLoad::Loaded) << r.fault;
    EXPECT_EQ(back, t);

    // A smaller table leaves no keys of the larger one behind.
    writeRpmTableKeys(file, defaultRpmTable(2, 2));
    // Writing again replaces every table key, so the 2 x 2 table leaves 10 keys.
    EXPECT_EQ(file.size(), 2u + 2 + 2 + 4);
}

TEST(RpmTableFile, SizeFromTheCountsTheKeysOrTheDefault) {
    struct Case {
        const char* what;
        std::string file;
        bool fixedSize;
        int columns, rows;
        int firstColumn;  // rpm of column 1 afterwards
        int cell00;
    };
    // Without counts, the size follows the highest keys present. A count of 0 makes both sizes
    // come from the keys, and with no row keys the default 24 rows remain. Cells alone give the 13
    // x 24 default, and a fixed size is always 8 x 12. Cell values may use a comma, and axis
    // values not in the file come from the defaults of the new size, which puts 500 in column 1 of
    // a 2 x 2 table.
    const Case cases[] = {
        {"counts", "Cols_Number 3\r\nRows_Number 4\r\nCell_0_0 1,25\r\n", false, 3, 4, 0, 125},
        {"no counts: the keys present", "Cols_1 0\r\nCols_2 900\r\nRows_1 1.0\r\nRows_2 2.0\r\n",
         false, 2, 2, 0, 100},
        {"a count of 0: the keys present",
         "Cols_Number 0\r\nRows_Number 4\r\nCols_1 600\r\nCols_2 900\r\n", false, 2, 24, 600, 100},
        {"cells alone: the default size", "Cell_0_0 0.50\r\n", false, 13, 24, 0, 50},
        {"a fixed size ignores the counts", "Cols_Number 3\r\nRows_Number 4\r\nCols_1 0\r\n"
                                            "Cols_2 600\r\nCell_7_11 1.10\r\nCell_0_0 0.90\r\n",
         true, 8, 12, 0, 90},
        {"keys outside the size are ignored",
         "Cols_Number 2\r\nRows_Number 2\r\nCell_12_23 9\r\nCols_5 100\r\nRows_9 99\r\n", false,
         2, 2, 500, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RpmTableModel t = defaultRpmTable(4, 4);
        const RpmTableFileResult r = readRpmTableKeys(fileOf(c.file), t, c.fixedSize);
        ASSERT_EQ(r.status, RpmTableFileLoad::Loaded) << r.fault;
        EXPECT_EQ(t.columnCount(), c.columns);
        EXPECT_EQ(t.rowCount(), c.rows);
        EXPECT_EQ(t.columns[0], c.firstColumn);
        EXPECT_EQ(t.cells[0][0], c.cell00);
    }
    RpmTableModel kept = defaultRpmTable(4, 4);
    kept.cells[1][1] = 77;
    const RpmTableModel before = kept;
    // A file with none of the table's keys reports NotInFile and leaves the table alone.
    EXPECT_EQ(readRpmTableKeys(fileOf("PG_Delay 40\r\n"), kept, false).status,
              RpmTableFileLoad::NotInFile);
    EXPECT_EQ(kept, before);
}

TEST(RpmTableFile, HostileTablesAreRefusedAndTheTableStays) {
    struct Case {
        const char* what;
        std::string file;
        const char* names;  // the fault names this
    };
    // Refused: sizes a table cannot have, whether counted or implied by keys; counts that are not
    // numbers; a speed under 500 other than 0; 8500, which reads back as 8000; negative or
    // non-rising speeds; a time past one byte (30.0 ms is 300 tenths); a time with two decimals;
    // and factors outside 0.01 .. 1.99. The fault quotes the key with its value, reprinted as the
    // table prints it when it parses ("0" -> "0.00", "2,0" -> "2.0").
    const Case cases[] = {
        {"too many columns", "Cols_Number 20\r\nRows_Number 24\r\n", "20 columns"},
        {"one column", "Cols_Number 1\r\nRows_Number 24\r\n", "1 columns"},
        {"odd rows", "Cols_Number 13\r\nRows_Number 7\r\n", "7 rows"},
        {"too many rows", "Cols_Number 13\r\nRows_Number 26\r\n", "26 rows"},
        {"three row keys", "Rows_1 1\r\nRows_2 2\r\nRows_3 3\r\n", "3 rows"},
        {"count not a number", "Cols_Number many\r\n", "Cols_Number many"},
        {"a speed that wraps the period word", "Cols_Number 3\r\nRows_Number 2\r\nCols_2 400\r\n",
         "Cols_2 400"},
        {"a speed that reads back lower", "Cols_Number 3\r\nRows_Number 2\r\nCols_3 8500\r\n",
         "Cols_3 8500"},
        {"speeds not rising", "Cols_Number 3\r\nRows_Number 2\r\nCols_2 3000\r\n", "Cols_3 3000"},
        {"a negative speed", "Cols_Number 2\r\nRows_Number 2\r\nCols_1 -500\r\n", "Cols_1 -500"},
        {"a time past one byte", "Cols_Number 2\r\nRows_Number 2\r\nRows_2 30.0\r\n",
         "Rows_2 30.0"},
        {"times not rising", "Cols_Number 2\r\nRows_Number 2\r\nRows_2 2,0\r\n", "Rows_2 2.0"},
        {"a time of two decimals", "Cols_Number 2\r\nRows_Number 2\r\nRows_2 5.25\r\n",
         "Rows_2 5.25"},
        {"a factor of 2.5", "Cols_Number 2\r\nRows_Number 2\r\nCell_1_1 2.50\r\n",
         "Cell_1_1 2.50"},
        {"a factor of 0", "Cols_Number 2\r\nRows_Number 2\r\nCell_0_1 0\r\n", "Cell_0_1 0.00"},
        {"a factor in words", "Cols_Number 2\r\nRows_Number 2\r\nCell_0_0 one\r\n",
         "Cell_0_0 one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RpmTableModel t = defaultRpmTable(8, 12);
        t.cells[3][3] = 120;
        const RpmTableModel before = t;
        // A refused file must leave every value unchanged, including the edited cell (3, 3).
        const RpmTableFileResult r = readRpmTableKeys(fileOf(c.file), t, false);
        EXPECT_EQ(r.status, RpmTableFileLoad::Refused);
        EXPECT_NE(r.fault.find(c.names), std::string::npos) << r.fault;
        EXPECT_EQ(t, before);
    }
}

TEST(RpmTableFile, KeysOfTheTable) {
    // Keys match in any letter case. Column keys run from 1 to 13, row keys from 1 to 24, and cell
    // keys from 0..12 by 0..23, with nothing after the number.
    for (const char* key : {"Cols_Number", "ROWS_NUMBER", "Cols_1", "cols_13", "Rows_24",
                            "Cell_0_0", "CELL_12_23"}) {
        EXPECT_TRUE(isRpmTableFileKey(key)) << key;
    }
    for (const char* key : {"Cols_0", "Cols_14", "Rows_25", "Cell_13_0", "Cell_0_24", "Cell_0",
                            "Cell__1", "Cols_", "Cols_1x", "Gas_Point_1"}) {
        EXPECT_FALSE(isRpmTableFileKey(key)) << key;
    }
}

}  // namespace
}  // namespace kx
