// kalmir-cli: the tool without a window.

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <iostream>

#include "core/shell/tool.h"
#include "platform/program_ports.h"
#include "platform/qt_launcher.h"
#include "platform/qt_timer_host.h"
#include "programs/cli_options.h"

namespace {

constexpr const char* Usage =
    "usage: kalmir-cli [--port NAME] [--folder DIR] COMMAND\n"
    "commands:\n"
    "  ports                 list the serial ports, then SIMULATOR\n"
    "  watch [--seconds N]   open the port, talk to the controller and print every frame\n"
    "                        on the wire for N seconds (default 5)\n"
    "options:\n"
    "  --port NAME           serial device, or SIMULATOR for the built-in controller\n"
    "  --folder DIR          the program folder (default: the current folder)\n"
    "  --sim-version TEXT    firmware version of the simulated controller (e.g. 4.49)\n"
    "  --sim-family 23|26    family of the simulated controller\n";

const char* verdictText(kx::ReplyVerdict v) {
    switch (v) {
        case kx::ReplyVerdict::Good:
            return "";
        case kx::ReplyVerdict::WrongType:
            return "  (bad: wrong frame type)";
        case kx::ReplyVerdict::WrongCode:
            return "  (bad: wrong command echo)";
        case kx::ReplyVerdict::WrongChecksum:
            return "  (bad: checksum)";
        case kx::ReplyVerdict::WrongLength:
            return "  (short)";
    }
    return "";
}

std::string hexPairs(const std::vector<std::uint8_t>& bytes) {
    const std::string list = kx::hexByteList(bytes.data(), bytes.size());
    return list.empty() ? list : list.substr(1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    const kx::CommandLine cl = kx::CommandLine::parse(
        args, {"port", "folder", "seconds", "sim-version", "sim-family"}, {"help"});
    if (!cl.error.empty() || cl.has("help") || cl.words.empty()) {
        if (!cl.error.empty()) {
            std::cerr << "kalmir-cli: " << cl.error << "\n";
        }
        std::cerr << Usage;
        return cl.has("help") ? 0 : 1;
    }
    const std::string command = cl.words.front();

    const QString folder = QDir(QString::fromStdString(cl.get("folder").value_or("."))).absolutePath();
    if (!QDir(folder).exists()) {
        std::cerr << "kalmir-cli: the program folder " << folder.toStdString() << " does not exist\n";
        return 3;
    }

    kx::QtTimerHost timers;
    kx::SystemClock clock;
    kx::ProgramPorts ports(timers);
    if (auto version = cl.get("sim-version")) {
        ports.simulatorConfig().versionText = *version;
    }
    if (auto family = cl.get("sim-family")) {
        if (*family != "23" && *family != "26") {
            std::cerr << "kalmir-cli: --sim-family must be 23 or 26\n";
            return 1;
        }
        ports.simulatorConfig().family = std::stoi(*family);
    }

    kx::Tool tool({timers, ports.port(), clock, &ports.lister(), nullptr},
                  kx::ProgramPaths::fromStart(folder.toStdString(), argv[0]));

    if (command == "ports") {
        for (const auto& name : tool.RefreshPortList()) {
            std::cout << name << "\n";
        }
        return 0;
    }
    if (command != "watch") {
        std::cerr << "kalmir-cli: unknown command " << command << "\n" << Usage;
        return 1;
    }

    int seconds = 5;
    if (auto s = cl.get("seconds")) {
        try {
            seconds = std::stoi(*s);
        } catch (...) {
            seconds = -1;
        }
        if (seconds < 1 || seconds > 86400) {
            std::cerr << "kalmir-cli: --seconds wants a whole number from 1 to 86400\n";
            return 1;
        }
    }

    tool.saveSettingsAtExit = false;
    tool.create({});
    tool.settings.UpDate = false;
    if (auto port = cl.get("port")) {
        tool.settings.Port_Name = *port;
    }
    if (!tool.PortListed(tool.settings.Port_Name)) {
        std::cerr << "kalmir-cli: the port " << tool.settings.Port_Name
                  << " is not known to this system (see: kalmir-cli ports)\n";
        return 2;
    }

    tool.showMessage = [&](int kind, const std::string& text) {
        std::cerr << "kalmir-cli: " << text << "\n";
        if (kind == 10 || kind == 12) {
            tool.exchange.ExitRequested = true;
        }
    };
    tool.onCloseRequested = [&] {
        tool.destroy();
        app.exit(2);
    };

    int goodReplies = 0;
    const std::int64_t start = timers.nowMs();
    tool.exchange.onFrameSent = [&](const std::vector<std::uint8_t>& frame) {
        std::printf("%6lld TX %s\n", static_cast<long long>(timers.nowMs() - start),
                    hexPairs(frame).c_str());
        std::fflush(stdout);
    };
    tool.exchange.onReplyRead = [&](const std::vector<std::uint8_t>& reply, kx::ReplyVerdict v) {
        goodReplies += v == kx::ReplyVerdict::Good ? 1 : 0;
        std::printf("%6lld RX %s%s\n", static_cast<long long>(timers.nowMs() - start),
                    hexPairs(reply).c_str(), verdictText(v));
        std::fflush(stdout);
    };

    tool.afterFormsStart();
    if (tool.port().portFault() || !tool.port().connected()) {
        std::cerr << "kalmir-cli: cannot open the port " << tool.settings.Port_Name;
        const std::string why = ports.lastError();
        if (!why.empty()) {
            std::cerr << ": " << why;
        }
        std::cerr << "\n";
        tool.destroy();
        return 2;
    }

    QTimer::singleShot(seconds * 1000, &app, [&] {
        tool.destroy();
        app.quit();
    });
    app.exec();
    if (goodReplies == 0) {
        std::cerr << "kalmir-cli: no controller answered on " << tool.settings.Port_Name << "\n";
        return 2;
    }
    return 0;
}
