/*
 * Tests how ControllerStatus turns each live reply's status bytes, error bytes and controller
 * state into status-line entries, sounds, signals and an error memo. The fixture builds a Tool
 * through ToolRig, marks the controller connected with firmware 449, records soundRequested and
 * engineStopped emissions, and calls onConnected before any reply. feed() packs one StatusInputs
 * and passes it to onLiveData as one reply. A warning is entered when its condition begins and
 * withdrawn when it ends, and repeated replies add nothing. The firmware version decides which
 * conditions exist and how some error bits are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "diagnostics/controller_status.h"
#include "support/tool_fixture.h"

namespace kx::test {
namespace {

class StatusTest : public ::testing::Test {
protected:
    // onConnected comes last, so the first feed in every test is the first reply of a connection.
    void SetUp() override {
        rig.create();
        t().run.ControllerConnected = true;
        t().connection.FirmwareVersion = 449;
        links += t().controllerStatus.soundRequested.connect([this](int e) { sounds.push_back(e); });
        links += t().controllerStatus.engineStopped.connect([this] { ++engineStops; });
        t().controllerStatus.onConnected();
    }
    Tool& t() { return *rig.tool; }
    // The defaults give no error bytes, state 1 and a zero second status byte, so a test passes
    // only the bytes it cares about.
    void feed(std::uint8_t status1, std::uint8_t a = 0, std::uint8_t b = 0, int state = 1,
              std::uint8_t status2 = 0) {
        StatusInputs in;
        in.status1 = status1;
        in.status2 = status2;
        in.errorA = a;
        in.errorB = b;
        in.controllerState = state;
        t().controllerStatus.onLiveData(in);
    }
    // Compares against the translated text of the key, because the status line holds display text
    // rather than keys.
    bool listed(const char* key) { return t().statusLine.holds(t().text(key)); }

    ToolRig rig;
    std::vector<int> sounds;
    int engineStops = 0;
    Connections links;
};

TEST_F(StatusTest, EngineAndPressureEventsEnterAndLeaveTheList) {
    feed(0x00);  // engine off, low pressure
    EXPECT_TRUE(listed("Error_Engine_off"));
    EXPECT_TRUE(listed("Error_Low_pressure"));
    // engineStopped fires on the transition into engine off, not on every reply that reports it.
    EXPECT_EQ(engineStops, 1);
    feed(0x00);  // no change: nothing new
    EXPECT_EQ(t().statusLine.Count(), 2);
    EXPECT_EQ(engineStops, 1);
    // By the cases below, bit 0x80 clear means engine off and bit 0x40 clear means low pressure,
    // so 0xC0 ends both.
    feed(0xC0);
    EXPECT_FALSE(listed("Error_Engine_off"));
    EXPECT_FALSE(listed("Error_Low_pressure"));
    // Returning pressure is shown on the line itself with pair 60 instead of being entered;
    // entered warnings carry 58.
    EXPECT_EQ(t().statusLine.lineText, t().text("Error_Normal_pressure"));
    EXPECT_EQ(t().statusLine.linePair, 60);
}

// Each condition the controller reports: entered as a warning with its sound, withdrawn silently.
TEST_F(StatusTest, EachWarningIsEnteredWithItsSoundAndWithdrawnWhenItEnds) {
    struct Case {
        std::uint8_t status1;
        std::uint8_t status2;
        const char* key;
        int sound;  // 0: none
    };
    t().connection.FirmwareVersion = 457;  // has blow-off and LANOS
    for (const Case& c : {Case{0x40, 0, "Error_Engine_off", 0},
                          Case{0x80, 0, "Error_Low_pressure", 0},
                          Case{0xE0, 0, "Error_Not_Save_Data", 6},
                          Case{0xC8, 0, "Error_Mode_MAZDA", 12},
                          Case{0xC4, 0, "Error_Blow_Off", 22},
                          Case{0xC0, 0x04, "Error_Mode_LANOS", 12}}) {
        SCOPED_TRACE(c.key);
        // Resets to the all-clear reply and forgets earlier sounds, so each case starts empty.
        feed(0xC0);
        sounds.clear();
        feed(c.status1, 0, 0, 1, c.status2);
        // Only the case's own condition is entered. For example, 0xC8 keeps both bits of 0xC0 and
        // adds 0x08, so only the MAZDA mode is listed, with sound 12.
        ASSERT_EQ(t().statusLine.Count(), 1);
        EXPECT_EQ(t().statusLine.entryText(1), t().text(c.key));
        EXPECT_EQ(t().statusLine.entryPair(1), 58);
        // Engine off and low pressure enter without a sound.
        EXPECT_EQ(sounds, c.sound ? std::vector<int>{c.sound} : std::vector<int>{});
        feed(c.status1, 0, 0, 1, c.status2);  // still in force: nothing new
        EXPECT_EQ(sounds.size(), c.sound ? 1u : 0u);
        feed(0xC0);
        // Withdrawal removes the entry and plays nothing, so the sound count does not grow.
        EXPECT_EQ(t().statusLine.Count(), 0);
        EXPECT_EQ(sounds.size(), c.sound ? 1u : 0u);
    }
}

// Bit 0x10 (0xD0 = 0xC0 | 0x10) is shown on the line but never entered. dataSaved,
// calibrationChanged and sound 7 fire only on the reply where the bit first appears; clearing it
// and setting it again fires them once more.
TEST_F(StatusTest, DataSavedAnnouncedOnceWhileTheBitStaysSet) {
    int saved = 0;
    int changes = 0;
    auto saving = t().controllerStatus.dataSaved.connect([&] { ++saved; });
    auto changing = t().controllerStatus.calibrationChanged.connect([&] { ++changes; });
    feed(0xD0);
    EXPECT_EQ(t().statusLine.lineText, t().text("Error_Save_Data"));
    EXPECT_EQ(t().statusLine.linePair, 60);
    EXPECT_FALSE(listed("Error_Save_Data"));  // shown, not entered
    feed(0xD0);
    feed(0xD0);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), 7), 1);
    feed(0xC0);
    EXPECT_EQ(saved, 1);
    feed(0xD0);
    EXPECT_EQ(saved, 2);
    EXPECT_EQ(changes, 2);
}

// Replies while disconnected are ignored entirely, including for remembering that the bit was
// already seen. onConnected resets that memory, so a bit still set is announced again.
TEST_F(StatusTest, DataSavedCountsOnlyWhileConnectedAndAgainAfterAReconnection) {
    int saved = 0;
    auto saving = t().controllerStatus.dataSaved.connect([&] { ++saved; });
    t().run.ControllerConnected = false;
    feed(0xD0);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(t().statusLine.Count(), 0);
    // The reply seen while disconnected took nothing away from the first one connected.
    t().run.ControllerConnected = true;
    feed(0xD0);
    EXPECT_EQ(saved, 1);
    // Still set in the first reply after a new connection: reported again.
    t().controllerStatus.onConnected();
    feed(0xD0);
    EXPECT_EQ(saved, 2);
}

// Bit 0x20 enters Error_Not_Save_Data with sound 6. Its withdrawal still happens while
// autocalibration runs.
TEST_F(StatusTest, GoIdlingIsWithdrawnEvenWhenItFallsDuringAutocalibration) {
    feed(0xE0);
    EXPECT_TRUE(listed("Error_Not_Save_Data"));
    t().run.AutocalibrationActive = true;
    feed(0xC0);
    EXPECT_FALSE(listed("Error_Not_Save_Data"));
    // While autocalibration runs the request to idle is not announced.
    feed(0xE0);
    EXPECT_FALSE(listed("Error_Not_Save_Data"));
}

// onConnected forgets the last reported status, so a condition still present in the next reply
// counts as new even though it never changed.
TEST_F(StatusTest, ConditionsLastingOverAReconnectionAreShownAgain) {
    feed(0x00);
    t().statusLine.clear();
    t().controllerStatus.onConnected();
    feed(0x00);
    EXPECT_TRUE(listed("Error_Engine_off"));
}

// With firmware 449 bit 0x04 of status1 (blow-off) and bit 0x04 of status2 (LANOS) are ignored;
// 457 reports both.
TEST_F(StatusTest, LanosAndBlowOffOnlyWhereTheFirmwareHasThem) {
    feed(0xC4, 0, 0, 1, 0x04);  // 449: neither blow-off nor LANOS
    EXPECT_FALSE(listed("Error_Blow_Off"));
    EXPECT_FALSE(listed("Error_Mode_LANOS"));
    t().connection.FirmwareVersion = 457;
    // An all-clear reply first, so the next reply is a change under the new firmware.
    feed(0xC0);
    feed(0xC4, 0, 0, 1, 0x04);
    EXPECT_TRUE(listed("Error_Blow_Off"));
    EXPECT_TRUE(listed("Error_Mode_LANOS"));
    feed(0xC0);
    EXPECT_FALSE(listed("Error_Blow_Off"));
    EXPECT_FALSE(listed("Error_Mode_LANOS"));
}

TEST_F(StatusTest, WorkModeFollowsTheControllerState) {
    struct Case {
        int state;
        const char* key;
        int pair;
    };
    for (const Case& c : {Case{1, "Panel_WorkMode_Petrol", 14}, Case{4, "Panel_WorkMode_Gas", 12},
                          Case{2, "Panel_WorkMode_Automat", 16}}) {
        feed(0xC0, 0, 0, c.state);
        EXPECT_EQ(t().controllerStatus.workModeText, t().text(c.key));
        EXPECT_EQ(t().controllerStatus.workModePair, c.pair);
    }
}

// A clear error pair gives the single OK line. errorA 0x01 with errorB 0x06 gives four lines in
// this order and sounds 18, 17 and 16.
TEST_F(StatusTest, ErrorMemoAndSounds) {
    feed(0xC0, 0x00, 0x00);
    EXPECT_EQ(t().controllerStatus.memo, (std::vector<std::string>{t().text("Memo_ERR_OK")}));
    feed(0xC0, 0x01, 0x06);
    EXPECT_EQ(t().controllerStatus.memo,
              (std::vector<std::string>{t().text("Memo_ERR_TempVap_Current_1"),
                                        t().text("Memo_ERR_Link_Inject_1"),
                                        t().text("Memo_ERR_Link_Inject_2"),
                                        t().text("Memo_ERR_Press_Leakage_Gas")}));
    EXPECT_EQ(sounds, (std::vector<int>{18, 17, 16}));
    // Unwatched bits (checksum errors) do not cause a decode.
    sounds.clear();
    feed(0xC0, 0x01, 0x26);
    EXPECT_TRUE(sounds.empty());
}

TEST_F(StatusTest, ChecksumFirmwareTreats128AsNoError) {
    // noErrors(errorA, errorB, firmware): errorA 128 counts as no error on 449 but not on 420.
    EXPECT_TRUE(ControllerStatus::noErrors(128, 0, 449));
    EXPECT_FALSE(ControllerStatus::noErrors(128, 0, 420));
    // clearErrors forces the next reply to be decoded afresh under firmware 170.
    t().connection.FirmwareVersion = 170;
    t().controllerStatus.clearErrors();
    // On compact-sensor firmware the vaporizer pressure bit is ignored.
    feed(0xC0, 0x80, 0x01);
    EXPECT_EQ(t().controllerStatus.memo, (std::vector<std::string>{t().text("Memo_ERR_OK")}));
}

TEST_F(StatusTest, FileLinesInOrderWithTheirTags) {
    // The tags follow a fixed line order, not bit order: tag 10 follows 01, and 02 appears twice.
    const auto lines = ControllerStatus::errorLines(0x11, 0xFF, 449, true, true);
    std::vector<std::string> tags;
    for (const auto& l : lines) {
        tags.push_back(l.tag);
    }
    EXPECT_EQ(tags, (std::vector<std::string>{"ErrTemp 01", "ErrTemp 10", "ErrPress 01",
                                              "ErrPress 10", "ErrPress 02", "ErrPress 02",
                                              "ErrPress 04", "ErrPress 08", "ErrPress 20",
                                              "ErrPress 40", "ErrPress 80"}));
    // Without the injector link and without checksum errors those lines are left out.
    EXPECT_EQ(ControllerStatus::errorLines(0x00, 0xEE, 420, false, true).size(), 0u);
}

// clearErrors queues operation 14 and forgets the decoded errors. The unchanged error byte in the
// next reply is therefore decoded again and sound 18 plays again.
TEST_F(StatusTest, ClearAsksTheControllerAndDecodesAgain) {
    feed(0xC0, 0x01, 0);
    sounds.clear();
    t().sequencer.prepareNameChange = [] { return false; };
    t().controllerStatus.clearErrors();
    EXPECT_EQ(t().sequencer.PendingOperation, 14);
    feed(0xC0, 0x01, 0);
    EXPECT_EQ(sounds, (std::vector<int>{18}));
}

}  // namespace
}  // namespace kx::test
