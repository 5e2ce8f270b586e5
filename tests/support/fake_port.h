#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "support/virtual_timer_host.h"

namespace kx::test {

// A serial port a test drives by hand: it records every write and lets the test feed reply
// bytes now or later, whole or in pieces, or not at all.
class FakePort : public SerialPort {
public:
    explicit FakePort(VirtualTimerHost& host) : host_(host) {}

    // Bytes arrive now: the data-received event is raised.
    void feed(const std::vector<std::uint8_t>& bytes);
    // Bytes arrive after a delay.
    void feedAfter(std::int64_t delayMs, std::vector<std::uint8_t> bytes);
    // A received-data event without any bytes (some drivers raise those).
    void raiseEmptyEvent() { raiseDataReceived(); }
    // The device goes away: the next operation fails.
    void unplug() { unplugged_ = true; }
    void plugIn() { unplugged_ = false; }
    void failOpen(bool fail) { failOpen_ = fail; }

    // Called when the port opened, before the opened event.
    std::function<void()> onOpenedHook;
    // Called after each write, for ports that answer by themselves.
    std::function<void(const std::vector<std::uint8_t>&)> onWrite;

    std::vector<std::vector<std::uint8_t>> writes;
    std::vector<std::int64_t> writeTimes;
    int opens = 0;
    int closes = 0;
    int purges = 0;

    std::size_t pendingInput() const { return input_.size(); }

protected:
    void doOpen() override;
    void doClose() override;
    bool doConnected() const override { return open_; }
    void doWrite(const std::uint8_t* data, std::size_t size) override;
    std::size_t doBytesAvailable() const override { return input_.size(); }
    std::size_t doRead(std::uint8_t* buffer, std::size_t max) override;
    void doPurge() override;

private:
    VirtualTimerHost& host_;
    std::deque<std::uint8_t> input_;
    bool open_ = false;
    bool unplugged_ = false;
    bool failOpen_ = false;
};

// Builds a frame with its checksum from type, code and payload.
std::vector<std::uint8_t> frameWithChecksum(std::vector<std::uint8_t> bytes);

}  // namespace kx::test
