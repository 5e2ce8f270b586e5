/*
 * Plays sound alerts for numbered events, each with a file name, a parameter and a latch. raise,
 * raiseWith and checkAlarms pass an event through the on, latch and file checks, and then into a
 * queue that holds each event at most once. A play timer plays the queue's head and, on each tick,
 * drops it and plays the next while connected. `p_.access` holds back the start of playback while
 * it is active, and its end handler restarts the queue. Latches stop an alarm from repeating until
 * its release condition holds. A second timer follows rich/lean lambda flips. load and save map
 * everything to settings keys.
 */
#include "appearance/sound_events.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <system_error>

#include "shell/key_value_table.h"

namespace kx {
namespace {

// The array position is the event number; resetDefaults copies the file column. An empty default
// leaves that event silent until a file is chosen.
constexpr std::array<SoundEventInfo, SoundEventCount> Events = {{
    {"Label_Sound_Welcome", "Welcome.wav"},
    {"Label_Sound_Map_Points_Gas_New", "New_Gas_Point_MAP.wav"},
    {"Label_Sound_Map_Points_Pet_New", "New_Petrol_Point_MAP.wav"},
    {"Label_Sound_Map_Points_Gas_Corr", "Corr_Gas_Point_MAP.wav"},
    {"Label_Sound_Map_Points_Pet_Corr", "Corr_Petrol_Point_MAP.wav"},
    {"Label_Sound_Map_DIC", "DIC_made.wav"},
    {"Label_Sound_NotSave_CFG", "NotSave_Data.wav"},
    {"Label_Sound_Save_CFG", ""},
    {"Label_Sound_PressDiff_Low", "Low_DiffPress.wav"},
    {"Label_Sound_PressDiff_High", "High_DiffPress.wav"},
    {"Label_Sound_TempVap_Low", "Low_TempVap.wav"},
    {"Label_Sound_TempGas_Low", "Low_TempGas.wav"},
    {"Label_Sound_Mazda_Mode", "Double_Injection.wav"},
    {"Label_Sound_Short_Pulse", "Short_Petrol_Pulse.wav"},
    {"Label_Sound_Lambda_Rich", "Rich_Mixture.wav"},
    {"Label_Sound_Lambda_Lean", "Lean_Mixture.wav"},
    {"Label_Sound_ERR_Leakage_Gas", "Error_Leakage_Gas.wav"},
    {"Label_Sound_ERR_Link_Inject", "Error_Link_Injectors.wav"},
    {"Label_Sound_ERR_TempVap", "Error_TempVap_Sensor.wav"},
    {"Label_Sound_ERR_TempGas", "Error_TempGas_Sensor.wav"},
    {"Label_Sound_ERR_Press_Vap", "Error_PressVap_Sensor.wav"},
    {"Label_Sound_ERR_Press_Col", "Error_PressCol_Sensor.wav"},
    {"Label_Sound_Blow_Off_Gas", "Blow_Off_Gas.wav"},
}};

// How long each queued sound holds the play timer before the next one may start.
constexpr int PlayIntervalMs = 10000;
// Only the lambda timer's starting interval; lambdaWatch replaces it with the parameter in
// seconds.
constexpr int LambdaFirstIntervalMs = 10000;

// Trims only spaces and tabs; an all-blank text becomes empty.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// Looks for the key among the table's entries with keysEqual, so load can tell whether a sound
// section is present at all.
bool hasKey(const KeyValueTable& table, const std::string& key) {
    const auto& entries = table.entries();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const KeyValueTable::Entry& e) { return keysEqual(e.key, key); });
}

// The extension check ignores case, so "A.WAV" passes; names shorter than four characters fail.
bool wavName(const std::string& name) {
    if (name.size() < 4) {
        return false;
    }
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".wav";
}

// The release level of a low-temperature alarm: 15 % above the threshold, also for a threshold
// below zero.
double lowTemperatureRelease(int threshold) { return threshold + std::abs(threshold) * 0.15; }

}  // namespace

