/*
 * Tests the rules that choose firmware for a controller and the folder handling around them. Small
 * functions map a version to its family window, flag defective versions and those needing an
 * update check, and test cylinder fit. checkFirmwareAtConnect picks the newest fitting file from a
 * list, and offerFile decides a single file either against a connected controller or, in filter
 * mode, against a chosen device and cylinder count. Files are made by the simulated writer,
 * checked by checkFirmwareImage and wrapped in FirmwareFile. Listing and reading a firmware folder
 * and formatting a list line come last.
 */
#include "firmware/firmware_offer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "shell/settings.h"
#include "sim/boot_loader.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

namespace kx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Built once and shared by every case; model matching goes through display names, so here Duvel4
// files match "Avrel 4" and DuvelPM files "KX - PM".
const ModelNames& names() {
    static const ModelNames n = Settings_Class::defaultModelNames();
    return n;
}

// One plain record plus an information record, checked with the default tables; the file is valid
// whatever the version text, so a bad version shows only as version 0.
FirmwareCheck fileOf(char family, const std::string& device, const std::string& version) {
    sim::FirmwareFileWriter w(family);
    w.plain({1, 2, 3});
    w.info(device, "2025.01.02", version);
    const RecordScrambler scrambler;
    return checkFirmwareImage(w.bytes(), &scrambler);
}

// Names the file from device and version, for example "Duvel44.61.hex".
FirmwareFile namedFile(char family, const std::string& device, const std::string& version) {
    return FirmwareFile{device + version + ".hex", {}, fileOf(family, device, version), {}};
}

TEST(FirmwareVersions, WindowsSetsAndFilters) {
    // 449 falls in 410 to 499, 405 in 400 to 409, and 155 in a window that starts at the version
    // itself.
    EXPECT_EQ(familyWindow(449), (VersionWindow{410, 499}));
    EXPECT_EQ(familyWindow(405), (VersionWindow{400, 409}));
    EXPECT_EQ(familyWindow(155), (VersionWindow{155, 199}));
    // Versions without a window give a value that tests false.
    for (const int v : {0, 154, 200, 305, 700, 799, 900}) {
        EXPECT_FALSE(familyWindow(v)) << v << " has no window";
    }
    // Versions ending in 52 are defective in the 4, 5, 6 and 8 hundreds but 752 is not.
    for (const int v : {452, 552, 652, 852}) {
        EXPECT_TRUE(isDefectiveVersion(v)) << v;
    }
    EXPECT_FALSE(isDefectiveVersion(752));
    // The short code matters too: under KZs4, 443 needs a check and 444 does not; under PS, 361
    // does and 410 does not.
    EXPECT_TRUE(needsUpdateCheck(443, "KZs4"));
    EXPECT_FALSE(needsUpdateCheck(444, "KZs4"));
    EXPECT_TRUE(needsUpdateCheck(305, "MR4"));
    EXPECT_TRUE(needsUpdateCheck(361, "PS"));
    EXPECT_FALSE(needsUpdateCheck(410, "PS"));
    // 650 fits 5 cylinders but not 8, 850 fits 8, and 450 does not fit 3.
    EXPECT_FALSE(fitsCylinders(650, 8));
    EXPECT_TRUE(fitsCylinders(650, 5));
    EXPECT_TRUE(fitsCylinders(850, 8));
    EXPECT_FALSE(fitsCylinders(450, 3));
    EXPECT_TRUE(isComparatorLess(805));
    EXPECT_FALSE(isComparatorLess(810));
    // Loader versions are hundredths with two decimals: 5 gives "0.05" and 100 gives "1.00".
    EXPECT_EQ(loaderVersionText(5), "0.05");
    EXPECT_EQ(loaderVersionText(12), "0.12");
    EXPECT_EQ(loaderVersionText(10), "0.10");
    EXPECT_EQ(loaderVersionText(100), "1.00");
    EXPECT_EQ(versionWithDecimals(446), "4.46");
}

// target is the version the check must name, 0 when it names none.
struct ConnectCase {
    std::string name;
    int controllerVersion;
    std::string shortCode;
    std::vector<FirmwareFile> files;
    ConnectCheck::Action action;
    int target;
};

