/*
 * Gives the programs one serial port, a SwitchingPort, that forwards each call to the real Qt port
 * or to a simulated controller made on first need. The port name chooses which one at each open.
 * The inner port's events are rewired to be raised as the switching port's own, and after each
 * forwarded call its fault flag is copied up. The destructor unhooks the inner ports because their
 * callbacks capture the switching port.
 */
#include "platform/program_ports.h"

#include "core/shell/program_paths.h"

namespace kx {

class ProgramPorts::SwitchingPort : public SerialPort {
public:
    explicit SwitchingPort(ProgramPorts& owner) : owner_(owner) {}

    // `innerFault`: the inner port's own fault event.
    void adopt(SerialPort& inner, std::function<void()>& innerFault) {
        // These callbacks capture `this`; ~ProgramPorts clears them before this object is
        // destroyed.
        inner.onOpened = [this] { raiseOpened(); };
        inner.onClosed = [this] { raiseClosed(); };
        inner.onDataReceived = [this] { raiseDataReceived(); };
        // A device can fail between the tool's calls (unplugged while the tool waits for a
        // reply); the tool learns it only from this port's flag.
        innerFault = [this, &inner] {
            // Only the port in use passes on its failure; a port no longer chosen is ignored.
            if (active_ == &inner) {
                setFault();
            }
        };
    }

protected:
    void doOpen() override {
        SerialPort* next = pick();
        // The old port is closed only when the name now picks the other one; reopening the same
        // port is left to that port's own open.
        if (active_ != nullptr && active_ != next && active_->connected()) {
            active_->close();
        }
        active_ = next;
        // Clearing the inner fault first keeps an earlier failure from making this open look
        // failed in sync().
        active_->clearFault();
        active_->setPortName(portName());
        active_->open();
        sync();
    }
    void doClose() override {
        if (active_ != nullptr) {
            active_->close();
            sync();
        } else {
            // With no inner port chosen yet, a close still reports itself as closed.
            raiseClosed();
        }
    }
    bool doConnected() const override { return active_ != nullptr && active_->connected(); }
    void doWrite(const std::uint8_t* data, std::size_t size) override {
        if (active_ != nullptr) {
            active_->write(data, size);
            sync();
        }
    }
    std::size_t doBytesAvailable() const override {
        return active_ != nullptr ? active_->bytesAvailable() : 0;
    }
    std::size_t doRead(std::uint8_t* buffer, std::size_t max) override {
        if (active_ == nullptr) {
            return 0;
        }
        const std::size_t n = active_->read(buffer, max);
        sync();
        return n;
    }
    void doPurge() override {
        if (active_ != nullptr) {
            active_->purge();
            sync();
        }
    }

private:
    SerialPort* pick() {
        if (equalsIgnoreCase(portName(), SimulatorPortName)) {
            if (!owner_.simulated_) {
                // The comparison ignores case. The simulator is made once, on the first open with
                // its name, and is reused afterwards; its fault event is hooked like the real
                // port's.
                owner_.simulated_ = std::make_unique<SimulatedPort>(owner_.timers_, owner_.simConfig_);
                owner_.simulated_->setWireTiming(owner_.wireTiming_);
                adopt(*owner_.simulated_, owner_.simulated_->onFault);
            }
            return owner_.simulated_.get();
        }
        // Any other name, empty included, goes to the real device.
        return owner_.real_.get();
    }
    // A failure of the device is a failure of this port.
    void sync() {
        if (active_ != nullptr && active_->portFault()) {
            setFault();
        }
    }

    ProgramPorts& owner_;
    SerialPort* active_ = nullptr;
};

// real_ is declared before switching_, so it exists when adopt hooks it.
ProgramPorts::ProgramPorts(TimerHost& timers)
    : timers_(timers),
      real_(std::make_unique<QtSerialPort>()),
      switching_(std::make_unique<SwitchingPort>(*this)) {
    // Nothing in the programs reads the simulated controller's wire trace.
    simConfig_.keepTrace = false;
    switching_->adopt(*real_, real_->onFault);
}

// Members die in reverse order, switching_ first; clearing the hooks here keeps an inner port's
// event raised during its own destruction from reaching a destroyed switching port.
ProgramPorts::~ProgramPorts() {
    real_->onOpened = nullptr;
    real_->onClosed = nullptr;
    real_->onDataReceived = nullptr;
    real_->onFault = nullptr;
    if (simulated_) {
        simulated_->onOpened = nullptr;
        simulated_->onClosed = nullptr;
        simulated_->onDataReceived = nullptr;
        simulated_->onFault = nullptr;
    }
}

SerialPort& ProgramPorts::port() { return *switching_; }

// Only the real port's reason is reported; simulator failures do not show here.
std::string ProgramPorts::lastError() const { return real_->lastError().toStdString(); }

}  // namespace kx
