#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "link/connection.h"
#include "shell/messages.h"
#include "shell/run_flags.h"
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

    // What the control works with; all of it outlives the control.
    struct Parts {
        Configuration_Class& record;
        // Firmware version of the controller: the reply's layout.
        const Connection& connection;
        // A controller is connected: only then can the interval be written or read.
        const RunFlags& run;
        // The due and blocked notices.
        KxMSG_Class& statusLine;
        // Texts in the user's language.
        std::function<std::string(const std::string& key)> text;
    };
    explicit ServiceIntervalControl(Parts parts);

    // What the window shows. The speed is the window's own until the mileage is changed.
    int speedShown = 20;
    int mileageShown = 0;

    // The user asked for a write (30) or a read (31) of the interval.
    Signal<int> operationRequested;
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
    std::string text(const std::string& key) const;
    void pushStatus(const std::string& key);
    void removeStatus(const std::string& key);

    Configuration_Class& record_;
    const Connection& connection_;
    const RunFlags& run_;
    KxMSG_Class& statusLine_;
    std::function<std::string(const std::string& key)> text_;
};

}  // namespace kx
