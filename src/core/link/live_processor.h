#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/connection.h"
#include "link/frame_exchange.h"
#include "link/live_data.h"
#include "link/live_panel.h"
#include "link/reply.h"
#include "link/sequencer.h"
#include "shell/run_flags.h"
#include "shell/settings.h"
#include "shell/timer.h"
#include "shell/signal.h"

namespace kx {

// One sliding window of injection times.
class AveragingWindow {
public:
    static constexpr int MaxSamples = 100;

    // The averaged value for this sample; `size` is clamped to 1..MaxSamples.
    int add(int sample, int size);
    void clear() { count_ = 0; }
    int count() const { return count_; }
    bool full(int size) const;

private:
    void trim(int size);

    std::array<int, MaxSamples> samples_{};
    int count_ = 0;
};

// A change of the short-pulse warning on the status line.
struct StatusLineAction {
    enum class Kind : std::uint8_t { Push, Remove };
    Kind kind = Kind::Push;
    std::string key;  // the finished text of the warning
    int pair = 0;     // colour pair of a pushed warning
};

// What processing needs to know besides the reply.
struct LiveInputs {
    LiveDecodeInputs decode;
    // Configuration (`Petrol_Filter_ON`, `Petrol_Filter` in microseconds).
    bool petrolFilterOn = false;
    int petrolFilter = 1200;
    // Settings `GEN_Averaging`, `GEN_Averaging_Num`.
    bool averaging = true;
    int averagingNum = 20;
    bool soundOn = true;
    bool autocalibrationRunning = false;
    bool adjustmentTestRunning = false;
    // Autocalibration or adjustment test collects petrol times (no settling pause).
    bool collectingPetrolMean = false;
    // A configuration read runs: the error bytes are handed on every reply.
    bool configurationReading = false;
    // The tools-menu entry "Stroke" is ticked.
    bool strokeTicked = false;
};

// Geometry of one bar of the injection diagram, in pixels.
struct DiagramBar {
    int x = 0;
    int width = 0;
    bool operator==(const DiagramBar&) const = default;
};

// Bars of the configured injectors in an area of `width` pixels starting at `left`. S(1) is the
// cycle, S(i) the offset of injector i from injector 1; L(i) the pulse lengths.
std::vector<DiagramBar> injectionDiagramBars(const std::array<std::uint32_t, MaxInjectors>& start,
                                             const std::array<int, MaxInjectors>& length,
                                             int injectors, int left, int width);

// Sound events raised here.
namespace LiveSound {
inline constexpr int ShortPulse = 13;
}  // namespace LiveSound

// The live-data record and everything that follows a live-data reply: averaging, fuel cut-off,
// means, short-pulse warning, averaging-difference blink, error hand-off and the hand-offs to later
// features. The status bits are ControllerStatus's.
class LiveDataProcessor {
public:
    struct Timers {
        Timer& cutOff;             // Timer_Cut_Off, 2000 ms
        Timer& shortPulse;         // Timer_Short_Pulse, 10000 ms
        Timer& averagingBlink;     // Timer_AVR_Blink, 250 ms
        Timer& injectionDiagram;   // Timer_Injection_Diagram, 5000 ms
    };

    struct Parts {
        Timers timers;
        std::filesystem::path temperatureTable;
        // Texts in the user's language, looked up when a warning is composed.
        LiveTextFn text;
        // Whether a petrol time lies inside the calibration map; none counts as inside. The
        // map is the calibration's, above the link, so its owner answers.
        std::function<bool(int petrolUs)> petrolInsideMap;
    };
    explicit LiveDataProcessor(Parts parts);

    // The configuration values live data depends on. The record sits above the link: its owner
    // lends the processor the record's own fields, read at every reply.
    struct RecordFields {
        const std::int32_t& injectors;     // `Inject_Num`
        const std::int32_t& pressure1Bar;  // `Pressure_1_Bar`
        const bool& petrolFilterOn;        // `Petrol_Filter_ON`
        const std::int32_t& petrolFilter;  // `Petrol_Filter`
        const bool& lpg;                   // `LPG_on`
        const bool& lambdaSensor;          // `Liambda_Sensor`
        const std::string& levelType;      // `Level_Type`
        // The name of the level sensor whose level is the consumption counter.
        std::string reserveLevelType;
    };
    // What the processor works with in the running program: it decodes the live-data step of
    // the sequencer from the exchange's last reply, follows the connection and shows the ranges.
    struct Link {
        Sequencer& sequencer;
        const FrameExchange& exchange;
        Connection& connection;
        RunFlags& run;
        const Settings_Class& settings;
        const DiagnosticRanges& ranges;
        RecordFields record;
    };
    // Takes the live-data step and the connection's changes (once, by the program's assembly).
    void attach(Link link);

    LiveDataProcessor(const LiveDataProcessor&) = delete;
    LiveDataProcessor& operator=(const LiveDataProcessor&) = delete;

