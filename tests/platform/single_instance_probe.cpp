// Takes over the single-instance lock of a folder, says "ready", and quits when a newer
// instance asks it to. With "--hang" it never serves its event loop again, like a program that
// has stopped responding.
#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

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
    if (argc > 2 && std::strcmp(argv[2], "--hang") == 0) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    return app.exec();
}
