#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace kx {

// The features that work once after every reply, in the order they run.
enum class MainCycleStep : std::uint8_t {
    Innovational = 0,
    LambdaPictures,
    Oscilloscope,
    Autocalibration,
    AdjustmentTest,
    RpmSetup,
    RpmScaler,
    InjectionTypeDetection,
    RpmTablePage,
    InjectorPulsePicture,
    Count,
};

class MainCycle {
public:
    // `active` decides per pass whether the step runs; an empty predicate means always.
    void registerStep(MainCycleStep step, std::function<bool()> active, std::function<void()> run);

    // One pass, in the fixed order.
    void run();

    std::uint64_t passes() const { return passes_; }

private:
    struct Slot {
        std::function<bool()> active;
        std::function<void()> run;
    };
    std::array<Slot, static_cast<std::size_t>(MainCycleStep::Count)> slots_;
    std::uint64_t passes_ = 0;
};

}  // namespace kx
