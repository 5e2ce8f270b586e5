/*
 * Keeps the OBD page's settings within the ranges the settings window offers, and ties them to the
 * program settings file through a section. Loading reads only rows 3 to 8 and then clamps, so rows
 * 1 and 2 always end up on their fixed defaults. Saving writes the rows up to the current count
 * and is skipped entirely while a scan file is replayed. The remaining helpers serve the
 * correction fields of the configuration record: they turn the trim choice into two flags and
 * back, clamp values for display only, and map a key to its parameter number.
 */
#include "obd/obd_settings.h"

#include <algorithm>

#include "config/configuration.h"
#include "link/live_panel.h"
#include "obd/obd_pids.h"

namespace kx {

namespace {

// Joins a key stem and a row number, e.g. "OBD_Scan_CMD_On_" and 3 give "OBD_Scan_CMD_On_3".
std::string rowKey(const char* stem, int row) { return stem + std::to_string(row); }

}  // namespace

void ObdSettings::clamp() {
    OBD_Max_Types = std::clamp(OBD_Max_Types, MinRows, MaxRows);
    OBD_Data_Percent = std::clamp(OBD_Data_Percent, MinPercent, MaxPercent);
    OBD_Font_Size = std::clamp(OBD_Font_Size, MinFont, MaxFont);
    // A composite choice that obdComposite rejects falls back to 3, the same value the struct
    // starts with.
    if (!obdComposite(OBD_Complex_Data)) {
        OBD_Complex_Data = 3;
    }
    const auto defaults = defaultPids();
    for (std::size_t k = 0; k < scanPid.size(); ++k) {
        // Rows 1 and 2 show the fuel trims the controller polls itself.
        if (k < 2 || scanPid[k] < 1 || scanPid[k] > ObdLastPid) {
            scanPid[k] = defaults[k];
        }
    }
    // Whatever a file says, the two trim rows are always scanned.
    scanOn[0] = scanOn[1] = true;
}

SettingsSection obdSettingsSection(ObdSettings& s) {
    SettingsSection section;
    section.position = SettingsPosition::Obd;
    section.setDefaults = [&s] { s = ObdSettings{}; };
    section.load = [&s](const KeyValueTable& table) {
        table.ReadInteger("OBD_Max_Types", s.OBD_Max_Types);
        table.ReadInteger("OBD_Data_Percent", s.OBD_Data_Percent);
        table.ReadInteger("OBD_Font_Size", s.OBD_Font_Size);
        table.ReadBoolean("OBD_Complex_Loop", s.OBD_Complex_Loop);
        table.ReadInteger("OBD_Complex_Data", s.OBD_Complex_Data);
        table.ReadBoolean("OBD_Write_File", s.OBD_Write_File);
        for (int n = 3; n <= ObdSettings::MaxRows; ++n) {
            const auto k = static_cast<std::size_t>(n - 1);
            table.ReadBoolean(rowKey("OBD_Scan_CMD_On_", n), s.scanOn[k]);
            int pid = 0;
            // A zero or negative number keeps the PID already held; one above ObdLastPid is caught
            // by the clamp below.
            if (table.ReadInteger(rowKey("OBD_Scan_CMD_Num_", n), pid) && pid > 0) {
                s.scanPid[k] = pid;
            }
        }
        // Runs after every key is read, so a hand-edited file cannot leave a row count, percent or
        // PID outside the window's ranges.
        s.clamp();
    };
    section.save = [&s](KeyValueTable& table, const CommentLookup&) {
        // During a replay the rows are the file's, so skipping the save keeps the user's last
        // stored rows.
        if (s.replaying) {
            return;
        }
        table.SetKey("OBD_Max_Types", std::to_string(s.OBD_Max_Types), "");
        table.SetKey("OBD_Data_Percent", std::to_string(s.OBD_Data_Percent), "");
        table.SetKey("OBD_Font_Size", std::to_string(s.OBD_Font_Size), "");
        table.SetKey("OBD_Complex_Loop", booleanText(s.OBD_Complex_Loop), "");
        table.SetKey("OBD_Complex_Data", std::to_string(s.OBD_Complex_Data), "");
        table.SetKey("OBD_Write_File", booleanText(s.OBD_Write_File), "");
        // Only rows up to the count are written, including rows 1 and 2 even though loading
        // ignores them; keys for higher rows keep whatever the file already held.
        for (int n = 1; n <= s.OBD_Max_Types; ++n) {
            const auto k = static_cast<std::size_t>(n - 1);
            table.SetKey(rowKey("OBD_Scan_CMD_On_", n), booleanText(s.scanOn[k]), "");
            table.SetKey(rowKey("OBD_Scan_CMD_Num_", n), std::to_string(s.scanPid[k]), "");
        }
    };
    return section;
}

ObdTrimChoice obdTrimChoice(const Configuration_Class& c) {
    // With the short flag off the answer is Long whatever the long flag says, so both flags off
    // also reads as Long.
    if (!c.OBD_Short_Trim_ON) {
        return ObdTrimChoice::Long;
    }
    return c.OBD_Long_Trim_ON ? ObdTrimChoice::ShortAndLong : ObdTrimChoice::Short;
}

void setObdTrimChoice(Configuration_Class& c, ObdTrimChoice choice) {
    // Short clears the long flag, Long clears the short flag, and ShortAndLong sets both.
    c.OBD_Short_Trim_ON = choice != ObdTrimChoice::Long;
    c.OBD_Long_Trim_ON = choice != ObdTrimChoice::Short;
}

int shownObdRange(const Configuration_Class& c) {
    return std::clamp(c.OBD_Range, ObdCorrectionRanges::MinRange, ObdCorrectionRanges::MaxRange);
}

int shownObdSensitivity(const Configuration_Class& c) {
    return std::clamp(c.OBD_Sensitiv, ObdCorrectionRanges::MinSensitivity,
                      ObdCorrectionRanges::MaxSensitivity);
}

int shownObdIdleRun(const Configuration_Class& c) {
    return std::clamp(c.OBD_Idle_Run, ObdCorrectionRanges::MinIdleRun,
                      ObdCorrectionRanges::MaxIdleRun);
}

std::string obdTenthsText(int tenths) { return formatTenths(tenths); }

int obdParameterOf(const std::string& key) {
    // The trim flags, the range and the sensitivity travel with 174 (and its companions); the
    // idle-run threshold has a parameter of its own.
    return key == "OBD_Idle_Run" ? 176 : 174;
}

}  // namespace kx