const std::array<SoundEventInfo, SoundEventCount>& soundEventTable() { return Events; }

// The minimums scale the limits by ten, and the last line keeps min at or below max. Example:
// gpPressure 30 gives min 300 against max 200, so min becomes 200 and the range collapses to that
// one value. Events without a case have no adjustable parameter.
std::optional<SoundParamRange> soundParamRange(int event, const SoundLimits& limits) {
    SoundParamRange r;
    switch (event) {
        case SoundEvent::PressDiffLow: r = {limits.gpPressure * 10, 200, 1}; break;
        case SoundEvent::PressDiffHigh: r = {limits.pgPressure * 10, 400, 1}; break;
        case SoundEvent::TempVaporizerLow: r = {limits.gpTempVap * 10, 1000, 5}; break;
        case SoundEvent::TempGasLow: r = {-400, 1000, 5}; break;
        case SoundEvent::LambdaRich:
        case SoundEvent::LambdaLean: r = {1, 100, 1}; break;
        default: return std::nullopt;
    }
    r.min = std::min(r.min, r.max);
    return r;
}

// Pressures are stored in hundredths and temperatures in tenths, e.g. 70 becomes 0.70 and 400
// becomes 40.00; lambda times are whole numbers.
std::string soundParamText(int event, int value) {
    switch (event) {
        case SoundEvent::PressDiffLow:
        case SoundEvent::PressDiffHigh: return decimalText(value / 100.0, 2);
        case SoundEvent::TempVaporizerLow:
        case SoundEvent::TempGasLow: return decimalText(value / 10.0, 2);
        default: return std::to_string(value);
    }
}

std::string soundParamLabelKey(int event) {
    switch (event) {
        case SoundEvent::PressDiffLow: return "Label_Sound_PressDiff_Low_Rem";
        case SoundEvent::PressDiffHigh: return "Label_Sound_PressDiff_High_Rem";
        case SoundEvent::TempVaporizerLow: return "Label_Sound_TempVap_Low_Rem";
        case SoundEvent::TempGasLow: return "Label_Sound_TempGas_Low_Rem";
        case SoundEvent::LambdaRich:
        case SoundEvent::LambdaLean: return "Label_Sound_Lambda_Rem";
        default: return {};
    }
}

std::string soundParamUnitKey(int event) {
    switch (event) {
        case SoundEvent::PressDiffLow:
        case SoundEvent::PressDiffHigh: return "Dim_Bar_Long";
        case SoundEvent::TempVaporizerLow:
        case SoundEvent::TempGasLow: return "Dim_Degree_Short";
        case SoundEvent::LambdaRich:
        case SoundEvent::LambdaLean: return "Dim_Sec_Long";
        default: return {};
    }
}

// Matches exact texts only; any other spelling has no threshold, and lambdaWatch then stops the
// lambda timer.
std::optional<int> lambdaRichThreshold(const std::string& lambdaType) {
    if (lambdaType == "0 - 1 V") {
        return 40;
    }
    if (lambdaType == "0 - 5 V +") {
        return 250;
    }
    if (lambdaType == "0,8 - 1,6 V") {
        return 120;
    }
    // The wide-band type and unknown types have no rich/lean watch.
    return std::nullopt;
}

// Rejects empty names, ".." anywhere (so "a..b.wav" too), slashes, backslashes, colons and control
// characters. A name that passes stays inside the sounds folder when joined to it.
bool plainSoundFileName(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos) {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20;
    });
}

// The handlers capture `this`. resetDefaults runs last because it reads `p_.lpg` and notifies
// listeners.
SoundEvents::SoundEvents(Parts parts)
    : p_(std::move(parts)),
      playTimer_(p_.timers.createTimer("Timer_Sound", PlayIntervalMs)),
      lambdaTimer_(p_.timers.createTimer("Timer_Sound_Lambda", LambdaFirstIntervalMs)) {
    playTimer_->setHandler([this] { onPlayTick(); });
    lambdaTimer_->setHandler([this] { onLambdaTick(); });
    p_.access.setHandler([this] { onAccessEnd(); });
    resetDefaults();
}

