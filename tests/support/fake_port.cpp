/*
 * Implements the fake serial port's hooks. Open, close, write and read act on an in-memory input
 * queue and keep counters, while feeds append bytes and raise the data event. Open, write and read
 * fault while the port is unplugged.
 */
#include "support/fake_port.h"

namespace kx::test {

void FakePort::feed(const std::vector<std::uint8_t>& bytes) {
    // Bytes fed to a closed port are dropped and raise no event.
    if (!open_) {
        return;
    }
    input_.insert(input_.end(), bytes.begin(), bytes.end());
    raiseDataReceived();
}

void FakePort::feedAfter(std::int64_t delayMs, std::vector<std::uint8_t> bytes) {
    // The bytes are moved into the action and delivered once virtual time reaches the delay; feed
    // still drops them if the port closed meanwhile.
    host_.callAfter(delayMs, [this, bytes = std::move(bytes)] { feed(bytes); });
}

void FakePort::doOpen() {
    if (failOpen_ || unplugged_) {
        setFault();
        return;
    }
    ++opens;
    open_ = true;
    if (onOpenedHook) {
        onOpenedHook();
    }
    raiseOpened();
}

void FakePort::doClose() {
    ++closes;
    open_ = false;
    input_.clear();
    raiseClosed();
}

void FakePort::doWrite(const std::uint8_t* data, std::size_t size) {
    if (unplugged_) {
        // A write while unplugged also marks the port closed, so doConnected reports false
        // afterwards.
        open_ = false;
        setFault();
        return;
    }
    writes.emplace_back(data, data + size);
    writeTimes.push_back(host_.nowMs());
    if (onWrite) {
        onWrite(writes.back());
    }
}

std::size_t FakePort::doRead(std::uint8_t* buffer, std::size_t max) {
    if (unplugged_) {
        setFault();
        return 0;
    }
    std::size_t n = 0;
    while (n < max && !input_.empty()) {
        buffer[n++] = input_.front();
        input_.pop_front();
    }
    return n;
}

void FakePort::doPurge() {
    ++purges;
    input_.clear();
}

std::vector<std::uint8_t> frameWithChecksum(std::vector<std::uint8_t> bytes) {
    unsigned sum = 0;
    for (auto b : bytes) {
        sum += b;
    }
    // The checksum is the low eight bits of the byte sum: bytes 0x10 and 0xF5 sum to 0x105, giving
    // 0x05.
    bytes.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    return bytes;
}

}  // namespace kx::test
