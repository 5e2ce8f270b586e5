#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "core/link/serial_port.h"
#include "core/shell/timer.h"
#include "sim/controller_sim.h"

namespace kx {

// A serial port whose far end is the simulated controller, on the tool's own timer host.
// Replies arrive later, never inside the write that asked for them, and with wire timing on at
// the pace of a 9600-baud line.
class SimulatedPort : public SerialPort {
public:
    // One byte of 10 bits at 9600 baud, in microseconds.
    static constexpr int ByteTimeUs = 1042;

    SimulatedPort(TimerHost& host, sim::SimConfig config = {});
    ~SimulatedPort() override;

    sim::ControllerSim& controller() { return *controller_; }
    void setWireTiming(bool on) { wireTiming_ = on; }

    // Raised after the fault flag went up because the line was found unplugged, which may happen
    // on the line's own timer, outside any call of the tool.
    std::function<void()> onFault;

protected:
    void doOpen() override;
    void doClose() override;
    bool doConnected() const override { return open_; }
    void doWrite(const std::uint8_t* data, std::size_t size) override;
    std::size_t doBytesAvailable() const override { return input_.size(); }
    std::size_t doRead(std::uint8_t* buffer, std::size_t max) override;
    void doPurge() override { input_.clear(); }

private:
    struct Delivery {
        std::int64_t atMs;
        std::vector<std::uint8_t> bytes;
    };
    std::int64_t wireMs(std::size_t bytes) const;
    void schedule();
    void deliverDue();
    bool checkPlug();

    TimerHost& host_;
    std::unique_ptr<sim::ControllerSim> controller_;
    std::unique_ptr<Timer> line_;
    std::deque<Delivery> inFlight_;
    std::deque<std::uint8_t> input_;
    std::int64_t lineFreeAtMs_ = 0;
    bool open_ = false;
    bool wireTiming_ = false;
};

}  // namespace kx
