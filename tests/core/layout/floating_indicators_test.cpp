/*
 * Tests the floating indicator windows: a trend line that keeps recent readings and scales them to
 * the image height, the parsing of reading texts, panel and window geometry, captions and name
 * lines, the mapping of dashboard boxes to windows, and saving, loading and forgetting window
 * places in a key-value settings table. The trend cases depend on the order of `add` calls,
 * because the scale is set by the values seen so far. The settings cases write a table, read it
 * back through its file bytes or a real file, and compare every window from 1 to `IndicatorCount`.
 */
#include "layout/floating_indicators.h"

#include <gtest/gtest.h>

#include "shell/key_value_table.h"
#include "support/temp_dir.h"

namespace kx::test {
namespace {

TEST(IndicatorTrend, KeepsTheLastFiftyValues) {
    // The drawing room is the height less 4, and a point's y is height minus value times scale
    // minus 4: the first 1000 sets the scale to 100 / 1000.
    IndicatorTrend trend(104);  // room 100
    trend.add(1000);            // scale 0.1 from here on
    for (int v = 1; v < 60; ++v) {
        trend.add(v * 10);
    }
    // 60 replies: the line holds the last 50 (100 .. 590), positions at the scale of their time.
    ASSERT_EQ(trend.count(), TrendPoints);
    // The oldest kept reply is 100, which is 10 pixels at scale 0.1: y = 104 - 10 - 4 = 90.
    EXPECT_EQ(trend.point(0), 104 - 10 - 4);
    // The newest is 590, giving 59 pixels and y = 41.
    EXPECT_EQ(trend.point(TrendPoints - 1), 104 - 59 - 4);
}

TEST(IndicatorTrend, ScaleOnlyShrinksSoTheLargestValueFillsTheHeight) {
    IndicatorTrend trend(64);  // room 60
    // 2000 fills the 60 pixels of room, so the scale becomes 0.03 and the point sits at y 0.
    trend.add(2000);
    EXPECT_EQ(trend.point(0), 0);
    // 6000 lowers the scale to 0.01, so this point is also at the top.
    trend.add(6000);
    EXPECT_EQ(trend.point(1), 0);
    // Under scale 0.01 this 2000 is 20 pixels.
    trend.add(2000);
    // A third of the room: 20 pixels above the bottom.
    EXPECT_EQ(trend.point(2), 64 - 20 - 4);
    // A small value does not raise the scale again, so it stays at 60 / 6000.
    trend.add(10);
    EXPECT_DOUBLE_EQ(trend.scale(), 60.0 / 6000);
}

TEST(IndicatorTrend, ImageTooLowToDrawInKeepsNoPoints) {
    // Heights up to 4 leave no drawing room, so every added value is dropped.
    for (const int height : {0, 3, 4}) {
        IndicatorTrend trend(height);
        trend.add(0);
        trend.add(100);
        EXPECT_EQ(trend.count(), 0) << height;
    }
}

TEST(IndicatorTrend, TextsCountAsHundredthsAndNonNumbersAreSkipped) {
    struct Case {
        const char* text;
        std::optional<long long> value;
    };
    // Values are counted in hundredths. A comma is taken as the decimal mark and surrounding
    // spaces are ignored, while empty text, dashes, a trailing unit or "nan" give no value.
    const Case cases[] = {{"12.5", 1250}, {"-3", -300}, {" 0,45 ", 45}, {"", std::nullopt},
                          {"---", std::nullopt}, {"12 %", std::nullopt}, {"nan", std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(trendValueOfText(c.text), c.value) << c.text;
    }
}

TEST(IndicatorWindow, PanelsAtTheirShareOfTheHeightAndHeightFollowsWidth) {
    const IndicatorPanels p = indicatorPanels(IndicatorWidth, IndicatorHeight);
    EXPECT_EQ(p.digits, (LayoutRect{2, 2, 156, 66}));
    EXPECT_EQ(p.trend, (LayoutRect{2, 70, 156, 27}));
    EXPECT_EQ(p.image, (LayoutRect{2, 2, 152, 23}));
    EXPECT_EQ(p.name, (LayoutRect{2, 99, 156, 19}));
    // The height follows the width at the base ratio 120 : 160, so 320 gives 240 and 80 gives 60.
    // A zero base width returns the base height unchanged.
    EXPECT_EQ(indicatorHeightFor(320, 160, 120), 240);
    EXPECT_EQ(indicatorHeightFor(80, 160, 120), 60);
    EXPECT_EQ(indicatorHeightFor(200, 0, 120), 120);
}

TEST(IndicatorWindow, ClampedOntoTheVisibleArea) {
    const LayoutRect screen{0, 0, 1920, 1040};
    struct Case {
        const char* name;
        LayoutRect window;
        LayoutRect expected;
    };
    // A window is moved back inside the area; one larger than the area is also cut down to the
    // area's size.
    const Case cases[] = {
        {"inside stays", {100, 200, 160, 120}, {100, 200, 160, 120}},
        {"right of the screen", {3000, 200, 160, 120}, {1760, 200, 160, 120}},
        {"above the screen", {100, -500, 160, 120}, {100, 0, 160, 120}},
        {"below and left", {-40, 1000, 160, 120}, {0, 920, 160, 120}},
        {"larger than the screen", {50, 50, 4000, 3000}, {0, 0, 1920, 1040}},
        {"second screen origin", {10, 10, 160, 120}, {10, 10, 160, 120}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clampToArea(c.window, screen), c.expected) << c.name;
    }
    // A screen that does not start at 0.
    EXPECT_EQ(clampToArea({0, 0, 160, 120}, {1920, 24, 1280, 1000}),
              (LayoutRect{1920, 24, 160, 120}));
}

TEST(IndicatorTexts, CaptionsAndNameLinesFromTheTexts) {
    // This lookup wraps each key in angle brackets, so the expected strings show which text keys
    // each caption and name line uses.
    const IndicatorText text = [](const std::string& key) { return "<" + key + ">"; };
    struct Case {
        int n;
        bool obdLambda;
        const char* caption;
        const char* name;
    };
    // For window 11 the OBD lambda flag replaces the looked-up label with the fixed "OBD KX-Z8"
    // text. Windows 12 and 13 use a bare percent sign as their name line.
    const Case cases[] = {
        {1, false, "<Label_GEN_RPM>", "<Dim_RPM_Short>"},
        {2, false, "<Label_GEN_PETROL>", "<Dim_MS_Short>"},
        {4, false, "<Label_GEN_Temp>", "<Label_GEN_TempVap>, \xC2\xB0" "C"},
        {9, false, "<Label_GEN_Pressure>", "<Label_GEN_PressureDifferent>, <Dim_Bar_Long>"},
        {10, false, "<Label_GEN_Power>", "<Label_GEN_Voltage>, <Dim_Volt_Long>"},
        {11, false, "<Label_GEN_Liambda>", "<Label_GEN_Liambda>, <Dim_Volt_Long>"},
        {11, true, "OBD KX-Z8", "OBD KX-Z8, <Dim_Volt_Long>"},
        {12, false, "OBD <Correction> <OBD_Factor_IR>", "%"},
        {13, false, "OBD <Correction> <OBD_Factor_PW>", "%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(indicatorCaption(c.n, text, c.obdLambda), c.caption) << c.n;
        EXPECT_EQ(indicatorNameLine(c.n, text, c.obdLambda), c.name) << c.n;
    }
}

TEST(IndicatorTexts, DashboardDataBoxesOpenTheirWindow) {
    // Each pair is a dashboard box type and the window it opens. Type 0, type 13 and negative
    // types open no window (0).
    const std::pair<int, int> cases[] = {{1, 1}, {2, 3}, {3, 2},  {4, 10}, {5, 11}, {6, 0},
                                         {7, 4}, {8, 5}, {9, 6}, {10, 7}, {11, 8}, {12, 9},
                                         {0, 0}, {13, 0}, {-1, 0}};
    for (const auto& [type, window] : cases) {
        EXPECT_EQ(indicatorOfDataBox(type), window) << type;
    }
}

TEST(IndicatorSettings, OpenWindowsAndTheirPlacesSurviveARoundTrip) {
    FloatingIndicators saved;
    saved.place(1) = {true, 10, 20, 160, 120};
    // A negative left is a valid place and must survive the round trip.
    saved.place(9) = {true, -5, 700, 320, 240};
    // An open window with no stored position or size must load back with all four fields empty.
    saved.place(13) = {true, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // A closed window's old keys go.
    KeyValueTable table;
    // Window 4 is closed in `saved`, so saving must remove these stale keys.
    table.SetKey("Form_ICO_Flag_4", "True", {});
    table.SetKey("Form_ICO_Size_Dig_4", "30", {});
    saved.save(table);

    KeyValueTable read;
    read.parseFileBytes(table.toFileBytes());
    FloatingIndicators restored;
    // Window 2 is closed in `saved`, so this flag must be overwritten by `load`.
    restored.place(2).open = true;  // loading replaces what was there
    restored.load(read);
    for (int n = 1; n <= IndicatorCount; ++n) {
        const IndicatorPlace& a = saved.place(n);
        const IndicatorPlace& b = restored.place(n);
        EXPECT_EQ(b.open, a.open) << n;
        EXPECT_EQ(b.left, a.left) << n;
        EXPECT_EQ(b.top, a.top) << n;
        EXPECT_EQ(b.width, a.width) << n;
        EXPECT_EQ(b.height, a.height) << n;
    }
    std::string value;
    EXPECT_FALSE(read.ReadString("Form_ICO_Flag_4", value));
    EXPECT_FALSE(read.ReadString("Form_ICO_Size_Dig_4", value));
    EXPECT_TRUE(restored.anyOpen());
    EXPECT_FALSE(FloatingIndicators{}.anyOpen());
}

TEST(IndicatorSettings, ClosingOneWindowDeletesItsKeysFromTheFileAtOnce) {
    TempDir dir;
    const auto file = dir.path() / "KALMIR 5.ini";
    KeyValueTable table;
    table.SetKey("Reply_Delay", "60", "delay");
    for (const char* stem : {"Form_ICO_Flag_", "Form_ICO_Left_", "Form_ICO_Top_",
                             "Form_ICO_Width_", "Form_ICO_Height_", "Form_ICO_Size_Dig_",
                             "Form_ICO_Size_Dim_"}) {
        // Windows 1 and 11 share the "_1" prefix, so forgetting 1 must not touch the keys for 11.
        table.SetKey(std::string(stem) + "1", "1", {});
        table.SetKey(std::string(stem) + "11", "2", {});
    }
    ASSERT_TRUE(table.SaveTable(file));

    ASSERT_TRUE(forgetIndicator(file, 1));
    KeyValueTable after;
    ASSERT_TRUE(after.LoadTable(file));
    std::string value;
    EXPECT_FALSE(after.ReadString("Form_ICO_Flag_1", value));
    EXPECT_FALSE(after.ReadString("Form_ICO_Size_Dim_1", value));
    EXPECT_TRUE(after.ReadString("Form_ICO_Flag_11", value));
    EXPECT_TRUE(after.ReadString("Form_ICO_Size_Dim_11", value));
    EXPECT_TRUE(after.ReadString("Reply_Delay", value));
    // One unrelated key plus the seven keys for window 11 remain.
    EXPECT_EQ(after.size(), 1u + 7u);

    // Without a settings file there is nothing to forget, and none is made.
    EXPECT_TRUE(forgetIndicator(dir.path() / "none.ini", 1));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "none.ini"));
}

}  // namespace
}  // namespace kx::test