// Switching in either direction clears every latch, so each alarm can sound again.
void SoundEvents::setOn(bool on) {
    on_ = on;
    latches_.fill(false);
    changed.notify();
}

// For an invalid event it returns a function-local static empty string, so the returned reference
// stays valid.
const std::string& SoundEvents::file(int event) const {
    static const std::string none;
    return valid(event) ? files_[index(event)] : none;
}

// An empty name silences the event and clears its latch. A name that is not plain is refused and
// changes nothing.
bool SoundEvents::setFile(int event, const std::string& name) {
    if (!valid(event) || (!name.empty() && !plainSoundFileName(name))) {
        return false;
    }
    files_[index(event)] = name;
    if (name.empty()) {
        latches_[index(event)] = false;
    }
    changed.notify();
    return true;
}

// Blank text or the "no sound" caption clears the file and counts as success. A name that is not a
// regular file in the sounds folder also clears it but returns false, so a failed choice still
// silences the event.
bool SoundEvents::chooseFile(int event, const std::string& text) {
    const std::string name = trimmed(text);
    if (name.empty() || (p_.noSoundText && name == p_.noSoundText())) {
        setFile(event, {});
        return true;
    }
    std::error_code ec;
    if (!plainSoundFileName(name) || !std::filesystem::is_regular_file(p_.soundFolder / name, ec)) {
        setFile(event, {});
        return false;
    }
    return setFile(event, name);
}

int SoundEvents::param(int event) const { return valid(event) ? params_[index(event)] : 0; }

// Events without a range keep their value and return it. Without `p_.limits` a default SoundLimits
// sets the bounds. The two lambda events share one value, so setting either one sets both.
int SoundEvents::setParam(int event, int value) {
    const auto range = soundParamRange(event, p_.limits ? p_.limits() : SoundLimits{});
    if (!range) {
        return param(event);
    }
    const int v = range->clamp(value);
    if (event == SoundEvent::LambdaRich || event == SoundEvent::LambdaLean) {
        params_[index(SoundEvent::LambdaRich)] = v;
        params_[index(SoundEvent::LambdaLean)] = v;
    } else {
        params_[index(event)] = v;
    }
    return v;
}

bool SoundEvents::latched(int event) const { return valid(event) && latches_[index(event)]; }

void SoundEvents::clearLatch(int event) {
    if (valid(event) && latches_[index(event)]) {
        latches_[index(event)] = false;
        changed.notify();
    }
}

// Restores every file, clears all latches and parameters, and then sets gas-dependent pressure
// thresholds, e.g. 70 and 200 for LPG, 100 and 300 otherwise.
void SoundEvents::resetDefaults() {
    on_ = true;
    latches_.fill(false);
    for (int n = 0; n < SoundEventCount; ++n) {
        files_[index(n)] = Events[index(n)].defaultFile;
    }
    params_.fill(0);
    // Before any configuration exists the factory's gas, LPG, decides.
    const bool lpg = p_.lpg ? p_.lpg() : true;
    params_[index(SoundEvent::PressDiffLow)] = lpg ? 70 : 100;
    params_[index(SoundEvent::PressDiffHigh)] = lpg ? 200 : 300;
    params_[index(SoundEvent::TempVaporizerLow)] = 400;
    params_[index(SoundEvent::TempGasLow)] = 100;
    params_[index(SoundEvent::LambdaRich)] = 10;
    params_[index(SoundEvent::LambdaLean)] = 10;
    changed.notify();
}

// Both values go through setParam, so they are clamped to the current limits.
void SoundEvents::setGasThresholds(int low, int high) {
    setParam(SoundEvent::PressDiffLow, low);
    setParam(SoundEvent::PressDiffHigh, high);
}

void SoundEvents::raise(int event) { raiseWith(event, nullptr); }

