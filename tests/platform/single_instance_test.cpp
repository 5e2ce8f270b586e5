#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/single_instance.h"
#include "qt_support.h"
#include "support/temp_dir.h"

namespace kx::test {
namespace {

struct Probe {
    explicit Probe(const std::filesystem::path& folder, const QStringList& options = {})
        : folderName(QString::fromStdString(folder.string())) {
        process.setProgram(QStringLiteral(KX_PROBE));
        process.setArguments(QStringList{folderName} + options);
        process.start();
    }
    ~Probe() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
            // A killed probe leaves its name behind, like a crashed program.
            QLocalServer::removeServer(SingleInstance::keyFor(folderName));
        }
    }
    // Waits for the next line the probe prints.
    QByteArray line() {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000)) {
                return {};
            }
        }
        return process.readLine().trimmed();
    }
    QString folderName;
    QProcess process;
};

TEST(SingleInstance, NewestInstanceInAFolderEndsTheEarlierOne) {
    qtApp();
    TempDir folder;
    TempDir otherFolder;

    Probe first(folder.path());
    ASSERT_EQ(first.line(), "ready");
    Probe elsewhere(otherFolder.path());
    ASSERT_EQ(elsewhere.line(), "ready");

    Probe second(folder.path());
    EXPECT_EQ(first.line(), "quit");
    EXPECT_EQ(second.line(), "ready");
    // The earlier instance has ended before the newer one went on.
    EXPECT_TRUE(first.process.waitForFinished(5000));
    EXPECT_EQ(first.process.exitCode(), 0);
    // An instance working in another folder is left alone.
    EXPECT_EQ(elsewhere.process.state(), QProcess::Running);
}

// Instances started at one moment all claim the folder at once. Whatever the interleaving,
// exactly one of them keeps running; every other one has ended or given up.
TEST(SingleInstance, InstancesStartedTogetherLeaveExactlyOne) {
    qtApp();
    constexpr int Rounds = 10;
    constexpr int Together = 3;
    for (int round = 0; round < Rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir folder;
        std::vector<std::unique_ptr<Probe>> probes;
        for (int i = 0; i < Together; ++i) {
            probes.push_back(std::make_unique<Probe>(folder.path(), QStringList{"--on-go"}));
        }
        for (const auto& probe : probes) {
            ASSERT_EQ(probe->line(), "waiting");
        }
        for (const auto& probe : probes) {
            probe->process.write("go\n");
        }
        for (const auto& probe : probes) {
            probe->process.waitForBytesWritten(1000);
        }
        for (const auto& probe : probes) {
            const QByteArray outcome = probe->line();
            EXPECT_TRUE(outcome == "ready" || outcome == "busy") << outcome.toStdString();
        }
        const auto running = [&] {
            return std::count_if(probes.begin(), probes.end(), [](const auto& probe) {
                return probe->process.state() != QProcess::NotRunning;
            });
        };
        EXPECT_TRUE(waitUntil([&] { return running() == 1; }, 3000))
            << running() << " instances keep running";
    }
}

TEST(SingleInstance, EarlierInstanceThatHangsMakesTheNewOneGiveUpInTime) {
    qtApp();
    TempDir folder;
    Probe hung(folder.path(), {QStringLiteral("--hang")});
    ASSERT_EQ(hung.line(), "ready");

    SingleInstance instance(QString::fromStdString(folder.path().string()));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(instance.takeOver(1000));
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(hung.process.state(), QProcess::Running);
    // The user learns which process holds the folder.
    EXPECT_TRUE(instance.error().contains(QString::number(hung.process.processId())))
        << instance.error().toStdString();
}

// A crashed instance leaves its lock file behind: the next one takes the folder at once, and
// an instance that ends in order leaves no lock file.
TEST(SingleInstance, LockOfACrashedInstanceNeverBlocksStartUp) {
    qtApp();
    TempDir folder;
    const QString folderName = QString::fromStdString(folder.path().string());
    {
        Probe crashed(folder.path());
        ASSERT_EQ(crashed.line(), "ready");
        crashed.process.kill();
        ASSERT_TRUE(crashed.process.waitForFinished(5000));
    }
    ASSERT_TRUE(QFile::exists(SingleInstance::lockFileFor(folderName)));

    auto instance = std::make_unique<SingleInstance>(folderName);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(instance->takeOver(5000)) << instance->error().toStdString();
    EXPECT_LT(clock.elapsed(), 2000);
    instance.reset();
    EXPECT_FALSE(QFile::exists(SingleInstance::lockFileFor(folderName)));
}

#ifndef _WIN32
// What a crashed instance leaves behind under the instance's name (a file on these systems).
void leaveStaleName(const QString& path, bool socketFile) {
    if (!socketFile) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("left over");
        return;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    ASSERT_LT(static_cast<std::size_t>(bytes.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

TEST(SingleInstance, StaleNameOfACrashedInstanceNeverBlocksStartUp) {
    qtApp();
    for (const bool socketFile : {true, false}) {
        SCOPED_TRACE(socketFile ? "socket nobody listens on" : "plain file");
        TempDir folder;
        const QString folderName = QString::fromStdString(folder.path().string());
        const QString stale =
            QDir::tempPath() + QLatin1Char('/') + SingleInstance::keyFor(folderName);
        leaveStaleName(stale, socketFile);

        auto instance = std::make_unique<SingleInstance>(folderName);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(instance->takeOver(5000));
        EXPECT_LT(clock.elapsed(), 2000);

        // The name is served again: a newer instance reaches this one.
        bool asked = false;
        instance->onQuitRequested = [&] { asked = true; };
        Probe newer(folder.path());
        EXPECT_TRUE(waitUntil([&] { return asked; }));
        instance.reset();
        EXPECT_EQ(newer.line(), "ready");
    }
}
#endif

TEST(SingleInstance, KeyDependsOnTheFolder) {
    TempDir a;
    TempDir b;
    const QString ka = SingleInstance::keyFor(QString::fromStdString(a.path().string()));
    EXPECT_EQ(ka, SingleInstance::keyFor(QString::fromStdString((a.path() / ".").string())));
    EXPECT_NE(ka, SingleInstance::keyFor(QString::fromStdString(b.path().string())));
}

}  // namespace
}  // namespace kx::test
