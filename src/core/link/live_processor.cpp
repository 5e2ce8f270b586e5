/*
 * Turns each decoded live-data reply into averaged, cut-off-filtered and summarised injection
 * times, and raises the signals that follow a reply. DecodeLiveData runs the steps in a fixed
 * order: decode, short-pulse check, transition flag, averaging, cut-off, means, blink, error
 * bytes, then the hand-off signals. Each step reads what the previous one left in `live`. Four
 * timers carry state between replies: the cut-off reference, the short-pulse warning, the blink
 * phase of "A" and the held diagram button. In the running program, attach wires the sequencer
 * step and the connection events to decodeStep, resetForConnection and linkDropped.
 */
#include "link/live_processor.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <utility>

#include "link/features.h"

namespace kx {
namespace {

// Petrol times strictly between 0 and this many microseconds count as short pulses.
constexpr int ShortPulseLimitUs = 1200;
constexpr int WarningPair = 58;
// Difference of the averaged petrol sums on gas and on petrol that makes "A" blink, 0.01 ms.
constexpr int BlinkDifference = 6;
// Both state sums must exceed this (0.01 ms units) before "A" may blink.
constexpr int BlinkMinimumSum = 100;
// Pixels taken off the diagram width before scaling a cycle onto it.
constexpr int DiagramMargin = 10;
// Bars that would be this wide or narrower are drawn at this width.
constexpr int DiagramMinimumBar = 5;

using K = StatusLineAction::Kind;

// A window size of 0 or less becomes 1, and anything over MaxSamples becomes MaxSamples.
int clampWindow(int size) { return std::clamp(size, 1, AveragingWindow::MaxSamples); }

int configuredInjectors(const LiveDecodeInputs& in) {
    // Firmware below 400 allows at most 4 injectors: a record of 6 on firmware 300 gives 4.
    return std::clamp(in.injectorCount, 0, in.firmwareVersion >= 400 ? MaxInjectors : 4);
}

// Mean over the non-zero values of the first `n`; 0 when all are zero.
int meanOfNonZero(const std::array<int, MaxInjectors>& values, int n) {
    // Zeros add nothing to the sum and are left out of the count: {1000, 0, 1200, 0} gives 2200 /
    // 2 = 1100.
    long long sum = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const int v = values[static_cast<std::size_t>(i)];
        sum += v;
        count += v != 0 ? 1 : 0;
    }
    return count == 0 ? 0 : static_cast<int>(sum / count);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Averaging window

void AveragingWindow::trim(int size) {
    // When the window shrinks, keeps the newest `size` samples at the front: count 20 and size 10
    // moves samples 10..19 to 0..9.
    if (count_ > size) {
        std::copy(samples_.begin() + (count_ - size), samples_.begin() + count_, samples_.begin());
        count_ = size;
    }
}

bool AveragingWindow::full(int size) const { return count_ >= clampWindow(size); }

// While filling, the sample is returned unchanged and only non-zero samples are stored. Once full,
// it returns the mean of the stored samples before the new one is shifted in: with 1000, 1100,
// 1200 and size 3, adding 1300 returns 1100 and leaves 1100, 1200, 1300.
int AveragingWindow::add(int sample, int size) {
    size = clampWindow(size);
    trim(size);
    if (count_ < size) {
        if (sample != 0) {
            samples_[static_cast<std::size_t>(count_++)] = sample;
        }
        return sample;
    }
    const long long sum = std::accumulate(samples_.begin(), samples_.begin() + size, 0LL);
    std::copy(samples_.begin() + 1, samples_.begin() + size, samples_.begin());
    samples_[static_cast<std::size_t>(size - 1)] = sample;
    return static_cast<int>(sum / size);
}

// ---------------------------------------------------------------------------------------------
// Injection diagram

std::vector<DiagramBar> injectionDiagramBars(const std::array<std::uint32_t, MaxInjectors>& start,
                                             const std::array<int, MaxInjectors>& length,
                                             int injectors, int left, int width) {
    const int n = std::clamp(injectors, 0, MaxInjectors);
    std::vector<DiagramBar> bars(static_cast<std::size_t>(n));
    // A window narrower than its margins draws every bar at the minimum width.
    const double k = start[0] == 0 || width <= DiagramMargin
                         ? 0.0
                         : static_cast<double>(width - DiagramMargin) / start[0];
    // Clamping before the cast keeps a huge scaled value inside int range.
    const auto scaled = [k](double v) {
        return static_cast<int>(std::clamp(v * k, -1e9, 1e9));
    };
    for (int i = 0; i < n; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        DiagramBar& bar = bars[idx];
        // Injector 1 starts at `left`. S(1), the cycle, maps to width minus margin: width 410 and
        // S(1) 20000 give k 0.02, so an offset of 5000 sits 100 px right and a length of 3000 is
        // 60 px wide.
        bar.x = i == 0 ? left : left + scaled(start[idx]);
        bar.width = scaled(length[idx]);
        if (bar.width <= DiagramMinimumBar) {
            bar.width = DiagramMinimumBar;
        }
    }
    return bars;
}

// ---------------------------------------------------------------------------------------------
// Processor

LiveDataProcessor::LiveDataProcessor(Parts parts)
    : temperatures(std::move(parts.temperatureTable)),
      timers_(parts.timers),
      text_(std::move(parts.text)),
      petrolInsideMap_(std::move(parts.petrolInsideMap)) {
    // The window timers repeat; these three act once per start.
    timers_.cutOff.setHandler([this] { timers_.cutOff.stop(); });
    // Every reply with a short pulse restarts this timer, so the warning ends one timer period
    // after the last one.
    timers_.shortPulse.setHandler([this] { endShortPulse(); });
    // Repeats until setBlink(false) stops it, toggling "A" each period.
    timers_.averagingBlink.setHandler([this] {
        averagingBlinkLit = !averagingBlinkLit;
        averagingBlinkChanged.notify();
    });
    // Releases the diagram button held by showDiagramAtConnection.
    timers_.injectionDiagram.setHandler([this] {
        timers_.injectionDiagram.stop();
        diagramButtonDown = false;
        diagramButtonChanged.notify();
    });
    // Temperature texts go through text(), so they fall back to the key when no text function was
    // given.
    temperatures.text = [this](const std::string& key) { return text(key); };
}

std::string LiveDataProcessor::text(const std::string& key) const {
    // Without a text function the key itself is shown.
    return text_ ? text_(key) : key;
}

void LiveDataProcessor::showDiagramAtConnection() {
    // While down, DecodeLiveData asks for the diagram on every reply until the timer releases it.
    diagramButtonDown = true;
    timers_.injectionDiagram.start();
}

void LiveDataProcessor::resetForConnection() {
    // The next connected reply hands on the error bytes even when the watched bits are unchanged.
    errorRefreshForced_ = true;
    forgetAverages();
    endShortPulse();
}

void LiveDataProcessor::forgetAverages() {
    for (auto& w : petrolWindows_) {
        w.clear();
    }
    for (auto& w : gasWindows_) {
        w.clear();
    }
    setBlink(false);
    // Zeroing both sums keeps blink off until full windows are seen again in both states.
    blinkSumPetrolState = 0;
    blinkSumGasState = 0;
}

void LiveDataProcessor::DecodeLiveData(const Reply& reply, const LiveInputs& in) {
    const bool connected = in.decode.connected;
    LiveDecodeInputs decodeIn = in.decode;
    // The diagram is requested when wanted or while "D" is held, but never while "Stroke" is
    // ticked.
    decodeIn.diagramWanted = (decodeIn.diagramWanted || diagramButtonDown) && !in.strokeTicked;
    decodeLiveReply(reply.reader(), decodeIn, temperatures, live, extras);
    const int injectors = configuredInjectors(in.decode);
    if (!connected) {
        // Without a controller the averages of the last one would be drawn as its bars.
        forgetAverages();
    }

    if (connected) {
        levelModeRead.notify(extras.levelModeValue, extras.levelModeState);
    }
    if (connected && extras.strokeMode && !in.strokeTicked) {
        strokeModeDetected.notify();
    }
    // Runs on the raw petrol times, before averaging and cut-off can change or zero them.
    shortPulseCheck(in, injectors);
    if (connected && in.soundOn) {
        soundAlarmsDue.notify();
    }

    // Set before average(), which keeps the gas windows while gas pulses appear in state 2.
    gasPulsesInTransition = false;
    if (live.ControllerState == 2) {
        for (int i = 0; i < injectors; ++i) {
            gasPulsesInTransition =
                gasPulsesInTransition || live.GasTime[static_cast<std::size_t>(i)] != 0;
        }
    }
    // Cut-off comes after averaging so it zeroes averaged values and windows as well. The means
    // and the blink then read the cleared values.
    average(in, injectors);
    cutOff();
    means(injectors);
    averagingBlink(in, injectors);

    if (connected) {
        // Error bytes are only compared and handed on while connected.
        errorBytes(in);
    }
    if (in.collectingPetrolMean) {
        petrolMeanSampled.notify(live.PetrolMean);
    }
    oscilloscopeSampleDue.notify();
    rpmSampled.notify(live.Rpm);
    refreshed.notify();
}

void LiveDataProcessor::shortPulseCheck(const LiveInputs& in, int injectors) {
    bool seen = false;
    for (int i = 0; i < injectors; ++i) {
        const int t = live.PetrolTime[static_cast<std::size_t>(i)];
        // Zero, negative and long pulses are not short pulses.
        if (t <= 0 || t >= ShortPulseLimitUs) {
            continue;
        }
        // A pulse at or under the configured filter ends any warning shown and is not counted.
        if (in.petrolFilterOn && in.petrolFilter >= t) {
            endShortPulse();
            continue;
        }
        seen = true;
        // The maximum holds over every short pulse until endShortPulse resets it.
        shortPulseMaxUs = std::max(shortPulseMaxUs, t);
    }
    if (!seen) {
        return;
    }
    timers_.shortPulse.start();
    // Tenths of a millisecond, truncated: 850 us reads 0.8.
    const int tenths = shortPulseMaxUs / 100;
    const std::string line = text("Error_Short_Pulse_ON") + " " + std::to_string(tenths / 10) +
                             "." + std::to_string(tenths % 10) + " " + text("Dim_MS_Short");
    // An unchanged text sends nothing, so the status line is not rewritten each reply.
    if (line == shortPulseText) {
        return;
    }
    // A changed text removes the old warning before pushing the new one. The sound plays only when
    // no warning was shown before.
    const bool starting = shortPulseText.empty();
    if (!starting) {
        shortPulseLineChanged.notify(StatusLineAction{K::Remove, shortPulseText, 0});
    }
    shortPulseText = line;
    shortPulseLineChanged.notify(StatusLineAction{K::Push, line, WarningPair});
    if (starting && in.soundOn) {
        soundRequested.notify(LiveSound::ShortPulse);
    }
}

void LiveDataProcessor::endShortPulse() {
    timers_.shortPulse.stop();
    shortPulseMaxUs = 0;
    if (shortPulseText.empty()) {
        return;
    }
    // A moved-from string has an unspecified value, hence the clear.
    const std::string shown = std::move(shortPulseText);
    shortPulseText.clear();
    shortPulseLineChanged.notify(StatusLineAction{K::Remove, shown, 0});
    shortPulseEnded.notify();
}

void LiveDataProcessor::average(const LiveInputs& in, int injectors) {
    // Only state 4 averages gas times.
    const bool onGas = live.ControllerState == 4;
    for (int i = 0; i < MaxInjectors; ++i) {
        const auto idx = static_cast<std::size_t>(i);
        // With averaging off, or for injectors past the configured count, the raw times are shown
        // and the windows start empty later.
        if (!in.averaging || i >= injectors) {
            live.PetrolAvg[idx] = live.PetrolTime[idx];
            live.GasAvg[idx] = live.GasTime[idx];
            petrolWindows_[idx].clear();
            gasWindows_[idx].clear();
            continue;
        }
        live.PetrolAvg[idx] = petrolWindows_[idx].add(live.PetrolTime[idx], in.averagingNum);
        if (onGas) {
            live.GasAvg[idx] = gasWindows_[idx].add(live.GasTime[idx], in.averagingNum);
        } else {
            live.GasAvg[idx] = live.GasTime[idx];
            // During the state-2 transition the gas windows keep their contents for the switch to
            // state 4.
            if (!gasPulsesInTransition) {
                gasWindows_[idx].clear();
            }
        }
    }
}

void LiveDataProcessor::zeroAll(bool petrol, bool gas) {
    // Clears all MaxInjectors slots, not only the configured ones.
    for (std::size_t i = 0; i < MaxInjectors; ++i) {
        if (petrol) {
            live.PetrolTime[i] = 0;
            live.PetrolAvg[i] = 0;
            petrolWindows_[i].clear();
        }
        if (gas) {
            live.GasTime[i] = 0;
            live.GasAvg[i] = 0;
            gasWindows_[i].clear();
        }
    }
}

void LiveDataProcessor::cutOff() {
    // With blow-off the controller says when it cuts off.
    if (extras.blowOffActive) {
        // With blow-off, petrol is always zeroed, and gas only when blow-off is not running.
        zeroAll(true, !extras.blowOffRunning);
        return;
    }
    // Only the first four injectors take part in detecting cut-off.
    std::array<int, 4> current{};
    std::copy_n(live.PetrolTime.begin(), 4, current.begin());
    // While the timer runs, any change of the four times restarts it with the new reference.
    if (timers_.cutOff.isActive()) {
        if (current != cutOffReference_) {
            cutOffReference_ = current;
            timers_.cutOff.start();
        }
        return;
    }
    // The controller holds the last petrol time during overrun cut-off.
    if (current[0] == cutOffReference_[0]) {
        zeroAll(true, true);
    } else {
        cutOffReference_ = current;
        timers_.cutOff.start();
    }
}

void LiveDataProcessor::means(int injectors) {
    live.PetrolMean = meanOfNonZero(live.PetrolTime, injectors);
    live.PetrolMeanAvg = meanOfNonZero(live.PetrolAvg, injectors);
    // Gas means are 0 outside state 4.
    if (live.ControllerState == 4) {
        live.GasMean = meanOfNonZero(live.GasTime, injectors);
        live.GasMeanAvg = meanOfNonZero(live.GasAvg, injectors);
    } else {
        live.GasMean = 0;
        live.GasMeanAvg = 0;
    }
}

void LiveDataProcessor::setBlink(bool on) {
    if (on) {
        // Starting only when idle keeps the blink phase from being reset every reply.
        if (!timers_.averagingBlink.isActive()) {
            timers_.averagingBlink.start();
        }
        return;
    }
    timers_.averagingBlink.stop();
    if (averagingBlinkLit) {
        averagingBlinkLit = false;
        averagingBlinkChanged.notify();
    }
}

void LiveDataProcessor::averagingBlink(const LiveInputs& in, int injectors) {
    if (!in.averaging || in.autocalibrationRunning || in.adjustmentTestRunning) {
        setBlink(false);
        return;
    }
    // With no injectors, or while any window is still filling, the blink state is left as it is.
    if (injectors == 0) {
        return;
    }
    long long sum = 0;
    for (int i = 0; i < injectors; ++i) {
        if (!petrolWindows_[static_cast<std::size_t>(i)].full(in.averagingNum)) {
            return;
        }
        sum += live.PetrolAvg[static_cast<std::size_t>(i)];
    }
    // Microseconds divided by 10 give 0.01 ms: four averages of 3000 us give 1200.
    const int hundredths = static_cast<int>(sum / 10);
    (live.ControllerState == 4 ? blinkSumGasState : blinkSumPetrolState) = hundredths;
    // Both states must have been seen with a sum above the minimum.
    if (blinkSumGasState <= BlinkMinimumSum || blinkSumPetrolState <= BlinkMinimumSum) {
        setBlink(false);
        return;
    }
    const bool inside = !petrolInsideMap_ || petrolInsideMap_(live.PetrolMeanAvg);
    // Petrol 1200 on petrol and 1207 on gas differ by 7 and blink if the mean lies inside the map.
    setBlink(std::abs(blinkSumGasState - blinkSumPetrolState) >= BlinkDifference && inside);
}

void LiveDataProcessor::errorBytes(const LiveInputs& in) {
    const int version = in.decode.firmwareVersion;
    const bool compact = isFirstGeneration(version);
    // First generation watches bit 0 of byte A only and no bits of B. Later firmware watches 0x11
    // of both, and the gas-injector-link feature adds 0x0E to B.
    const std::uint8_t watchA = compact ? 0x01 : 0x11;
    const std::uint8_t watchB = static_cast<std::uint8_t>(
        (compact ? 0x00 : 0x11) | (HasFeature(Feature::GasInjectorLink, version) ? 0x0E : 0x00));
    // Changes in unwatched bits raise nothing alone but go out with the next handed-on pair.
    const bool changed = ((extras.errorA ^ shownErrorA_) & watchA) != 0 ||
                         ((extras.errorB ^ shownErrorB_) & watchB) != 0;
    if (!changed && !errorRefreshForced_ && !in.configurationReading) {
        return;
    }
    errorRefreshForced_ = false;
    shownErrorA_ = extras.errorA;
    shownErrorB_ = extras.errorB;
    errorBytesChanged.notify(extras.errorA, extras.errorB);
}

// --- In the running program ---

void LiveDataProcessor::attach(Link link) {
    link_.emplace(std::move(link));
    // Clearing the stored connections first drops those of an earlier attach.
    links_.clear();
    link_->sequencer.setStep(Step::DecodeLiveData, [this] { decodeStep(); });
    links_ += link_->connection.connected.connect([this] {
        resetForConnection();
        // The diagram is shown at connection only for controllers with the petrol-filter feature.
        if (link_->connection.has(Feature::PetrolFilter)) {
            showDiagramAtConnection();
        }
    });
    links_ += link_->connection.disconnected.connect([this] { linkDropped(); });
}

LiveInputs LiveDataProcessor::linkInputs() const {
    const Link& l = *link_;
    LiveInputs in;
    in.decode.connected = l.run.ControllerConnected;
    in.decode.firmwareVersion = l.connection.FirmwareVersion;
    in.decode.ownFamily = l.connection.OwnFamily;
    in.decode.injectorCount = l.record.injectors;
    in.decode.pressure1Bar = l.record.pressure1Bar;
    // The reserve sensor is recognised by its level-type name matching the reserve name.
    in.decode.reserveLevelSensor = l.record.levelType == l.record.reserveLevelType;
    in.petrolFilterOn = l.record.petrolFilterOn;
    in.petrolFilter = l.record.petrolFilter;
    in.averaging = l.settings.GEN_Averaging;
    in.averagingNum = l.settings.GEN_Averaging_Num;
    in.autocalibrationRunning = l.run.AutocalibrationActive;
    in.adjustmentTestRunning = l.run.AdjustmentTestActive;
    in.collectingPetrolMean = l.run.AutocalibrationActive || l.run.AdjustmentTestActive;
    in.configurationReading = l.run.ConfigurationReading;
    in.strokeTicked = l.run.InjectorSetupMode;
    return in;
}

void LiveDataProcessor::decodeStep() {
    DecodeLiveData(link_->exchange.lastReply(), linkInputs());
    // The run flags follow the decoded controller state before listeners are told.
    link_->run.ControllerState = live.ControllerState;
    decoded.notify();
    replyDecoded.notify();
}

void LiveDataProcessor::linkDropped() {
    LiveInputs in = linkInputs();
    // An empty reply with connected false clears the averages and skips the error bytes. Unlike
    // decodeStep, only `decoded` is raised, and the state is forced to 2.
    in.decode.connected = false;
    DecodeLiveData(Reply{}, in);
    link_->run.ControllerState = 2;
    decoded.notify();
}

}  // namespace kx