class ConnectCheckTest : public testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectCheckTest, FindsTheNewestFittingFile) {
    const ConnectCase& c = GetParam();
    // The second field marks the controller as of its own family; every case shows "Avrel 4",
    // which Duvel4 files match.
    const ControllerFacts controller{c.controllerVersion, true, "Avrel 4", c.shortCode};
    const ConnectCheck r = checkFirmwareAtConnect(controller, names(), c.files);
    // Actions are compared as numbers so a mismatch prints.
    EXPECT_EQ(static_cast<int>(r.action), static_cast<int>(c.action));
    EXPECT_EQ(r.targetVersion, c.target);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectCheckTest,
    testing::Values(
        ConnectCase{"defective with a newer file",
                    452,
                    "KZs4",
                    {namedFile('O', "Duvel4", "4.46"), namedFile('O', "Duvel4", "4.61"),
                     namedFile('O', "Duvel6", "4.70")},
                    ConnectCheck::Action::UpdateDefective,
                    461},
        ConnectCase{"defective without a file", 452, "KZs4", {namedFile('O', "Duvel6", "4.61")},
                    ConnectCheck::Action::DefectiveNoFile, 0},
        ConnectCase{"defective with only defective files", 452, "KZs4",
                    {namedFile('O', "Duvel4", "4.52")}, ConnectCheck::Action::DefectiveNoFile, 0},
        ConnectCase{"in the check set with a newer file", 443, "KZs4",
                    {namedFile('O', "Duvel4", "4.46")}, ConnectCheck::Action::OfferNewer, 446},
        ConnectCase{"outside the check set", 444, "KZs4", {namedFile('O', "Duvel4", "4.46")},
                    ConnectCheck::Action::None, 0},
        ConnectCase{"newer file outside the window", 405, "KZs4",
                    {namedFile('O', "Duvel4", "4.46")}, ConnectCheck::Action::None, 0},
        ConnectCase{"no window", 305, "KZs4", {namedFile('O', "Duvel4", "3.08")},
                    ConnectCheck::Action::None, 0},
        // The list matches by display name: an OBD model's file is not the plain model's.
        ConnectCase{"file of the OBD model", 443, "KZs4", {namedFile('O', "Duvel4OBD", "4.46")},
                    ConnectCheck::Action::None, 0},
        ConnectCase{"file without a valid version", 443, "KZs4", {namedFile('O', "Duvel4", "4,46")},
                    ConnectCheck::Action::None, 0}),
    CaseNameField());

// cylindersShown is the count the decision reports, empty when it reports none.
struct OfferCase {
    std::string name;
    FirmwareCheck file;
    int controllerVersion;
    std::string controllerDisplay;
    bool ownFamily;
    char loaderFamily;
    bool filterMode;
    std::string deviceFilter;
    int cylinders;
    bool offered;
    std::optional<int> cylindersShown;
};

class OfferFileTest : public testing::TestWithParam<OfferCase> {};

TEST_P(OfferFileTest, Decides) {
    const OfferCase& c = GetParam();
    OfferContext ctx;
    ctx.controller = {c.controllerVersion, c.ownFamily, c.controllerDisplay, ""};
    ctx.names = &names();
    ctx.loaderFamily = c.loaderFamily;
    // The window follows the controller version, so the filter cases, which give version 0, have
    // none.
    ctx.window = familyWindow(c.controllerVersion);
    ctx.filterMode = c.filterMode;
    ctx.deviceFilter = c.deviceFilter;
    ctx.cylinders = c.cylinders;
    const OfferDecision d = offerFile(c.file, ctx);
    EXPECT_EQ(d.offered, c.offered);
    EXPECT_EQ(d.cylindersShown, c.cylindersShown);
}

// Keeps the information record but sets a checksum fault, so a refusal can come from the fault
// alone.
FirmwareCheck corrupt(FirmwareCheck c) {
    c.fault = FirmwareFault::BadChecksum;
    return c;
}

