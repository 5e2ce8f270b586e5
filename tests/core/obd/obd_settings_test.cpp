/*
 * Checks three things: how OBD settings are loaded from a key-value table and saved back to it
 * through obdSettingsSection, how the trim switches map to a trim choice, and how stored values
 * are shown. On load, values that serve as indexes are clamped, or dropped back to their default.
 * On save, one scan row is written per configured type, and nothing at all while replaying.
 */
#include "obd/obd_settings.h"

#include <gtest/gtest.h>

#include "config/configuration.h"

namespace kx {
namespace {

// Every key is out of range here. Max_Types 12 is cut to 8, font size 500 to 50, percent 1 is
// raised to 5, and complex data 12 is cut to 3. Scan PIDs outside the table keep their default.
TEST(ObdSettings, ValuesUsedAsIndexesAreKeptInRange) {
    KeyValueTable table;
    table.SetKey("OBD_Max_Types", "12", "");
    table.SetKey("OBD_Font_Size", "500", "");
    table.SetKey("OBD_Data_Percent", "1", "");
    table.SetKey("OBD_Complex_Data", "12", "");
    table.SetKey("OBD_Scan_CMD_Num_3", "200", "");
    table.SetKey("OBD_Scan_CMD_Num_4", "0", "");
    table.SetKey("OBD_Scan_CMD_Num_5", "13", "");
    table.SetKey("OBD_Scan_CMD_On_6", "False", "");
    ObdSettings s;
    obdSettingsSection(s).load(table);
    EXPECT_EQ(s.OBD_Max_Types, 8);
    EXPECT_EQ(s.OBD_Font_Size, 50);
    EXPECT_EQ(s.OBD_Data_Percent, 5);
    EXPECT_EQ(s.OBD_Complex_Data, 3);
    EXPECT_EQ(s.scanPid[2], 0x0C);  // out of the table: the default
    EXPECT_EQ(s.scanPid[3], 0x04);  // not above 0: not taken
    EXPECT_EQ(s.scanPid[4], 13);
    EXPECT_FALSE(s.scanOn[5]);
    // A second load on the same object overwrites the earlier clamp: a type count of 1 is raised
    // to the minimum of 2.
    table.SetKey("OBD_Max_Types", "1", "");
    obdSettingsSection(s).load(table);
    EXPECT_EQ(s.OBD_Max_Types, 2);
}

TEST(ObdSettings, WrittenForEveryRowExceptWhileReplaying) {
    ObdSettings s;
    s.OBD_Max_Types = 3;
    KeyValueTable table;
    // With OBD_Max_Types at 3, rows 1 to 3 are written and row 4 is not. Row 1 carries its default
    // PID, 6.
    obdSettingsSection(s).save(table, nullptr);
    std::string v;
    EXPECT_TRUE(table.ReadString("OBD_Scan_CMD_Num_1", v));
    EXPECT_EQ(v, "6");
    EXPECT_TRUE(table.ReadString("OBD_Scan_CMD_On_3", v));
    EXPECT_FALSE(table.ReadString("OBD_Scan_CMD_On_4", v));
    KeyValueTable during;
    // While replaying, save writes nothing, not even the type count.
    s.replaying = true;
    obdSettingsSection(s).save(during, nullptr);
    EXPECT_FALSE(during.ReadString("OBD_Max_Types", v));
}

TEST(ObdCorrection, TrimChoiceAndShownValues) {
    Configuration_Class c;
    struct Case {
        bool shortOn, longOn;
        ObdTrimChoice choice;
    };
    // Short alone is chosen only when short is on and long is off; both off falls back to Long.
    const Case cases[] = {{false, false, ObdTrimChoice::Long}, {false, true, ObdTrimChoice::Long},
                          {true, true, ObdTrimChoice::ShortAndLong},
                          {true, false, ObdTrimChoice::Short}};
    for (const Case& k : cases) {
        c.OBD_Short_Trim_ON = k.shortOn;
        c.OBD_Long_Trim_ON = k.longOn;
        EXPECT_EQ(obdTrimChoice(c), k.choice);
    }
    setObdTrimChoice(c, ObdTrimChoice::Long);
    EXPECT_FALSE(c.OBD_Short_Trim_ON);
    EXPECT_TRUE(c.OBD_Long_Trim_ON);
    // A stored 0 shows as the window's minimum; the record keeps its value.
    c.OBD_Range = 0;
    c.OBD_Sensitiv = 99;
    c.OBD_Idle_Run = 0;
    EXPECT_EQ(shownObdRange(c), 1);
    EXPECT_EQ(shownObdSensitivity(c), 50);
    EXPECT_EQ(shownObdIdleRun(c), 1);
    EXPECT_EQ(c.OBD_Range, 0);
    // The value is in tenths and printed with one decimal, so 31 gives 3.1.
    EXPECT_EQ(obdTenthsText(30), "3.0");
    EXPECT_EQ(obdTenthsText(31), "3.1");
    // The parameter number is looked up from the key name.
    EXPECT_EQ(obdParameterOf("OBD_Idle_Run"), 176);
    EXPECT_EQ(obdParameterOf("OBD_Sensitiv"), 174);
}

}  // namespace
}  // namespace kx
