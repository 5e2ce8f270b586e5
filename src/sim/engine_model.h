// A small deterministic engine behind the simulated controller's live data. Everything is a
// function of the simulated time handed in and of the calls made before, so tests can replay it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kx::sim {

// One live-data sample in the controller's own units (the values it puts on the wire).
struct LiveValues {
    std::uint16_t rpmRaw = 0;  // crank period: rpm = 30000000 / raw; 0 = engine stopped
    int vaporizerTempRaw = 0;  // 10-bit temperature readings (see ntc_model.h)
    int gasTempRaw = 0;
    int insideTempRaw = 0;
    int levelRaw = 0;  // 10 bits
    std::uint16_t vaporizerPressureRaw = 0;
    std::uint16_t manifoldPressureRaw = 0;
    std::uint16_t lambdaRaw = 0;
    std::uint16_t lambda2Raw = 0;
    std::uint16_t supplyRaw = 0;  // 0.02 V per step
    std::array<std::uint16_t, 8> petrolUs{};
    std::array<std::uint16_t, 8> gasUs{};
    bool engineRunning = false;
    bool pressureNormal = false;
    std::uint32_t consumption = 0;
    std::uint8_t levelModeValue = 0;
    std::uint8_t levelModeState = 0;
    std::array<std::uint32_t, 8> diagram{};  // start values: [0] cycle, [i] offset of injector i+1
    // Further status bits OR-ed into status bytes A, B and D (blow-off, quartz error, ...).
    // The sensor bits 0-1 and the bits the controller owns (fuel state, on-gas) are masked off.
    std::uint8_t extraStatusA = 0;
    std::uint8_t extraStatusB = 0;
    std::uint8_t extraStatusD = 0;
};

// What the engine needs to know about the controller when it is sampled.
struct EngineInputs {
    int firmware = 0;
    int injectors = 4;         // configured injectors (1..8)
    std::uint8_t gasMask = 0;  // bit i: injector i+1 runs on gas
    int pressure1Bar = 1316;   // parameter 90
    // The calibration map as the controller holds it: per point the segment factor word
    // (x 128), the gas time and the petrol time in µs (the idling marker removed).
    struct MapPoint {
        int factor = 128;
        int gas = 0;
        int petrol = 0;
    };
    std::array<MapPoint, 9> map{};
};

// The gas time the controller opens for a petrol time: along the segment that holds it, from the
// segment's first point with the segment's factor (past the last point, along the last segment).
// Empty when the map's petrol times do not rise.
std::optional<int> mapGasTime(const std::array<EngineInputs::MapPoint, 9>& map, int petrolUs);

// The crank period the controller measures through its RPM input at a threshold (0.01 V): half
// the period (twice the speed) below `lowEdge`, none (0, engine stopped) above `highEdge`.
std::uint16_t rpmRawAtThreshold(std::uint16_t rpmRaw, int threshold, int lowEdge, int highEdge);

// Converter reading of a pressure in 0.01 bar, for a given 1-bar calibration and scale.
std::uint16_t pressureRawFromHundredths(int hundredths, int pressure1Bar, double scale);

class EngineModel {
  public:
    static constexpr int kIdleRpm = 800;
    static constexpr int kRevRpm = 3000;

    void setRunning(bool running);
    bool running() const { return running_; }
    void setRevving(bool revving);
    bool revving() const { return revving_; }
    // Scripted speed: (time ms, rpm) points, followed linearly; the last value holds afterwards.
    // An empty profile returns to idle/revving control.
    void setRpmProfile(std::vector<std::pair<std::int64_t, int>> points);

    // Advances the model to nowMs (never backwards) and returns the sample for that moment.
    LiveValues sample(std::int64_t nowMs, const EngineInputs& in);

    int rpm() const { return static_cast<int>(rpm_ + 0.5); }
    bool inCutOff() const { return cutOff_; }

  private:
    double targetRpm(std::int64_t nowMs) const;

    bool running_ = true;
    bool revving_ = false;
    std::vector<std::pair<std::int64_t, int>> profile_;
    double rpm_ = kIdleRpm;
    double rate_ = 0.0;  // rpm per second
    bool cutOff_ = false;
    std::int64_t startMs_ = -1;
    std::int64_t lastMs_ = -1;
    double consumption_ = 0.0;
};

}  // namespace kx::sim
