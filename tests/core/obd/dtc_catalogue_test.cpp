/*
 * Tests the trouble-code catalogue and the report built from a list of codes. Entries are loaded
 * as lines of a letter and four digits followed by a tab or space and the description, either from
 * text or from a file. describe() looks a code up by its two raw bytes, where the top two bits of
 * the first byte pick the letter P, C, B or U. An entry loaded later for the same code replaces
 * the earlier one. troubleCodeReport() asks a key function for every label it prints.
 */
#include "obd/dtc_catalogue.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace kx {
namespace {

TEST(DtcCatalogue, LooksCodesUpByBlockAndNumber) {
    DtcCatalogue c;
    // Only four lines are taken: the comment, the blank line, the X letter, the three-digit code
    // and P4000 are refused. P4000 fails because the first digit has only two bits in the code
    // bytes. The trailing CR of the first entry is dropped, as the next check shows.
    EXPECT_EQ(c.addText("# generic codes\n"
                        "P0171\tSystem too lean (Bank 1)\r\n"
                        "P1100\tMAF Sensor Intermittent/ Check of all OBDII Systems Not Complete\n"
                        "C0200\tRF WHEEL SPD SENS CIRCUIT MALFUNCTION\n"
                        "B0100 DRIVER AIR BAG CIRCUIT MALFUNCTION\n"
                        "\n"
                        "X0100\tnot a code\n"
                        "P01\ttoo short\n"
                        "P4000\tno such number\n"),
              4u);
    // 0x01 0x71 decodes as P, digit 0, digit 1, then 71, giving P0171. The C and B entries below
    // are reached the same way, through the top bits 01 and 10 of 0x42 and 0x81.
    EXPECT_EQ(c.describe({0x01, 0x71}), "System too lean (Bank 1)");
    EXPECT_EQ(c.describe({0x11, 0x00}),
              "MAF Sensor Intermittent/ Check of all OBDII Systems Not Complete");
    EXPECT_EQ(c.describe({0x42, 0x00}), "RF WHEEL SPD SENS CIRCUIT MALFUNCTION");
    EXPECT_EQ(c.describe({0x81, 0x00}), "DRIVER AIR BAG CIRCUIT MALFUNCTION");
    // Same number, other block: no entry.
    EXPECT_EQ(c.describe({0x02, 0x00}), "");
    // C0123 was never loaded, so an unknown code gives an empty string rather than a failure.
    EXPECT_EQ(c.describe({0x41, 0x23}), "");
}

TEST(DtcCatalogue, AWorkshopFileAddsAndReplaces) {
    test::TempDir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes the file
    // before addFile reads it.
    std::ofstream(dir.path() / "own.txt") << "P0171\tLean mixture, check the vacuum hoses\nU0100\tNo contact with the engine controller\n";
    DtcCatalogue c;
    c.addText("P0171\tSystem too lean (Bank 1)\nP0172\tSystem too rich (Bank 1)\n");
    // The workshop file comes second, so its P0171 text wins over the generic one, while P0172
    // stays and U0100 is new.
    EXPECT_TRUE(c.addFile(dir.path() / "own.txt"));
    // A file that cannot be opened returns false and adds nothing, so the size stays three.
    EXPECT_FALSE(c.addFile(dir.path() / "missing.txt"));
    EXPECT_EQ(c.describe({0x01, 0x71}), "Lean mixture, check the vacuum hoses");
    EXPECT_EQ(c.describe({0x01, 0x72}), "System too rich (Bank 1)");
    EXPECT_EQ(c.describe({0xC1, 0x00}), "No contact with the engine controller");
    EXPECT_EQ(c.size(), 3u);
}

TEST(DtcCatalogue, TheShippedFileDescribesTheExamplesAndTheRegularFamilies) {
    DtcCatalogue c;
    // KX_DATA_DIR is a build-time path to the data folder holding the shipped DTC.txt.
    ASSERT_TRUE(c.addFile(std::filesystem::path(KX_DATA_DIR) / "DTC.txt"));
    struct Case {
        TroubleCode code;
        const char* text;
    };
    const Case exact[] = {
        {{0x00, 0x01}, "Fuel Volume Regulator Control Circuit/Open"},
        {{0x00, 0x10}, "A Camshaft Position Actuator Circuit (Bank 1)"},
        {{0x11, 0x00}, "MAF Sensor Intermittent/ Check of all OBDII Systems Not Complete"},
        {{0x34, 0x00}, "Cylinder Deactivation System"},
        {{0x42, 0x00}, "RF WHEEL SPD SENS CIRCUIT MALFUNCTION"},
        {{0x81, 0x00}, "DRIVER AIR BAG CIRCUIT MALFUNCTION"},
    };
    for (const Case& e : exact) {
        // Streaming the code's text names the failing code in the test output.
        EXPECT_EQ(c.describe(e.code), e.text) << e.code.text();
    }
    // Every regular family has its codes described.
    for (const TroubleCode code :
         {TroubleCode{0x01, 0x00}, TroubleCode{0x01, 0x15}, TroubleCode{0x01, 0x20},
          TroubleCode{0x01, 0x33}, TroubleCode{0x01, 0x71}, TroubleCode{0x03, 0x00},
          TroubleCode{0x03, 0x04}, TroubleCode{0x04, 0x20}, TroubleCode{0x02, 0x01},
          TroubleCode{0x05, 0x05}}) {
        // Only the presence of some text is checked here, not its wording.
        EXPECT_FALSE(c.describe(code).empty()) << code.text();
    }
    EXPECT_EQ(c.describe({0x41, 0x23}), "");  // C0123: no entry
    EXPECT_EQ(c.describe({0xC1, 0x00}), "");  // network codes are not described
}

// Each code gives block, type, system, code and description lines, then a blank line. The key
// lambda wraps every key in angle brackets, so the expected text shows which keys are looked up:
// P0133 gives ERR_Block_P, ERR_Type_0 and ERR_System_1.
TEST(TroubleCodeReport, FiveLinesAndABlankPerCode) {
    DtcCatalogue c;
    c.addText("P0133\tOxygen sensor slow\n");
    const auto key = [](const std::string& k) { return "<" + k + ">"; };
    EXPECT_EQ(troubleCodeReport({TroubleCode{0x01, 0x33}}, c, key),
              "<Block> : <ERR_Block_P>\n<Type> : <ERR_Type_0>\n<System> : <ERR_System_1>\n"
              "<ERR_Code_Error> : P0133\n<OBD_Description> : Oxygen sensor slow\n\n");
    // An empty list gives a single line instead of any code lines.
    EXPECT_EQ(troubleCodeReport({}, c, key), "DTC <MSG_Not_Error>");
}

}  // namespace
}  // namespace kx
