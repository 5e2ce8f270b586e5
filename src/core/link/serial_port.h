#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kx {

// The one serial line to the controller: 9600 baud, 8N1, no flow control, DTR and RTS inactive.
// Nothing here throws. Any failure sets the fault flag, and while it is set every operation does
// nothing (a read returns no bytes) until the tool clears the flag before reopening.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    void setPortName(const std::string& name) { name_ = name; }
    const std::string& portName() const { return name_; }

    // On success raises the opened event; on failure sets the fault flag.
    void open() {
        if (!fault_) {
            doOpen();
        }
    }
    // Raises the closed event.
    void close() {
        if (!fault_) {
            doClose();
        }
    }
    bool connected() const { return !fault_ && doConnected(); }
    void write(const std::uint8_t* data, std::size_t size) {
        if (!fault_) {
            doWrite(data, size);
        }
    }
    void write(const std::vector<std::uint8_t>& bytes) { write(bytes.data(), bytes.size()); }
    std::size_t bytesAvailable() const { return fault_ ? 0 : doBytesAvailable(); }
    // Takes at most `max` of the bytes that have arrived; never waits.
    std::size_t read(std::uint8_t* buffer, std::size_t max) {
        return fault_ ? 0 : doRead(buffer, max);
    }
    // Discards pending received and pending transmitted bytes.
    void purge() {
        if (!fault_) {
            doPurge();
        }
    }

    bool portFault() const { return fault_; }
    void clearFault() { fault_ = false; }

    // Events, delivered on the tool's one thread.
    std::function<void()> onOpened;
    std::function<void()> onClosed;
    std::function<void()> onDataReceived;

protected:
    virtual void doOpen() = 0;
    virtual void doClose() = 0;
    virtual bool doConnected() const = 0;
    virtual void doWrite(const std::uint8_t* data, std::size_t size) = 0;
    virtual std::size_t doBytesAvailable() const = 0;
    virtual std::size_t doRead(std::uint8_t* buffer, std::size_t max) = 0;
    virtual void doPurge() = 0;

    void setFault() { fault_ = true; }
    void raiseOpened() {
        if (onOpened) {
            onOpened();
        }
    }
    void raiseClosed() {
        if (onClosed) {
            onClosed();
        }
    }
    void raiseDataReceived() {
        if (onDataReceived) {
            onDataReceived();
        }
    }

private:
    std::string name_;
    bool fault_ = false;
};

}  // namespace kx
