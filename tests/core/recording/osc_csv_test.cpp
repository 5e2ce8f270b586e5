/*
 * Exercises exportOscCsv, which reads a recording of fixed 16-byte samples and writes a CSV header
 * followed by one row per whole sample. Rows end in CRLF and time steps 100 ms per sample. Each
 * value is scaled into its unit, and columns are not always in file order. The result reports the
 * sample count and any error.
 */
#include "recording/osc_csv.h"

#include <gtest/gtest.h>

#include <sstream>

#include "osc_fixture.h"
#include "support/temp_dir.h"

namespace kx::test {
namespace {

TEST(OscCsv, TheFixtureExportsToTheExpectedText) {
    TempDir dir;
    // The fixture and a tail shorter than a sample, which is ignored.
    dir.write("drive.osc", FixtureBytes + std::string("\x01\x02\x03", 3));
    std::ostringstream out;
    const OscCsvResult result = exportOscCsv(dir.path() / "drive.osc", out);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.samples, 2u);
    // In the first row rpm 850 stays as it is, gas 320 becomes 3.20 and vaporizer -125 becomes
    // -12.5. Manifold pressure (35, shown as 0.35) is written before lambda (45, shown as 0.45),
    // the reverse of their order in the file.
    EXPECT_EQ(out.str(),
              "Time (ms),Engine speed (rpm),Gas injection time (ms),Petrol injection time (ms),"
              "Vaporizer temperature (degC),Gas temperature (degC),Differential pressure (bar),"
              "Manifold pressure (bar),Lambda (V)\r\n"
              "0,850,3.20,2.80,-12.5,25.4,1.05,0.35,0.45\r\n"
              "100,3000,12.34,9.99,90.0,-0.5,-0.03,1.00,0.90\r\n");
}

TEST(OscCsv, ALongRecordingExportsEverySampleInOrder) {
    TempDir dir;
    std::vector<OscSample> samples;
    for (int i = 0; i < 10000; ++i) {
        samples.push_back(numberedSample(i));
    }
    dir.write("long.osc", encodeOscSamples(samples));
    std::ostringstream out;
    const OscCsvResult result = exportOscCsv(dir.path() / "long.osc", out);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.samples, 10000u);
    std::string expected = oscCsvHeader();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        expected += oscCsvRow(i, samples[i]);
    }
    EXPECT_EQ(out.str(), expected);
    // Time is the index times 100 ms, so sample 9999 starts with 999900.
    EXPECT_EQ(oscCsvRow(9999, samples.back()).substr(0, 7), "999900,");
}

TEST(OscCsv, AnEmptyRecordingGivesTheHeaderAndAMissingOneAnError) {
    TempDir dir;
    dir.write("empty.osc", "");
    std::ostringstream out;
    EXPECT_TRUE(exportOscCsv(dir.path() / "empty.osc", out).ok());
    EXPECT_EQ(out.str(), oscCsvHeader());

    // A missing file fails and writes nothing, not even the header.
    std::ostringstream none;
    const OscCsvResult missing = exportOscCsv(dir.path() / "missing.osc", none);
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(none.str().empty());
}

}  // namespace
}  // namespace kx::test
