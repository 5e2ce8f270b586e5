#pragma once

#include <QSerialPort>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/link/port_lister.h"
#include "core/link/serial_port.h"

namespace kx {

// A real serial device (COM ports on Windows, ttys and pseudo-terminals elsewhere).
class QtSerialPort : public SerialPort {
public:
    QtSerialPort();
    ~QtSerialPort() override;

    // The last failure as the system described it, for messages.
    QString lastError() const { return lastError_; }

    // Raised after the fault flag went up because the device failed on its own (Qt reports that
    // from its event handlers, outside any call of the tool), so that a port wrapping this one
    // can raise its own flag at once.
    std::function<void()> onFault;

protected:
    void doOpen() override;
    void doClose() override;
    bool doConnected() const override;
    void doWrite(const std::uint8_t* data, std::size_t size) override;
    std::size_t doBytesAvailable() const override;
    std::size_t doRead(std::uint8_t* buffer, std::size_t max) override;
    void doPurge() override;

private:
    void onError(QSerialPort::SerialPortError error);

    std::unique_ptr<QSerialPort> port_;
    QString lastError_;
};

// The system's list of serial ports.
class QtPortLister : public PortLister {
public:
    std::vector<std::string> systemPorts() override;
    // On Linux from the modification time of /dev; elsewhere always yes.
    bool devicesMayHaveChanged() override;

private:
    bool seen_ = false;
    std::int64_t stampSeconds_ = 0;
    std::int64_t stampNanoseconds_ = 0;
    bool settling_ = false;
};

}  // namespace kx
