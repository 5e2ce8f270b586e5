#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace kx {

// Only the newest instance of the program keeps running in one program folder: a new instance
// asks the earlier one to quit and waits (a bounded time) until it has ended, so that the earlier
// one has released the port and saved its settings before the new one reads them.
class SingleInstance : public QObject {
public:
    // `folder`: the program folder; instances in other folders never disturb each other.
    explicit SingleInstance(const QString& folder);
    ~SingleInstance() override;

    // Asks an earlier instance to quit and waits up to `waitMs` for it to end. Returns false
    // when an earlier instance is still running after the wait.
    bool takeOver(int waitMs = 5000);

    // Called when a newer instance asks this one to quit.
    std::function<void()> onQuitRequested;

    static QString keyFor(const QString& folder);

private:
    QString key_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace kx