// The hysteresis that must hold before a latched alarm may sound again. With PressDiffLow at 70,
// release needs pressDiff above 80.5 while controllerState is 4. PressDiffHigh at 200 releases
// below about 173.9. A low-temperature threshold of 400 releases above 460, and one of -100
// releases above -85. The listed event numbers release on any later raise; the default case never
// releases through a raise.
bool SoundEvents::releaseHolds(int event, const SoundReadings* r) const {
    const int p = param(event);
    switch (event) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 12:
            return true;
        case SoundEvent::PressDiffLow:
            return r != nullptr && r->controllerState == 4 && r->pressDiff > p * 1.15;
        case SoundEvent::PressDiffHigh:
            return r != nullptr && r->controllerState == 4 && r->pressDiff < p / 1.15;
        case SoundEvent::TempVaporizerLow:
            return r != nullptr && r->tempVaporizer > lowTemperatureRelease(p);
        case SoundEvent::TempGasLow:
            return r != nullptr && r->tempGas > lowTemperatureRelease(p);
        default:
            return false;
    }
}

// A latched event only tests its release here and never plays in the same call, so a further raise
// is needed after the release. Welcome never queues; only playWelcome plays it. The pressure
// alarms need controllerState 4. An event without a case queues without latching, and the
// assignment below also clears its latch.
void SoundEvents::raiseWith(int event, const SoundReadings* r) {
    if (!on_ || !valid(event)) {
        return;
    }
    const auto n = index(event);
    if (latches_[n]) {
        if (releaseHolds(event, r)) {
            latches_[n] = false;
            changed.notify();
        }
        return;
    }
    if (files_[n].empty()) {
        return;
    }
    const int p = params_[n];
    bool latch = false;
    switch (event) {
        case SoundEvent::Welcome:
            return;
        case SoundEvent::PressDiffLow:
            if (r == nullptr || r->controllerState != 4 || r->pressDiff > p) {
                return;
            }
            latch = true;
            break;
        case SoundEvent::PressDiffHigh:
            if (r == nullptr || r->controllerState != 4 || r->pressDiff <= p) {
                return;
            }
            latch = true;
            break;
        case SoundEvent::TempVaporizerLow:
            if (r == nullptr || r->tempVaporizer >= p) {
                return;
            }
            latch = true;
            break;
        case SoundEvent::TempGasLow:
            if (r == nullptr || r->tempGas >= p) {
                return;
            }
            latch = true;
            break;
        case 12: case 13: case 14: case 15:
            latch = true;
            break;
        default:
            break;
    }
    if (event == SoundEvent::AutoCorrection) {
        // The controller's own correction is news that cuts off whatever plays.
        stopPlaying();
    }
    latches_[n] = latch;
    queueSound(event);
}

// Runs the four threshold alarms with the same readings, then the lambda watch; nothing runs while
// sounds are off.
void SoundEvents::checkAlarms(const SoundReadings& readings) {
    if (!on_) {
        return;
    }
    for (int event : {SoundEvent::PressDiffLow, SoundEvent::PressDiffHigh,
                      SoundEvent::TempVaporizerLow, SoundEvent::TempGasLow}) {
        raiseWith(event, &readings);
    }
    lambdaWatch(readings);
}

// lambdaRich_ flips only when the reading crosses the threshold in the opposite direction; a
// reading equal to it changes nothing. Each flip clears both lambda latches and restarts the timer
// with the shared parameter, e.g. 10 gives 10000 ms. A mixture that flips faster than the interval
// therefore never reaches a tick.
void SoundEvents::lambdaWatch(const SoundReadings& r) {
    lambdaSensor_ = r.lambdaSensor;
    const auto threshold = lambdaRichThreshold(r.lambdaType);
    if (!threshold) {
        lambdaTimer_->stop();
        return;
    }
    if ((r.lambda > *threshold && !lambdaRich_) || (r.lambda < *threshold && lambdaRich_)) {
        lambdaRich_ = !lambdaRich_;
        latches_[index(SoundEvent::LambdaRich)] = false;
        latches_[index(SoundEvent::LambdaLean)] = false;
        lambdaTimer_->setInterval(param(SoundEvent::LambdaRich) * 1000);
        lambdaTimer_->start();
    }
}

