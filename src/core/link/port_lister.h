#pragma once

#include <string>
#include <vector>

namespace kx {

// The serial ports the system knows, in its order.
class PortLister {
public:
    virtual ~PortLister() = default;
    virtual std::vector<std::string> systemPorts() = 0;
};

// The virtual port that reaches the built-in simulated controller.
inline constexpr const char* SimulatorPortName = "SIMULATOR";

}  // namespace kx
