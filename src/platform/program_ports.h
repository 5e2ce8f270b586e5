#pragma once

#include <memory>
#include <string>

#include "core/link/port_lister.h"
#include "core/link/serial_port.h"
#include "core/shell/timer.h"
#include "platform/qt_serial_port.h"
#include "sim/controller_sim.h"
#include "simlink/simulated_port.h"

namespace kx {

// The port the programs hand to the tool: a real device, or the simulated controller when the
// port name is "SIMULATOR". The choice is made at each open, from the name set on the port.
class ProgramPorts {
public:
    explicit ProgramPorts(TimerHost& timers);
    ~ProgramPorts();

    SerialPort& port();
    PortLister& lister() { return lister_; }
    // Settings of the simulated controller; taken when the simulator port is first opened.
    sim::SimConfig& simulatorConfig() { return simConfig_; }
    SimulatedPort* simulator() { return simulated_.get(); }
    void setWireTiming(bool on) { wireTiming_ = on; }
    // What the system said about the last failure of the real port.
    std::string lastError() const;

private:
    class SwitchingPort;

    TimerHost& timers_;
    QtPortLister lister_;
    sim::SimConfig simConfig_;
    bool wireTiming_ = true;
    std::unique_ptr<QtSerialPort> real_;
    std::unique_ptr<SimulatedPort> simulated_;
    std::unique_ptr<SwitchingPort> switching_;
};

}  // namespace kx