// Raises only while the last readings reported a lambda sensor; the side is the one lambdaWatch
// saw last.
void SoundEvents::onLambdaTick() {
    if (lambdaSensor_) {
        raise(lambdaRich_ ? SoundEvent::LambdaRich : SoundEvent::LambdaLean);
    }
}

// An event already waiting is not queued twice. Playback starts here only if the timer is idle,
// the link is connected and the access is inactive. Otherwise the sound waits for onPlayTick or
// onAccessEnd.
void SoundEvents::queueSound(int event) {
    if (std::find(queue_.begin(), queue_.end(), event) == queue_.end()) {
        queue_.push_back(event);
    }
    if (!playTimer_->isActive() && p_.connected && p_.connected() && !p_.access.isActive()) {
        playTimer_->start();
        playHead();
    }
    changed.notify();
}

// The head is left in place; onPlayTick removes it one interval later. A head whose file was
// cleared meanwhile plays nothing but is still dropped at the tick. `played` fires even when there
// is no output.
void SoundEvents::playHead() {
    if (queue_.empty()) {
        return;
    }
    const int event = queue_.front();
    const std::string& name = files_[index(event)];
    if (name.empty()) {
        return;
    }
    const auto path = playablePath(name);
    if (out_ != nullptr) {
        out_->play(path);
    }
    played.notify(event, path);
}

// Drops the head that has had its interval, then plays the next sound and restarts the timer only
// while connected; otherwise the rest of the queue waits.
void SoundEvents::onPlayTick() {
    playTimer_->stop();
    if (!queue_.empty()) {
        queue_.pop_front();
    }
    if (!queue_.empty() && p_.connected && p_.connected()) {
        playHead();
        playTimer_->start();
    }
    changed.notify();
}

// Restarts the queue once access ends, unless sounds are off or the timer already runs.
void SoundEvents::onAccessEnd() {
    p_.access.stop();
    if (on_ && !queue_.empty() && !playTimer_->isActive()) {
        playTimer_->start();
        playHead();
    }
}

// The timer is stopped before its tick, so the head is not dropped and plays again when playback
// next starts.
void SoundEvents::disconnected() {
    // What waits stays queued for the next connection's warm-up.
    playTimer_->stop();
    lambdaTimer_->stop();
    lambdaRich_ = false;
    stopPlaying();
    changed.notify();
}

void SoundEvents::stopPlaying() {
    if (out_ != nullptr) {
        out_->stop();
    }
}

void SoundEvents::attention() {
    if (on_ && out_ != nullptr) {
        out_->attention();
    }
}

// Bypasses the queue and the timer, and latches Welcome so that its later raises only test the
// release.
void SoundEvents::playWelcome() {
    const auto n = index(SoundEvent::Welcome);
    if (!on_ || files_[n].empty()) {
        return;
    }
    latches_[n] = true;
    const auto path = playablePath(files_[n]);
    if (out_ != nullptr) {
        out_->play(path);
    }
    played.notify(SoundEvent::Welcome, path);
}

// Each queued event number is preceded by a space, e.g. a queue of 8 and 9 gives " 8 9".
std::string SoundEvents::queueText() const {
    std::string text;
    for (int event : queue_) {
        text += " " + std::to_string(event);
    }
    return text;
}

// A language is used as a folder only if it is a plain name other than English; without that file
// the folder's own file is used.
std::filesystem::path SoundEvents::playablePath(const std::string& name) const {
    const auto own = p_.soundFolder / name;
    const std::string language = p_.language ? p_.language() : std::string("English");
    if (language.empty() || language == "English" || !plainSoundFileName(language)) {
        return own;
    }
    std::error_code ec;
    const auto translated = p_.soundFolder / language / name;
    // A language folder without this sound falls back to the sounds folder's own file.
    if (std::filesystem::is_regular_file(translated, ec)) {
        return translated;
    }
    return own;
}

