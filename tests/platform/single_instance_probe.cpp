// Takes over the single-instance lock of a folder, says "ready", and quits when a newer
// instance asks it to. With "--hang" it never serves its event loop again, like a program that
// has stopped responding. With "--on-go" it says "waiting" and makes its claim only when a line
// arrives on its input, so that a test can start several claims at one moment.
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
    bool hang = false;
    bool onGo = false;
    for (int i = 2; i < argc; ++i) {
        hang = hang || std::strcmp(argv[i], "--hang") == 0;
        onGo = onGo || std::strcmp(argv[i], "--on-go") == 0;
    }
    kx::SingleInstance instance(QString::fromLocal8Bit(argv[1]));
    if (onGo) {
        std::puts("waiting");
        std::fflush(stdout);
        char line[16];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            return 1;
        }
    }
    if (!instance.takeOver(5000)) {
        std::puts("busy");
        std::fflush(stdout);
        return 2;
    }
    instance.onQuitRequested = [&] {
        std::puts("quit");
        std::fflush(stdout);
        app.quit();
    };
    std::puts("ready");
    std::fflush(stdout);
    if (hang) {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
    }
    return app.exec();
}
