// Takes over the single-instance lock of a folder, says "ready", and quits when a newer
// instance asks it to.
#include <QCoreApplication>
#include <cstdio>

#include "platform/single_instance.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        return 1;
    }
    kx::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    if (!instance.takeOver(5000)) {
        std::puts("busy");
        return 2;
    }
    instance.onQuitRequested = [&] {
        std::puts("quit");
        std::fflush(stdout);
        app.quit();
    };
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
