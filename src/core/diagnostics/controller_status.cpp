/*
 * Each live-data reply reaches onLiveData through the subscription made in the constructor.
 * statusEvents compares the new status byte with the status line's RememberedStatus. On each bit
 * that rose or fell it pushes or removes status messages, requests sounds and raises signals. The
 * error bytes are decoded into the memo only when a watched bit differs from ShownErrorA/B or a
 * decode is pending. onConnected and clearErrors set that pending flag, so the next reply decodes
 * again even if the bytes are unchanged.
 */
#include "diagnostics/controller_status.h"

#include "link/features.h"

namespace kx {
namespace {

// Sound events of the alarms.
constexpr int SoundGasLeakage = 16;
constexpr int SoundInjectorsOpen = 17;
constexpr int SoundVaporizerTemperature = 18;
constexpr int SoundGasTemperature = 19;
constexpr int SoundVaporizerPressure = 20;
constexpr int SoundManifoldPressure = 21;
constexpr int SoundSetIdle = 6;
constexpr int SoundDataStored = 7;
constexpr int SoundDoubleInjection = 12;
constexpr int SoundBlowOff = 22;

// Bounds are inclusive, and an empty list gives false.
bool inRanges(int v, std::initializer_list<std::pair<int, int>> ranges) {
    for (const auto& [lo, hi] : ranges) {
        if (v >= lo && v <= hi) {
            return true;
        }
    }
    return false;
}

// One error bit of byte A (byteA true) or byte B. Each key becomes one error line with the same
// tag, a sound of 0 plays nothing, and the kind decides on which firmware and for which output the
// bit counts.
struct ErrorBit {
    bool byteA;
    std::uint8_t mask;
    std::vector<const char*> keys;
    const char* tag;
    int sound;
    enum Kind { Always, SensorOnly, LinkOnly, ChecksumOnly } kind;
};

// The table's order is the order of the error lines in the memo and the file.
const std::vector<ErrorBit>& errorTable() {
    static const std::vector<ErrorBit> table{
        {true, 0x01, {"Memo_ERR_TempVap_Current_1"}, "ErrTemp 01", SoundVaporizerTemperature,
         ErrorBit::Always},
        {true, 0x10, {"Memo_ERR_TempGas_Current_1"}, "ErrTemp 10", SoundGasTemperature,
         ErrorBit::SensorOnly},
        {false, 0x01, {"Memo_ERR_PressVap_Current_1"}, "ErrPress 01", SoundVaporizerPressure,
         ErrorBit::SensorOnly},
        {false, 0x10, {"Memo_ERR_PressCol_Current_1"}, "ErrPress 10", SoundManifoldPressure,
         ErrorBit::SensorOnly},
        {false, 0x02, {"Memo_ERR_Link_Inject_1", "Memo_ERR_Link_Inject_2"}, "ErrPress 02",
         SoundInjectorsOpen, ErrorBit::LinkOnly},
        {false, 0x04, {"Memo_ERR_Press_Leakage_Gas"}, "ErrPress 04", SoundGasLeakage,
         ErrorBit::LinkOnly},
        {false, 0x08, {"Memo_ERR_Short_Circuit"}, "ErrPress 08", 0, ErrorBit::LinkOnly},
        {false, 0x20, {"Memo_ERR_KS_Program"}, "ErrPress 20", 0, ErrorBit::ChecksumOnly},
        {false, 0x40, {"Memo_ERR_KS_Config"}, "ErrPress 40", 0, ErrorBit::ChecksumOnly},
        {false, 0x80, {"Memo_ERR_KS_Calibr"}, "ErrPress 80", 0, ErrorBit::ChecksumOnly},
    };
    return table;
}

}  // namespace

// The handler joins the run state with the extras of the reply just decoded.
ControllerStatus::ControllerStatus(Parts parts) : p_(std::move(parts)) {
    liveLink_ = p_.live.decoded.connect([this] {
        const LiveExtras& x = p_.live.extras;
        onLiveData({p_.run.ControllerState, x.statusB, x.statusD, x.errorA, x.errorB});
    });
}

bool ControllerStatus::compactSensorFirmware(int version) { return version >= 155 && version <= 199; }

// For example 350 and 446 qualify, while 400 and 445 do not.
bool ControllerStatus::checksumErrorsFirmware(int version) {
    return inRanges(version,
                    {{155, 199}, {350, 399}, {446, 499}, {546, 599}, {646, 799}, {846, 899}});
}

std::string ControllerStatus::text(const std::string& key) { return p_.texts.GetTextOnDemand(key); }

void ControllerStatus::sound(int event) {
    if (event > 0) {
        soundRequested.notify(event);
    }
}

// On checksum firmware a byte A of exactly 128 still counts as no error, because bit 0x80 of byte
// A has no table entry. For example a=128, b=0 is no error at firmware 160 but is an error at
// firmware 100.
bool ControllerStatus::noErrors(std::uint8_t a, std::uint8_t b, int firmware) {
    if (checksumErrorsFirmware(firmware)) {
        return (a == 0 || a == 128) && b == 0;
    }
    return a == 0 && b == 0;
}

// For example b=0x02 with the injector link offered gives two lines, both tagged "ErrPress 02",
// and checksum bits appear only when forFile is set on checksum firmware.
std::vector<ErrorLine> ControllerStatus::errorLines(std::uint8_t a, std::uint8_t b, int firmware,
                                                    bool injectorLinkOffered, bool forFile) {
    std::vector<ErrorLine> lines;
    const bool compact = compactSensorFirmware(firmware);
    const bool checksum = checksumErrorsFirmware(firmware);
    for (const auto& bit : errorTable()) {
        const std::uint8_t value = bit.byteA ? a : b;
        if ((value & bit.mask) == 0) {
            continue;
        }
        if ((bit.kind == ErrorBit::SensorOnly && compact) ||
            (bit.kind == ErrorBit::LinkOnly && !injectorLinkOffered) ||
            (bit.kind == ErrorBit::ChecksumOnly && (!checksum || !forFile))) {
            continue;
        }
        for (const char* key : bit.keys) {
            lines.push_back({key, bit.tag});
        }
    }
    return lines;
}

void ControllerStatus::decodeErrors(std::uint8_t a, std::uint8_t b) {
    const int firmware = p_.connection.FirmwareVersion;
    const bool link = HasFeature(Feature::GasInjectorLink, firmware);
    if (compactSensorFirmware(firmware)) {
        // Sensors this firmware does not have report nothing.
        a &= static_cast<std::uint8_t>(~0x10);
        b &= static_cast<std::uint8_t>(~0x11);
    }
    // The masked bytes are stored, so later comparisons in onLiveData run against what was
    // actually decoded.
    ShownErrorA = a;
    ShownErrorB = b;
    memo.clear();
    // forFile is false here, so checksum errors never reach the memo.
    for (const auto& line : errorLines(a, b, firmware, link, false)) {
        memo.push_back(text(line.textKey));
    }
    // Sounds play for every set bit on each decode, not only for bits that are new. Sensor bits of
    // compact firmware were already masked away above.
    for (const auto& bit : errorTable()) {
        const std::uint8_t value = bit.byteA ? a : b;
        if ((value & bit.mask) != 0 && bit.kind != ErrorBit::ChecksumOnly &&
            !(bit.kind == ErrorBit::LinkOnly && !link)) {
            sound(bit.sound);
        }
    }
    // This replaces any lines added above, so on checksum firmware a byte A of 128 shows only the
    // OK text.
    if (noErrors(a, b, firmware)) {
        memo.assign(1, text("Memo_ERR_OK"));
    }
    decodePending_ = false;
}

// Reads the byte stored by the last statusEvents: 0x80 is the engine and 0x40 the pressure. The
// monoInject callback may be empty, which counts as not single-point.
bool ControllerStatus::gasButtonsAllowed() const {
    const std::uint8_t status = p_.statusLine.RememberedStatus;
    const bool engine = (status & 0x80) != 0;
    const bool pressure =
        (status & 0x40) != 0 || compactSensorFirmware(p_.connection.FirmwareVersion);
    return engine && pressure && !(p_.monoInject && p_.monoInject());
}

void ControllerStatus::statusEvents(const StatusInputs& in) {
    KxMSG_Class& line = p_.statusLine;
    const int firmware = p_.connection.FirmwareVersion;
    // The LANOS bit 0x02 comes from status2 bit 2 rather than from status1, and only where the
    // firmware has the feature.
    const bool lanos = HasFeature(Feature::LanosMode, firmware) && (in.status2 & 0x04) != 0;
    // The two low bits of status1 are dropped, so 0x01 never changes and 0x02 follows only LANOS
    // mode.
    const std::uint8_t now =
        static_cast<std::uint8_t>((in.status1 & 0xFC) | (lanos ? 0x02 : 0x00));
    const std::uint8_t before = line.RememberedStatus;
    // diff marks the bits that changed. For example, before 0xC0 and now 0x40 means fell(0x80):
    // engine off is announced and engineStopped is raised.
    const std::uint8_t diff = now ^ before;
    auto rose = [&](std::uint8_t m) { return (diff & m) != 0 && (now & m) != 0; };
    auto fell = [&](std::uint8_t m) { return (diff & m) != 0 && (now & m) == 0; };
    const bool mono = p_.monoInject && p_.monoInject();
    const bool engine = (now & 0x80) != 0;
    const bool pressure = (now & 0x40) != 0 || compactSensorFirmware(firmware);

    if (rose(0x80)) {
        line.RemoveStatus(text("Error_Engine_off"));
        line.ShowStatus(60, text("Error_Engine_on"));
        autocalibrationStartEnabled.notify(true);
        // If the pressure is low or injection is single-point, the gas buttons keep their current
        // state.
        if (pressure && !mono) {
            gasButtonsEnabled.notify(true);
        }
    } else if (fell(0x80)) {
        line.PushStatus(58, text("Error_Engine_off"));
        gasButtonsEnabled.notify(false);
        autocalibrationStartEnabled.notify(false);
        engineStopped.notify();
    }
    // On compact firmware the pressure bit is ignored, and pressure counts as normal in the engine
    // branch above.
    if (!compactSensorFirmware(firmware)) {
        if (rose(0x40)) {
            line.RemoveStatus(text("Error_Low_pressure"));
            line.ShowStatus(60, text("Error_Normal_pressure"));
            if (engine && !mono) {
                gasButtonsEnabled.notify(true);
            }
        } else if (fell(0x40)) {
            line.PushStatus(58, text("Error_Low_pressure"));
            gasButtonsEnabled.notify(false);
        }
    }
    // "Go idling" is not announced during an autocalibration, but always withdrawn.
    if (rose(0x20) && !p_.run.AutocalibrationActive) {
        line.PushStatus(58, text("Error_Not_Save_Data"));
        sound(SoundSetIdle);
    } else if (fell(0x20)) {
        // Only on the change: a removal also moves the status line on to its next message.
        line.RemoveStatus(text("Error_Not_Save_Data"));
    }
    // Only the rise acts, and a fall of 0x10 does nothing.
    if (rose(0x10)) {
        line.ShowStatus(60, text("Error_Save_Data"));
        sound(SoundDataStored);
        dataSaved.notify();
        calibrationChanged.notify();
    }
    if (rose(0x08)) {
        line.PushStatus(58, text("Error_Mode_MAZDA"));
        sound(SoundDoubleInjection);
    } else if (fell(0x08)) {
        line.RemoveStatus(text("Error_Mode_MAZDA"));
    }
    // Without the feature, changes of 0x04 are still stored below, but they announce nothing.
    if (HasFeature(Feature::BlowOff, firmware)) {
        if (rose(0x04)) {
            line.PushStatus(58, text("Error_Blow_Off"));
            sound(SoundBlowOff);
        } else if (fell(0x04)) {
            line.RemoveStatus(text("Error_Blow_Off"));
        }
    }
    if (rose(0x02)) {
        line.PushStatus(58, text("Error_Mode_LANOS"));
        sound(SoundDoubleInjection);
    } else if (fell(0x02)) {
        line.RemoveStatus(text("Error_Mode_LANOS"));
    }
    // Stored only after every comparison, so each edge fires once. gasButtonsAllowed reads this
    // value.
    line.RememberedStatus = now;
}

void ControllerStatus::onLiveData(const StatusInputs& in) {
    if (!p_.run.ControllerConnected) {
        return;
    }
    // The work mode is looked up only on a change. A state outside 1, 2 and 4 keeps the previous
    // text and pair.
    if (in.controllerState != workModeState) {
        workModeState = in.controllerState;
        static const struct {
            int state;
            const char* key;
            int pair;
        } modes[] = {{1, "Panel_WorkMode_Petrol", 14},
                     {2, "Panel_WorkMode_Automat", 16},
                     {4, "Panel_WorkMode_Gas", 12}};
        for (const auto& m : modes) {
            if (m.state == in.controllerState) {
                workModeText = text(m.key);
                workModePair = m.pair;
            }
        }
    }
    // Status events come before the error check, so their messages and signals precede the memo
    // update of the same reply.
    statusEvents(in);

    lastErrorA = in.errorA;
    lastErrorB = in.errorB;
    const int firmware = p_.connection.FirmwareVersion;
    // Byte A bit 0x01 is always watched. Sensor-equipped firmware adds A 0x10 and B 0x11, and the
    // injector link adds B 0x0E. The checksum bits 0x20 to 0x80 of byte B are never watched, so
    // their change alone triggers no decode.
    std::uint8_t watchA = 0x01;
    std::uint8_t watchB = 0x00;
    if (!compactSensorFirmware(firmware)) {
        watchA |= 0x10;
        watchB |= 0x11;
    }
    if (HasFeature(Feature::GasInjectorLink, firmware)) {
        watchB |= 0x0E;
    }
    if (decodePending_ || ((in.errorA ^ ShownErrorA) & watchA) != 0 ||
        ((in.errorB ^ ShownErrorB) & watchB) != 0) {
        decodeErrors(in.errorA, in.errorB);
    }
    changed.notify();
}

void ControllerStatus::onConnected() {
    // Conditions still in force after a reconnection count as new again.
    p_.statusLine.RememberedStatus = 192;
    decodePending_ = true;
    // No work-mode entry has state 0, so the next reply reloads the work-mode text.
    workModeState = 0;
}

void ControllerStatus::onDisconnected() {
    workModeState = 0;
    changed.notify();
}

// Request 14 goes out only while connected, but the decode is always marked pending and happens
// with the next reply.
void ControllerStatus::clearErrors() {
    if (p_.run.ControllerConnected) {
        p_.sequencer.RequestOperation(14);
    }
    decodePending_ = true;
}

// Only the exact values 1, 2, 4 and 8 match. A combination such as 3 gives nullptr.
LevelModeTexts levelModeTexts(int mode) {
    switch (mode) {
        case 1:
            return {"Mode_Level_Wait", "Level_Mode_Wait_Hint"};
        case 2:
            return {"Mode_Level_Etalon", "Level_Mode_Etalon_Hint"};
        case 4:
            return {"Mode_Level_Pause", "Level_Mode_Pause_Hint"};
        case 8:
            return {"Mode_Level_Work", "Level_Mode_Work_Hint"};
        default:
            return {nullptr, nullptr};
    }
}

}  // namespace kx