    LiveData live;
    LiveExtras extras;
    TemperatureTable temperatures;

    // Injectors show gas pulses while the controller is still in state 2 (gauge colour 25, else
    // 24).
    bool gasPulsesInTransition = false;
    // The "D" button of the panel: the per-injector view shows the diagram.
    bool diagramButtonDown = false;
    // The averaging button "A" is lit in its blink phase.
    bool averagingBlinkLit = false;
    // Averaged petrol sums (0.01 ms) last seen with full windows on petrol and on gas.
    int blinkSumPetrolState = 0;
    int blinkSumGasState = 0;
    // The short-pulse warning on the status line ("" when none).
    std::string shortPulseText;
    int shortPulseMaxUs = 0;

    // The short-pulse warning on the status line.
    Signal<const StatusLineAction&> shortPulseLineChanged;
    // Sound events, only raised while sounds are on.
    Signal<int> soundRequested;
    // The error bytes to decode (error page).
    Signal<std::uint8_t, std::uint8_t> errorBytesChanged;
    // The short-pulse warning ended (sound latch 13 may go).
    Signal<> shortPulseEnded;
    // Status A bit 3 while "Stroke" is not ticked: tick it and show "Panel_GEN_Inject_Set".
    Signal<> strokeModeDetected;
    // The level-sensor mode of every reply while connected: value and state.
    Signal<int, int> levelModeRead;
    // The four sound alarms are due for a refresh (only while sounds are on).
    Signal<> soundAlarmsDue;
    // Hand-offs after every decoded reply, in this order.
    Signal<int> petrolMeanSampled;  // autocal / adjustment
    Signal<> oscilloscopeSampleDue;
    Signal<int> rpmSampled;         // RPM setup
    // The record changed: the panel redraws.
    Signal<> refreshed;
    // A live-data reply of the running program was decoded, or the values were cleared when the
    // link dropped; `run.ControllerState` follows the reply.
    Signal<> decoded;
    // A live-data reply was decoded: a reading of the engine (never the values cleared when the
    // link dropped). What keeps or prints readings listens here.
    Signal<> replyDecoded;
    // The blink state of the averaging button changed.
    Signal<> averagingBlinkChanged;
    // The diagram button was released by its timer.
    Signal<> diagramButtonChanged;

    // Step 26 of the sequencer with the reply to request 35, and the disconnected refresh (with
    // an empty reply: nothing is read).
    void DecodeLiveData(const Reply& reply, const LiveInputs& in);

    // On connection: the diagram is shown for five seconds.
    void showDiagramAtConnection();
    // The next reply hands the error bytes on whatever they are (connection, clearing).
    void forceErrorRefresh() { errorRefreshForced_ = true; }
    // A new connection starts with fresh windows, no short-pulse warning and the error bytes
    // handed on again.
    void resetForConnection();

    // What the live-data panel shows now, from the latest values (for an attached processor).
    LivePanelView panelView() const {
        PanelInputs p;
        p.gasPulsesInTransition = gasPulsesInTransition;
        if (link_) {
            const RecordFields& r = link_->record;
            p.connected = link_->run.ControllerConnected;
            p.injectors = r.injectors;
            p.lpg = r.lpg;
            p.lambdaSensor = r.lambdaSensor;
            p.reserveLevelSensor = r.levelType == r.reserveLevelType;
            return formatLivePanel(live, extras, link_->ranges, p);
        }
        return formatLivePanel(live, extras, DiagnosticRanges{}, p);
    }

    const AveragingWindow& petrolWindow(int i) const {
        return petrolWindows_.at(static_cast<std::size_t>(i));
    }
    const AveragingWindow& gasWindow(int i) const {
        return gasWindows_.at(static_cast<std::size_t>(i));
    }

private:
    void shortPulseCheck(const LiveInputs& in, int injectors);
    void endShortPulse();
    // Empties the averaging windows and stops the blink of "A".
    void forgetAverages();
    void average(const LiveInputs& in, int injectors);
    void cutOff();
    void means(int injectors);
    void averagingBlink(const LiveInputs& in, int injectors);
    void errorBytes(const LiveInputs& in);
    void zeroAll(bool petrol, bool gas);
    void setBlink(bool on);
    std::string text(const std::string& key) const;
    LiveInputs linkInputs() const;
    void decodeStep();
    void linkDropped();

    Timers timers_;
    std::optional<Link> link_;
    Connections links_;
    LiveTextFn text_;
    std::function<bool(int petrolUs)> petrolInsideMap_;
    std::array<AveragingWindow, MaxInjectors> petrolWindows_;
    std::array<AveragingWindow, MaxInjectors> gasWindows_;
    std::array<int, 4> cutOffReference_{};
    std::uint8_t shownErrorA_ = 0;
    std::uint8_t shownErrorB_ = 0;
    bool errorRefreshForced_ = true;
};

}  // namespace kx
