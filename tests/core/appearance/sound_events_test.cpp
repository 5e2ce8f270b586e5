/*
 * Exercises `SoundEvents` against a recording output, a virtual timer host and a temporary sounds
 * folder. The fixture hands `SoundEvents` lambdas that read its own fields, so a test changes the
 * connection, language, limits or gas type just by assigning a field. A sound plays only after a
 * connection's warm-up timer has run out, and queued events then play one every 10000 host ticks.
 * Alarms come from `checkAlarms` with readings, and other events come from `raise`. Thresholds and
 * file names load from and save to a `KeyValueTable`, and playback looks for a language folder
 * copy first.
 */
#include "appearance/sound_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/key_value_table.h"
#include "support/temp_dir.h"
#include "support/virtual_timer_host.h"

namespace kx {
namespace {

// Remembers what was played instead of playing it.
struct RecordingSound : SoundOut {
    // `played` keeps paths in play order; `stops` and `alerts` count the `stop` and `attention`
    // calls.
    std::vector<std::filesystem::path> played;
    int stops = 0;
    int alerts = 0;
    void play(const std::filesystem::path& file) override { played.push_back(file); }
    void stop() override { ++stops; }
    void attention() override { ++alerts; }
};

// The sound events with a sounds folder, a connection that the test opens and closes, and the
// connection's warm-up timer.
struct SoundRig : ::testing::Test {
    test::VirtualTimerHost host;
    test::TempDir dir;
    // The warm-up timer of a connection: `connect` starts it and `disconnect` stops it, and
    // nothing plays until it has run its 10000 ticks.
    std::unique_ptr<Timer> access = host.createTimer("Timer_Sound_Access", 10000);
    bool connected = false;
    std::string language = "English";
    SoundLimits limits;
    bool lpg = true;
    RecordingSound out;
    // Declared after `host`, `access`, `dir` and the state fields, because it is built from
    // references to them and members initialise in declaration order.
    SoundEvents sounds{{host, *access, [this] { return connected; }, dir.path() / "Sound",
                        [this] { return language; }, [this] { return limits; },
                        [this] { return lpg; }, [] { return std::string("(no sound)"); }}};

