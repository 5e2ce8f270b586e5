/*
 * Tests the decoding of the module's frames: status blocks, free-text replies, service 03 trouble
 * codes and composite PID texts. A status block carries a status word, four trim bytes, a protocol
 * character, two fuel-trim bytes and 24 characters for rows 3 to 8. The characters are split per
 * row according to that row's PID. Text replies are searched for the prompt and for hex data pairs
 * only inside the text bytes. Composite texts are built through a key lookup so that wording can
 * be translated.
 */
#include "obd/obd_replies.h"

#include <gtest/gtest.h>

#include <map>

#include "obd_test_util.h"

namespace kx {
namespace {

using test::obdFrame;
using test::obdTextFrame;
using test::replyOf;

// Rows 1 and 2 hold the two fuel trims and rows 3 to 8 the PIDs whose four characters follow in
// the block.
constexpr std::array<int, ObdMaxRows> DefaultPids{0x06, 0x07, 0x0C, 0x04, 0x05, 0x14, 0x0B, 0x0A};

// The 34 data bytes of a status block: status word as given, trims, protocol, rows.
std::vector<std::uint8_t> blockData(std::uint8_t b2, std::uint8_t b3, const std::string& rows) {
    // Bytes: status word (0-1), trims (2-5), protocol character (6), zero (7), short and long fuel
    // trim (8-9). Up to 24 row characters follow, so a full block is 34 bytes.
    std::vector<std::uint8_t> d{b2, b3, 0x81, 0x7F, 0x90, 0x70, '6', 0, 0x85, 0x83};
    for (char c : rows) {
        d.push_back(static_cast<std::uint8_t>(c));
    }
    return d;
}

TEST(ObdStatusBlock, WordOrderFollowsTheFirmware) {
    const auto frame = obdFrame(62, blockData(0x14, 0x00, std::string(24, '0')));
    // From firmware 400 on, the low byte comes first, so 0x14 0x00 reads as 0x0014; at 399 the
    // same bytes read as 0x1400.
    EXPECT_EQ(decodeObdStatusBlock(replyOf(62, frame), 400, DefaultPids).status, 0x0014);
    EXPECT_EQ(decodeObdStatusBlock(replyOf(62, frame), 399, DefaultPids).status, 0x1400);
}

TEST(ObdStatusBlock, RowsSplitByTheirPids) {
    //                     row 3  row 4  row 5  row 6  row 7  row 8
    const std::string rows = "1AF8" "0080" "007B" "6480" "0021" "zz64";
    const auto frame = obdFrame(62, blockData(0xE0, 0x1F, rows));
    // Status bytes 0xE0 0x1F read low byte first as 0x1FE0, which sets bits 5 to 12, and every row
    // reads as valid.
    const ObdStatusBlock b = decodeObdStatusBlock(replyOf(62, frame), 575, DefaultPids);
    ASSERT_FALSE(b.malformed);
    EXPECT_EQ(b.rows[0].a, 0x85);  // short trim
    EXPECT_EQ(b.rows[1].a, 0x83);  // long trim
    EXPECT_EQ(b.rows[2], (ObdBytes{0x1A, 0xF8, 0, 0}));  // two-byte PID: A B
    // A one-byte PID takes the second pair of its four characters, so "0080" gives 0x80; the first
    // pair is ignored.
    EXPECT_EQ(b.rows[3], (ObdBytes{0x80, 0, 0, 0}));     // one-byte PID: characters 3-4
    EXPECT_EQ(b.rows[4].a, 0x7B);                        // coolant 83 °C
    // "zz64" only spoils the ignored first pair, so the value still comes out as 0x64.
    EXPECT_EQ(b.rows[7].a, 0x64);                        // non-hex characters count as 0
    EXPECT_EQ(*b.protocol, '6');
    // idle comes from the third trim byte, 0x90.
    EXPECT_EQ(*b.idle, 0x90);
    for (int k = 1; k <= ObdMaxRows; ++k) {
        EXPECT_TRUE(b.rowValid(k)) << k;
    }
}

TEST(ObdStatusBlock, FourBytePidsTakeTheirTwoValueBytes) {
    auto pids = DefaultPids;
    pids[2] = 0x24;
    const auto frame = obdFrame(62, blockData(0xFF, 0x1F, "4000" + std::string(20, '0')));
    // The third row's PID is changed to 0x24, a four-byte PID whose value bytes are C and D.
    // "4000" therefore lands there, and A and B stay zero.
    const ObdStatusBlock b = decodeObdStatusBlock(replyOf(62, frame), 575, pids);
    EXPECT_EQ(b.rows[2], (ObdBytes{0, 0, 0x40, 0x00}));
    EXPECT_EQ(obdValueText(0x24, b.rows[2]), "2.00");
}

TEST(ObdStatusBlock, OnlyTheBytesPresentAreRead) {
    // A controller that announced 16 data bytes: rows 4 to 8 are missing and not valid, even
    // though their status bits are set.
    auto data = blockData(0xE0, 0x1F, "1AF8");
    const auto frame = obdFrame(62, data);
    const ObdStatusBlock b = decodeObdStatusBlock(replyOf(62, frame), 575, DefaultPids);
    // Row 3's four characters are all present, so it is valid; rows whose characters are absent
    // are not.
    EXPECT_TRUE(b.rowValid(3));
    for (int k = 4; k <= 8; ++k) {
        EXPECT_FALSE(b.rowValid(k)) << k;
    }
    // Not even a status word.
    const auto tiny = obdFrame(62, {0x14});
    // One byte is too short for the two-byte status word, so the block is flagged as malformed.
    EXPECT_TRUE(decodeObdStatusBlock(replyOf(62, tiny), 575, DefaultPids).malformed);
}

TEST(ObdTextReply, SearchesTheTextBytesOnly) {
    // A checksum of ">" and a code byte of carriage return are no part of the text.
    std::vector<std::uint8_t> frame{26, 13, 'A', 'B', 'C'};
    frame.push_back('>');
    EXPECT_FALSE(parseObdTextReply(replyOf(64, frame)).prompt);
    const auto good = obdTextFrame("0100\r41 00 BE 3E B8 11 \r\r>");
    const ObdTextReply t = parseObdTextReply(replyOf(64, good));
    ASSERT_TRUE(t.prompt);
    // The four pairs after the "41 00" header come back as bytes.
    EXPECT_EQ(*obdDataPairs(t, 4), (std::vector<std::uint8_t>{0xBE, 0x3E, 0xB8, 0x11}));
}

TEST(ObdTextReply, AnswersWithoutDataPairsGiveNoData) {
    // No data pairs: NO DATA, an empty line, a reply missing its prompt and a bare echo.
    for (const char* text : {"0100\rNO DATA\r\r>", "0100\r\r>", "0100\r41 00 BE 3E B8 11 \r\r",
                             "01\r>"}) {
        SCOPED_TRACE(text);
        const ObdTextReply t = parseObdTextReply(replyOf(64, obdTextFrame(text)));
        // An empty optional means no data, which is different from an empty list.
        EXPECT_FALSE(obdDataPairs(t, 4));
    }
}

TEST(TroubleCodes, DecodedFromTheAnswerToService03) {
    struct Case {
        const char* text;
        std::vector<std::string> codes;
    };
    // The line starting with 43 holds three two-byte codes. Pairs of 00 00 are skipped, and the
    // first byte's top bits pick the letter, so C1 55 gives U0155. NO DATA yields a present but
    // empty list, which clears the codes.
    const Case cases[] = {
        {"03\r43 01 33 00 00 00 00 \r\r>", {"P0133"}},
        {"03\r43 01 33 41 23 81 00 \r\r>", {"P0133", "C0123", "B0100"}},
        {"03\r43 C1 55 01 71 11 00 \r\r>", {"U0155", "P0171", "P1100"}},
        {"03\r43 00 00 00 00 00 00 \r\r>", {}},
        // The bus search reported first: the last code is kept.
        {"03\rSEARCHING...\r43 01 33 03 01 01 71 \r\r>", {"P0133", "P0301", "P0171"}},
        {"03\rsearching...\r43 01 33 00 00 00 00 \r\r>", {"P0133"}},
        {"03\rNO DATA\r\r>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto codes = decodeTroubleCodes(parseObdTextReply(replyOf(64, obdTextFrame(c.text))));
        ASSERT_TRUE(codes);
        std::vector<std::string> texts;
        for (const TroubleCode& code : *codes) {
            texts.push_back(code.text());
        }
        EXPECT_EQ(texts, c.codes);
    }
}

TEST(TroubleCodes, AnAnswerTooShortForACodeChangesNothing) {
    // No code-sized answer gives an empty optional, which the scanner treats as leaving its list
    // unchanged.
    EXPECT_FALSE(decodeTroubleCodes(parseObdTextReply(replyOf(64, obdTextFrame("03\r>")))));
    EXPECT_FALSE(decodeTroubleCodes(parseObdTextReply(replyOf(64, obdTextFrame("03")))));
}

TEST(TroubleCodes, PartsOfACode) {
    const TroubleCode c{0x42, 0x00};
    // 0x42 splits into block 1 (C), type 0 and system 2, the three parts the report labels use.
    EXPECT_EQ(c.text(), "C0200");
    EXPECT_EQ(c.block(), 1);
    EXPECT_EQ(c.type(), 0);
    EXPECT_EQ(c.system(), 2);
    // The digits come from hex nibbles, so 0xFF shows as FF and not as a decimal number.
    EXPECT_EQ((TroubleCode{0x3F, 0xFF}).text(), "P3FFF");
    EXPECT_EQ((TroubleCode{0xE1, 0x02}).text(), "U2102");
}

std::string keyText(const std::string& key) {
    // Only some keys are translated, and any other key comes back unchanged. This shows both
    // translated text and raw key names in the results.
    static const std::map<std::string, std::string> texts{
        {"OBD_Command_01_80000000_1", "MIL on"}, {"OBD_Command_01_7F000000", "Codes"},
        {"OBD_Command_01_00080000_0", "Spark"}, {"MSG_Test", "Tests"},
        {"OBD_Command_01_00110000", "Misfire"}, {"OBD_Command_41_00110000", "Misfire now"},
        {"OBD_Command_01_00000101", "Catalyst"}, {"MSG_Available", "available"},
        {"MSG_Incomplete", "incomplete"}, {"OBD_Command_03_02", "Closed loop"},
        {"MSG_Invalid_Response", "Invalid"}, {"MSG_Reserved", "Reserved"},
        {"MSG_Not_Available", "N/A"}, {"OBD_Command_51_01", "Gasoline"},
    };
    const auto it = texts.find(key);
    return it == texts.end() ? key : it->second;
}

TEST(ObdComposite, TextsByPid) {
    struct Case {
        int pid;
        std::vector<std::uint8_t> data;
        std::string text;
    };
    // PID 01 byte A 0x82 has bit 7 set (MIL on) and a count of 2 in its low seven bits. For PID 41
    // the missing keys fall back to 01's wording. PID 1C values 6 and 252 are worded without keys.
    // Values outside a PID's known set give Invalid or Reserved.
    const Case cases[] = {
        {0x01, {0x82, 0x11, 0x01, 0x01},
         "MIL on\nCodes : 2\nSpark\nTests : \nMisfire : available\nMisfire : incomplete\n"
         "Catalyst : available\nCatalyst : incomplete\n"},
        // The drive-cycle monitor falls back on the wording of 01 where it has none.
        {0x41, {0x80, 0x01, 0x00, 0x00}, "MIL on\nCodes : 0\nSpark\nTests : \nMisfire now : available\n"},
        {0x03, {0x02, 0x00}, "Closed loop"},
        {0x03, {0x03, 0x00}, "Invalid"},
        {0x12, {0x10}, "Invalid"},
        {0x1C, {6}, "EOBD (Europe)"},
        {0x1C, {0}, ""},
        {0x1C, {14}, "Reserved"},
        {0x1C, {252}, "N/A SAE J1939"},
        {0x51, {0}, "N/A"},
        {0x51, {1}, "Gasoline"},
        {0x51, {24}, "Invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pid);
        EXPECT_EQ(obdCompositeText(c.pid, c.data, keyText), c.text);
    }
}

}  // namespace
}  // namespace kx
