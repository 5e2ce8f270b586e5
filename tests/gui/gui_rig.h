#pragma once

#include <QWidget>
#include <vector>

#include "support/fake_port.h"
#include "support/tool_fixture.h"

namespace kx::test {

// A tool on virtual time whose port is open, ready for frames to be sent by hand.
struct GuiRig : ToolRig {
    GuiRig() {
        port.onOpened = [this] { ex().PortOpened = true; };
        port.setPortName("COM3");
        port.open();
    }

    // Finishes a request and lets virtual time run until it is on the wire.
    void sendFrame(const std::vector<std::uint8_t>& request, int replyLength) {
        std::copy(request.begin(), request.end(), ex().TxBuffer.begin());
        ex().TxLength = static_cast<std::uint8_t>(request.size() + 1);
        ex().RxExpectedLength = replyLength;
        ex().FinishFrame();
        host.advance(tool->settings.Reply_Delay);
    }
};

template <typename T = QWidget>
T* child(const QWidget& window, const char* name) {
    return window.findChild<T*>(QString::fromUtf8(name));
}

}  // namespace kx::test