// Plays any existing plain file at once, ignoring on_ and the queue. It returns true even when
// there is no output.
bool SoundEvents::playNow(const std::string& name) {
    std::error_code ec;
    if (!plainSoundFileName(name) || !std::filesystem::is_regular_file(p_.soundFolder / name, ec)) {
        return false;
    }
    if (out_ != nullptr) {
        out_->play(playablePath(name));
    }
    return true;
}

// The list is the no-sound caption first, then the folder's .wav files sorted, then configured
// names not found on disk, in event order and without duplicates. A directory error ends the scan
// and keeps what was found so far.
std::vector<std::string> SoundEvents::fileChoices() const {
    std::vector<std::string> choices;
    choices.push_back(p_.noSoundText ? p_.noSoundText() : std::string("(no sound)"));
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(p_.soundFolder, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code fileEc;
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(fileEc) && wavName(name)) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    std::set<std::string> seen(names.begin(), names.end());
    choices.insert(choices.end(), names.begin(), names.end());
    for (const auto& file : files_) {
        if (!file.empty() && seen.insert(file).second) {
            choices.push_back(file);
        }
    }
    return choices;
}

// Parameters are read even without a sound section, through setParam, so they are clamped. For the
// two lambda events the later key in the loop wins. A value equal to the no-sound caption, or one
// that is not plain, becomes empty. All latches are cleared at the end.
void SoundEvents::load(const KeyValueTable& table) {
    // Without "Sound_ON" the file has no sound section: the defaults stay.
    if (hasKey(table, "Sound_ON")) {
        table.ReadBoolean("Sound_ON", on_);
        const std::string none = p_.noSoundText ? p_.noSoundText() : std::string();
        for (int n = 0; n < SoundEventCount; ++n) {
            std::string value;
            table.ReadString("Sound_" + std::to_string(n), value);
            value = trimmed(value);
            // Only a plain name of the sounds folder is taken; a folder or ".." would reach
            // files elsewhere.
            files_[index(n)] = value == none || !plainSoundFileName(value) ? std::string() : value;
        }
    }
    for (int n = 0; n < SoundEventCount; ++n) {
        int value = 0;
        if (table.ReadInteger("Sound_AP_" + std::to_string(n), value)) {
            setParam(n, value);
        }
    }
    latches_.fill(false);
    changed.notify();
}

// An event without a file loses both its keys, so its parameter is not saved and keeps its default
// on the next load. Without a comment lookup, each comment falls back to its own key text.
void SoundEvents::save(KeyValueTable& table, const CommentLookup& comment) const {
    auto rem = [&](const char* key) { return comment ? comment(key) : std::string(key); };
    table.SetKey("Sound_ON", booleanText(on_), rem("Sound_ON_Rem"));
    for (int n = 0; n < SoundEventCount; ++n) {
        const std::string path = "Sound_" + std::to_string(n);
        const std::string param = "Sound_AP_" + std::to_string(n);
        if (files_[index(n)].empty()) {
            table.DeleteKey(path);
            table.DeleteKey(param);
        } else {
            table.SetKey(path, files_[index(n)], rem("Sound_Rem"));
            table.SetKey(param, std::to_string(params_[index(n)]), rem("Sound_Rem"));
        }
    }
}

// The lambdas hold `sounds` by reference, so the section is only valid while that object exists.
SettingsSection soundSection(SoundEvents& sounds) {
    SettingsSection section;
    section.position = SettingsPosition::Sounds;
    section.setDefaults = [&sounds] { sounds.resetDefaults(); };
    section.load = [&sounds](const KeyValueTable& table) { sounds.load(table); };
    section.save = [&sounds](KeyValueTable& table, const CommentLookup& comment) {
        sounds.save(table, comment);
    };
    return section;
}

}  // namespace kx
