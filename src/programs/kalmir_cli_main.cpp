// kalmir-cli: the tool without a window.

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <filesystem>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string_view>

#include "core/config/parameter_edit.h"
#include "core/tool/tool.h"
#include "platform/program_ports.h"
#include "platform/qt_launcher.h"
#include "platform/qt_timer_host.h"
#include "programs/cli_options.h"
#include "programs/cli_session.h"

namespace {

constexpr const char* Usage =
    "usage: kalmir-cli [options] COMMAND [ARGS]\n"
    "commands:\n"
    "  ports                  the serial ports the system lists, then SIMULATOR\n"
    "  identify               connect and print the controller's identity (JSON)\n"
    "  monitor [--count N]    print one JSON object per live-data reply, N of them\n"
    "                         (default: until interrupted)\n"
    "  get KEY                print one configuration field (stored unit)\n"
    "  set KEY VALUE          change one field, send it with its companions, read it back\n"
    "  errors [--clear]       print the controller's errors; --clear clears them first\n"
    "  read-config FILE       read everything from the controller and save it as FILE\n"
    "  write-config FILE      load FILE, send everything, read back and report differences\n"
    "  watch [--seconds N]    print every frame on the wire for N seconds (default 5)\n"
    "options:\n"
    "  --port NAME            serial device, or SIMULATOR for the built-in controller\n"
    "                         (default: the port of the settings)\n"
    "  --folder DIR           the program folder (default: the current folder)\n"
    "  --timeout SECONDS      give up when no controller is identified by then (default 15)\n"
    "  --trace FILE           append every frame to FILE\n"
    "  --sim-version TEXT     firmware version of the simulated controller (e.g. 4.49)\n"
    "  --sim-family 23|26     family of the simulated controller\n"
    "exit status: 0 done, 1 usage, 2 no controller or link lost, 3 file error,\n"
    "             4 the controller did not take the data\n";

bool parseInt(const std::string& text, long long low, long long high, long long& out) {
    try {
        std::size_t used = 0;
        const long long v = std::stoll(text, &used);
        if (used != text.size() || v < low || v > high) {
            return false;
        }
        out = v;
        return true;
    } catch (...) {
        return false;
    }
}

std::string liveJson(const kx::LiveData& d, std::int64_t timeMs) {
    std::ostringstream o;
    auto array = [&o](const char* name, const auto& values) {
        o << ",\"" << name << "\":[";
        for (std::size_t i = 0; i < values.size(); ++i) {
            o << (i ? "," : "") << static_cast<long long>(values[i]);
        }
        o << ']';
    };
    o << "{\"time_ms\":" << timeMs << ",\"Rpm\":" << d.Rpm << ",\"TempVaporizer\":" << d.TempVaporizer
      << ",\"TempGas\":" << d.TempGas << ",\"TempInside\":" << d.TempInside
      << ",\"PressVaporizer\":" << d.PressVaporizer << ",\"PressManifold\":" << d.PressManifold
      << ",\"PressDiff\":" << d.PressDiff << ",\"Lambda\":" << d.Lambda
      << ",\"Lambda2\":" << d.Lambda2 << ",\"Supply\":" << d.Supply
      << ",\"LevelRaw\":" << d.LevelRaw;
    array("PetrolTime", d.PetrolTime);
    array("GasTime", d.GasTime);
    o << ",\"PetrolMean\":" << d.PetrolMean << ",\"GasMean\":" << d.GasMean
      << ",\"PetrolMeanAvg\":" << d.PetrolMeanAvg << ",\"GasMeanAvg\":" << d.GasMeanAvg;
    array("InjectorOnGas", d.InjectorOnGas);
    o << ",\"ControllerState\":" << d.ControllerState << '}';
    return o.str();
}

std::string fieldText(const kx::Configuration_Class& c, const kx::FieldDef& f) {
    if (f.kind == kx::FieldKind::Text) {
        return std::get<std::string kx::Configuration_Class::*>(f.member) != nullptr
                   ? c.*std::get<std::string kx::Configuration_Class::*>(f.member)
                   : std::string();
    }
    return std::to_string(kx::numberOf(c, f));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    const kx::CommandLine cl = kx::CommandLine::parse(
        args,
        {"port", "folder", "seconds", "sim-version", "sim-family", "timeout", "trace", "count"},
        {"help", "clear"});
    if (!cl.error.empty() || cl.has("help") || cl.words.empty()) {
        if (!cl.error.empty()) {
            std::cerr << "kalmir-cli: " << cl.error << "\n";
        }
        std::cerr << Usage;
        return cl.has("help") ? 0 : kx::ExitUsage;
    }
    const std::string command = cl.words.front();
    const std::vector<std::string> operands(cl.words.begin() + 1, cl.words.end());
    auto usage = [](const std::string& why) {
        std::cerr << "kalmir-cli: " << why << "\n" << Usage;
        return kx::ExitUsage;
    };

    const QString folder =
        QDir(QString::fromStdString(cl.get("folder").value_or("."))).absolutePath();
    if (!QDir(folder).exists()) {
        std::cerr << "kalmir-cli: the program folder " << folder.toStdString()
                  << " does not exist\n";
        return kx::ExitFile;
    }

    kx::QtTimerHost timers;
    kx::SystemClock clock;
    kx::ProgramPorts ports(timers);
    if (auto version = cl.get("sim-version")) {
        ports.simulatorConfig().versionText = *version;
    }
    if (auto family = cl.get("sim-family")) {
        if (*family != "23" && *family != "26") {
            return usage("--sim-family must be 23 or 26");
        }
        ports.simulatorConfig().family = std::stoi(*family);
    }

    kx::Tool tool({timers, ports.port(), clock, &ports.lister(), nullptr},
                  kx::ProgramPaths::fromStart(folder.toStdString(), argv[0]));

    if (command == "ports") {
        for (const auto& name : tool.RefreshPortList()) {
            std::cout << name << "\n";
        }
        return kx::ExitDone;
    }

    long long timeout = 15;
    if (auto t = cl.get("timeout"); t && !parseInt(*t, 1, 86400, timeout)) {
        return usage("--timeout wants a whole number of seconds from 1 to 86400");
    }
    long long seconds = 5;
    if (auto s = cl.get("seconds"); s && !parseInt(*s, 1, 86400, seconds)) {
        return usage("--seconds wants a whole number from 1 to 86400");
    }
    long long count = -1;
    if (auto c = cl.get("count"); c && !parseInt(*c, 1, 1000000000, count)) {
        return usage("--count wants a whole number from 1");
    }
    const std::vector<std::string> known{"identify", "monitor",     "get",         "set",
                                         "errors",   "watch",       "read-config", "write-config"};
    if (std::find(known.begin(), known.end(), command) == known.end()) {
        return usage("unknown command " + command);
    }
    if ((command == "get" && operands.size() != 1) || (command == "set" && operands.size() != 2)) {
        return usage(command + " wants " + (command == "get" ? "KEY" : "KEY VALUE"));
    }
    if ((command == "read-config" || command == "write-config") && operands.size() != 1) {
        return usage(command + " wants FILE");
    }
    std::filesystem::path configFile;
    if (command == "read-config" || command == "write-config") {
        configFile = std::filesystem::absolute(operands[0]);
        std::error_code ec;
        if (command == "write-config" && !std::filesystem::is_regular_file(configFile, ec)) {
            std::cerr << "kalmir-cli: the configuration file " << configFile.string()
                      << " does not exist\n";
            return kx::ExitFile;
        }
    }
    const kx::FieldDef* field = nullptr;
    if (command == "get" || command == "set") {
        field = kx::findField(operands[0]);
        if (field == nullptr) {
            return usage("no configuration field is called " + operands[0]);
        }
    }

    // The command-line program leaves the settings file as it is.
    tool.saveSettingsAtExit = false;
    tool.create({});
    tool.settings.UpDate = false;
    tool.settings.Save_Load_Data = false;  // a single operation does only what it says
    tool.settings.Transmit_Now = false;
    tool.settings.Save_Dir = false;  // a chosen file does not become the settings' folder
    if (auto port = cl.get("port")) {
        tool.settings.Port_Name = *port;
    }
    if (!tool.PortListed(tool.settings.Port_Name)) {
        std::cerr << "kalmir-cli: the port " << tool.settings.Port_Name
                  << " is not known to this system (see: kalmir-cli ports)\n";
        return kx::ExitNoController;
    }

    kx::installInterruptHandler();
    kx::CliSession session(tool, static_cast<int>(command == "watch" ? 86400 : timeout));
    if (auto trace = cl.get("trace"); trace && !session.openTrace(*trace)) {
        std::cerr << "kalmir-cli: cannot write the trace file " << *trace << "\n";
        return kx::ExitFile;
    }
    tool.showMessage = [&](int kind, const std::string& text) {
        std::cerr << "kalmir-cli: " << (kind == 7 ? tool.text(text) : text) << "\n";
        if (kind == 10 || kind == 12) {
            session.finish(kx::ExitNoController, "the controller is not supported by this tool");
        }
    };
    kx::Connections links;
    links += tool.closeRequested.connect([&] { session.finish(kx::ExitNoController); });

    const std::int64_t start = timers.nowMs();
    int goodReplies = 0;
    // Everything the callbacks below use lives as long as the event loop runs.
    long long printed = 0;
    auto printErrors = [&] {
        for (const auto& line : tool.controllerStatus.memo) {
            std::cout << line << "\n";
        }
    };
    if (command == "watch") {
        links += tool.exchange.frameSent.connect([&](const std::vector<std::uint8_t>& frame) {
            const std::string list = kx::frameByteList(frame.data(), frame.size());
            std::printf("%6lld TX %s\n", static_cast<long long>(timers.nowMs() - start),
                        list.empty() ? "" : list.c_str() + 1);
            std::fflush(stdout);
        });
        links += tool.exchange.replyRead.connect([&](const std::vector<std::uint8_t>& reply,
                                                     kx::ReplyVerdict v) {
            goodReplies += v == kx::ReplyVerdict::Good ? 1 : 0;
            const std::string list = kx::frameByteList(reply.data(), reply.size());
            std::printf("%6lld RX %s%s\n", static_cast<long long>(timers.nowMs() - start),
                        list.empty() ? "" : list.c_str() + 1,
                        v == kx::ReplyVerdict::Good ? "" : "  (bad)");
            std::fflush(stdout);
        });
        QTimer::singleShot(static_cast<int>(seconds * 1000), &app, [&] {
            if (goodReplies == 0) {
                session.finish(kx::ExitNoController,
                               "no controller answered on " + tool.settings.Port_Name);
            } else {
                session.finish(kx::ExitDone);
            }
        });
    } else if (command == "identify") {
        session.whenConnected([&] {
            const auto& id = tool.identity;
            const auto& l = id.lengths;
            std::cout << "{\"family\":" << (tool.connection.OwnFamily ? 26 : 23)
                      << ",\"name\":" << kx::CliSession::jsonString(id.name)
                      << ",\"version_text\":" << kx::CliSession::jsonString(id.versionText)
                      << ",\"firmware_version\":" << tool.connection.FirmwareVersion
                      << ",\"model\":" << kx::CliSession::jsonString(tool.connection.ModelDisplayName)
                      << ",\"work_gas\":" << id.Work_Gas << ",\"work_petrol\":" << id.Work_Petrol
                      << ",\"live\":" << l.LiveDataLength << ",\"config\":" << l.ConfigBlockLength
                      << ",\"calibration\":" << l.CalibrationBlockLength
                      << ",\"adjust\":" << l.AdjustBlockLength << ",\"map\":" << l.MapBlockLength
                      << ",\"obd_data\":" << l.ObdDataLength
                      << ",\"obd_status\":" << l.ObdStatusLength << "}\n";
            session.finish(kx::ExitDone);
        });
    } else if (command == "monitor") {
        session.whenConnected([&] {
            session.onLiveData = [&] {
                if (count > 0 && printed >= count) {
                    return;  // the run is ending
                }
                std::cout << liveJson(tool.liveData.live, timers.nowMs() - start) << "\n";
                std::cout.flush();
                if (count > 0 && ++printed >= count) {
                    session.finish(kx::ExitDone);
                }
            };
        });
    } else if (command == "get") {
        session.whenConnected([&] {
            std::cout << fieldText(tool.configuration, *field) << "\n";
            session.finish(kx::ExitDone);
        });
    } else if (command == "set") {
        session.whenConnected([&] {
            if (kx::parameterSendCode(operands[0]) == 0) {
                session.finish(kx::ExitRefused,
                               operands[0] + " is not sent to the controller on its own");
                return;
            }
            // The same road as an edit on the configuration page, with stored values.
            const kx::ParameterEdit edit = kx::applyParameterEdit(
                tool.configuration, operands[0], operands[1], tool.connection.FirmwareVersion);
            if (edit.refused) {
                session.finish(kx::ExitUsage, edit.messages.front().text);
                return;
            }
            for (const auto& message : edit.messages) {
                std::cerr << "kalmir-cli: " << message.text << "\n";
            }
            const int code = edit.sendCode;
            const std::int32_t wanted = edit.stored;
            session.afterOperation(
                [&, code] { tool.sequencer.RequestOperation(code); },
                [&, wanted] {
                    session.afterOperation(
                        [&] { tool.sequencer.RequestRead(kx::Op::ReadConfiguration); },
                        [&, wanted] {
                            const std::int32_t now = kx::numberOf(tool.configuration, *field);
                            std::cout << now << "\n";
                            if (now != wanted) {
                                session.finish(kx::ExitRefused,
                                               "the controller kept " + std::to_string(now) +
                                                   " instead of " + std::to_string(wanted));
                            } else {
                                session.finish(kx::ExitDone);
                            }
                        });
                });
        });
    } else if (command == "errors") {
        session.whenConnected([&] {
            session.afterLiveData([&] {
                if (!cl.has("clear")) {
                    printErrors();
                    session.finish(kx::ExitDone);
                    return;
                }
                session.afterOperation([&] { tool.controllerStatus.clearErrors(); },
                                       [&] {
                                           session.afterLiveData([&] {
                                               printErrors();
                                               session.finish(kx::ExitDone);
                                           });
                                       });
            });
        });
    }

    // Fields the controller holds, for comparing what was sent with what came back.
    auto differing = [](const kx::Configuration_Class& a, const kx::Configuration_Class& b) {
        std::vector<std::string> keys;
        for (const auto& f : kx::configurationFields()) {
            const std::string key = f.key;
            if (f.kind == kx::FieldKind::Text || !f.inFile || key == "Car_ID") {
                continue;
            }
            if (kx::numberOf(a, f) != kx::numberOf(b, f)) {
                keys.push_back(key);
            }
        }
        return keys;
    };
    kx::Configuration_Class wanted;
    if (command == "read-config") {
        session.whenConnected([&] {
            session.afterOperation(
                [&] { tool.sequencer.RequestRead(kx::Op::ReadEverything); },
                [&] {
                    if (!tool.configurationFiles.chooseSaveFile(configFile)) {
                        session.finish(kx::ExitFile, configFile.filename().string() +
                                                         " cannot be used as a configuration "
                                                         "file name");
                        return;
                    }
                    const kx::ConfigSaveResult saved = tool.configurationFiles.saveCurrent();
                    if (!saved.ok()) {
                        session.finish(kx::ExitFile,
                                       "cannot write the configuration file " + configFile.string());
                        return;
                    }
                    std::cout << configFile.string() << "\n";
                    session.finish(kx::ExitDone);
                });
        });
    } else if (command == "write-config") {
        session.whenConnected([&] {
            const kx::ConfigLoadResult loaded = tool.configurationFiles.load(configFile);
            if (!loaded.ok()) {
                session.finish(kx::ExitFile,
                               "cannot read the configuration file " + configFile.string());
                return;
            }
            wanted = tool.configuration;
            session.afterOperation(
                [&] { tool.sequencer.RequestOperation(kx::Op::TransmitEverything); },
                [&] {
                    session.afterOperation(
                        [&] { tool.sequencer.RequestRead(kx::Op::ReadConfiguration); },
                        [&] {
                            const auto keys = differing(wanted, tool.configuration);
                            for (const auto& key : keys) {
                                const kx::FieldDef* f = kx::findField(key);
                                std::cout << key << ": sent " << kx::numberOf(wanted, *f)
                                          << ", controller holds "
                                          << kx::numberOf(tool.configuration, *f) << "\n";
                            }
                            session.finish(keys.empty() ? kx::ExitDone : kx::ExitRefused,
                                           keys.empty() ? std::string()
                                                        : "the controller did not take " +
                                                              std::to_string(keys.size()) +
                                                              " value(s)");
                        });
                });
        });
    }

    tool.afterFormsStart();
    if (tool.port().portFault() || !tool.port().connected()) {
        std::cerr << "kalmir-cli: cannot open the port " << tool.settings.Port_Name;
        const std::string why = ports.lastError();
        if (!why.empty()) {
            std::cerr << ": " << why;
        }
        std::cerr << "\n";
        tool.destroy();
        return kx::ExitNoController;
    }
    app.exec();
    tool.destroy();
    return session.status();
}
