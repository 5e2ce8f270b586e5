#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/settings.h"
#include "shell/signal.h"
#include "shell/timer.h"

namespace kx {

inline constexpr int SoundEventCount = 23;

// The events that have a sound of their own.
namespace SoundEvent {
inline constexpr int Welcome = 0;
inline constexpr int GasPointNew = 1;
inline constexpr int PetrolPointNew = 2;
inline constexpr int GasPointMoved = 3;
inline constexpr int PetrolPointMoved = 4;
inline constexpr int AutoCorrection = 5;
inline constexpr int PressDiffLow = 8;
inline constexpr int PressDiffHigh = 9;
inline constexpr int TempVaporizerLow = 10;
inline constexpr int TempGasLow = 11;
inline constexpr int ShortPulse = 13;
inline constexpr int LambdaRich = 14;
inline constexpr int LambdaLean = 15;
}  // namespace SoundEvent

struct SoundEventInfo {
    const char* textKey;      // the event's name in the window
    const char* defaultFile;  // in the sounds folder; empty for none
};
const std::array<SoundEventInfo, SoundEventCount>& soundEventTable();

// Where sounds come out. Playing is asynchronous and a new sound cuts off the one playing; with
// no sound device nothing is heard and nothing fails.
class SoundOut {
public:
    virtual ~SoundOut() = default;
    virtual void play(const std::filesystem::path& file) = 0;
    virtual void stop() = 0;
    // The system's short alert.
    virtual void attention() {}
};

// The configuration fields the thresholds' ranges and defaults depend on.
struct SoundLimits {
    int gpPressure = 5;  // `GP_Pressure`, 0.1 bar
    int pgPressure = 6;  // `PG_Pressure`, 0.1 bar
    int gpTempVap = 20;  // `GP_TempVap`, degrees
};

// The range and step of an event's threshold; none for events without one.
struct SoundParamRange {
    int min = 0;
    int max = 0;
    int step = 1;
    int clamp(int v) const { return v < min ? min : (v > max ? max : v); }
};
std::optional<SoundParamRange> soundParamRange(int event, const SoundLimits& limits);
// A threshold as the window shows it: pressures in bar, temperatures in degrees with two
// decimals, the lambda time in whole seconds.
std::string soundParamText(int event, int value);
// The text key of the threshold's label and of its unit; empty for events without one.
std::string soundParamLabelKey(int event);
std::string soundParamUnitKey(int event);

// The live values the alarms watch.
struct SoundReadings {
    int pressDiff = 0;        // 0.01 bar
    int controllerState = 2;  // 4 on gas
    int tempVaporizer = 0;    // 0.1 degree
    int tempGas = 0;          // 0.1 degree
    int lambda = 0;           // 0.01 V
    std::string lambdaType;   // configuration `Liambda_Type`
    bool lambdaSensor = true; // configuration `Liambda_Sensor`
};
// The lambda value above which the mixture counts as rich; none for a type without one.
std::optional<int> lambdaRichThreshold(const std::string& lambdaType);

// Whether a settings value can name a sound: a plain file name of the sounds folder, without
// folders, drive or "..".
bool plainSoundFileName(const std::string& name);

// The sound events: which file each plays, the alarm thresholds, the latches that let a lasting
// condition sound once, and the queue that plays one sound every ten seconds while a controller
// is connected and its first ten seconds have passed.
class SoundEvents {
public:
    struct Parts {
        TimerHost& timers;
        // Timer_Sound_Access: the connection starts it when a controller connects and stops it
        // when the controller is lost.
        Timer& access;
        std::function<bool()> connected;
        std::filesystem::path soundFolder;
        // The user's language ("English" plays the sounds folder itself).
        std::function<std::string()> language;
        // The limits of the current configuration and whether it is for LPG.
        std::function<SoundLimits()> limits;
        std::function<bool()> lpg;
        // The no-sound text of the file list and the settings ("(no sound)").
        std::function<std::string()> noSoundText;
    };
    explicit SoundEvents(Parts parts);
    SoundEvents(const SoundEvents&) = delete;
    SoundEvents& operator=(const SoundEvents&) = delete;