// In normal mode a file needs the model, the own family, the 410 to 499 window of 449 and a
// non-defective version; MerlonSL files pass under any own-family loader. In filter mode the
// device filter's display picks the model and, when it carries a count, the cylinders: "Avrel 8"
// refuses 650 as fitsCylinders does, "Avrel 6" offers it, and family E shows 4 even when 8 are
// asked.
INSTANTIATE_TEST_SUITE_P(
    Cases, OfferFileTest,
    testing::Values(
        OfferCase{"same model and family", fileOf('O', "DuvelPM", "4.61"), 449, "KX - PM", true, 'O',
                  false, "", 4, true, std::nullopt},
        OfferCase{"wrong family", fileOf('E', "DuvelPM", "4.61"), 449, "KX - PM", true, 'O', false,
                  "", 4, false, std::nullopt},
        OfferCase{"SL file for any own family loader", fileOf('E', "MerlonSL", "4.61"), 449,
                  "KX - SL", true, 'O', false, "", 4, true, std::nullopt},
        OfferCase{"other model", fileOf('O', "Duvel4", "4.61"), 449, "KX - PM", true, 'O', false,
                  "", 4, false, std::nullopt},
        OfferCase{"version outside the window", fileOf('O', "DuvelPM", "5.12"), 449, "KX - PM",
                  true, 'O', false, "", 4, false, std::nullopt},
        OfferCase{"controller without a window", fileOf('O', "DuvelPM", "7.12"), 700, "KX - PM",
                  true, 'O', false, "", 4, false, std::nullopt},
        OfferCase{"defective file", fileOf('O', "DuvelPM", "4.52"), 449, "KX - PM", true, 'O', false,
                  "", 4, false, std::nullopt},
        OfferCase{"corrupt file", corrupt(fileOf('O', "DuvelPM", "4.61")), 449, "KX - PM", true,
                  'O', false, "", 4, false, std::nullopt},
        OfferCase{"corrupt file in filter mode", corrupt(fileOf('O', "DuvelPM", "4.61")), 0, "",
                  false, 'O', true, "", 4, false, std::nullopt},
        OfferCase{"filter all, 650 for 8 cylinders", fileOf('O', "Duvel6", "6.50"), 0, "", false,
                  'O', true, "", 8, false, std::nullopt},
        OfferCase{"filter all, 650 for 5 cylinders", fileOf('O', "Duvel6", "6.50"), 0, "", false,
                  'O', true, "", 5, true, std::nullopt},
        OfferCase{"filter all, family without cylinder choice", fileOf('E', "Duvel6", "6.50"), 0, "",
                  false, 'E', true, "", 8, true, 4},
        OfferCase{"filter device decides the cylinders", fileOf('O', "Duvel8", "6.50"), 0, "", false,
                  'O', true, "Avrel 8", 4, false, 8},
        OfferCase{"filter device 6 cylinders", fileOf('O', "Duvel6", "6.50"), 0, "", false, 'O',
                  true, "Avrel 6", 4, true, 6},
        OfferCase{"filter device without a count", fileOf('O', "DuvelPM", "6.50"), 0, "", false,
                  'O', true, "KX - PM", 4, false, std::nullopt},
        OfferCase{"filter other device", fileOf('O', "Duvel6", "6.50"), 0, "", false, 'O', true,
                  "Avrel 4", 4, false, std::nullopt},
        OfferCase{"filter other family SL", fileOf('E', "MerlonSL", "4.61"), 0, "", false, 'O',
                  true, "KX - SL", 4, true, 4},
        OfferCase{"filter other family", fileOf('E', "DuvelPM", "4.61"), 0, "", false, 'O', true,
                  "KX - PM", 4, false, std::nullopt},
        OfferCase{"filter without version", fileOf('O', "Duvel6", "x.50"), 0, "", false, 'O', true,
                  "", 4, false, std::nullopt}),
    CaseNameField());

// Only regular files ending in .hex, in any case, are listed, so c.txt and the folder d.hex are
// not; the sort ignores case, and A.HEX precedes a2.hex because '.' sorts below '2'. A missing
// folder gives an empty list.
TEST(FirmwareFolder, ListsHexFilesSortedByNameIgnoringCase) {
    TempDir dir;
    for (const char* name : {"b.hex", "A.HEX", "c.txt", "a2.hex", "with blank.hex"}) {
        dir.write(name, "x");
    }
    std::filesystem::create_directory(dir.path() / "d.hex");
    EXPECT_EQ(listFirmwareFiles(dir.path()),
              (std::vector<std::string>{"A.HEX", "a2.hex", "b.hex", "with blank.hex"}));
    EXPECT_TRUE(listFirmwareFiles(dir.path() / "missing").empty());
}

TEST(FirmwareFolder, ReadsAndValidatesAFile) {
    TempDir dir;
    sim::FirmwareFileWriter w('O');
    w.info("DuvelPM", "2025.01.02", "4.61");
    {
        std::ofstream(dir.path() / "f.hex", std::ios::binary)
            .write(reinterpret_cast<const char*>(w.bytes().data()),
                   static_cast<std::streamsize>(w.bytes().size()));
    }
    const RecordScrambler scrambler;
    Bytes bytes;
    // The third argument receives the raw bytes read.
    const FirmwareFile f = readFirmwareFile(dir.path() / "f.hex", scrambler, &bytes);
    EXPECT_TRUE(f.check.valid());
    EXPECT_EQ(bytes, w.bytes());
    // A missing file comes back as Unreadable with a non-empty message.
    const FirmwareFile missing = readFirmwareFile(dir.path() / "none.hex", scrambler);
    EXPECT_EQ(missing.check.fault, FirmwareFault::Unreadable);
    EXPECT_FALSE(missing.readError.empty());
}

TEST(FirmwareList, LinePadsNameAndDevice) {
    FirmwareInfo info;
    info.date = "2025.01.02";
    info.versionText = "4.61";
    // File name and device are padded on the left to fixed widths; the labels come from the
    // caller.
    EXPECT_EQ(firmwareListLine("pm461.hex", "KX - PM", info, "Name", "Data", "Version"),
              "                pm461.hex    Name :          KX - PM   Data : 2025.01.02   "
              "Version : 4.61");
}

}  // namespace
}  // namespace kx::test
