/*
 * Tests reading and writing the dashboard design file. The fixture's bytes are parsed into a
 * KeyValueTable and read into a Design. The Design is then written back, either over the table it
 * came from with writeDesign or into a fresh table from designTable, and both results must equal
 * the original bytes. Saving must drop keys for instruments and objects the design no longer has,
 * while keys it does not own stay. Hostile files must load with bounded lists, in-range derived
 * values, no picture names and one report entry per rejected value.
 */
#include "dashboard/design.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dashboard/dashboard.h"
#include "support/temp_dir.h"

namespace kx {
namespace {

// The expected values in FixtureReadsAsWritten and the byte comparison in the round trip both
// depend on this file's exact contents.
const std::filesystem::path Fixture =
    std::filesystem::path(KX_TEST_DATA_DIR) / "dashboard" / "F1_Design_PM.ini";

// Reads in binary mode so \r\n line endings reach the parser and the comparison unchanged. If the
// file cannot be opened, the result is an empty string.
std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each caller its own table, since writeDesign modifies the table it is given.
KeyValueTable tableOf(const std::string& bytes) {
    KeyValueTable t;
    t.parseFileBytes(bytes);
    return t;
}

TEST(DesignFile, FixtureReadsAsWritten) {
    const Design d = readDesign(tableOf(bytesOf(Fixture)));
    EXPECT_EQ(d.panelColour, 0x00E0E0E0u);
    EXPECT_EQ(d.gridStep, 5);
    EXPECT_TRUE(d.gridOn);
    EXPECT_EQ(d.instrument(Instrument::GasInjectors), (DesignRect{169, 411, 345, 91}));
    EXPECT_EQ(d.instrument(Instrument::Tachometer), (DesignRect{10, 10, 103, 103}));
    // An instrument absent from the file reads as an empty optional, not as a zero rectangle.
    EXPECT_FALSE(d.instrument(Instrument::LambdaScope));
    ASSERT_EQ(d.list(FreeKind::Text).size(), 2u);
    ASSERT_EQ(d.list(FreeKind::Data).size(), 1u);
    ASSERT_EQ(d.list(FreeKind::Picture).size(), 1u);
    ASSERT_EQ(d.list(FreeKind::Draw).size(), 2u);
    // Lists are 0-based while keys count from 1, so index 1 is the object the file numbers 2.
    const FreeObject& version = d.list(FreeKind::Text)[1];
    EXPECT_EQ(version.caption, "F1_DSG_Num_Version");
    EXPECT_EQ(version.fontColour, ColourWhite);
    EXPECT_EQ(version.groundColour, 0x006E685Eu);
    EXPECT_FALSE(version.transparent);
    EXPECT_EQ(version.condition, 16);
    EXPECT_TRUE(version.shownWhen);
    const FreeObject& data = d.list(FreeKind::Data)[0];
    EXPECT_EQ(data.image, "F1_Data_Background.jpg");
    EXPECT_EQ(data.rect, (DesignRect{332, 300, 90, 22}));
    // dimensionOf and dataTypeOf derive their result from the stored fields; the hostile-file test
    // shows dataTypeOf giving 0 for a stored type of 400.
    EXPECT_EQ(dimensionOf(data), Dimension::Celsius);
    EXPECT_EQ(dataTypeOf(data), 8);
    EXPECT_TRUE(data.bringToFront);
    EXPECT_EQ(d.list(FreeKind::Draw)[1].groundColour, ColourBtnFace);
}

TEST(DesignFile, RoundTripIsByteForByte) {
    const std::string bytes = bytesOf(Fixture);
    // Stops at once if the fixture could not be read, since every later check depends on its
    // bytes.
    ASSERT_FALSE(bytes.empty());
    const Design d = readDesign(tableOf(bytes));
    // Over the old file and as a fresh file: the same bytes.
    KeyValueTable over = tableOf(bytes);
    writeDesign(over, d);
    EXPECT_EQ(over.toFileBytes(), bytes);
    EXPECT_EQ(designTable(d).toFileBytes(), bytes);
}

// Writes a larger design into a table and then a smaller one over it. The second write must remove
// keys for whatever the smaller design lacks.
TEST(DesignFile, SaveRemovesStaleKeysAndKeepsForeignOnes) {
    Design big;
    big.instrument(Instrument::LambdaScope) = DesignRect{305, 85, 83, 34};
    big.list(FreeKind::Data).resize(5);
    big.list(FreeKind::Text).resize(2);
    KeyValueTable t = designTable(big);
    // This key is outside the design's naming scheme, so writeDesign must leave it in place.
    t.SetKey("Something_Else", "kept", "");

    Design small = big;
    small.instrument(Instrument::LambdaScope).reset();
    small.list(FreeKind::Data).resize(3);
    small.list(FreeKind::Text).clear();
    writeDesign(t, small);

    std::string v;
    // These are keys of the LambdaScope rectangle reset above: an empty instrument leaves no keys
    // behind.
    EXPECT_FALSE(t.ReadString("Standart_3_Top", v));
    EXPECT_FALSE(t.ReadString("Standart_3_Height", v));
    // Data_3 survives because three data objects remain, and key numbering starts at 1.
    EXPECT_TRUE(t.ReadString("Data_3_BringToFront", v));
    // With the text list cleared, even its count key Caption_Box_Number must go, not be written as
    // 0.
    for (const char* gone : {"Data_4_Caption", "Data_5_BringToFront", "Caption_Box_Number",
                             "Caption_1_Top", "Caption_2_Data_GEN"}) {
        EXPECT_FALSE(t.ReadString(gone, v)) << gone;
    }
    EXPECT_TRUE(t.ReadString("Something_Else", v));
    // Reading the table back must give exactly the smaller design, so no stale key leaks into it.
    EXPECT_EQ(readDesign(t), small);
}

// The key count of 984 changes whenever a field or a default object is added.
TEST(DesignFile, DefaultDesignIsComplete) {
    const Design d = defaultDesign();
    for (const auto& r : d.instruments) {
        EXPECT_TRUE(r.has_value());
    }
    EXPECT_EQ(d.list(FreeKind::Text).size(), 3u);
    EXPECT_EQ(d.list(FreeKind::Data).size(), 17u);
    EXPECT_EQ(d.list(FreeKind::Picture).size(), 16u);
    EXPECT_EQ(d.list(FreeKind::Draw).size(), 27u);
    const KeyValueTable t = designTable(d);
    EXPECT_EQ(t.size(), 984u);
    EXPECT_EQ(readDesign(t), d);
    // Everything lies inside the frame.
    for (const auto& list : d.objects) {
        for (const auto& o : list) {
            EXPECT_GE(o.rect.left, 0);
            EXPECT_GE(o.rect.top, 0);
            // An object may touch the frame's right or bottom edge exactly, so left plus width
            // equal to DesignFrameWidth passes.
            EXPECT_LE(o.rect.left + o.rect.width, DesignFrameWidth);
            EXPECT_LE(o.rect.top + o.rect.height, DesignFrameHeight);
        }
    }
}

// One malformed file: its raw lines and the number of problems the reader must report for it.
struct HostileCase {
    const char* name;
    std::string lines;
    std::size_t problems;
};

// Each case must load without failing, cap every list at 100 objects, clear every picture name,
// keep the derived dimension and condition in range, and leave the effective grid at 0.
TEST(DesignFile, HostileFilesLoadSafelyWithAMessage) {
    const HostileCase cases[] = {
        {"huge count", "Data_Box_Number 2000000000\r\n", 1},
        {"negative count", "Draw_Box_Number -5\r\n", 1},
        {"dimension out of range",
         "Caption_Box_Number 1\r\nCaption_1_Dimension 77\r\nCaption_1_Assign_CFG -3\r\n", 2},
        {"data type out of range", "Data_Box_Number 1\r\nData_1_Data_GEN 400\r\n", 1},
        {"shape out of range", "Draw_Box_Number 1\r\nDraw_1_Data_GEN 9\r\n", 1},
        {"picture outside the folder",
         "Image_Box_Number 4\r\nImage_1_Image ..\\..\\boot.ini\r\nImage_2_Image /etc/passwd\r\n"
         "Image_3_Image C:x.jpg\r\nImage_4_Image \\\\server\\share\\a.jpg\r\n",
         4},
        {"grid step zero", "Design_Creator_Grid 0\r\nDesign_Creator_Grid_On True\r\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DesignReadReport report;
        // The report pointer is optional; when it is given, each rejected value adds one message.
        const Design d = readDesign(tableOf(c.lines), &report);
        EXPECT_EQ(report.problems.size(), c.problems);
        for (const auto& list : d.objects) {
            EXPECT_LE(list.size(), 100u);
            for (const auto& o : list) {
                // Parent steps, absolute paths, drive-relative names and UNC names must all leave
                // the name empty.
                EXPECT_TRUE(o.image.empty());
                EXPECT_LT(static_cast<int>(dimensionOf(o)), DimensionCount);
                EXPECT_LT(conditionOf(o), ConditionCount);
                EXPECT_GE(conditionOf(o), 0);
            }
        }
        // Grid on with step 0 counts as no grid, and files without grid keys also give 0.
        EXPECT_EQ(d.effectiveGrid(), 0);
    }
    // A value out of range is kept as the file said, so a save does not alter it.
    const Design d = readDesign(tableOf("Data_Box_Number 1\r\nData_1_Data_GEN 400\r\n"));
    // dataGen keeps the raw 400 as read while dataTypeOf yields 0 for use.
    EXPECT_EQ(d.list(FreeKind::Data)[0].dataGen, 400);
    EXPECT_EQ(dataTypeOf(d.list(FreeKind::Data)[0]), 0);
}

// Only a plain file name is joined to the folder. Dot names, any separator, a drive prefix, a
// leading slash and even ".." inside a name such as x..jpg are refused.
TEST(DesignFile, PictureNamesStayInsideTheFolder) {
    const std::filesystem::path folder = "/designs";
    EXPECT_EQ(pictureFile(folder, "F1_KX-PM.jpg"), folder / "F1_KX-PM.jpg");
    for (const char* bad : {"", ".", "..", "../x.jpg", "a/b.jpg", "a\\b.jpg", "C:b.jpg", "/x.jpg",
                            "x..jpg"}) {
        EXPECT_FALSE(pictureFile(folder, bad)) << bad;
    }
}

TEST(DesignFile, FileNamePerModelAndMapSensor) {
    const std::filesystem::path start = "/start";
    // The map-sensor number picks the suffix: 1315 adds none, 1316 adds _Map10 after the model
    // code.
    EXPECT_EQ(designFileName(start, "PM", 1315), start / "Design" / "F1_Design_PM.ini");
    EXPECT_EQ(designFileName(start, "KZs4", 1316), start / "Design" / "F1_Design_KZs4_Map10.ini");
    // An empty model code yields an empty path rather than a file name.
    EXPECT_TRUE(designFileName(start, "", 1315).empty());
    // Before a controller answers, the model comes from the settings' controller name.
    EXPECT_EQ(modelCodeOfName("Duvel PM"), "PM");
    EXPECT_EQ(modelCodeOfName("Duvel 6 OBD"), "KZs6");
    EXPECT_EQ(modelCodeOfName("nothing known"), "");
}

}  // namespace
}  // namespace kx
