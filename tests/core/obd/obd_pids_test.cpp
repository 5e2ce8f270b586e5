/*
 * Checks the table of OBD request rows and the conversion of PID data bytes into text, units and
 * raw numbers. obdRow() gives each row's request characters, how many data bytes it returns and
 * where the PID sits in the support bitmaps. obdRow() also gives the full scale used for drawing.
 * The value functions read the A to D bytes of a reply, and obdBytesOfRaw() reverses
 * obdRawValue(). Smaller helpers place a value on a history image row, turn a trim byte into
 * percent and map a protocol character to its name.
 */
#include "obd/obd_pids.h"

#include <gtest/gtest.h>

namespace kx {
namespace {

TEST(ObdRequestTable, RowsFollowThePidNumbering) {
    struct Case {
        int row;
        const char* request;
        int length, dataBytes, supportByte, supportMask;
        std::uint32_t fullScale;
    };
    // The support position follows from the PID: the offset within its 32-PID range is PID minus
    // range base minus one. Its byte is offset/8+1 and its mask is 0x80>>(offset%8). For 0x0C the
    // offset is 11, giving byte 2 and mask 0x10. For 0x50 the offset is 15, giving byte 2 and mask
    // 0x01. Row 0x00 opens the first bitmap and has no bit of its own.
    const Case cases[] = {
        {0x00, "0100", 4, 4, 0, 0x00, 4294967295u},  // the first bitmap: four bytes
        {0x01, "0101", 4, 4, 1, 0x80, 4294967295u},
        {0x05, "0105", 4, 1, 1, 0x08, 255},
        {0x0C, "010C", 4, 2, 2, 0x10, 32000},
        {0x14, "0114", 4, 2, 3, 0x10, 255},
        {0x20, "0120", 4, 4, 4, 0x01, 4294967295u},
        {0x21, "0121", 4, 2, 1, 0x80, 65535},
        {0x24, "0124", 4, 4, 1, 0x10, 65535},
        {0x3C, "013C", 4, 2, 4, 0x10, 255},
        {0x3F, "013F", 4, 2, 4, 0x02, 65535},
        {0x50, "0150", 4, 4, 2, 0x01, 255},
        {0x60, "0160", 4, 4, 4, 0x01, 4294967295u},
        {ObdReadCodesRow, "03", 2, 0, 0, 0, 255},
        {ObdClearCodesRow, "04", 2, 0, 0, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const ObdRequestRow& r = obdRow(c.row);
        // request is a fixed array, so only its first length characters count; the two service
        // rows use two.
        EXPECT_EQ(std::string(r.request.data(), r.length), c.request);
        EXPECT_EQ(r.dataBytes, c.dataBytes);
        EXPECT_EQ(r.supportByte, c.supportByte);
        EXPECT_EQ(r.supportMask, c.supportMask);
        // Rows without data bytes have no scale worth checking.
        if (c.dataBytes > 0) {
            EXPECT_EQ(r.fullScale, c.fullScale);
        }
    }
}

TEST(ObdRequestTable, ListsOfRows) {
    for (int row : {0x00, 0x01, 0x02, 0x03, 0x12, 0x13, 0x1C, 0x1D, 0x1E, 0x20, 0x40, 0x41, 0x51,
                    0x4F, 0x5F, 0x60, 0x62}) {
        // Bitmap rows such as 0x00 and 0x20, and composite rows such as 0x01 and 0x1C, are kept
        // out of the list of plain values.
        EXPECT_FALSE(obdOfferedAsValue(row)) << row;
    }
    EXPECT_TRUE(obdOfferedAsValue(0x0C));
    for (int row : {0x01, 0x03, 0x12, 0x1C, 0x41, 0x51}) {
        EXPECT_TRUE(obdComposite(row)) << row;
    }
    EXPECT_FALSE(obdComposite(0x0C));
    // The key is built from the PID in two upper-case hex digits.
    EXPECT_EQ(obdCommandKey(0x0C), "OBD_Command_0C");
}

TEST(ObdValues, TextUnitAndRawByPid) {
    struct Case {
        int pid;
        ObdBytes bytes;
        const char* text;
        const char* unit;
        std::uint32_t raw;
    };
    // Worked values: 0x0C reads 0x1AF8=6904 and divides by four to give 1726. 0x05 reads 123 and
    // subtracts 40 to give 83. 0x04 gives 128*100/255=50.196, shown as 50.20. 0x24 uses bytes C
    // and D, so 0x4000*8/65536 gives 2.00 and the raw value takes only those two bytes. 0x14 takes
    // its raw value from A alone.
    const Case cases[] = {
        {0x0C, {0x1A, 0xF8, 0, 0}, "1726", "Dim_RPM_Short", 0x1AF8},
        {0x0E, {0x81, 0, 0, 0}, "0", "°", 0x81},
        {0x5D, {26880 >> 8, 26880 & 0xFF, 0, 0}, "0.00", "°", 26880},
        {0x05, {0x7B, 0, 0, 0}, "83", "°C", 0x7B},
        {0x04, {0xFF, 0, 0, 0}, "100.00", "%", 0xFF},
        {0x04, {0x80, 0, 0, 0}, "50.20", "%", 0x80},
        {0x06, {0x80, 0, 0, 0}, "0.00", "%", 0x80},
        {0x07, {0x00, 0, 0, 0}, "-100.00", "%", 0},
        {0x55, {0, 0x90, 0, 0}, "12.50", "%", 0x90},
        {0x0A, {100, 0, 0, 0}, "300", "Dim_kPa_Short", 100},
        {0x0B, {33, 0, 0, 0}, "33", "Dim_kPa_Short", 33},
        {0x0D, {88, 0, 0, 0}, "88", "Dim_Km_H_Short", 88},
        {0x10, {0x01, 0x2C, 0, 0}, "3.00", "Dim_Grams_Sec_Short", 300},
        {0x14, {0x64, 0x80, 0, 0}, "0.50", "Dim_Volt_Short", 0x64},
        {0x1F, {0x01, 0x00, 0, 0}, "256", "Dim_Sec_Long", 256},
        {0x21, {0x80, 0x00, 0, 0}, "32768", "Dim_Km_Short", 32768},
        {0x22, {0x00, 0x64, 0, 0}, "7.90", "Dim_kPa_Short", 100},
        {0x23, {0x00, 0x02, 0, 0}, "20.00", "Dim_kPa_Short", 2},
        {0x24, {0xFF, 0xFF, 0x40, 0x00}, "2.00", "Dim_Volt_Short", 0x4000},
        {0x30, {12, 0, 0, 0}, "12", "", 12},
        {0x32, {0x00, 0x0A, 0, 0}, "2.50", "Dim_Pa_Short", 10},
        {0x34, {0, 0, 0x81, 0x00}, "1.00", "Dim_mA_Short", 0x8100},
        {0x3C, {0x0F, 0xA0, 0, 0}, "360.00", "°C", 4000},
        {0x42, {0x37, 0x14, 0, 0}, "14.10", "Dim_Volt_Short", 14100},
        {0x43, {0x00, 0xFF, 0, 0}, "100.00", "%", 255},
        {0x44, {0x80, 0x00, 0, 0}, "1.00", "", 32768},
        {0x4D, {0x00, 0x05, 0, 0}, "5", "Dim_min_Long", 5},
        {0x50, {10, 0, 0, 0}, "100", "Dim_Grams_Sec_Short", 10},
        {0x53, {0x00, 0xC8, 0, 0}, "1.00", "Dim_kPa_Short", 200},
        {0x54, {0x00, 0x00, 0, 0}, "-32767.00", "Dim_Pa_Short", 0},
        {0x59, {0x00, 0x01, 0, 0}, "10.00", "Dim_kPa_Short", 1},
        {0x5E, {0x00, 0x14, 0, 0}, "1.00", "Dim_L_H_Short", 20},
        {0x13, {0x03, 0, 0, 0}, "", "", 3},  // no formula: an empty text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        EXPECT_EQ(obdValueText(c.pid, c.bytes), c.text);
        EXPECT_EQ(obdUnitKey(c.pid), c.unit);
        EXPECT_EQ(obdRawValue(c.pid, c.bytes), c.raw);
    }
}

// Bytes come back in the positions the PID reads: 0x24 fills C and D and 0x56 fills B only. This
// lets a recorded raw value be formatted again.
TEST(ObdValues, RawValueSplitsBackIntoTheBytesItCameFrom) {
    struct Case {
        int pid;
        std::uint32_t raw;
        ObdBytes bytes;
    };
    const Case cases[] = {
        {0x0C, 0x1AF8, {0x1A, 0xF8, 0, 0}},
        {0x24, 0x4000, {0, 0, 0x40, 0x00}},
        {0x56, 0x90, {0, 0x90, 0, 0}},
        {0x05, 0x7B, {0x7B, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        EXPECT_EQ(obdBytesOfRaw(c.pid, c.raw), c.bytes);
        EXPECT_EQ(obdRawValue(c.pid, obdBytesOfRaw(c.pid, c.raw)), c.raw);
    }
}

TEST(ObdValues, HistoryPixelRowsStayInTheImage) {
    // In a 104-pixel image, zero maps to row 102 and full scale to row 2, leaving 100 rows between
    // them. Half scale, 128/255, lifts the point by 50.
    EXPECT_EQ(obdHistoryPixelRow(0, 104, 255), 102);
    EXPECT_EQ(obdHistoryPixelRow(255, 104, 255), 2);
    EXPECT_EQ(obdHistoryPixelRow(128, 104, 255), 102 - 50);
    // Above the full scale (engine speed over 8000 rpm) the point stays on the top edge.
    EXPECT_EQ(obdHistoryPixelRow(65535, 104, 32000), 0);
}

TEST(ObdValues, TrimsAndProtocols) {
    // A trim byte is centred on 0x80: (0x81-128)*100/128=0.78125, shown as 0.78.
    EXPECT_EQ(obdTrimText(0x80), "0.00");
    EXPECT_EQ(obdTrimText(0x81), "0.78");
    EXPECT_EQ(obdTrimText(0x7F), "-0.78");
    EXPECT_EQ(obdProtocolName('6'), "ISO 15765-4 CAN (11 bit ID, 500 kbaud)");
    EXPECT_EQ(obdProtocolName('C'), "USER2 CAN (11 bit ID, 50 kbaud)");
    // A character with no known protocol gives an empty optional rather than a made-up name.
    EXPECT_EQ(obdProtocolName('D'), std::nullopt);
}

}  // namespace
}  // namespace kx
