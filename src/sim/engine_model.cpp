/*
 * Simulates an engine behind the controller's live data. Each sample first moves the speed towards
 * a target (idle, revving or a scripted profile) and sets overrun cut-off from how fast the speed
 * falls. It then builds sensor readings, petrol times corrected by the ratio of needed to
 * delivered gas, per-injector gas times and a wrapping consumption counter. Free functions
 * interpolate a calibration map, build the shipped map and convert pressures to converter counts.
 * Setters only change state that later samples read, and each sample advances from the time of the
 * previous one.
 */
#include "sim/engine_model.h"

#include <algorithm>
#include <cmath>

#include "sim/firmware.h"
#include "sim/ntc_model.h"

namespace kx::sim {

namespace {

constexpr double kSpeedLagMs = 300.0;
constexpr double kWarmUpMs = 180000.0;
constexpr double kCutOffMinRpm = 1200.0;
constexpr double kCutOffRate = -500.0;  // rpm/s: falling faster than this with the throttle shut

// Triangle wave between lo and hi with the given period.
int triangle(std::int64_t nowMs, std::int64_t periodMs, int lo, int hi) {
    const std::int64_t half = periodMs / 2;
    // Folds any time, negative ones included, into 0..period-1; e.g. period 1200, lo 10, hi 80 at
    // p = 300 gives 10 + 70 * 300 / 600 = 45.
    const std::int64_t p = ((nowMs % periodMs) + periodMs) % periodMs;
    const std::int64_t up = p < half ? p : periodMs - p;
    return lo + static_cast<int>((hi - lo) * up / half);
}

std::uint16_t clampU16(double v) {
    // Values below 0 or above 65535 saturate instead of wrapping.
    return static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
}

}  // namespace

std::optional<int> mapGasTime(const CalibrationPoints& map, int petrolUs) {
    // One non-rising petrol step makes the whole map unusable, and callers turn that empty result
    // into 0 with value_or.
    for (std::size_t k = 1; k < map.size(); ++k) {
        if (map[k].petrol <= map[k - 1].petrol) {
            return std::nullopt;
        }
    }
    if (petrolUs <= map[0].petrol) {
        return map[0].gas;
    }
    std::size_t k = 1;
    // Stops at the first point at or above petrolUs, or at the last point, so times past the map
    // follow the last segment.
    while (k + 1 < map.size() && petrolUs > map[k].petrol) {
        ++k;
    }
    // Uses the factor stored at the segment's upper point; e.g. shipped map at 3000 µs: 3340 +
    // 1000 * 117 / 128 = 3340 + 914 = 4254.
    return map[k - 1].gas + (petrolUs - map[k - 1].petrol) * map[k].factor / 128;
}

CalibrationPoints shippedMap() {
    constexpr std::array<int, 9> petrolPoints{0,     2000,  4000,  6000, 9000,
                                              12000, 16000, 20000, 25000};
    CalibrationPoints map{};
    for (std::size_t k = 0; k < map.size(); ++k) {
        // mapGasTime never reads point 0's factor, because each segment uses its upper point's
        // factor.
        map[k].factor = k == 0 ? 128 : 117;
        // E.g. 2000 µs petrol gives 1840 + 1500 = 3340 µs gas.
        map[k].gas = petrolPoints[k] * 23 / 25 + 1500;
        map[k].petrol = petrolPoints[k];
    }
    return map;
}

std::uint16_t pressureRawFromHundredths(int hundredths, int pressure1Bar, double scale) {
    // Inverse of the tool's reading: P = raw10 * 100 / (P1bar * 0.2046 * K).
    const double raw = hundredths * pressure1Bar * 0.2046 * scale / 100.0;
    // Clamped to the 10-bit converter range; e.g. 30 hundredths, 1316, scale 1.0 gives 80.8,
    // rounded to 81.
    return static_cast<std::uint16_t>(std::clamp(std::lround(raw), 0L, 1023L));
}

void EngineModel::setRunning(bool running) {
    running_ = running;
    // Stopping clears speed, rate and cut-off; starting lifts the speed to at least idle.
    if (!running_) {
        rpm_ = 0.0;
        rate_ = 0.0;
        cutOff_ = false;
    } else if (rpm_ < kIdleRpm) {
        rpm_ = kIdleRpm;
    }
}

void EngineModel::setIdlePetrolUs(int us) {
    idlePetrolUs_ = std::max(us, 1);
}

void EngineModel::setGasNeedUs(std::optional<int> us) {
    gasNeedUs_ = us;
}

int EngineModel::manifoldHundredths() const {
    if (cutOff_) {
        return 20;
    }
    const bool accelerating = rate_ > 500.0;
    // Each 100 rpm above idle adds 0.01 bar, plus 0.40 bar while the speed rises faster than 500
    // rpm/s; e.g. a steady 3000 rpm gives 30 + 22 = 52.
    return kIdleManifoldHundredths + static_cast<int>((rpm_ - kIdleRpm) / 100.0) +
           (accelerating ? 40 : 0);
}

int EngineModel::petrolDemandUs() const {
    // E.g. 52 hundredths with the default 2700 µs gives 2700 + 22 * 40 = 3580 µs; cut-off's 20
    // gives 2300 µs.
    return std::max(idlePetrolUs_ + 40 * (manifoldHundredths() - kIdleManifoldHundredths), 1);
}

int EngineModel::gasNeedAt(int t0Us) const {
    const int matching = mapGasTime(matching_, t0Us).value_or(0);
    if (!gasNeedUs_) {
        return matching;
    }
    const int atIdle = mapGasTime(matching_, idlePetrolUs_).value_or(0);
    if (matching <= 0 || atIdle <= 0) {
        return *gasNeedUs_;  // nothing to scale along: the same need at every load
    }
    // The 64-bit product keeps large times from overflowing.
    return static_cast<int>(std::int64_t{matching} * *gasNeedUs_ / atIdle);
}

void EngineModel::setLeanCylinder(int cylinder, int percent) {
    // Cylinder numbers outside 1..8 are ignored.
    if (cylinder >= 1 && cylinder <= 8) {
        leanPercent_[static_cast<std::size_t>(cylinder - 1)] = percent;
    }
}

int EngineModel::withLeanCylinders(int t, std::uint8_t onGas, int injectors) const {
    const int n = std::clamp(injectors, 1, 8);
    std::int64_t lean = 0;
    for (int i = 0; i < n; ++i) {
        if (onGas & (1u << i)) {
            lean += leanPercent_[static_cast<std::size_t>(i)];
        }
    }
    // E.g. four injectors, cylinder 1 on gas at 20 % lean: 3000 * 420 / 400 = 3150.
    return static_cast<int>(std::int64_t{t} * (100 * n + lean) / (100 * n));
}

void EngineModel::setRevving(bool revving) {
    revving_ = revving;
}

void EngineModel::setRpmProfile(std::vector<std::pair<std::int64_t, int>> points) {
    // Sorted so targetRpm can scan the points in time order.
    std::sort(points.begin(), points.end());
    profile_ = std::move(points);
}

double EngineModel::targetRpm(std::int64_t nowMs) const {
    if (profile_.empty()) {
        return revving_ ? kRevRpm : kIdleRpm;
    }
    if (nowMs <= profile_.front().first) {
        return profile_.front().second;
    }
    for (std::size_t i = 1; i < profile_.size(); ++i) {
        const auto& [t1, r1] = profile_[i];
        if (nowMs <= t1) {
            const auto& [t0, r0] = profile_[i - 1];
            // Equal times jump straight to the later rpm; e.g. (0, 800) to (1000, 2000) at 250 ms
            // gives 800 + 1200 * 0.25 = 1100.
            const double f = t1 == t0 ? 1.0 : double(nowMs - t0) / double(t1 - t0);
            return r0 + (r1 - r0) * f;
        }
    }
    return profile_.back().second;
}

LiveValues EngineModel::sample(std::int64_t nowMs, const EngineInputs& in) {
    // The first sample fixes the warm-up start and the time base.
    if (startMs_ < 0) {
        startMs_ = nowMs;
        lastMs_ = nowMs;
    }
    // An earlier time counts as the last one, so dt is never negative.
    nowMs = std::max(nowMs, lastMs_);
    const double dtMs = double(nowMs - lastMs_);
    lastMs_ = nowMs;

    if (running_) {
        const double before = rpm_;
        const double target = targetRpm(nowMs);
        if (!profile_.empty()) {
            rpm_ = target;
        } else if (dtMs > 0.0) {
            // First-order lag of 300 ms; e.g. from idle towards 3000, the 2200 rpm gap shrinks to
            // about 809 after 300 ms.
            rpm_ = target + (rpm_ - target) * std::exp(-dtMs / kSpeedLagMs);
        }
        // Rate and cut-off only change when time moves, so a repeated sample keeps them.
        if (dtMs > 0.0) {
            rate_ = (rpm_ - before) * 1000.0 / dtMs;
            cutOff_ = rpm_ > kCutOffMinRpm && rate_ < kCutOffRate;
        }
    }

    LiveValues v;
    const int n = std::clamp(in.injectors, 1, 8);
    const double scale = pressureScale(in.firmware);
    // warm climbs from 0 towards 1 with a three-minute time constant, taking the vaporizer from
    // 20.0 to 65.0 °C and inside from 30.0 to 40.0 °C.
    const double warm = 1.0 - std::exp(-double(nowMs - startMs_) / kWarmUpMs);
    v.engineRunning = running_;
    v.vaporizerTempRaw = ntcRawFromTenths(static_cast<int>(200 + (running_ ? 450 * warm : 0)));
    v.gasTempRaw = ntcRawFromTenths(running_ ? kGasTempRunningTenths : 200);
    v.insideTempRaw = ntcRawFromTenths(static_cast<int>(300 + 100 * warm));
    v.levelRaw = 300;
    // 0.02 V per step: 13.80 V gives 690, 12.40 V gives 620.
    v.supplyRaw = static_cast<std::uint16_t>((running_ ? kSupplyRunningHundredths : 1240) / 2);

    if (!running_) {
        // While stopped only the manifold reads 1.00 bar; speed and the other pressures stay 0.
        v.manifoldPressureRaw = pressureRawFromHundredths(100, in.pressure1Bar, scale);
        return v;
    }

    const int manifold = manifoldHundredths();
    v.pressureNormal = true;
    // Below 458 rpm the period would pass 65535, so 0xFFFF marks too slow; 800 rpm gives 37500.
    v.rpmRaw = rpm_ >= 458.0 ? clampU16(30000000.0 / rpm_) : 0xFFFF;
    v.manifoldPressureRaw = pressureRawFromHundredths(manifold, in.pressure1Bar, scale);
    v.vaporizerPressureRaw = pressureRawFromHundredths(manifold + kVaporizerAboveManifoldHundredths,
                                                       in.pressure1Bar, scale);
    v.lambdaRaw = clampU16((cutOff_ ? 5 : triangle(nowMs, 1200, 10, 80)) * 1023.0 / 500.0);
    v.lambda2Raw = clampU16((cutOff_ ? 5 : triangle(nowMs + 300, 1200, 10, 80)) * 1023.0 / 500.0);

    // The sign flips on every running sample, even without petrol pulses.
    const bool up = jitterUp_;
    jitterUp_ = !jitterUp_;
    double gasSum = 0.0;
    if (!cutOff_ && petrolPulses_) {
        // E.g. four injectors give 0x0F, so gas bits of unconfigured injectors are ignored.
        const unsigned configured = (1u << n) - 1u;
        const std::uint8_t onGas = static_cast<std::uint8_t>(in.gasMask & configured);
        const int t0 = petrolDemandUs();
        int t = t0;
        if (onGas != 0) {
            const int delivered = mapGasTime(in.map, t0).value_or(0);
            const int need = gasNeedAt(t0);
            if (delivered > 0 && need > 0) {
                // E.g. a map delivering 4000 µs where the engine needs 4400 µs lengthens 2700 to
                // 2970 µs.
                t = static_cast<int>(std::int64_t{t0} * need / delivered);
            }
            t = withLeanCylinders(t, onGas, n);
        }
        // Room for the jitter within the 16-bit field keeps the mean exact.
        t = std::clamp(t, kJitterUs + 1, 65535 - kJitterUs);
        std::array<int, 8> petrol{};
        std::fill_n(petrol.begin(), n, t);
        if (n == 1) {
            petrol[0] = up ? t + 1 : t;
        } else {
            // Opposite offsets on the first two injectors leave the sum, and so the mean, at n *
            // T.
            petrol[0] = up ? t + kJitterUs : t - kJitterUs;
            petrol[1] = up ? t - kJitterUs : t + kJitterUs;
        }
        for (int i = 0; i < n; ++i) {
            const auto idx = static_cast<std::size_t>(i);
            v.petrolUs[idx] = static_cast<std::uint16_t>(petrol[idx]);
            if (onGas & (1u << i)) {
                // Each injector's gas time follows its own jittered petrol time.
                v.gasUs[idx] = clampU16(
                    mapGasTime(in.map, petrol[idx]).value_or(petrol[idx] * 115 / 100 + 300));
                gasSum += v.gasUs[idx];
            }
        }
    }
    // Gas µs times elapsed ms, over 100000; e.g. 16000 µs summed over 100 ms adds 16. Nothing
    // accrues in cut-off or without pulses.
    consumption_ += gasSum * dtMs / 100000.0;
    // The controller's counter is 32 bits wide and wraps.
    consumption_ = std::fmod(consumption_, 4294967296.0);
    v.consumption = static_cast<std::uint32_t>(consumption_);

    // Diagram start values in 1.25 us steps: one engine cycle, injectors evenly spread.
    const auto cycle = static_cast<std::uint32_t>(96000000.0 / std::max(rpm_, 1.0));
    v.diagram[0] = cycle;
    for (int i = 1; i < n; ++i) {
        v.diagram[i] = cycle / static_cast<std::uint32_t>(n) * static_cast<std::uint32_t>(i);
    }
    return v;
}

std::uint16_t rpmRawAtThreshold(std::uint16_t rpmRaw, int threshold, int lowEdge, int highEdge) {
    if (rpmRaw == 0 || rpmRaw == 0xFFFF) {
        return rpmRaw;  // no speed to count
    }
    // Above the high edge no speed is counted; below the low edge the period halves.
    if (threshold > highEdge) {
        return 0;
    }
    if (threshold < lowEdge) {
        return static_cast<std::uint16_t>(rpmRaw / 2);
    }
    return rpmRaw;
}

}  // namespace kx::sim