    // Where sounds come out; none plays nothing.
    void setOutput(SoundOut* out) { out_ = out; }

    // `Sound_ON`: switching it clears every latch.
    bool on() const { return on_; }
    void setOn(bool on);

    // The file name of an event's sound in the sounds folder; empty for none.
    const std::string& file(int event) const;
    // Gives an event a sound (a plain file name of the sounds folder); false, leaving the event
    // as it was, for anything else. An empty name removes the sound and its latch.
    bool setFile(int event, const std::string& name);
    // The window's file list or a typed name: the no-sound text removes the sound, a name of an
    // existing file of the sounds folder becomes it; anything else removes it too (false).
    bool chooseFile(int event, const std::string& text);
    int param(int event) const;
    // Sets a threshold within its range (the two lambda events share one); the value taken.
    int setParam(int event, int value);
    bool latched(int event) const;
    void clearLatch(int event);
    // `ResetSoundDefaults`: sounds on, no latches, the default files and thresholds.
    void resetDefaults();
    // The gas type chose the differential-pressure thresholds.
    void setGasThresholds(int low, int high);

    // `RaiseSound` of an event that needs no readings (the alarms go through `checkAlarms`).
    void raise(int event);
    // Every live-data reply: the four alarms in order, then the lambda watch.
    void checkAlarms(const SoundReadings& readings);
    // At program start: the welcome sound at once, not queued.
    void playWelcome();
    // The controller was lost: nothing plays until the next connection, the queue waits.
    void disconnected();
    // Stops what plays (a new event that must be heard at once).
    void stopPlaying();
    // The system's alert for a choice the controller cannot carry out (while sounds are on).
    void attention();

    // The queue, head first, and as the window's label shows it (" 3 8").
    const std::deque<int>& queue() const { return queue_; }
    std::string queueText() const;
    // The file that plays for an event or for a name of the sounds folder: the language's copy
    // when there is one.
    std::filesystem::path playablePath(const std::string& name) const;
    const std::filesystem::path& soundFolder() const { return p_.soundFolder; }
    // Plays a file of the sounds folder now (the window's "Play"); false when it does not exist.
    bool playNow(const std::string& name);

    // The file list of the window: the no-sound text, the ".wav" files of the sounds folder,
    // then the events' files missing there.
    std::vector<std::string> fileChoices() const;

    // The keys in the settings file.
    void load(const KeyValueTable& table);
    void save(KeyValueTable& table, const CommentLookup& comment) const;

    // The queue or a latch changed (the window's label follows).
    Signal<> changed;
    // An event's sound started; the file that plays.
    Signal<int, const std::filesystem::path&> played;

private:
    void queueSound(int event);
    void playHead();
    void onPlayTick();
    void onAccessEnd();
    void onLambdaTick();
    void lambdaWatch(const SoundReadings& r);
    void raiseWith(int event, const SoundReadings* r);
    bool releaseHolds(int event, const SoundReadings* r) const;
    std::size_t index(int event) const { return static_cast<std::size_t>(event); }
    static bool valid(int event) { return event >= 0 && event < SoundEventCount; }

    Parts p_;
    SoundOut* out_ = nullptr;
    std::unique_ptr<Timer> playTimer_;    // Timer_Sound
    std::unique_ptr<Timer> lambdaTimer_;  // Timer_Sound_Lambda
    bool on_ = true;
    std::array<std::string, SoundEventCount> files_{};
    std::array<int, SoundEventCount> params_{};
    std::array<bool, SoundEventCount> latches_{};
    std::deque<int> queue_;
    bool lambdaRich_ = false;
    bool lambdaSensor_ = true;
};

// The sound keys in the settings file.
SettingsSection soundSection(SoundEvents& sounds);

}  // namespace kx
