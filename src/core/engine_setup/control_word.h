#pragma once

#include <cstdint>

namespace kx {

// The controller's 16-bit control word (request 53). Bit 0 starts the injection-type detection
// and stays set until the detection's own sequence clears it (or the detection is abandoned).
// Bits 1 and 2 are commands: each goes out with the next write of the word and is dropped once
// the controller has acknowledged that write, so that a later write never repeats it.
class ControlWord {
  public:
    static constexpr std::uint16_t DetectInjection = 0x0001;
    static constexpr std::uint16_t ClearEmergencyCounter = 0x0002;
    static constexpr std::uint16_t ClearObdFactors = 0x0004;
    static constexpr std::uint16_t Commands = ClearEmergencyCounter | ClearObdFactors;

    std::uint16_t value() const { return word_; }
    void set(std::uint16_t bits) { word_ = static_cast<std::uint16_t>(word_ | bits); }
    void clear(std::uint16_t bits) { word_ = static_cast<std::uint16_t>(word_ & ~bits); }

    // The word a write carries now. A write repeated after a lost reply carries its commands
    // again: they are done only when acknowledged.
    std::uint16_t toSend() {
        sent_ = static_cast<std::uint16_t>(word_ & Commands);
        return word_;
    }
    // The controller acknowledged the last write: the commands it carried are done.
    void acknowledged() {
        clear(sent_);
        sent_ = 0;
    }
    // A new connection starts from 0.
    void reset() { word_ = sent_ = 0; }

  private:
    std::uint16_t word_ = 0;
    std::uint16_t sent_ = 0;
};

}  // namespace kx
