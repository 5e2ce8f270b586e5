#pragma once

#include <string>
#include <vector>

namespace kx {

// The serial ports the system knows, in its order.
class PortLister {
public:
    virtual ~PortLister() = default;
    virtual std::vector<std::string> systemPorts() = 0;
    // Asked before each listing: whether the system's devices may have changed since the last
    // time it was asked. A system that cannot tell answers yes, and is then listed every time.
    virtual bool devicesMayHaveChanged() { return true; }
};

// The virtual port that reaches the built-in simulated controller.
inline constexpr const char* SimulatorPortName = "SIMULATOR";

}  // namespace kx
