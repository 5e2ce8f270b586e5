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

// Small deterministic wobble in [-span, span] for a time slot and an injector.
int wobble(std::int64_t slot, int salt, int span) {
    std::uint32_t h =
        static_cast<std::uint32_t>(slot) * 2654435761u + static_cast<std::uint32_t>(salt) * 40503u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<int>(h % static_cast<std::uint32_t>(2 * span + 1)) - span;
}

// Triangle wave between lo and hi with the given period.
int triangle(std::int64_t nowMs, std::int64_t periodMs, int lo, int hi) {
    const std::int64_t half = periodMs / 2;
    const std::int64_t p = ((nowMs % periodMs) + periodMs) % periodMs;
    const std::int64_t up = p < half ? p : periodMs - p;
    return lo + static_cast<int>((hi - lo) * up / half);
}

std::uint16_t clampU16(double v) {
    return static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
}

}  // namespace

std::optional<int> mapGasTime(const std::array<EngineInputs::MapPoint, 9>& map, int petrolUs) {
    for (std::size_t k = 1; k < map.size(); ++k) {
        if (map[k].petrol <= map[k - 1].petrol) {
            return std::nullopt;
        }
    }
    if (petrolUs <= map[0].petrol) {
        return map[0].gas;
    }
    std::size_t k = 1;
    while (k + 1 < map.size() && petrolUs > map[k].petrol) {
        ++k;
    }
    return map[k - 1].gas + (petrolUs - map[k - 1].petrol) * map[k].factor / 128;
}

std::uint16_t pressureRawFromHundredths(int hundredths, int pressure1Bar, double scale) {
    // Inverse of the tool's reading: P = raw10 * 100 / (P1bar * 0.2046 * K).
    const double raw = hundredths * pressure1Bar * 0.2046 * scale / 100.0;
    return static_cast<std::uint16_t>(std::clamp(std::lround(raw), 0L, 1023L));
}

void EngineModel::setRunning(bool running) {
    running_ = running;
    if (!running_) {
        rpm_ = 0.0;
        rate_ = 0.0;
        cutOff_ = false;
    } else if (rpm_ < kIdleRpm) {
        rpm_ = kIdleRpm;
    }
}

void EngineModel::setRevving(bool revving) {
    revving_ = revving;
}

void EngineModel::setRpmProfile(std::vector<std::pair<std::int64_t, int>> points) {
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
            const double f = t1 == t0 ? 1.0 : double(nowMs - t0) / double(t1 - t0);
            return r0 + (r1 - r0) * f;
        }
    }
    return profile_.back().second;
}

LiveValues EngineModel::sample(std::int64_t nowMs, const EngineInputs& in) {
    if (startMs_ < 0) {
        startMs_ = nowMs;
        lastMs_ = nowMs;
    }
    nowMs = std::max(nowMs, lastMs_);
    const double dtMs = double(nowMs - lastMs_);
    lastMs_ = nowMs;

    if (running_) {
        const double before = rpm_;
        const double target = targetRpm(nowMs);
        if (!profile_.empty()) {
            rpm_ = target;
        } else if (dtMs > 0.0) {
            rpm_ = target + (rpm_ - target) * std::exp(-dtMs / kSpeedLagMs);
        }
        if (dtMs > 0.0) {
            rate_ = (rpm_ - before) * 1000.0 / dtMs;
            cutOff_ = rpm_ > kCutOffMinRpm && rate_ < kCutOffRate;
        }
    }

    LiveValues v;
    const int n = std::clamp(in.injectors, 1, 8);
    const double scale = pressureScale(in.firmware);
    const double warm = 1.0 - std::exp(-double(nowMs - startMs_) / kWarmUpMs);
    v.engineRunning = running_;
    v.vaporizerTempRaw = ntcRawFromTenths(static_cast<int>(200 + (running_ ? 450 * warm : 0)));
    v.gasTempRaw = ntcRawFromTenths(static_cast<int>(200 + (running_ ? 150 * warm : 0)));
    v.insideTempRaw = ntcRawFromTenths(static_cast<int>(300 + 100 * warm));
    v.levelRaw = 300;
    v.supplyRaw = static_cast<std::uint16_t>((running_ ? 1380 : 1240) / 2);

    if (!running_) {
        v.manifoldPressureRaw = pressureRawFromHundredths(100, in.pressure1Bar, scale);
        return v;
    }

    const std::int64_t slot = nowMs / 40;
    const bool accelerating = rate_ > 500.0;
    int manifold = 30 + static_cast<int>((rpm_ - kIdleRpm) / 100.0) + (accelerating ? 40 : 0);
    if (cutOff_) {
        manifold = 20;
    }
    v.pressureNormal = true;
    v.rpmRaw = rpm_ >= 458.0 ? clampU16(30000000.0 / rpm_) : 0xFFFF;
    v.manifoldPressureRaw = pressureRawFromHundredths(manifold, in.pressure1Bar, scale);
    v.vaporizerPressureRaw =
        pressureRawFromHundredths(manifold + 100 + wobble(slot, 99, 2), in.pressure1Bar, scale);
    v.lambdaRaw = clampU16((cutOff_ ? 5 : triangle(nowMs, 1200, 10, 80)) * 1023.0 / 500.0);
    v.lambda2Raw = clampU16((cutOff_ ? 5 : triangle(nowMs + 300, 1200, 10, 80)) * 1023.0 / 500.0);

    double gasSum = 0.0;
    for (int i = 0; i < n; ++i) {
        if (cutOff_) {
            continue;
        }
        const int petrol = 1500 + 40 * manifold + (i * 7 % 21 - 10) + wobble(slot, i, 30);
        v.petrolUs[i] = clampU16(petrol);
        if (in.gasMask & (1u << i)) {
            v.gasUs[i] = clampU16(mapGasTime(in.map, petrol).value_or(petrol * 115 / 100 + 300));
            gasSum += v.gasUs[i];
        }
    }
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
    if (threshold > highEdge) {
        return 0;
    }
    if (threshold < lowEdge) {
        return static_cast<std::uint16_t>(rpmRaw / 2);
    }
    return rpmRaw;
}

}  // namespace kx::sim
