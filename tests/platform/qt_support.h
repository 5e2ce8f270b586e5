// Helpers for tests that need Qt's event loop.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace kx::test {

// One application object for the whole test program.
inline QCoreApplication& qtApp() {
    static int argc = 0;
    static QCoreApplication app(argc, nullptr);
    return app;
}

// Runs the event loop until `done` holds or `ms` have passed; returns whether it holds.
inline bool waitUntil(const std::function<bool()>& done, int ms = 5000) {
    if (done()) {
        return true;
    }
    const QDeadlineTimer deadline(ms);
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired()) {
            loop.quit();
        }
    });
    check.start();
    loop.exec();
    return done();
}

// Collects the warnings Qt prints while it lives.
class QtWarnings {
public:
    QtWarnings() {
        current() = this;
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&,
                                              const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg && current() != nullptr) {
                current()->texts << text;
            }
        });
    }
    ~QtWarnings() {
        qInstallMessageHandler(previous_);
        current() = nullptr;
    }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;

    QStringList texts;

private:
    static QtWarnings*& current() {
        static QtWarnings* instance = nullptr;
        return instance;
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace kx::test
