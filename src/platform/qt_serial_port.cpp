#include "platform/qt_serial_port.h"

#include <QSerialPortInfo>

#ifdef __linux__
#include <sys/stat.h>

#include <ctime>
#endif

namespace kx {

QtSerialPort::QtSerialPort() : port_(std::make_unique<QSerialPort>()) {
    QObject::connect(port_.get(), &QSerialPort::readyRead, [this] { raiseDataReceived(); });
    QObject::connect(port_.get(), &QSerialPort::errorOccurred,
                     [this](QSerialPort::SerialPortError e) { onError(e); });
}

QtSerialPort::~QtSerialPort() {
    port_->disconnect();
    if (port_->isOpen()) {
        port_->close();
    }
}

void QtSerialPort::onError(QSerialPort::SerialPortError error) {
    switch (error) {
        case QSerialPort::NoError:
        // Pseudo-terminals cannot hold DTR and RTS; that is no fault of the line.
        case QSerialPort::UnsupportedOperationError:
        case QSerialPort::TimeoutError:
            return;
        default:
            lastError_ = port_->errorString();
            setFault();
            port_->clearError();
            // A port left open after a failure keeps reporting it from its event handlers.
            if (port_->isOpen()) {
                port_->close();
            }
            if (onFault) {
                onFault();
            }
    }
}

void QtSerialPort::doOpen() {
    if (port_->isOpen()) {
        port_->close();
    }
    lastError_.clear();
    port_->setPortName(QString::fromStdString(portName()));
    port_->setBaudRate(QSerialPort::Baud9600);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!port_->open(QIODevice::ReadWrite)) {
        // The error handler has already taken the reason and cleared the error.
        if (lastError_.isEmpty()) {
            lastError_ = port_->errorString();
        }
        setFault();
        return;
    }
    port_->setDataTerminalReady(false);
    port_->setRequestToSend(false);
    if (portFault()) {
        return;
    }
    raiseOpened();
}

void QtSerialPort::doClose() {
    if (port_->isOpen()) {
        port_->close();
    }
    raiseClosed();
}

bool QtSerialPort::doConnected() const { return port_->isOpen(); }

void QtSerialPort::doWrite(const std::uint8_t* data, std::size_t size) {
    if (!port_->isOpen()) {
        return;
    }
    const auto written =
        port_->write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    if (written != static_cast<qint64>(size)) {
        lastError_ = port_->errorString();
        setFault();
    }
}

std::size_t QtSerialPort::doBytesAvailable() const {
    return port_->isOpen() ? static_cast<std::size_t>(port_->bytesAvailable()) : 0;
}

std::size_t QtSerialPort::doRead(std::uint8_t* buffer, std::size_t max) {
    if (!port_->isOpen()) {
        return 0;
    }
    const auto n = port_->read(reinterpret_cast<char*>(buffer), static_cast<qint64>(max));
    if (n < 0) {
        lastError_ = port_->errorString();
        setFault();
        return 0;
    }
    return static_cast<std::size_t>(n);
}

void QtSerialPort::doPurge() {
    if (port_->isOpen()) {
        port_->clear(QSerialPort::AllDirections);
        // Bytes the driver already handed to Qt are discarded too, unless the clearing found
        // the device gone and the error handler closed the port.
        if (port_->isOpen()) {
            port_->readAll();
        }
    }
}

std::vector<std::string> QtPortLister::systemPorts() {
    std::vector<std::string> names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        names.push_back(info.portName().toStdString());
    }
    return names;
}

bool QtPortLister::devicesMayHaveChanged() {
#ifdef __linux__
    // Serial devices appear and vanish as entries of /dev, and every entry made or removed
    // moves the folder's modification time: one stat instead of a walk through /sys.
    struct stat folder {};
    if (::stat("/dev", &folder) != 0) {
        seen_ = false;
        return true;
    }
    const bool changed = !seen_ || settling_ || folder.st_mtim.tv_sec != stampSeconds_ ||
                         folder.st_mtim.tv_nsec != stampNanoseconds_;
    seen_ = true;
    stampSeconds_ = folder.st_mtim.tv_sec;
    stampNanoseconds_ = folder.st_mtim.tv_nsec;
    // The time stamp has the grain of the kernel tick, and a new device is fully described a
    // moment after its entry appears: a change younger than a few seconds (or stamped in the
    // future by a clock set back) is listed again at the next asking.
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t age = static_cast<std::int64_t>(now.tv_sec) - stampSeconds_;
    settling_ = age < 3;
    return changed;
#else
    return true;
#endif
}

}  // namespace kx
