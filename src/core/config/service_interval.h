#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "link/reply.h"
#include "shell/signal.h"

namespace kx {

struct Configuration_Class;

// Frame lengths of the service interval: 10 up to firmware 400, 11 above (a leading unused byte).
int serviceFrameLength(int firmware);

// Data bytes of request 58 (from byte 2). The counter is always the full interval, so every
// write restarts the count; its top bit carries the block flag.
std::vector<std::uint8_t> encodeServiceWrite(const Configuration_Class& record, int firmware);

struct ServiceReading {
    int speed = 0;
    int setPoint = 0;
    std::uint32_t counter = 0;  // minutes, block bit removed
    bool block = false;
};
// The reply of request 59 (the frame as received). From firmware 400 on each word comes low byte
// first and the counter as its high word, then its low word. Nothing for a reply too short for
// its layout; one without its checksum is still read.
std::optional<ServiceReading> decodeServiceReply(ByteReader reply, int firmware);

// The maintenance interval in the configuration record and the window that edits it.
class ServiceIntervalControl {
  public:
    static constexpr int MaxSetPoint = 32000;
    static constexpr int MaxSpeed = 200;
    static constexpr int MaxMileage = 32000;
    static constexpr int MileageStep = 100;
    static constexpr int StatusPair = 66;

    explicit ServiceIntervalControl(Configuration_Class& record) : record_(record) {}

    // What the window shows. The speed is the window's own until the mileage is changed.
    int speedShown = 20;
    int mileageShown = 0;

    struct Hooks {
        std::function<int()> firmware;
        std::function<std::string(const std::string& key)> text;
        std::function<void(const std::string& key, int pair)> pushStatus;
        std::function<void(const std::string& key)> removeStatus;
        std::function<void(int op)> requestOperation;
        // A controller is connected: only then can the interval be written or read.
        std::function<bool()> connected;
    } hooks;
    // The window refreshes what it shows.
    Signal<> changed;

    // Step 89.
    void DecodeService(const Reply& reply);
    // Fills the window from the record and keeps the block message in line with it.
    void showValues();

    // The set point ran out: interval on and no minutes left.
    bool due() const;
    int setPoint() const;
    bool block() const;
    // Setting, disabling and refreshing reach a controller only while one is connected.
    bool canWrite() const;
    // "Remains" caption, a blank and the remaining hours with two decimals.
    std::string remainsText() const;

    // Window events.
    void setPointChanged(int hours);
    void speedChanged(int kmh);
    void mileageChanged(int km);
    void blockChanged(bool ticked);
    void Set();
    void Disable();
    void Refresh();
    // A controller came or went: what the window offers follows.
    void connectionChanged();

  private:
    void updateBlockMessage();
    void removeBoth();

    Configuration_Class& record_;
};

}  // namespace kx
