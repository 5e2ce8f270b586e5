#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/connection.h"
#include "link/live_processor.h"
#include "link/sequencer.h"
#include "shell/messages.h"
#include "shell/run_flags.h"
#include "shell/signal.h"
#include "shell/texts.h"

namespace kx {

// The controller's status and error bytes of one live-data reply.
struct StatusInputs {
    int controllerState = 2;     // 1 petrol, 2 automatic, 4 gas
    std::uint8_t status1 = 192;  // event bits
    std::uint8_t status2 = 0;    // bit 2: LANOS mode
    std::uint8_t errorA = 0;     // temperature errors
    std::uint8_t errorB = 0;     // pressure, injector and checksum errors
};

// One error line of the errors page and of the configuration file.
struct ErrorLine {
    std::string textKey;
    std::string tag;  // comment in the configuration file, e.g. "ErrPress 04"
};

// Turns the status and error bytes into the status line's messages, the work mode, the errors
// memo and the alarm sounds.
class ControllerStatus {
public:
    struct Parts {
        const RunFlags& run;
        const Connection& connection;
        // Every reply it decodes brings the status and error bytes.
        LiveDataProcessor& live;
        KxMSG_Class& statusLine;
        Sequencer& sequencer;
        TextService& texts;
        // Whether the configuration is of a single-point injection (its owner answers).
        std::function<bool()> monoInject;
    };
    explicit ControllerStatus(Parts parts);

    // The controller's last reported status lets the gas buttons act: engine running, pressure
    // normal (firmware without the pressure report counts as normal), and not single-point
    // injection.
    bool gasButtonsAllowed() const;

    // Firmware flags.
    static bool compactSensorFirmware(int version);
    static bool checksumErrorsFirmware(int version);

    // Every live-data reply while a controller is connected.
    void onLiveData(const StatusInputs& in);
    // A new connection: conditions in force are shown again, the errors decoded again.
    void onConnected();
    void onDisconnected();
    // "Clear": the controller's error memory (when connected) and a fresh decode.
    void clearErrors();

    // The error lines of two error bytes for a firmware, in file order. `forFile` adds the
    // checksum errors that only the configuration file records.
    static std::vector<ErrorLine> errorLines(std::uint8_t a, std::uint8_t b, int firmware,
                                             bool injectorLinkOffered, bool forFile);
    static bool noErrors(std::uint8_t a, std::uint8_t b, int firmware);

    // What the errors page and the work-mode label show.
    std::vector<std::string> memo;  // texts
    int workModeState = 0;
    std::string workModeText;
    int workModePair = 16;  // background pair, text pair + 1
    std::uint8_t ShownErrorA = 0;
    std::uint8_t ShownErrorB = 0;
    std::uint8_t lastErrorA = 0;
    std::uint8_t lastErrorB = 0;

    // What the features that react hear.
    Signal<int> soundRequested;
    Signal<bool> autocalibrationStartEnabled;
    Signal<bool> gasButtonsEnabled;
    // The engine stopped: a running autocalibration or adjustment test stops.
    Signal<> engineStopped;
    // The controller saved new calibration data.
    Signal<> calibrationChanged;
    // The controller reported "data saved" (the bit rose); raised during the live-data reply
    // that carries it, so the sequencer's next condition sees it.
    Signal<> dataSaved;
    Signal<> changed;

private:
    void statusEvents(const StatusInputs& in);
    void decodeErrors(std::uint8_t a, std::uint8_t b);
    void sound(int event);
    std::string text(const std::string& key);

    Parts p_;
    ScopedConnection liveLink_;
    bool decodePending_ = true;
};

// The text key of a gas-level-sensor mode (1 wait, 2 reference, 4 pause, 8 work) and of its
// hint; nullptr for 0 or any other value, which shows nothing.
struct LevelModeTexts {
    const char* text;
    const char* hint;
};
LevelModeTexts levelModeTexts(int mode);

}  // namespace kx
