// The controller's direct-injection control (request 60): the tool sets the load level the gas
// side works at and a gas offset, and the car's petrol computer answers through the petrol time
// it asks for.
#pragma once

#include <cstdint>
#include <vector>

namespace kx::sim {

// How the car answers while the control is active and every cylinder runs on gas:
//
//   petrol = T0 + (crossing(level) - offset) + enrichment(level) x exp(-(t - sent) / 1000 ms)
//
// T0 the engine's petrol demand, crossing(level) = crossingAtZeroUs + crossingPerLevelUs x level
// the offset at which the car asks for T0 again, and enrichment(level) = enrichmentPerLevelUs x
// level the car's transient enrichment after the load step of each request 60 (sent at t), which
// fades over about a second. The answer falls monotonically with the offset, so a search on it
// turns about the crossing; the fading enrichment makes the averaged petrol time of a settled
// level rise with the level. With no enrichment the petrol time settles to T0 at every level:
// the petrol support is flat.
struct DirectControlModel {
    int crossingAtZeroUs = 1500;
    int crossingPerLevelUs = 10;
    int enrichmentPerLevelUs = 100;
};

class DirectControl {
  public:
    // Flags of byte 2.
    static constexpr std::uint8_t Active = 0x01;
    static constexpr std::uint8_t InnovationalRun = 0x02;

    // Request 60, the whole frame (11 bytes): flags, level, gas value, support, offset.
    void take(const std::vector<std::uint8_t>& frame, std::int64_t nowMs);
    // Any request 34: the car is switched (petrol, gas, next state) and the control ends.
    void end() { flags_ = 0; }

    bool active() const { return (flags_ & Active) != 0; }
    std::uint8_t flags() const { return flags_; }
    int level() const { return level_; }
    int gasValue() const { return gas_; }
    int petrolSupport() const { return support_; }
    int offset() const { return offset_; }
    // Every request 60 taken, oldest first: level and offset.
    struct Sent {
        int level;
        int offset;
        std::uint8_t flags;
        bool operator==(const Sent&) const = default;
    };
    const std::vector<Sent>& sent() const { return sent_; }

    // The petrol time the car asks for now, for a demand of t0 µs.
    int petrolTime(int t0, std::int64_t nowMs, const DirectControlModel& model) const;

  private:
    std::uint8_t flags_ = 0;
    int level_ = 0;
    int gas_ = 0;
    int support_ = 0;
    int offset_ = 0;
    std::int64_t sentMs_ = 0;
    std::vector<Sent> sent_;
};

}  // namespace kx::sim