    // Each event with a default file name gets a stub file in the sounds folder, so file checks
    // and the folder listing find them.
    SoundRig() {
        sounds.setOutput(&out);
        for (const auto& e : soundEventTable()) {
            if (*e.defaultFile != '\0') {
                dir.write(std::filesystem::path("Sound") / e.defaultFile, "RIFF");
            }
        }
    }
    // A controller connects and its warm-up has passed.
    void connectWarm() {
        connect();
        host.advance(10000);
    }
    void connect() {
        connected = true;
        access->start();
    }
    void disconnect() {
        connected = false;
        access->stop();
        // The flag is cleared and the timer stopped before `SoundEvents` is told, so it sees the
        // controller as already gone.
        sounds.disconnected();
    }
    // Event numbers of what was played, by file name.
    std::vector<int> playedEvents() const {
        // Played paths are mapped back to events by file name, so a language folder copy counts as
        // its event too.
        std::vector<int> events;
        for (const auto& p : out.played) {
            for (int n = 0; n < SoundEventCount; ++n) {
                if (p.filename() == soundEventTable()[static_cast<std::size_t>(n)].defaultFile) {
                    events.push_back(n);
                }
            }
        }
        return events;
    }
};

// One reading fed to an alarm: the measured value, the controller state, and whether this step
// should start a sound.
struct AlarmStep {
    int value;
    int state;
    bool sounds;
};
struct AlarmCase {
    const char* name;
    int event;
    int threshold;
    std::vector<AlarmStep> steps;
};

// The tested event's reading is set to the value; the other readings stay at fixed values.
// Pressure starts at 150 except for the high-pressure test, and both temperatures at 900. The
// lambda type is KX-Z8, which has no rich level, so the lambda alarms stay quiet.
SoundReadings readingFor(int event, int value, int state) {
    SoundReadings r;
    r.controllerState = state;
    r.pressDiff = event == 9 ? 0 : 150;
    r.tempVaporizer = 900;
    r.tempGas = 900;
    r.lambdaType = "KX-Z8";
    switch (event) {
        case 8: case 9: r.pressDiff = value; break;
        case 10: r.tempVaporizer = value; break;
        case 11: r.tempGas = value; break;
        default: break;
    }
    return r;
}

TEST_F(SoundRig, AlarmsSoundOnceWhileHeldAndAgainOnlyAfterTheirRelease) {
    // Low pressure at 70 traced: 65 sounds; 60, 75 and 70 stay silent because the latch is held;
    // 81 releases it, so the next 70 sounds again. That release needs gas (state 4), and an alarm
    // only starts on gas, whereas the vaporizer alarm also works in state 1.
    const AlarmCase cases[] = {
        {"low pressure on gas", 8, 70,
         {{65, 4, true}, {60, 4, false}, {75, 4, false}, {70, 4, false}, {81, 4, false},
          {70, 4, true}}},
        {"low pressure released only on gas", 8, 70,
         {{65, 4, true}, {90, 1, false}, {65, 4, false}, {90, 4, false}, {65, 4, true}}},
        {"low pressure off gas", 8, 70, {{65, 1, false}, {65, 2, false}, {65, 4, true}}},
        {"high pressure", 9, 200,
         {{201, 4, true}, {250, 4, false}, {180, 4, false}, {173, 4, false}, {200, 4, false},
          {201, 4, true}}},
        {"low vaporizer temperature", 10, 400,
         {{390, 1, true}, {450, 1, false}, {460, 1, false}, {461, 1, false}, {400, 1, false},
          {399, 1, true}}},
        {"low gas temperature below zero", 11, -100,
         {{-110, 4, true}, {-105, 4, false}, {-105, 4, false}, {-90, 4, false}, {-84, 4, false},
          {-101, 4, true}}},
    };
    connectWarm();
    for (const AlarmCase& c : cases) {
        // Each case starts from the default thresholds before setting its own.
        sounds.resetDefaults();
        sounds.setParam(c.event, c.threshold);
        ASSERT_EQ(sounds.param(c.event), c.threshold) << c.name;
        int step = 0;
        for (const AlarmStep& s : c.steps) {
            const auto before = out.played.size();
            sounds.checkAlarms(readingFor(c.event, s.value, s.state));
            EXPECT_EQ(out.played.size() > before, s.sounds) << c.name << ", step " << step;
            // Waiting out the queue's spacing lets a sound from the next step start at once, so
            // the size check sees it.
            host.advance(10000);  // the queue is free again
            ++step;
        }
    }
}

TEST_F(SoundRig, EventsWithoutThresholdLatchByTheirOwnRules) {
    struct Case {
        const char* name;
        int event;
        std::vector<bool> soundsAtRaising;
    };
    // Event 1 sounds on every raising, 12 on every second one, and 13 only once until its latch is
    // cleared. Event 16 is never latched, while 0 and 7 never sound through `raise`.
    const Case cases[] = {
        {"map point: every raising, never latched", 1, {true, true, true}},
        {"double injection: every second raising", 12, {true, false, true, false}},
        {"short pulse: held until the warning ends", 13, {true, false, false, false}},
        {"error: never latched", 16, {true, true, true}},
        {"welcome is never raised", 0, {false, false}},
        {"data stored has no sound", 7, {false, false}},
    };
    connectWarm();
    for (const Case& c : cases) {
        sounds.resetDefaults();
        int raising = 0;
        for (bool expected : c.soundsAtRaising) {
            const auto before = out.played.size();
            sounds.raise(c.event);
            EXPECT_EQ(out.played.size() > before, expected) << c.name << ", raising " << raising;
            host.advance(10000);
            ++raising;
        }
    }
    // Clearing the latch of 13 lets it sound again.
    sounds.resetDefaults();
    sounds.raise(13);
    sounds.clearLatch(13);
    host.advance(10000);
    const auto before = out.played.size();
    sounds.raise(13);
    EXPECT_EQ(out.played.size(), before + 1) << "the short pulse sounds again after its end";
}

TEST_F(SoundRig, SoundsOffRaisesNothingAndSwitchingClearsTheLatches) {
    connectWarm();
    sounds.raise(13);
    ASSERT_TRUE(sounds.latched(13));
    // Turning sounds off clears the latches and silences `raise`, alarms and `attention` until
    // they are turned back on.
    sounds.setOn(false);
    EXPECT_FALSE(sounds.latched(13));
    sounds.raise(16);
    sounds.checkAlarms(readingFor(8, 10, 4));
    sounds.attention();
    host.advance(30000);
    EXPECT_EQ(playedEvents(), (std::vector<int>{13}));
    EXPECT_EQ(out.alerts, 0);
    sounds.setOn(true);
    sounds.raise(16);
    EXPECT_EQ(playedEvents(), (std::vector<int>{13, 16}));
    sounds.attention();
    EXPECT_EQ(out.alerts, 1);
}

// A sound starts at once and the next one exactly 10000 ticks later. The queue text lists the
// playing event and those waiting, each after a space. Raising an event already in the queue adds
// nothing.
TEST_F(SoundRig, TheQueuePlaysOneSoundEveryTenSecondsWithoutRepeats) {
    connectWarm();
    sounds.raise(3);
    sounds.raise(1);
    sounds.raise(3);
    sounds.raise(6);
    EXPECT_EQ(sounds.queueText(), " 3 1 6");
    EXPECT_EQ(playedEvents(), (std::vector<int>{3}));
    host.advance(9999);
    EXPECT_EQ(playedEvents(), (std::vector<int>{3}));
    host.advance(1);
    EXPECT_EQ(playedEvents(), (std::vector<int>{3, 1}));
    host.advance(10000);
    EXPECT_EQ(playedEvents(), (std::vector<int>{3, 1, 6}));
    host.advance(10000);
    EXPECT_EQ(sounds.queueText(), "");
    host.advance(60000);
    EXPECT_EQ(playedEvents(), (std::vector<int>{3, 1, 6}));
}

// An event raised with no controller waits. After connecting, the first sound comes only once the
// 10000-tick warm-up ends, and the next one 10000 ticks after that.
TEST_F(SoundRig, EventsWaitForTheWarmUpOfAConnection) {
    sounds.raise(16);
    host.advance(20000);
    EXPECT_TRUE(out.played.empty()) << "no controller";
    connect();
    sounds.raise(17);
    host.advance(9999);
    EXPECT_TRUE(out.played.empty()) << "warm-up";
    host.advance(1);
    EXPECT_EQ(playedEvents(), (std::vector<int>{16}));
    host.advance(10000);
    EXPECT_EQ(playedEvents(), (std::vector<int>{16, 17}));
}

TEST_F(SoundRig, NothingPlaysAfterTheControllerIsLostTheQueueWaitsForTheNextConnection) {
    connectWarm();
    sounds.raise(16);
    sounds.raise(17);
    sounds.raise(18);
    ASSERT_EQ(playedEvents(), (std::vector<int>{16}));
    // Losing the controller cuts the playing sound once and holds the queue, which still accepts
    // 19.
    disconnect();
    EXPECT_EQ(out.stops, 1) << "the sound that plays is cut off";
    sounds.raise(19);
    host.advance(60000);
    EXPECT_EQ(playedEvents(), (std::vector<int>{16}));
    connect();
    host.advance(9999);
    EXPECT_EQ(playedEvents(), (std::vector<int>{16}));
    host.advance(1);
    // After the warm-up, 16 plays again at once, then 17, 18 and 19 follow every 10000 ticks.
    host.advance(30000);
    // The sound cut off is heard again, then the rest in order.
    EXPECT_EQ(playedEvents(), (std::vector<int>{16, 16, 17, 18, 19}));
}

// The lambda alarms fire only on a change: rich (14) or lean (15) held for the set time. 14 and 15
// share one time of 3, which counts as 3000 ticks: a change to rich at 50 sounds 14 after exactly
// 3000 ticks, and a return to lean at 30 sounds 15 after another 3000.
TEST_F(SoundRig, LambdaRichOrLeanForTheSetTimeSoundsOncePerChange) {
    connectWarm();
    sounds.setParam(14, 3);
    EXPECT_EQ(sounds.param(15), 3) << "one time for both";
    SoundReadings r = readingFor(0, 0, 1);
    r.lambdaType = "0 - 1 V";
    r.lambda = 20;  // lean from the start: nothing changes, nothing sounds
    sounds.checkAlarms(r);
    host.advance(20000);
    EXPECT_TRUE(out.played.empty());
    r.lambda = 50;
    sounds.checkAlarms(r);
    host.advance(2999);
    EXPECT_TRUE(out.played.empty());
    host.advance(1);
    EXPECT_EQ(playedEvents(), (std::vector<int>{14}));
    host.advance(30000);
    EXPECT_EQ(playedEvents(), (std::vector<int>{14}));
    r.lambda = 30;
    sounds.checkAlarms(r);
    host.advance(3000);
    EXPECT_EQ(playedEvents(), (std::vector<int>{14, 15}));

    // Without a sensor, or with a type without a rich level, nothing sounds.
    r.lambdaSensor = false;
    r.lambda = 50;
    sounds.checkAlarms(r);
    host.advance(30000);
    r.lambdaSensor = true;
    r.lambdaType = "KX-Z8";
    r.lambda = 10;
    sounds.checkAlarms(r);
    host.advance(30000);
    EXPECT_EQ(playedEvents(), (std::vector<int>{14, 15}));
}

// The shared lambda time is clamped to 1..100, low pressure to at least 50, high pressure to at
// most 400, and gas temperature to at least -400. A value that is not a number, or an absent key,
// keeps the default.
TEST_F(SoundRig, ThresholdsFromTheFileAreClampedToTheirRanges) {
    struct Case {
        const char* name;
        const char* file;
        int event;
        int expected;
    };
    const Case cases[] = {
        {"lambda time zero", "Sound_AP_14 0\r\n", 14, 1},
        {"lambda time negative", "Sound_AP_15 -5\r\n", 14, 1},
        {"lambda time huge", "Sound_AP_14 100000000\r\n", 15, 100},
        {"low pressure below the controller's limit", "Sound_AP_8 5\r\n", 8, 50},
        {"high pressure above its range", "Sound_AP_9 999\r\n", 9, 400},
        {"vaporizer within range", "Sound_AP_10 455\r\n", 10, 455},
        {"gas temperature below its range", "Sound_AP_11 -1000\r\n", 11, -400},
        {"not a number keeps the default", "Sound_AP_8 abc\r\n", 8, 70},
        {"absent keeps the default", "Sound_ON True\r\n", 10, 400},
    };
    for (const Case& c : cases) {
        sounds.resetDefaults();
        KeyValueTable table;
        table.parseFileBytes(c.file);
        sounds.load(table);
        EXPECT_EQ(sounds.param(c.event), c.expected) << c.name;
    }
}

TEST_F(SoundRig, FileNamesFromTheSettingsArePlainNamesOfTheSoundsFolder) {
    struct Case {
        const char* name;
        const char* file;
        int event;
        const char* expected;
    };
    // A file without `Sound_ON` keeps the default names. With `Sound_ON`, a missing key, the
    // no-sound text, or any name with a folder, drive, root or dots gives no file, and a plain
    // name is trimmed.
    const Case cases[] = {
        {"no sound section keeps the defaults", "Colors_ON True\r\n", 3, "Corr_Gas_Point_MAP.wav"},
        {"a plain name, trimmed", "Sound_ON True\r\nSound_1    Beep.wav\r\n", 1, "Beep.wav"},
        {"absent with a sound section", "Sound_ON True\r\n", 3, ""},
        {"the no-sound text", "Sound_ON True\r\nSound_4 (no sound)\r\n", 4, ""},
        {"a folder above", "Sound_ON True\r\nSound_2 ../x.wav\r\n", 2, ""},
        {"a relative folder", "Sound_ON True\r\nSound_2 sub/x.wav\r\n", 2, ""},
        {"a drive path", "Sound_ON True\r\nSound_2 C:\\Sound\\x.wav\r\n", 2, ""},
        {"an absolute path", "Sound_ON True\r\nSound_2 /etc/passwd\r\n", 2, ""},
        {"just dots", "Sound_ON True\r\nSound_2 ..\r\n", 2, ""},
    };
    for (const Case& c : cases) {
        sounds.resetDefaults();
        KeyValueTable table;
        table.parseFileBytes(c.file);
        sounds.load(table);
        EXPECT_EQ(sounds.file(c.event), c.expected) << c.name;
    }
}

// Saving removes the old keys of event 1, which has no file, writes `Sound_7`, and writes
// `Sound_ON` as False with the comment the callback gives for `Sound_ON_Rem`.
TEST_F(SoundRig, SavingKeepsOnlyEventsWithASoundAndReadsBackTheSame) {
    sounds.setFile(1, "");
    sounds.setFile(7, "Welcome.wav");
    sounds.setParam(8, 120);
    sounds.setOn(false);
    KeyValueTable table;
    table.parseFileBytes("Sound_1 Old.wav\r\nSound_AP_1 0\r\n");
    sounds.save(table, [](const std::string& key) { return "text of " + key; });
    std::string value;
    EXPECT_FALSE(table.ReadString("Sound_1", value));
    EXPECT_FALSE(table.ReadString("Sound_AP_1", value));
    ASSERT_TRUE(table.ReadString("Sound_7", value));
    EXPECT_EQ(value, "Welcome.wav");
    ASSERT_TRUE(table.FindKey("Sound_ON"));
    EXPECT_EQ(table.currentValue(), "False");
    EXPECT_EQ(table.currentComment(), "text of Sound_ON_Rem");

    KeyValueTable reread;
    reread.parseFileBytes(table.toFileBytes());
    sounds.resetDefaults();
    sounds.load(reread);
    EXPECT_FALSE(sounds.on());
    EXPECT_EQ(sounds.file(1), "");
    EXPECT_EQ(sounds.file(7), "Welcome.wav");
    EXPECT_EQ(sounds.param(8), 120);
}

// Without LPG the default pressures are 100 and 300, and event 7 has no file.
TEST_F(SoundRig, DefaultsFollowTheGasTypeAndTheWindowsChoiceNeedsAnExistingFile) {
    lpg = false;
    sounds.resetDefaults();
    EXPECT_EQ(sounds.param(8), 100);
    EXPECT_EQ(sounds.param(9), 300);
    EXPECT_EQ(sounds.file(7), "");

    // A choice must name an existing file in the sounds folder; a missing name also clears the
    // current file, a path is refused, and the no-sound text clears it.
    EXPECT_TRUE(sounds.chooseFile(7, "Welcome.wav"));
    EXPECT_EQ(sounds.file(7), "Welcome.wav");
    EXPECT_FALSE(sounds.chooseFile(7, "Missing.wav"));
    EXPECT_EQ(sounds.file(7), "");
    EXPECT_FALSE(sounds.chooseFile(7, "../Sound/Welcome.wav"));
    EXPECT_TRUE(sounds.chooseFile(1, "(no sound)"));
    EXPECT_EQ(sounds.file(1), "");

    const auto choices = sounds.fileChoices();
    ASSERT_FALSE(choices.empty());
    EXPECT_EQ(choices.front(), "(no sound)");
    EXPECT_EQ(choices.size(), 1u + 22u);  // the no-sound text and the folder's files
}

// `playablePath` takes the language folder's copy only when that file exists, and otherwise falls
// back to the sounds folder.
TEST_F(SoundRig, ALanguageFolderGivesItsOwnCopyWhenItHasOne) {
    dir.write("Sound/Deutsch/Welcome.wav", "RIFF");
    language = "Deutsch";
    EXPECT_EQ(sounds.playablePath("Welcome.wav"), dir.path() / "Sound" / "Deutsch" / "Welcome.wav");
    EXPECT_EQ(sounds.playablePath("Blow_Off_Gas.wav"), dir.path() / "Sound" / "Blow_Off_Gas.wav");
    language = "English";
    EXPECT_EQ(sounds.playablePath("Welcome.wav"), dir.path() / "Sound" / "Welcome.wav");

    language = "Deutsch";
    // No connection was made, yet the welcome plays at once and latches event 0.
    sounds.playWelcome();
    ASSERT_EQ(out.played.size(), 1u);
    EXPECT_EQ(out.played[0], dir.path() / "Sound" / "Deutsch" / "Welcome.wav");
    EXPECT_TRUE(sounds.latched(0));
}

}  // namespace
}  // namespace kx
