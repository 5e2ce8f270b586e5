/*
 * Starts a program detached, in its own folder, with the argument text handed over in one piece,
 * and reads the local wall-clock time.
 */
#include "platform/qt_launcher.h"

#include <QDateTime>
#include <QProcess>

namespace kx {

bool QtLauncher::startDetached(const std::filesystem::path& program,
                               const std::string& argumentText) {
    QProcess process;
    process.setProgram(QString::fromStdString(program.string()));
    process.setWorkingDirectory(QString::fromStdString(program.parent_path().string()));
#ifdef _WIN32
    // The peer reads its command line as one text.
    process.setNativeArguments(QString::fromStdString(argumentText));
#else
    // Elsewhere the whole text becomes one argument, not split at spaces.
    process.setArguments({QString::fromStdString(argumentText)});
#endif
    // The started process is not tied to this local QProcess; the result tells whether it started.
    return process.startDetached();
}

DateTime SystemClock::now() const {
    const QDateTime t = QDateTime::currentDateTime();
    // Local time, whole seconds; milliseconds are dropped.
    return {t.date().year(), t.date().month(), t.date().day(),
            t.time().hour(), t.time().minute(), t.time().second()};
}

}  // namespace kx
