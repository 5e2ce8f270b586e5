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

using CalibrationPoints = std::array<EngineInputs::MapPoint, 9>;

// The gas time the controller opens for a petrol time: along the segment that holds it, from the
// segment's first point with the segment's factor (past the last point, along the last segment).
// Empty when the map's petrol times do not rise.
std::optional<int> mapGasTime(const CalibrationPoints& map, int petrolUs);

// The map the simulated controller ships with: petrol 0, 2, 4, 6, 9, 12, 16, 20, 25 ms, gas 0.92
// of petrol plus 1.5 ms, segment factors 117/128. It is right for the simulated engine unless the
// engine is told to need other gas (EngineModel::setGasNeedUs).
CalibrationPoints shippedMap();

// The crank period the controller measures through its RPM input at a threshold (0.01 V): half
// the period (twice the speed) below `lowEdge`, none (0, engine stopped) above `highEdge`.
std::uint16_t rpmRawAtThreshold(std::uint16_t rpmRaw, int threshold, int lowEdge, int highEdge);

// Converter reading of a pressure in 0.01 bar, for a given 1-bar calibration and scale.
std::uint16_t pressureRawFromHundredths(int hundredths, int pressure1Bar, double scale);

// The engine and its petrol computer.
//
// Petrol demand T0 (µs): idle petrol + 40 µs per 0.01 bar of manifold pressure above the idle
// 0.30 bar, so it is exactly the idle petrol at steady idle (default 2700 µs).
//
// Petrol times. In overrun cut-off, or with the petrol pulses stopped, all are 0. Otherwise every
// configured injector gets T:
// - no configured injector on gas: T = T0;
// - some on gas: T = trunc(T0 * need(T0) / Map(T0)), Map the controller's calibration map: the
//   petrol computer lengthens its pulse when the gas injectors deliver too little and shortens
//   it when they deliver too much. A map that gives no gas time at T0 (0, or not rising) leaves
//   T = T0.
// T stays within kJitterUs + 1 .. 65535 - kJitterUs, so the jitter below fits the 16-bit field.
// need(t) is the gas time the engine really needs: with a gas need G set (setGasNeedUs),
// trunc(M(t) * G / M(idle petrol)), M the matching map (the shipped map unless setMatchingMap
// says otherwise), which is exactly G at idle; without one, M(t), so the shipped map is right.
//
// On top of T a small alternating jitter keeps injector 1 changing on every sample (the tool
// takes an unchanged injector 1 for an overrun cut-off) while the mean stays T: with two or more
// injectors, injector 1 = T + s*kJitterUs, injector 2 = T - s*kJitterUs, the others T, the sign s
// flipping on every sample, so the mean over the injectors is T in every sample. A single
// injector alternates between T and T + 1: its mean over any two or more samples is T in
// integer arithmetic.
//
// A lean cylinder (setLeanCylinder) gets P % less gas than its injector is opened for: while it
// runs on gas the petrol computer makes up for it over the whole engine, T grows by P/N % (N the
// configured injectors): T = trunc(T * (100 N + sum of P over the lean cylinders on gas) /
// (100 N)). With no lean cylinder T is as above.
//
// Gas times of the injectors on gas: Map(that injector's petrol time); 0 on petrol.
//
// At idle the inputs of a support sample hold still: manifold 0.30 bar, vaporizer 1.30 bar (one
// bar above the manifold), gas temperature 35.0 °C while running (20.0 °C stopped), supply
// 13.80 V (raw 690), so their averages are exactly these readings.
class EngineModel {
  public:
    static constexpr int kIdleRpm = 800;
    static constexpr int kRevRpm = 3000;
    static constexpr int kDefaultIdlePetrolUs = 2700;
    static constexpr int kJitterUs = 10;
    static constexpr int kIdleManifoldHundredths = 30;
    static constexpr int kVaporizerAboveManifoldHundredths = 100;
    static constexpr int kGasTempRunningTenths = 350;
    static constexpr int kSupplyRunningHundredths = 1380;  // volts x 100

    void setRunning(bool running);
    bool running() const { return running_; }
    void setRevving(bool revving);
    bool revving() const { return revving_; }
    // Scripted speed: (time ms, rpm) points, followed linearly; the last value holds afterwards.
    // An empty profile returns to idle/revving control.
    void setRpmProfile(std::vector<std::pair<std::int64_t, int>> points);

    // Petrol demand at steady idle (µs, at least 1).
    void setIdlePetrolUs(int us);
    int idlePetrolUs() const { return idlePetrolUs_; }
    // Gas time the engine needs at the idle petrol (µs); empty: what the matching map gives.
    void setGasNeedUs(std::optional<int> us);
    std::optional<int> gasNeedUs() const { return gasNeedUs_; }
    // The map that is exactly right for this engine when no gas need is set.
    void setMatchingMap(const CalibrationPoints& map) { matching_ = map; }
    // Off: the petrol computer sends no pulses (all petrol times 0) while the engine runs on.
    void setPetrolPulses(bool on) { petrolPulses_ = on; }
    bool petrolPulses() const { return petrolPulses_; }

    // Cylinder k (1..8) gets `percent` % less gas than its injector is opened for (negative:
    // more); 0 makes it right again.
    void setLeanCylinder(int cylinder, int percent);
    // T with the lean cylinders among `onGas` made up for, for `injectors` configured ones.
    int withLeanCylinders(int t, std::uint8_t onGas, int injectors) const;

    // The petrol computer's demand now (µs), before the correction on gas.
    int petrolDemandUs() const;
    // The gas time the engine needs for a petrol demand t0 (µs).
    int gasNeedAt(int t0Us) const;

    // Advances the model to nowMs (never backwards) and returns the sample for that moment.
    LiveValues sample(std::int64_t nowMs, const EngineInputs& in);

    int rpm() const { return static_cast<int>(rpm_ + 0.5); }
    bool inCutOff() const { return cutOff_; }

  private:
    double targetRpm(std::int64_t nowMs) const;
    int manifoldHundredths() const;  // absolute, 0.01 bar

    bool running_ = true;
    bool revving_ = false;
    std::vector<std::pair<std::int64_t, int>> profile_;
    double rpm_ = kIdleRpm;
    double rate_ = 0.0;  // rpm per second
    bool cutOff_ = false;
    int idlePetrolUs_ = kDefaultIdlePetrolUs;
    std::optional<int> gasNeedUs_;
    CalibrationPoints matching_ = shippedMap();
    bool petrolPulses_ = true;
    std::array<int, 8> leanPercent_{};
    bool jitterUp_ = false;  // sign of the jitter of the next sample
    std::int64_t startMs_ = -1;
    std::int64_t lastMs_ = -1;
    double consumption_ = 0.0;
};

}  // namespace kx::sim
