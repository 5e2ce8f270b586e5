#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include "platform/single_instance.h"
#include "support/temp_dir.h"

namespace kx::test {
namespace {

struct Probe {
    explicit Probe(const std::filesystem::path& folder) {
        process.setProgram(QStringLiteral(KX_PROBE));
        process.setArguments({QString::fromStdString(folder.string())});
        process.start();
    }
    ~Probe() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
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
    QProcess process;
};

TEST(SingleInstance, NewestInstanceInAFolderEndsTheEarlierOne) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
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

TEST(SingleInstance, KeyDependsOnTheFolder) {
    TempDir a;
    TempDir b;
    const QString ka = SingleInstance::keyFor(QString::fromStdString(a.path().string()));
    EXPECT_EQ(ka, SingleInstance::keyFor(QString::fromStdString((a.path() / ".").string())));
    EXPECT_NE(ka, SingleInstance::keyFor(QString::fromStdString(b.path().string())));
}

}  // namespace
}  // namespace kx::test
