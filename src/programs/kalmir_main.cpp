// kalmir: the service tool's window program.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QStyleFactory>
#include <QTimer>
#include <algorithm>
#include <array>
#include <iostream>
#include <string_view>
#include <vector>

#include "core/tool/tool.h"
#include "gui/obd_page.h"
#include "gui/t_form_obd_detals.h"
#include "gui/t_form_obd_errors.h"
#include "gui/t_form_obd_set.h"
#include "gui/screenshots.h"
#include "gui/form_inject_detect.h"
#include "gui/form_acb_set.h"
#include "gui/form_rpm.h"
#include "gui/form_rpm_scaler.h"
#include "gui/t_form_kalmir.h"
#include "gui/t_form_kz_drive.h"
#include "gui/t_form_kz_error.h"
#include "gui/t_form_msg.h"
#include "gui/t_form_port.h"
#include "gui/t_form_set.h"
#include "os/file_read.h"
#include "platform/program_ports.h"
#include "platform/qt_launcher.h"
#include "platform/sodium_password_hasher.h"
#include "platform/qt_sound_out.h"
#include "platform/qt_timer_host.h"
#include "platform/single_instance.h"
#include "programs/cli_options.h"

namespace {

std::string usage(const kx::ProgramOptions& options) {
    return "usage: kalmir [options] [CODE]\n"
           "  CODE                   the service-mode code\n" +
           options.optionsHelp();
}

}  // namespace

// The arguments without Qt's own window-system options (which the application object takes),
// so that they can be read before it is built, on a machine without a display too.
static std::vector<std::string> programArguments(int argc, char** argv) {
    static const std::array<std::string_view, 13> withValue{
        "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
        "-qwindowicon", "-qwindowtitle", "-display", "-geometry", "-title", "-style",
        "-stylesheet", "-session"};
    static const std::array<std::string_view, 5> flags{"-reverse", "-nograb", "-dograb", "-sync",
                                                       "-widgetcount"};
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (std::find(withValue.begin(), withValue.end(), a) != withValue.end()) {
            ++i;
        } else if (std::find(flags.begin(), flags.end(), a) == flags.end() &&
                   a.rfind("-qmljsdebugger=", 0) != 0) {
            args.emplace_back(a);
        }
    }
    return args;
}

int main(int argc, char** argv) {
    // Help and argument errors come before the application object, which needs a display.
    kx::ProgramOptions cl;
    cl.add(QStringLiteral("screenshots"), QStringLiteral("DIR"),
           "render every window to PNG files in DIR, then quit");
    switch (cl.parse(programArguments(argc, argv))) {
        case kx::ProgramOptions::Outcome::Help:
            std::cout << usage(cl);
            return 0;
        case kx::ProgramOptions::Outcome::UsageError:
            std::cerr << "kalmir: " << cl.error() << "\n" << usage(cl);
            return 1;
        case kx::ProgramOptions::Outcome::Run:
            break;
    }

    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setApplicationName(QStringLiteral("KALMIR"));

    const QString folder = cl.folder();
    if (!QDir(folder).exists()) {
        std::cerr << "kalmir: the program folder " << folder.toStdString() << " does not exist\n";
        return 1;
    }
    const bool screenshots = cl.has("screenshots");

    // Only the newest instance in this folder keeps running. A screenshot run is a look, not a
    // session: it leaves a running instance alone.
    kx::SingleInstance instance(folder);
    if (!screenshots && !instance.takeOver()) {
        std::cerr << "kalmir: " << instance.error().toStdString() << "\n";
        return 1;
    }

    kx::QtTimerHost timers;
    kx::SystemClock clock;
    kx::QtLauncher launcher;
    kx::SodiumPasswordHasher hasher;
    kx::ProgramPorts ports(timers);
    kx::QtSoundOut sound;
    cl.configureSimulator(ports.simulatorConfig());

    const std::string executable = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString();
    kx::Tool tool({timers, ports.port(), clock, &ports.lister(), &launcher, &hasher, &sound},
                  cl.programPaths(executable));

    // The first word that is not an option is the service-mode code.
    tool.create(cl.words());
    if (auto port = cl.port()) {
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

    if (!tool.paths.isDefaultName()) {
        QPixmap icon;
        if (const kx::FileRead read = kx::readWholeFile(tool.paths.iconFile(), kx::PictureFileCap);
            read && icon.loadFromData(reinterpret_cast<const uchar*>(read.bytes.data()),
                                      static_cast<uint>(read.bytes.size()))) {
            QApplication::setWindowIcon(QIcon(icon));
        }
    }
    if (tool.openFaultWindowAtStart) {
        faultWindow.show();
    }
    tool.afterFormsStart();

    int failure = 0;
    // What the screenshot run listens to; ends before the tool does.
    kx::Connections links;
    if (screenshots) {
        const QString dir = QString::fromStdString(*cl.value(QStringLiteral("screenshots")));
        // The lambda runs after this block: it keeps its own copy of the folder.
        mainWindow.resize(816, 598);
        mainWindow.show();
        tool.firstShow();
        // The oscilloscope runs live from the start, so that its picture has a trace.
        if (auto* start = mainWindow.findChild<QPushButton*>(QStringLiteral("Button_OSC_StartStop"))) {
            start->click();
        }
        // The calibration page is pictured with an autocalibration under way (on the
        // simulated controller), its prompt and countdown in the panel.
        links += tool.configurationRead.connect([&] {
            QTimer::singleShot(500, &mainWindow, [&] {
                if (!tool.autocal.running()) {
                    tool.startAutocalibration(tool.autocalScript());
                }
            });
        });
        // Give the link a few seconds to connect (and the run to reach its first steps), then
        // picture every window.
        QTimer::singleShot(6000, &mainWindow, [&, dir] {
            QString error;
            // The password window shows its panel only when opened.
            tool.accessPassword.openWindow(false);
            if (!kx::renderScreenshots(mainWindow,
                                       {&faultWindow, &portWindow, mainWindow.settingsWindow(),
                                        &messageWindow, mainWindow.passwordWindow(),
                                        mainWindow.serviceWindow(), mainWindow.driveWindow(),
                                        mainWindow.rpmWindow(), mainWindow.detectWindow(),
                                        mainWindow.scalerWindow(), mainWindow.acbSetWindow(),
                                        mainWindow.obdPage()->errorsWindow(),
                                        mainWindow.obdPage()->settingsWindow(),
                                        mainWindow.obdPage()->settingsWindow()->detailsWindow()},
                                       dir, &error) ||
                !kx::renderLoaderScreenshots(
                    timers, [] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); },
                    &mainWindow, dir, &error) ||
                !kx::renderInnovationalScreenshots(
                    timers, [] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); },
                    &mainWindow, dir, &error)) {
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
