// The OBD interface module behind the simulated controller: it polls a car's diagnostic bus for
// the six PIDs the tool chose and the two fuel trims, and answers one text request at a time
// in the text form of the common OBD adapters ("41 0C 1A F8 \r\r>").
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kx::sim {

// The car on the diagnostic bus.
struct ObdCar {
    // Service 01 PIDs the car answers (20 and 40 announce the next bitmaps).
    std::vector<int> pids{0x01, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0A, 0x0B, 0x0C, 0x0D,
                          0x0E, 0x0F, 0x10, 0x11, 0x13, 0x14, 0x15, 0x1C, 0x1F, 0x20,
                          0x21, 0x2F, 0x30, 0x31, 0x33, 0x40, 0x42, 0x46, 0x49, 0x51};
    // Stored trouble codes (two bytes each); service 04 clears them.
    std::vector<std::array<std::uint8_t, 2>> codes{{0x01, 0x33}, {0x03, 0x01}};
    char protocol = '6';
    // Time the module needs to find the bus after it was switched on, and to answer a request.
    int busSearchMs = 1500;
    int answerMs = 120;
    // A car that answers nothing but "NO DATA".
    bool noData = false;
};

// What the engine is doing when the module reads it.
struct ObdEngineState {
    int rpm = 800;
    bool revving = false;
    bool running = true;
    std::int64_t nowMs = 0;
};

class ObdModuleSim {
  public:
    explicit ObdModuleSim(ObdCar car = {}) : car_(std::move(car)) {}

    ObdCar& car() { return car_; }
    const ObdCar& car() const { return car_; }

    // OBD switched on or off by the controller's parameter; the bus search starts anew.
    void setEnabled(bool on, std::int64_t nowMs);
    bool enabled() const { return enabled_; }
    // Request 61: the scan mask and the request characters of rows 3 to 8.
    void configure(std::uint8_t mask, const std::array<int, 6>& pids);
    // Request 63: four characters, up to the first 0.
    void request(const std::string& text, std::int64_t nowMs);
    // Reply data of request 62 (without type, code and checksum), `length` bytes.
    std::vector<std::uint8_t> statusBlock(const ObdEngineState& engine, int firmware, int length);
    // Reply data of request 64: the prepared answer padded with 0 to `length` bytes; the ready
    // flag falls.
    std::vector<std::uint8_t> textReply(int length);
    // The correction factors back to 0 %.
    void clearFactors();

    // Raw data bytes of a PID at this moment; empty when the car does not support it.
    std::vector<std::uint8_t> pidBytes(int pid, const ObdEngineState& engine) const;
    bool supports(int pid) const;
    int requestsSeen() const { return requests_; }
    const std::string& lastRequest() const { return lastRequest_; }

  private:
    std::string answerTo(const std::string& text, const ObdEngineState& engine) const;
    bool busConnected(std::int64_t nowMs) const;

    ObdCar car_;
    bool enabled_ = false;
    std::int64_t enabledAtMs_ = 0;
    std::uint8_t mask_ = 0;
    std::array<int, 6> pids_{0x0C, 0x04, 0x05, 0x14, 0x0B, 0x0A};
    std::string pendingText_;
    std::int64_t requestAtMs_ = 0;
    bool answerWaiting_ = false;
    bool searchingShown_ = false;
    std::string answer_;
    bool ready_ = false;
    int requests_ = 0;
    std::string lastRequest_;
    std::array<std::uint8_t, 4> trims_{0x80, 0x80, 0x80, 0x80};
};

}  // namespace kx::sim
