#pragma once

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace kx {

// Only the newest instance of the program keeps running in one program folder: a new instance
// asks the earlier one to quit and waits (a bounded time) until it has ended, so that the earlier
// one has released the port and saved its settings before the new one reads them.
//
// The folder belongs to whoever holds its lock file; the instance takes the lock before it
// serves its name, and keeps it until it ends. Instances started at one moment thus never both
// run: the one that finds the lock taken asks its holder to quit.
class SingleInstance : public QObject {
public:
    // `folder`: the program folder; instances in other folders never disturb each other.
    explicit SingleInstance(const QString& folder);
    ~SingleInstance() override;

    // Asks an earlier instance to quit and waits up to `waitMs` for it to end. Returns false
    // when an earlier instance is still running after the wait; `error()` then says which.
    bool takeOver(int waitMs = 5000);

    // Why the last takeOver() failed, as a sentence for the user.
    const QString& error() const { return error_; }

    // Called when a newer instance asks this one to quit.
    std::function<void()> onQuitRequested;

    static QString keyFor(const QString& folder);
    // The lock file of a folder.
    static QString lockFileFor(const QString& folder);

private:
    // Connects to the instance serving the folder's name and asks it to quit. Returns false
    // when nobody serves the name; otherwise waits until the connection ends or `deadline`.
    bool askToQuit(const QDeadlineTimer& deadline);
    void serve();

    QString folder_;
    QString key_;
    QString error_;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace kx
