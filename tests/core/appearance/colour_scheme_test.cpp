/*
 * Checks how `ColourScheme` picks a colour for each table entry and moves colours in and out of a
 * settings table. `colourOf` combines the on and off tables with the scheme, off-colour and skin
 * switches, and the text and background classes decide which entries those switches affect.
 * `load`, `save` and `reset` fill or write the `On` and `Off` tables through a `KeyValueTable`,
 * and `colourWindowView` turns the scheme and settings into the window's enabled flags and
 * samples. Each table-driven test streams its case name into the failure message.
 */
#include "appearance/colour_scheme.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kx {
namespace {

// These two values match no entry of the default tables, so an expected value shows which rule
// supplied the colour.
constexpr ColourCode Font = 0x123456;
constexpr ColourCode SkinText = 0xFF000008;

// Only the three flags vary per case; the font and skin text colours stay fixed.
ColourSwitches switches(bool colorsOn, bool colorsOff, bool skinOn) {
    ColourSwitches s;
    s.colorsOn = colorsOn;
    s.colorsOff = colorsOff;
    s.skinOn = skinOn;
    s.fontColour = Font;
    s.skinTextColour = SkinText;
    return s;
}

TEST(ColourScheme, ColourOfFollowsTheSchemeTheSkinAndTheFontColour) {
    struct Case {
        const char* name;
        int index;
        bool colorsOn, colorsOff, skinOn;
        std::optional<ColourCode> expected;
    };
    // Traced rules: with the scheme on, the on colour wins whatever the skin says, unless
    // colorsOff is also set, which gives text entries the font colour. With the skin and the
    // scheme off, text entries and entries of neither class (16) take the skin text colour, while
    // backgrounds keep their off colour. With everything off, the off colour is used, and
    // colorsOff again hands text the font colour. Index 108 is the last entry; -1 and 109 give no
    // colour.
    const Case cases[] = {
        {"scheme on: the on colour", 0, true, false, false, 0xFF0000},
        {"scheme on, skin ignored", 0, true, false, true, 0xFF0000},
        {"scheme on, text takes the font colour", 0, true, true, false, Font},
        {"scheme on, background keeps its colour", 12, true, true, false, 0x00FF00},
        {"scheme on, a non-text entry keeps its colour", 22, true, true, false, 0x008000},
        {"skin look: text takes the skin's colour", 0, false, true, true, SkinText},
        {"skin look: font colour does not apply", 19, false, true, true, SkinText},
        {"skin look: background takes its off colour", 12, false, false, true, 0x808080},
        {"skin look: neither class takes the skin's colour", 16, false, false, true, SkinText},
        {"scheme off: the off colour", 21, false, false, false, 0xC0C0C0},
        {"scheme off: text's off colour", 19, false, false, false, 0x000000},
        {"scheme off: text takes the font colour", 19, false, true, false, Font},
        {"scheme off: button face stays a system colour", 16, false, true, false, ColourBtnFace},
        {"last entry", 108, true, false, false, 0xDD2280},
        {"below the table", -1, true, false, false, std::nullopt},
        {"above the table", 109, false, false, false, std::nullopt},
    };
    // Default-constructed, so every expectation is a default table value.
    const ColourScheme scheme;
    for (const Case& c : cases) {
        EXPECT_EQ(scheme.colourOf(c.index, switches(c.colorsOn, c.colorsOff, c.skinOn)),
                  c.expected)
            << c.name;
    }
}

// `onColour` reads the on table alone and gives nothing past the end. The general text takes the
// skin colour only when the skin is on and the scheme is off; otherwise it takes the font colour.
TEST(ColourScheme, OnColourIgnoresTheSwitchesAndTheGeneralTextFollowsTheSkinLook) {
    ColourScheme scheme;
    EXPECT_EQ(scheme.onColour(7), 0x3A5900u);
    EXPECT_EQ(scheme.onColour(ColourCount), std::nullopt);
    EXPECT_EQ(ColourScheme::generalTextColour(switches(false, false, true)), SkinText);
    EXPECT_EQ(ColourScheme::generalTextColour(switches(true, false, true)), Font);
    EXPECT_EQ(ColourScheme::generalTextColour(switches(false, false, false)), Font);
}

// Across all entries there are 35 backgrounds and 37 text entries, no entry is in both, and the
// rest are in neither.
TEST(ColourScheme, TheClassesHoldTheirListedEntries) {
    int background = 0;
    int text = 0;
    for (int i = 0; i < ColourCount; ++i) {
        background += backgroundLikeColour(i) ? 1 : 0;
        text += textLikeColour(i) ? 1 : 0;
        EXPECT_FALSE(backgroundLikeColour(i) && textLikeColour(i)) << i;
    }
    EXPECT_EQ(background, 35);
    EXPECT_EQ(text, 37);
}

// The colour keys of a settings file.
struct FileCase {
    const char* name;
    const char* file;
    int index;
    bool on;
    ColourCode expected;
};

// Each case gets a fresh table and scheme, so every key the file does not name keeps its default.
// Values may be colour names (clRed reads as 0x0000FF), $-hex or decimal, and keys match in any
// letter case. A value that fails to parse or exceeds 32 bits leaves the default.
TEST(ColourScheme, KeysOfTheFileReplaceOnlyWhatTheyNameAndBadValuesKeepTheDefault) {
    const FileCase cases[] = {
        {"no colour keys", "Colors_ON True\r\n", 0, true, 0xFF0000},
        {"a named colour", "Color_RPM_ON clRed\r\n", 0, true, 0x0000FF},
        {"only that colour", "Color_RPM_ON clRed\r\n", 0, false, 0x000000},
        {"hex value", "Color_Gas_Background_OFF $00123456\r\n", 12, false, 0x123456},
        {"decimal value", "Color_Voltage_ON 255\r\n", 1, true, 0x0000FF},
        {"letter case of the key", "color_rpm_on clLime\r\n", 0, true, 0x00FF00},
        {"system colour", "Color_RPM_OFF clBtnFace\r\n", 0, false, ColourBtnFace},
        {"not a colour", "Color_RPM_ON bluish\r\n", 0, true, 0xFF0000},
        {"bad hex", "Color_RPM_ON $GG\r\n", 0, true, 0xFF0000},
        {"empty value", "Color_RPM_ON\r\n", 0, true, 0xFF0000},
        {"beyond 32 bits", "Color_RPM_ON 99999999999\r\n", 0, true, 0xFF0000},
    };
    for (const FileCase& c : cases) {
        KeyValueTable table;
        table.parseFileBytes(c.file);
        ColourScheme scheme;
        scheme.load(table);
        EXPECT_EQ((c.on ? scheme.On : scheme.Off)[static_cast<std::size_t>(c.index)], c.expected)
            << c.name;
    }
}

// `save` writes the ON key then the OFF key for each index, so entry i lands at positions 2i and
// 2i+1. Entry 6 on is therefore at 12, entry 16 off at 33, and entry 108 off at 217. A value with
// a colour name is written by name; others are written as $ and eight hex digits.
TEST(ColourScheme, SavingWritesEveryKeyInIndexOrderAndReadsBackTheSame) {
    ColourScheme scheme;
    scheme.set(6, true, 0x00ABCDEF);
    scheme.set(108, false, ColourBtnFace);
    KeyValueTable table;
    scheme.save(table);
    ASSERT_EQ(table.size(), 2u * ColourCount);
    EXPECT_EQ(table.entries()[0].key, "Color_RPM_ON");
    EXPECT_EQ(table.entries()[0].value, "clBlue");
    EXPECT_EQ(table.entries()[1].key, "Color_RPM_OFF");
    EXPECT_EQ(table.entries()[12].value, "$00ABCDEF");
    EXPECT_EQ(table.entries()[33].value, "clBtnFace");  // entry 16 off: the button face
    EXPECT_EQ(table.entries()[217].key, "Color_OBD_PW_Factor_OFF");

    KeyValueTable reread;
    // A round trip through the file bytes must rebuild both tables exactly.
    reread.parseFileBytes(table.toFileBytes());
    ColourScheme back;
    back.load(reread);
    EXPECT_EQ(back.On, scheme.On);
    EXPECT_EQ(back.Off, scheme.Off);

    // `reset` restores the defaults, and `set` refuses an index past the table.
    back.reset();
    EXPECT_EQ(back.On[6], 0x805900u);
    EXPECT_EQ(back.Off[108], 0x000000u);
    EXPECT_FALSE(back.set(ColourCount, true, 0));
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// A current entry of -1 or one past the table shows entry 0. The on colour can be edited only
// while Colors_ON is set, and the off colour is locked under the skin, where its sample shows
// black. The on sample is always the scheme's on colour for the shown entry.
TEST(ColourScheme, TheWindowEnablesEachColourByTheSettingsThatUseIt) {
    struct Case {
        const char* name;
        bool colorsOn, skinOn;
        int current;
        int entry;
        bool onEnabled, offEnabled;
        ColourCode offSample;
    };
    const Case cases[] = {
        {"no entry chosen works on the first", true, false, -1, 0, true, true, 0x000000},
        {"scheme off: the on colour is locked", false, false, 12, 12, false, true, 0x808080},
        {"skin: the off colour is locked and shows black", true, true, 12, 12, true, false,
         0x000000},
        {"beyond the table", true, false, 200, 0, true, true, 0x000000},
    };
    ColourScheme scheme;
    for (const Case& c : cases) {
        Settings_Class settings;
        settings.Colors_ON = c.colorsOn;
        settings.Skin_On = c.skinOn;
        const ColourWindowView v = colourWindowView(scheme, settings, c.current);
        EXPECT_EQ(v.entry, c.entry) << c.name;
        EXPECT_EQ(v.onEnabled, c.onEnabled) << c.name;
        EXPECT_EQ(v.offEnabled, c.offEnabled) << c.name;
        EXPECT_EQ(v.offSample, c.offSample) << c.name;
        EXPECT_EQ(v.onSample, scheme.On[static_cast<std::size_t>(c.entry)]) << c.name;
    }
}

}  // namespace
}  // namespace kx
