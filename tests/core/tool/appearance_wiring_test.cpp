/*
 * Checks how the tool's colour scheme and sound player are fed from the settings file and from
 * notifications raised by other parts of the tool. The rig swaps the real sound output for a
 * recorder that keeps the file names played and counts stops, so a test can see what would have
 * sounded. The first test writes a settings file before create(), changes some values, and then
 * reads back the file that destroy() writes, including where the keys sit in it. The second test
 * raises the link, status, map and connection notifications by hand and checks the sound queue,
 * the latched events and playback.
 */
#include <gtest/gtest.h>

#include "shell/key_value_table.h"
#include "support/tool_fixture.h"

namespace kx::test {
namespace {

// Stands in for the sound output. play keeps only the file-name part of the path, so tests compare
// bare names whatever the sounds folder is. stop only counts its calls.
struct RecordingSound : SoundOut {
    std::vector<std::string> played;
    int stops = 0;
    void play(const std::filesystem::path& file) override {
        played.push_back(file.filename().string());
    }
    void stop() override { ++stops; }
};

struct AppearanceToolRig : ToolRig, ::testing::Test {
    RecordingSound out;
    // The tool gets the address of out before any test body runs, so every sound the tool plays
    // reaches this recorder. out is a member and lives as long as the rig.
    AppearanceToolRig() { tool->sounds.setOutput(&out); }
};

TEST_F(AppearanceToolRig, TheSettingsFileCarriesTheColoursAndTheSounds) {
    // Keys and values are separated by one space and lines end in CR LF. Color_Gas_Background_OFF
    // holds a name that is no colour; the checks below show that entry at 0x808080 and later saved
    // as clGray.
    dir.write(tool->paths.SettingsFileName().filename(),
              "Sound_ON True\r\nSound_0 Hello.wav\r\nSound_AP_14 0\r\n"
              "Colors_ON False\r\nColor_RPM_ON clRed\r\nColor_Gas_Background_OFF nonsense\r\n");
    create();
    // clRed reads as 0x0000FF, with red in the lowest byte.
    EXPECT_EQ(tool->colourScheme.On[0], 0x0000FFu);
    EXPECT_EQ(tool->colourScheme.Off[12], 0x808080u);
    EXPECT_EQ(tool->sounds.file(0), "Hello.wav");
    EXPECT_EQ(tool->sounds.file(1), "") << "absent beside Sound_ON: no sound";
    // The file stores 0 for parameter 14, and it comes back as 1.
    EXPECT_EQ(tool->sounds.param(14), 1);

    // Index 13 of the OFF scheme is saved under Color_Gas_Text_OFF, as a dollar sign followed by
    // eight hex digits.
    tool->colourScheme.set(13, false, 0x00A0B0C0);
    // An emptied sound is left out of the saved file altogether rather than written with an empty
    // value, which the Sound_2 check below relies on.
    tool->sounds.setFile(2, "");
    // Written afresh, so that the keys stand where a new file puts them.
    std::filesystem::remove(tool->paths.SettingsFileName());
    // destroy() writes the settings file. It is then read back with KeyValueTable so the test
    // checks the text on disk, not the tool's memory.
    tool->destroy();
    KeyValueTable saved;
    ASSERT_TRUE(saved.LoadTable(tool->paths.SettingsFileName()));
    std::string value;
    ASSERT_TRUE(saved.ReadString("Color_Gas_Text_OFF", value));
    EXPECT_EQ(value, "$00A0B0C0");
    ASSERT_TRUE(saved.ReadString("Color_Gas_Background_OFF", value));
    EXPECT_EQ(value, "clGray");
    ASSERT_TRUE(saved.ReadString("Sound_0", value));
    EXPECT_EQ(value, "Hello.wav");
    EXPECT_FALSE(saved.ReadString("Sound_2", value));
    // The sound keys follow CLB_Diagram, the colour keys Colors_OFF.
    const auto& entries = saved.entries();
    // Returns the position of a key in the file's order, or -1 if it is absent. It compares with
    // keysEqual, not ==.
    auto at = [&](const std::string& key) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (keysEqual(entries[i].key, key)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    // Each group must follow its anchor directly: Sound_ON just after CLB_Diagram, and
    // Color_RPM_ON just after Colors_OFF.
    EXPECT_EQ(at("Sound_ON"), at("CLB_Diagram") + 1);
    EXPECT_EQ(at("Color_RPM_ON"), at("Colors_OFF") + 1);
}

// A connected controller lets queued sounds play. Each hook is raised directly, with no traffic on
// the link.
TEST_F(AppearanceToolRig, TheHooksOfTheLinkTheStatusAndTheMapRaiseTheirEvents) {
    tool->run.ControllerConnected = true;
    tool->liveData.soundRequested.notify(SoundEvent::ShortPulse);
    tool->controllerStatus.soundRequested.notify(16);
    tool->calibration.mapPointChanged.notify(false, true);
    // The queue lists event numbers in arrival order, each preceded by a space. The short pulse is
    // 13, the status request passes its own 16 through, and the map change is 2.
    EXPECT_EQ(tool->sounds.queueText(), " 13 16 2");
    // Only the first queued sound has played; the others are still in the queue text.
    EXPECT_EQ(out.played, (std::vector<std::string>{"Short_Petrol_Pulse.wav"}));
    // The short-pulse event stays latched until shortPulseEnded clears it.
    EXPECT_TRUE(tool->sounds.latched(SoundEvent::ShortPulse));
    tool->liveData.shortPulseEnded.notify();
    EXPECT_FALSE(tool->sounds.latched(SoundEvent::ShortPulse));

    tool->liveData.live.TempVaporizer = 600;
    tool->liveData.live.TempGas = 300;
    tool->liveData.live.PressDiff = 20;
    tool->liveData.live.ControllerState = 4;
    // With these readings the alarm check latches the low pressure-difference event.
    tool->liveData.soundAlarmsDue.notify();
    EXPECT_TRUE(tool->sounds.latched(SoundEvent::PressDiffLow));

    // The controller is lost: the queue waits, nothing plays.
    tool->run.ControllerConnected = false;
    // The disconnection stops the playing sound exactly once. Even a simulated minute later
    // nothing more has played, and the queue keeps its entries plus the alarm's 8.
    tool->connection.disconnected.notify();
    EXPECT_EQ(out.stops, 1);
    host.advance(60000);
    EXPECT_EQ(out.played.size(), 1u);
    EXPECT_EQ(tool->sounds.queueText(), " 13 16 2 8");
}

}  // namespace
}  // namespace kx::test
