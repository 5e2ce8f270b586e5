#include "obd/obd_details.h"

#include <gtest/gtest.h>

#include "obd/obd_settings.h"
#include "obd_test_util.h"

namespace kx {
namespace {

using test::obdFrame;
using test::replyOf;

// A firmware-400 block: status 0x0FF4 low byte first, the trims, protocol "6", the two fuel
// trims and the characters of rows 3 to 8.
ObdStatusBlock sampleBlock() {
    std::vector<std::uint8_t> d{0xF4, 0x0F, 0x81, 0x82, 0x83, 0x84, '6', 0, 0x85, 0x86};
    for (char c : std::string("1AF8" "0080" "007B" "6480" "0021" "0064")) {
        d.push_back(static_cast<std::uint8_t>(c));
    }
    return decodeObdStatusBlock(replyOf(62, obdFrame(62, d)), 575, ObdSettings::defaultPids());
}

TEST(ObdDetails, StatusAndBlockLines) {
    const ObdStatusBlock block = sampleBlock();
    EXPECT_EQ(obdDetailsStatus(block), "Status 0FF4");
    const std::string text = obdDetailsBlock(block, 0x3F, ObdSettings::defaultPids());
    // Rows 3 to 8 poll 0C, 04, 05, 14, 0B and 0A: their request characters, then their bytes.
    for (const char* line : {"Command : On/Off = 3F Disabled = 00\n",
                             "Transmit : 0C 04 05 14 0B 0A \n",
                             "Code = 3043 3034 3035 3134 3042 3041 \n",
                             "IR avr = 81 PW avr = 82 IR = 83 PW = 84\n",
                             "Short = 85 Long = 86\n",
                             "Command 1 = 31 41 46 38 Text = 1AF8\n",
                             "Command 6 = 30 30 36 34 Text = 0064\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
}

TEST(ObdDetails, QueueLine) {
    EXPECT_EQ(obdDetailsQueue({}), "Event countner = 0");
    EXPECT_EQ(obdDetailsQueue({0x00, 0x20, 97}), "Event countner = 3 00 20 61");
}

}  // namespace
}  // namespace kx
