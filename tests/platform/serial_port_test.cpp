// The real serial adapter and the port the programs hand to the tool, against pseudo-terminals
// that the tests can pull out like a USB adapter.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QSerialPort>
#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "core/link/frame.h"
#include "platform/program_ports.h"
#include "platform/qt_serial_port.h"
#include "platform/qt_timer_host.h"
#include "qt_support.h"
#include "support/temp_dir.h"
#include "support/virtual_timer_host.h"

namespace kx::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The far end of a serial line: the port opens the device path, the test plays the controller on
// the other side and can pull the plug.
class Pty {
public:
    Pty() {
        int slave = -1;
        char name[256] = {};
        if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
            return;
        }
        termios raw{};
        tcgetattr(master_, &raw);
        cfmakeraw(&raw);
        tcsetattr(master_, TCSANOW, &raw);
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        ::close(slave);
        path_ = name;
    }
    ~Pty() { unplug(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& path() const { return path_; }
    bool send(const Bytes& bytes) {
        return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // What the port has sent so far.
    Bytes received() {
        Bytes all;
        std::uint8_t chunk[256];
        ssize_t n = 0;
        while (master_ >= 0 && (n = ::read(master_, chunk, sizeof chunk)) > 0) {
            all.insert(all.end(), chunk, chunk + n);
        }
        return all;
    }
    void unplug() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
    }

private:
    int master_ = -1;
    std::string path_;
};

std::string noErrorText() {
    QSerialPort port;
    port.clearError();
    return port.errorString().toStdString();
}

Bytes handshakeRequest() {
    Bytes frame{26, 33, 0x3C, 0xA7};
    frame.push_back(frameChecksum(frame.data(), frame.size()));
    return frame;
}

TEST(QtSerialPort, FailedOpenSaysWhyAndRaisesNothing) {
    qtApp();
    TempDir dir;
    dir.write("plain.txt", "not a device");
    Pty pty;
    ASSERT_FALSE(pty.path().empty());
    QtSerialPort holder;
    holder.setPortName(pty.path());
    holder.open();
    ASSERT_TRUE(holder.connected());

    const std::vector<std::pair<const char*, std::string>> cases{
        {"missing device", "/dev/kx-no-such-device"},
        {"directory", dir.path().string()},
        {"plain file", (dir.path() / "plain.txt").string()},
        {"name with a line break", "tty\nS0"},
        {"device another port holds", pty.path()},
    };
    for (const auto& [what, name] : cases) {
        SCOPED_TRACE(what);
        QtSerialPort port;
        int opened = 0;
        port.onOpened = [&] { ++opened; };
        port.setPortName(name);
        port.open();
        EXPECT_TRUE(port.portFault());
        EXPECT_FALSE(port.connected());
        EXPECT_EQ(opened, 0);
        // The user is told why, not "no error".
        EXPECT_FALSE(port.lastError().isEmpty());
        EXPECT_NE(port.lastError().toStdString(), noErrorText());
    }
    EXPECT_TRUE(holder.connected());
    EXPECT_FALSE(holder.portFault());
}

TEST(QtSerialPort, PseudoTerminalOpensThoughItCannotHoldDtrAndRts) {
    qtApp();
    Pty pty;
    QtSerialPort port;
    int opened = 0;
    port.onOpened = [&] { ++opened; };
    port.setPortName(pty.path());
    port.open();
    ASSERT_FALSE(port.portFault()) << port.lastError().toStdString();
    EXPECT_TRUE(port.connected());
    EXPECT_EQ(opened, 1);

    const Bytes frame = handshakeRequest();
    port.write(frame);
    Bytes sent;
    EXPECT_TRUE(waitUntil([&] {
        const Bytes more = pty.received();
        sent.insert(sent.end(), more.begin(), more.end());
        return sent.size() >= frame.size();
    }));
    EXPECT_EQ(sent, frame);
    EXPECT_FALSE(port.portFault());
}

TEST(QtSerialPort, SmallChunksArriveWholeAndInOrderAndPurgeDropsTheRest) {
    qtApp();
    Pty pty;
    QtSerialPort port;
    port.setPortName(pty.path());
    port.open();
    ASSERT_TRUE(port.connected());
    Bytes got;
    int events = 0;
    port.onDataReceived = [&] {
        ++events;
        std::uint8_t buffer[64];
        while (const std::size_t n = port.read(buffer, sizeof buffer)) {
            got.insert(got.end(), buffer, buffer + n);
        }
    };

    Bytes reply(95);
    for (std::size_t i = 0; i < reply.size(); ++i) {
        reply[i] = static_cast<std::uint8_t>(i * 7);
    }
    for (std::size_t at = 0; at < reply.size(); at += 3) {
        const std::size_t end = std::min(reply.size(), at + 3);
        ASSERT_TRUE(pty.send(Bytes(reply.begin() + static_cast<std::ptrdiff_t>(at),
                                   reply.begin() + static_cast<std::ptrdiff_t>(end))));
        ASSERT_TRUE(waitUntil([&] { return got.size() >= end; }));
    }
    EXPECT_EQ(got, reply);
    EXPECT_GT(events, 1);

    // Bytes that arrived but were not read are gone after a purge; the line goes on working.
    port.onDataReceived = [&] { ++events; };
    events = 0;
    ASSERT_TRUE(pty.send({1, 2, 3, 4}));
    ASSERT_TRUE(waitUntil([&] { return events > 0; }));
    port.purge();
    EXPECT_EQ(port.bytesAvailable(), 0u);
    got.clear();
    port.onDataReceived = [&] {
        std::uint8_t buffer[64];
        const std::size_t n = port.read(buffer, sizeof buffer);
        got.insert(got.end(), buffer, buffer + n);
    };
    ASSERT_TRUE(pty.send({9, 8}));
    ASSERT_TRUE(waitUntil([&] { return got.size() >= 2; }));
    EXPECT_EQ(got, (Bytes{9, 8}));
    EXPECT_FALSE(port.portFault());
}

// Pulling the adapter out is seen by Qt in its own event handlers, outside any call of the tool.
// The tool only looks at the fault flag of the port it holds, so that flag must go up.
TEST(ProgramPorts, UnpluggedDeviceFailsThePortTheToolHolds) {
    qtApp();
    struct Case {
        const char* what;
        std::function<void(SerialPort&)> beforeUnplug;
        std::function<void(SerialPort&)> afterUnplug;
    };
    const auto nothing = [](SerialPort&) {};
    const std::vector<Case> cases{
        {"while idle", nothing, nothing},
        {"with a frame on its way out", [](SerialPort& p) { p.write(handshakeRequest()); },
         nothing},
        {"purged before the event loop noticed", nothing, [](SerialPort& p) { p.purge(); }},
        {"read before the event loop noticed", nothing,
         [](SerialPort& p) {
             std::uint8_t b[8];
             p.read(b, sizeof b);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QtTimerHost timers;
        ProgramPorts ports(timers);
        SerialPort& port = ports.port();
        Pty pty;
        port.setPortName(pty.path());
        port.open();
        ASSERT_TRUE(port.connected());

        QtWarnings warnings;
        c.beforeUnplug(port);
        pty.unplug();
        c.afterUnplug(port);
        EXPECT_TRUE(waitUntil([&] { return port.portFault(); }, 3000));
        EXPECT_FALSE(port.connected());
        EXPECT_FALSE(ports.lastError().empty());
        // Nothing more comes from a device that is gone, and asking does not wait.
        port.write(handshakeRequest());
        EXPECT_EQ(port.bytesAvailable(), 0u);
        std::uint8_t b[8];
        EXPECT_EQ(port.read(b, sizeof b), 0u);
        port.purge();
        EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join('\n').toStdString();
    }
}

// The built-in simulated controller answers the programs without keeping a wire trace that
// nothing reads (it would grow for as long as the program runs).
TEST(ProgramPorts, BuiltInSimulatorKeepsNoTrace) {
    VirtualTimerHost timers;
    ProgramPorts ports(timers);
    SerialPort& port = ports.port();
    port.setPortName(SimulatorPortName);
    port.open();
    ASSERT_NE(ports.simulator(), nullptr);
    for (int i = 0; i < 20; ++i) {
        port.write(handshakeRequest());
        timers.advance(100);
        std::uint8_t reply[256];
        EXPECT_GT(port.read(reply, sizeof reply), 0u) << i;
    }
    EXPECT_TRUE(ports.simulator()->controller().trace().empty());
}

TEST(ProgramPorts, UnpluggedSimulatorFailsThePortTheToolHolds) {
    VirtualTimerHost timers;
    ProgramPorts ports(timers);
    SerialPort& port = ports.port();
    port.setPortName(SimulatorPortName);
    port.open();
    ASSERT_TRUE(port.connected());
    ASSERT_NE(ports.simulator(), nullptr);

    port.write(handshakeRequest());
    ports.simulator()->controller().setUnplugged(true);
    timers.advance(500);
    EXPECT_TRUE(port.portFault());
    EXPECT_FALSE(port.connected());

    // The tool clears the fault before it opens again; a plugged simulator opens as before.
    ports.simulator()->controller().setUnplugged(false);
    port.clearFault();
    port.open();
    EXPECT_TRUE(port.connected());
    EXPECT_FALSE(port.portFault());
}

#ifdef __linux__
// Listing the serial ports walks /sys; the lister tells whether it is worth it from /dev alone.
TEST(QtPortLister, AnUnchangedDeviceFolderNeedsNoNewListing) {
    struct stat dev {};
    ASSERT_EQ(::stat("/dev", &dev), 0);
    if (std::time(nullptr) - dev.st_mtim.tv_sec < 5) {
        GTEST_SKIP() << "/dev changed a moment ago";
    }
    QtPortLister lister;
    EXPECT_TRUE(lister.devicesMayHaveChanged());  // never looked at before
    EXPECT_FALSE(lister.devicesMayHaveChanged());
    EXPECT_FALSE(lister.devicesMayHaveChanged());
}
#endif

}  // namespace
}  // namespace kx::test
