/*
 * Checks the oscilloscope sample format: fixed 16-byte records encoded and decoded against a
 * hand-built byte fixture, a sample taken from the live data, values cut to 16 bits, value texts
 * per signal, the signal table order, the visibility settings and the recording path helpers.
 * FixtureFirst, FixtureSecond and FixtureBytes come from the shared fixture header. The one-sample
 * encode below shows that a single sample fills exactly the fixture's first 16 bytes.
 */
#include "recording/osc_sample.h"

#include <gtest/gtest.h>

#include "osc_fixture.h"

namespace kx::test {
namespace {

TEST(OscSample, EncodesAndDecodesTheHandBuiltFixtureByteForByte) {
    const std::vector<OscSample> samples{FixtureFirst, FixtureSecond};
    EXPECT_EQ(encodeOscSamples(samples), FixtureBytes);
    EXPECT_EQ(decodeOscSamples(FixtureBytes), samples);
}

// Any tail of 0 to OscSampleBytes - 1 extra bytes is dropped. oscSampleCount, working from the
// length alone, agrees, and 15 bytes give no sample at all.
TEST(OscSample, DecodingIgnoresATailShorterThanASample) {
    for (std::size_t extra = 0; extra < OscSampleBytes; ++extra) {
        const std::string bytes = FixtureBytes + std::string(extra, '\x7F');
        const auto samples = decodeOscSamples(bytes);
        ASSERT_EQ(samples.size(), 2u) << extra;
        EXPECT_EQ(samples[1], FixtureSecond);
        EXPECT_EQ(oscSampleCount(bytes.size()), 2u);
    }
    EXPECT_TRUE(decodeOscSamples(FixtureBytes.substr(0, 15)).empty());
}

TEST(OscSample, TakesTheLiveValuesInFileOrderWithMeansInTenMicroseconds) {
    LiveData live;
    live.Rpm = 850;
    live.GasMean = 3209;
    live.PetrolMean = 2805;
    live.TempVaporizer = -125;
    live.TempGas = 254;
    live.PressDiff = 105;
    live.Lambda = 45;
    live.PressManifold = 35;
    // Values the sample leaves out.
    live.PressVaporizer = 140;
    live.TempInside = 300;
    live.Supply = 1380;
    EXPECT_EQ(oscSampleFromLive(live), FixtureFirst);
    // One sample taken from the live values encodes to exactly the first 16 bytes of the fixture.
    EXPECT_EQ(encodeOscSamples(std::vector{oscSampleFromLive(live)}), FixtureBytes.substr(0, 16));
}

TEST(OscSample, KeepsTheLowSixteenBitsOfLargeValues) {
    struct Case {
        std::int64_t value;
        std::int16_t stored;
    };
    // Only the low 16 bits survive, read as two's complement: 70000 - 65536 = 4464, -40000 + 65536
    // = 25536, and 65535 becomes -1.
    for (const Case c : {Case{70000, 4464}, Case{-40000, 25536}, Case{32768, -32768},
                         Case{65535, -1}, Case{-1, -1}, Case{-32768, -32768}}) {
        EXPECT_EQ(oscLow16(c.value), c.stored) << c.value;
    }
}

TEST(OscSample, ValueTextsUseTheShownUnitsAndAPoint) {
    struct Case {
        std::int16_t raw;
        OscSignal signal;
        const char* text;
    };
    // Rpm prints as a whole number. The injection means, pressures and lambda carry two decimals
    // and the temperatures one, so -32768 as gas reads -327.68.
    const Case cases[] = {
        {850, OscSignal::Rpm, "850"},          {-20, OscSignal::Rpm, "-20"},
        {320, OscSignal::Gas, "3.20"},         {5, OscSignal::Petrol, "0.05"},
        {-125, OscSignal::TempVaporizer, "-12.5"}, {-5, OscSignal::TempGas, "-0.5"},
        {-3, OscSignal::PressDiff, "-0.03"},   {100, OscSignal::PressManifold, "1.00"},
        {45, OscSignal::Lambda, "0.45"},       {-32768, OscSignal::Gas, "-327.68"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(oscValueText(c.raw, c.signal), c.text) << c.raw;
    }
}

TEST(OscSample, PageOrderPutsManifoldPressureBeforeLambda) {
    EXPECT_EQ(oscValue(FixtureFirst, OscSignal::PressManifold), 35);
    EXPECT_EQ(oscValue(FixtureFirst, OscSignal::Lambda), 45);
    // oscSignals() lists its entries so that entry i is signal i, which lets a caller index it by
    // the enum value.
    for (std::size_t i = 0; i < OscSignalCount; ++i) {
        EXPECT_EQ(static_cast<std::size_t>(oscSignals()[i].signal), i);
    }
}

TEST(OscSample, VisibilityOfSlotOneUsesTheTemperatureKeysCrosswise) {
    Settings_Class s;
    OscVisibility v{};
    // Showing the vaporizer temperature stores into OSC_View_DegGas, and reading OSC_View_DegVap
    // back shows the gas temperature; the round trip still returns the same visibility.
    v[static_cast<std::size_t>(OscSignal::TempVaporizer)] = true;
    storeOscVisibility(s, v);
    EXPECT_TRUE(s.OSC_View_DegGas);
    EXPECT_FALSE(s.OSC_View_DegVap);
    EXPECT_FALSE(s.OSC_View_Gas);
    EXPECT_EQ(oscVisibilityOf(s), v);

    s.OSC_View_DegVap = true;
    EXPECT_TRUE(oscVisibilityOf(s)[static_cast<std::size_t>(OscSignal::TempGas)]);
}

TEST(OscSample, PathsSplitAtTheLastSlashOfEitherKind) {
    struct Case {
        const char* path;
        bool split;
        const char* folder;
        const char* name;
    };
    // The last slash or backslash splits the path. A leading one stays as the folder "/", while no
    // separator, a trailing separator or an empty path gives no split.
    const Case cases[] = {
        {"C:\\Kalmir\\Oscilloscope\\drive.osc", true, "C:\\Kalmir\\Oscilloscope", "drive.osc"},
        {"/home/fitter/Oscilloscope/drive.osc", true, "/home/fitter/Oscilloscope", "drive.osc"},
        {"C:/Kalmir\\mixed/drive.osc", true, "C:/Kalmir\\mixed", "drive.osc"},
        {"/drive.osc", true, "/", "drive.osc"},
        {"drive.osc", false, "", ""},
        {"/home/fitter/", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        const auto split = splitRecordingPath(c.path);
        ASSERT_EQ(split.has_value(), c.split) << c.path;
        if (split) {
            EXPECT_EQ(split->folder, c.folder) << c.path;
            EXPECT_EQ(split->name, c.name) << c.path;
        }
    }
}

TEST(OscSample, ShownNameDropsTheExtension) {
    // Removing the extension leaves nothing for ".osc" alone, and nothing for a name shorter than
    // it.
    EXPECT_EQ(oscShownName("drive.osc"), "drive");
    EXPECT_EQ(oscShownName(".osc"), "");
    EXPECT_EQ(oscShownName("ab"), "");
}

}  // namespace
}  // namespace kx::test
