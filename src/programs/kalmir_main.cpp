// kalmir: the service tool's window program.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStyleFactory>
#include <QTimer>
#include <iostream>

#include "core/tool/tool.h"
#include "gui/screenshots.h"
#include "gui/t_form_kalmir.h"
#include "gui/t_form_kz_error.h"
#include "gui/t_form_msg.h"
#include "gui/t_form_port.h"
#include "gui/t_form_set.h"
#include "platform/program_ports.h"
#include "platform/qt_launcher.h"
#include "platform/qt_timer_host.h"
#include "platform/single_instance.h"
#include "programs/cli_options.h"

namespace {

constexpr const char* Usage =
    "usage: kalmir [--port NAME] [--folder DIR] [--demo] [--screenshots DIR] [CODE]\n"
    "  --port NAME           serial device to use, or SIMULATOR for the built-in controller\n"
    "  --demo                the same as --port SIMULATOR\n"
    "  --folder DIR          the program folder holding settings and files (default: the\n"
    "                        current folder)\n"
    "  --screenshots DIR     render every window to PNG files in DIR, then quit\n"
    "  --sim-version TEXT    firmware version of the simulated controller (e.g. 4.49)\n"
    "  --sim-family 23|26    family of the simulated controller\n";

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(QStringLiteral("KALMIR"));

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(argv[i]);
    }
    const kx::CommandLine cl = kx::CommandLine::parse(
        args, {"port", "folder", "screenshots", "sim-version", "sim-family"}, {"demo", "help"});
    if (!cl.error.empty() || cl.has("help")) {
        if (!cl.error.empty()) {
            std::cerr << "kalmir: " << cl.error << "\n";
        }
        std::cerr << Usage;
        return cl.has("help") ? 0 : 1;
    }

    const QString folder =
        QDir(QString::fromStdString(cl.get("folder").value_or("."))).absolutePath();
    if (!QDir(folder).exists()) {
        std::cerr << "kalmir: the program folder " << folder.toStdString() << " does not exist\n";
        return 1;
    }
    const bool screenshots = cl.has("screenshots");

    // Only the newest instance in this folder keeps running. A screenshot run is a look, not a
    // session: it leaves a running instance alone.
    kx::SingleInstance instance(folder);
    if (!screenshots && !instance.takeOver()) {
        std::cerr << "kalmir: an earlier instance in " << folder.toStdString()
                  << " did not end; try again when it has closed\n";
        return 1;
    }

    kx::QtTimerHost timers;
    kx::SystemClock clock;
    kx::QtLauncher launcher;
    kx::ProgramPorts ports(timers);
    if (auto version = cl.get("sim-version")) {
        ports.simulatorConfig().versionText = *version;
    }
    if (auto family = cl.get("sim-family")) {
        ports.simulatorConfig().family = *family == "23" ? 23 : 26;
    }

    const std::string executable = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString();
    kx::Tool tool({timers, ports.port(), clock, &ports.lister(), &launcher},
                  kx::ProgramPaths::fromStart(folder.toStdString(), executable));

    // The first word that is not an option is the service-mode code.
    tool.create(cl.words);
    if (cl.has("demo")) {
        tool.settings.Port_Name = kx::SimulatorPortName;
    }
    if (auto port = cl.get("port")) {
        tool.settings.Port_Name = *port;
    }
    if (screenshots) {
        tool.settings.UpDate = false;
    }

    kx::TForm_Kalmir mainWindow(tool);
    kx::TForm_KZ_Error faultWindow(tool, &mainWindow);
    kx::TForm_Port portWindow(tool, &mainWindow);
    instance.onQuitRequested = [&mainWindow] { mainWindow.close(); };
    mainWindow.addLanguageWindow(&faultWindow);
    mainWindow.addLanguageWindow(&portWindow);

    kx::TForm_MSG messageWindow(tool, &mainWindow);
    mainWindow.addLanguageWindow(&messageWindow);
    if (screenshots) {
        // A look at the program must not wait for a user to answer.
        tool.showMessage = [](int, const std::string& text) {
            std::cerr << "kalmir: message: " << text << "\n";
        };
    }

    const QString icon = QString::fromStdString(tool.paths.iconFile().string());
    if (!tool.paths.isDefaultName() && QFileInfo::exists(icon)) {
        QApplication::setWindowIcon(QIcon(icon));
    }
    if (tool.openFaultWindowAtStart) {
        faultWindow.show();
    }
    tool.afterFormsStart();

    int failure = 0;
    if (screenshots) {
        const QString dir = QString::fromStdString(*cl.get("screenshots"));
        // The lambda runs after this block: it keeps its own copy of the folder.
        mainWindow.resize(816, 598);
        mainWindow.show();
        tool.firstShow();
        // Give the link a few seconds to connect, then picture every window.
        QTimer::singleShot(3000, &mainWindow, [&, dir] {
            QString error;
            // The password window shows its panel only when opened.
            tool.accessPassword.openWindow(false);
            if (!kx::renderScreenshots(mainWindow,
                                       {&faultWindow, &portWindow, mainWindow.settingsWindow(),
                                        &messageWindow, mainWindow.passwordWindow(),
                                        mainWindow.serviceWindow()},
                                       dir, &error)) {
                std::cerr << "kalmir: " << error.toStdString() << "\n";
                failure = 3;
            }
            mainWindow.close();
        });
    } else {
        mainWindow.restoreWindowPosition();
        tool.firstShow();
    }
    const int status = app.exec();
    tool.destroy();
    return failure != 0 ? failure : status;
}
