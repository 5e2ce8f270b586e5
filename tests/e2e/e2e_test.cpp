// The programs end to end: the simulated controller on a pseudo-terminal, reached through a real
// serial port.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "sim/boot_loader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "core/link/frame.h"
#include "core/link/handshake.h"
#include "support/temp_dir.h"

namespace kx::test {
namespace {

// Runs the simulator program for the life of the object. The simulator gets --seconds 30 so that
// it also stops by itself, and the first line it prints is read as the device path of its
// pseudo-terminal. If no line comes within the waits, device() stays empty and the tests that
// check it fail. The destructor asks the process to end and kills it if it has not ended after
// five seconds.
class SimProcess {
public:
    explicit SimProcess(QStringList args) {
        process_.setProgram(QStringLiteral(KX_SIM_PROGRAM));
        // args is a by-value copy, so appending --seconds changes only this copy.
        process_.setArguments(args << QStringLiteral("--seconds") << QStringLiteral("30"));
        process_.start();
        // Allows up to 10 s for the first output, then up to 2 s for each later chunk, until a
        // whole line is there.
        if (process_.waitForReadyRead(10000)) {
            while (!process_.canReadLine() && process_.waitForReadyRead(2000)) {
            }
            device_ = QString::fromLocal8Bit(process_.readLine().trimmed());
        }
    }
    ~SimProcess() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    const QString& device() const { return device_; }

private:
    QProcess process_;
    QString device_;
};

// Settings for a test that does not check timing: the next request goes 1 ms after a reply
// instead of the usual 60 ms, so an exchange runs at the pace of the line.
constexpr const char* QuickReplies = "Reply_Delay                  1 {}\r\n";

// Declared ahead of its definition because tests written before it use it.
void prepareFolder(const TempDir& folder);

// One QCoreApplication for the whole test program, created on the first call. QProcess,
// QSerialPort and the deadline loops run under it. argc is static because Qt keeps a reference to
// it for the application's lifetime.
QCoreApplication& app() {
    static int argc = 0;
    static QCoreApplication instance(argc, nullptr);
    return instance;
}

TEST(EndToEnd, SimulatorOnPseudoTerminalAnswersHandshake) {
    app();
    SimProcess sim({});
    ASSERT_TRUE(sim.device().startsWith("/dev/")) << sim.device().toStdString();

    QSerialPort port(sim.device());
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    port.setBaudRate(QSerialPort::Baud9600);
    // The frame is header 26, request 33 and two bytes from which the reply's check value is
    // derived, followed by a checksum over those four.
    std::vector<std::uint8_t> request{26, 33, 0x3C, 0xA7};
    request.push_back(frameChecksum(request.data(), request.size()));
    port.write(reinterpret_cast<const char*>(request.data()), 5);
    port.waitForBytesWritten(1000);

    QByteArray reply;
    QDeadlineTimer deadline(5000);
    // Reads until five bytes have arrived or the 5 s deadline has passed. Each wait gets only the
    // time that is left, so several short arrivals cannot stretch the total.
    while (reply.size() < 5 && port.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        reply += port.readAll();
    }
    ASSERT_EQ(reply.size(), 5);
    EXPECT_EQ(static_cast<std::uint8_t>(reply[0]), 26);
    EXPECT_EQ(static_cast<std::uint8_t>(reply[1]), 33);
    // Byte 3 must be the check value of the two bytes sent. Byte 2 is not checked.
    EXPECT_EQ(static_cast<std::uint8_t>(reply[3]), handshakeCheckValue(0x3C, 0xA7));
    EXPECT_EQ(static_cast<std::uint8_t>(reply[4]),
              frameChecksum(reinterpret_cast<const std::uint8_t*>(reply.constData()), 4));
}

// A client that falls behind lets the line fill up. The simulator must then neither cut a reply
// short nor drop one: what the line cannot take yet goes out once the client reads again.
TEST(EndToEnd, SimulatorKeepsEveryReplyWholeWhenTheClientReadsLate) {
    app();
    SimProcess sim({});
    ASSERT_TRUE(sim.device().startsWith("/dev/")) << sim.device().toStdString();
    // The device is opened without Qt and non-blocking, so the test decides when to read and the
    // replies pile up unread in the meantime. O_NOCTTY keeps the terminal from becoming the test's
    // controlling terminal.
    const int fd = ::open(sim.device().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios raw{};
    tcgetattr(fd, &raw);
    // Raw mode passes every byte through unchanged: no echo, no line editing and no translation of
    // CR or LF.
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);

    // Live-data requests whose replies together are several times what the line holds.
    std::vector<std::uint8_t> request{26, 35, 35, 35};
    request.push_back(frameChecksum(request.data(), request.size()));
    // 1000 requests of 5 bytes each. Every reply is 95 bytes, so 95000 bytes are due in all.
    constexpr std::size_t Requests = 1000;
    constexpr std::size_t ReplyLength = 95;
    for (std::size_t i = 0; i < Requests; ++i) {
        // Everything is written before anything is read, so the simulator meets a full line and
        // must hold back what does not fit.
        ASSERT_EQ(::write(fd, request.data(), request.size()), 5);
    }

    // The line is full once nothing more comes in for a while.
    int queued = -1;
    const QDeadlineTimer fullBy(10000);
    QElapsedTimer still;
    still.start();
    // FIONREAD gives the number of bytes waiting. Once that count has not changed for 300 ms, the
    // line is taken as full. The poll call with no descriptors is a 10 ms sleep, and the 10 s
    // deadline bounds the whole wait.
    while (!fullBy.hasExpired() && still.elapsed() < 300) {
        int now = 0;
        ::ioctl(fd, FIONREAD, &now);
        if (now != queued) {
            queued = now;
            still.restart();
        }
        ::poll(nullptr, 0, 10);
    }
    // Some bytes must be waiting, or the line never filled and the test would show nothing.
    ASSERT_GT(queued, 0);

    std::vector<std::uint8_t> replies;
    std::uint8_t chunk[4096];
    // Reads in chunks of up to 4096 bytes until all 95000 bytes are in. Two seconds of silence or
    // a failed read ends the loop early, and the size check then fails.
    while (replies.size() < Requests * ReplyLength) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, 2000) <= 0) {
            break;
        }
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        replies.insert(replies.end(), chunk, chunk + n);
    }
    ::close(fd);
    ASSERT_EQ(replies.size(), Requests * ReplyLength);
    // Each 95-byte slice must be a whole reply: header 26, request 35, and a last byte equal to
    // the checksum of the first 94. One cut or lost reply shifts every later slice and fails
    // there.
    for (std::size_t at = 0; at < replies.size(); at += ReplyLength) {
        const std::uint8_t* reply = replies.data() + at;
        ASSERT_EQ(reply[0], 26) << "reply " << at / ReplyLength;
        ASSERT_EQ(reply[1], 35) << "reply " << at / ReplyLength;
        ASSERT_EQ(reply[ReplyLength - 1], frameChecksum(reply, ReplyLength - 1))
            << "reply " << at / ReplyLength;
    }
}

// Runs watch for 2 s against a simulator of each family. The family number is the frame header
// written in hex, so 23 shows as 17 and 26 as 1A. It is followed by 21, which is request 33, the
// handshake.
TEST(EndToEnd, CommandLineProgramTalksToSimulatorOverTheDevice) {
    app();
    for (const char* family : {"23", "26"}) {
        SimProcess sim({QStringLiteral("--sim-family"), QString::fromLatin1(family)});
        ASSERT_FALSE(sim.device().isEmpty());
        TempDir folder;
        // prepareFolder makes the settings accept both families, so neither family is refused.
        prepareFolder(folder);
        QProcess cli;
        cli.setProgram(QStringLiteral(KX_CLI_PROGRAM));
        cli.setArguments({"--folder", QString::fromStdString(folder.path().string()), "--port",
                          sim.device(), "watch", "--seconds", "2"});
        cli.start();
        ASSERT_TRUE(cli.waitForFinished(20000));
        const QString out = QString::fromLocal8Bit(cli.readAllStandardOutput());
        EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral(" RX %1 21 ").arg(family == std::string("23") ? "17" : "1A")))
            << out.toStdString();
        EXPECT_FALSE(out.contains("(bad")) << out.toStdString();
    }
}

// Started from a folder of the user's, the command-line program finds the data it ships with (the
// temperature table) next to itself; a copy in the working folder still wins.
TEST(EndToEnd, CommandLineProgramFindsItsShippedDataFromAnyFolder) {
    app();
    struct Case {
        const char* name;
        bool ownTable;
    };
    // Without its own table the program must use the one next to the executable. With one in the
    // working folder, that copy is taken.
    for (const Case c : {Case{"elsewhere", false}, Case{"own copy", true}}) {
        SCOPED_TRACE(c.name);
        TempDir home;
        // Only the quick-reply setting is written. The table is copied in just for the own-copy
        // case.
        home.write("KALMIR 5.ini", QuickReplies);
        if (c.ownTable) {
            std::filesystem::copy_file(std::filesystem::path(KX_DATA_DIR) / "KALMIR 5.dat",
                                       home.path() / "KALMIR 5.dat");
        }
        QProcess cli;
        cli.setProgram(QStringLiteral(KX_CLI_PROGRAM));
        cli.setWorkingDirectory(QString::fromStdString(home.path().string()));
        // SIMULATOR uses the simulator built into the program, with no device. No --folder is
        // given, so the program works from the working directory set above.
        cli.setArguments({"--port", "SIMULATOR", "monitor", "--count", "1"});
        cli.start();
        ASSERT_TRUE(cli.waitForFinished(20000));
        const std::string err = cli.readAllStandardError().toStdString();
        EXPECT_EQ(cli.exitCode(), 0) << err;
        // No complaint about a .dat file may reach standard error in either case.
        EXPECT_EQ(err.find(".dat"), std::string::npos) << err;
        const QJsonObject live =
            QJsonDocument::fromJson(cli.readAllStandardOutput().trimmed()).object();
        // The simulated vaporizer is warm: decoded through the table, not left at zero.
        EXPECT_GT(live.value(QStringLiteral("TempVaporizer")).toInt(), 100);
    }
}

// A controller of the other family, not served by these settings: one line that says so, no empty
// message before it.
TEST(EndToEnd, CommandLineProgramRefusesAnUnservedFamilyInOneLine) {
    app();
    TempDir folder;
    // Unlike prepareFolder, these settings lack Support_KZ True, so a family-23 controller is not
    // served.
    folder.write("KALMIR 5.ini", QuickReplies);
    QProcess cli;
    cli.setProgram(QStringLiteral(KX_CLI_PROGRAM));
    cli.setArguments({"--folder", QString::fromStdString(folder.path().string()), "--port",
                      "SIMULATOR", "--sim-family", "23", "identify"});
    cli.start();
    ASSERT_TRUE(cli.waitForFinished(20000));
    // Exit 2 also covers a controller these settings do not serve.
    EXPECT_EQ(cli.exitCode(), 2);
    const QStringList lines = QString::fromLocal8Bit(cli.readAllStandardError())
                                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString& line : lines) {
        // Every line must carry the program's prefix and some text after it. mid(12) skips the 12
        // characters of the prefix, so an empty message after the prefix fails.
        EXPECT_TRUE(line.startsWith(QStringLiteral("kalmir-cli: ")) &&
                    !line.mid(12).trimmed().isEmpty())
            << line.toStdString();
    }
    EXPECT_TRUE(lines.back().contains(QStringLiteral("not supported"))) << lines.back().toStdString();
}

TEST(EndToEnd, CommandLineProgramReportsMissingPort) {
    app();
    QProcess cli;
    cli.setProgram(QStringLiteral(KX_CLI_PROGRAM));
    // A device that does not exist gives exit 2, and the error names the device.
    cli.setArguments({"--port", "/dev/does-not-exist", "watch", "--seconds", "1"});
    cli.start();
    ASSERT_TRUE(cli.waitForFinished(20000));
    EXPECT_EQ(cli.exitCode(), 2);
    EXPECT_TRUE(cli.readAllStandardError().contains("/dev/does-not-exist"));
}


// exitCode stays -1 when the program did not finish in time; out and err are then empty.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the command-line program with --folder in front of the given arguments and waits up to
// waitMs. On timeout the program is killed and an empty result with exit code -1 is returned. Both
// outputs are decoded from the local 8-bit encoding.
CliRun runCli(const std::filesystem::path& folder, QStringList args, int waitMs = 30000) {
    QProcess cli;
    cli.setProgram(QStringLiteral(KX_CLI_PROGRAM));
    cli.setArguments(QStringList{"--folder", QString::fromStdString(folder.string())} + args);
    cli.start();
    CliRun run;
    if (!cli.waitForFinished(waitMs)) {
        cli.kill();
        cli.waitForFinished(5000);
        return run;
    }
    run.exitCode = cli.exitCode();
    run.out = QString::fromLocal8Bit(cli.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(cli.readAllStandardError());
    return run;
}

// A program folder whose settings accept both controller families, replies taken quickly.
void prepareFolder(const TempDir& folder) {
    folder.write("KALMIR 5.ini",
                 std::string("Support_KZ                   True {}\r\n") + QuickReplies);
    // Copies the shipped temperature table into the folder under the program's name.
    std::filesystem::copy_file(std::filesystem::path(KX_DATA_DIR) / "KALMIR 5.dat",
                               folder.path() / "KALMIR 5.dat");
}

TEST(EndToEnd, IdentifyBothFamiliesAndFirmwareGenerations) {
    app();
    struct Case {
        const char* family;
        const char* version;
        int firmware;
        int live;
    };
    // The family is asked for, and the version text gives the firmware number: 4.49 becomes 449
    // and 3.05 becomes 305. "live" is 92 for one family and 54 for the other.
    for (const Case& c : {Case{"26", "4.49", 449, 92}, Case{"23", "3.05", 305, 54}}) {
        SimProcess sim({"--sim-family", c.family, "--sim-version", c.version});
        TempDir folder;
        prepareFolder(folder);
        const CliRun run = runCli(folder.path(), {"--port", sim.device(), "identify"});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("\"family\":%1").arg(c.family)))
            << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("\"firmware_version\":%1").arg(c.firmware)));
        EXPECT_TRUE(run.out.contains(QStringLiteral("\"live\":%1").arg(c.live)));
    }
}

TEST(EndToEnd, MonitorPrintsTheRecordsAskedFor) {
    app();
    SimProcess sim({});
    TempDir folder;
    prepareFolder(folder);
    // --count 5 asks for exactly five records, one JSON object per line.
    const CliRun run = runCli(folder.path(), {"--port", sim.device(), "monitor", "--count", "5"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    for (const QString& line : lines) {
        QJsonParseError error;
        const QJsonDocument record = QJsonDocument::fromJson(line.toUtf8(), &error);
        ASSERT_TRUE(record.isObject()) << error.errorString().toStdString() << ": "
                                       << line.toStdString();
        const QJsonObject o = record.object();
        for (const char* key :
             {"time_ms", "Rpm", "TempVaporizer", "TempGas", "TempInside", "PressVaporizer",
              "PressManifold", "PressDiff", "Lambda", "Lambda2", "Supply", "LevelRaw",
              "PetrolMean", "GasMean", "PetrolMeanAvg", "GasMeanAvg", "ControllerState"}) {
            // Each of these 17 keys must hold a number.
            EXPECT_TRUE(o.value(QLatin1String(key)).isDouble())
                << key << " in " << line.toStdString();
        }
        for (const char* key : {"PetrolTime", "GasTime", "InjectorOnGas"}) {
            // Each of these three keys holds an array of eight, one entry per injector position.
            EXPECT_EQ(o.value(QLatin1String(key)).toArray().size(), 8) << key;
        }
        // 17 numbers plus 3 arrays make 20 keys, so any extra key fails.
        EXPECT_EQ(o.size(), 20) << line.toStdString();
    }
}

TEST(EndToEnd, ObdPrintsTheRowsOfTheModule) {
    app();
    // Version 5.75 under this name gives a simulated controller with the OBD module.
    SimProcess sim({"--sim-version", "5.75", "--name", "Duvel4OBD"});
    TempDir folder;
    prepareFolder(folder);
    const CliRun run = runCli(folder.path(), {"--port", sim.device(), "obd", "--count", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Eight rows of two status blocks.
    ASSERT_EQ(lines.size(), 16) << run.out.toStdString();
    for (const QString& line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        for (const char* key : {"pid", "name", "value", "unit"}) {
            EXPECT_TRUE(o.value(QLatin1String(key)).isString()) << key << " in " << line.toStdString();
        }
        EXPECT_TRUE(o.value(QLatin1String("raw")).isDouble()) << line.toStdString();
    }
    // lines[2] is the third row of the first block, PID 0C, engine speed, which must be within 50
    // of 800.
    const QJsonObject speed = QJsonDocument::fromJson(lines[2].toUtf8()).object();
    EXPECT_EQ(speed.value(QLatin1String("pid")).toString(), QStringLiteral("0C"));
    EXPECT_EQ(speed.value(QLatin1String("name")).toString(), QStringLiteral("Engine RPM"));
    EXPECT_NEAR(speed.value(QLatin1String("value")).toString().toInt(), 800, 50);

    // A controller without the module refuses in one line.
    SimProcess plain({});
    // A plain simulator has no module: exit 4, and the error says so.
    const CliRun refused = runCli(folder.path(), {"--port", plain.device(), "obd"});
    EXPECT_EQ(refused.exitCode, 4);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("no OBD module"))) << refused.err.toStdString();
}

TEST(EndToEnd, DtcReadsClearsAndConfirmsTheCodes) {
    app();
    SimProcess sim({"--sim-version", "5.75", "--name", "Duvel4OBD"});
    TempDir folder;
    prepareFolder(folder);
    const CliRun read = runCli(folder.path(), {"--port", sim.device(), "dtc"});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    const QJsonArray codes =
        QJsonDocument::fromJson(read.out.trimmed().toUtf8()).object().value("codes").toArray();
    // The simulator holds two codes in this order, and each comes with a description.
    ASSERT_EQ(codes.size(), 2) << read.out.toStdString();
    EXPECT_EQ(codes[0].toObject().value("code").toString(), QStringLiteral("P0133"));
    EXPECT_FALSE(codes[0].toObject().value("description").toString().isEmpty());
    EXPECT_EQ(codes[1].toObject().value("code").toString(), QStringLiteral("P0301"));

    // --clear prints the codes before clearing, then a second line marked after_clear with an
    // empty list.
    const CliRun cleared = runCli(folder.path(), {"--port", sim.device(), "dtc", "--clear"});
    ASSERT_EQ(cleared.exitCode, 0) << cleared.err.toStdString();
    const QStringList lines = cleared.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << cleared.out.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(lines[0].toUtf8()).object().value("codes").toArray().size(), 2);
    const QJsonObject after = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    EXPECT_TRUE(after.value("after_clear").toBool());
    EXPECT_TRUE(after.value("codes").toArray().isEmpty());
}


TEST(EndToEnd, ChangedParameterReachesTheControllerOverAFaultyLine) {
    app();
    // The simulator drops, or corrupts, every fifth frame. The value set must still arrive, be
    // echoed by set and read back by get.
    for (const char* fault : {"--drop-every", "--corrupt-every"}) {
        SimProcess sim({QString::fromLatin1(fault), QStringLiteral("5")});
        TempDir folder;
        prepareFolder(folder);
        const CliRun set = runCli(folder.path(), {"--port", sim.device(), "set", "PG_Pressure", "9"});
        ASSERT_EQ(set.exitCode, 0) << fault << " " << set.err.toStdString();
        EXPECT_EQ(set.out.trimmed(), QStringLiteral("9"));
        const CliRun get = runCli(folder.path(), {"--port", sim.device(), "get", "PG_Pressure"});
        ASSERT_EQ(get.exitCode, 0) << get.err.toStdString();
        EXPECT_EQ(get.out.trimmed(), QStringLiteral("9"));
    }
}

TEST(EndToEnd, ASetFollowsThePageRulesAndSendsWhatTheyMoved) {
    app();
    SimProcess sim({});
    TempDir folder;
    prepareFolder(folder);
    // The gas -> petrol pressure may not reach the petrol -> gas one: both move and go out.
    const CliRun set = runCli(folder.path(), {"--port", sim.device(), "set", "GP_Pressure", "9"});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    const CliRun get = runCli(folder.path(), {"--port", sim.device(), "get", "PG_Pressure"});
    ASSERT_EQ(get.exitCode, 0) << get.err.toStdString();
    // Setting GP_Pressure to 9 pushed PG_Pressure up to 10, one above it.
    EXPECT_EQ(get.out.trimmed(), QStringLiteral("10"));
}

TEST(EndToEnd, UnpluggedLineEndsWithExitTwo) {
    app();
    TempDir folder;
    prepareFolder(folder);
    QProcess cli;
    {
        SimProcess sim({});
        cli.setProgram(QStringLiteral(KX_CLI_PROGRAM));
        cli.setArguments({"--folder", QString::fromStdString(folder.path().string()), "--port",
                          sim.device(), "monitor"});
        cli.start();
        // Wait for the first record, then pull the plug.
        ASSERT_TRUE(cli.waitForReadyRead(20000));
    }
    // The simulator's destructor ran at the closing brace above; that is what pulled the plug.
    ASSERT_TRUE(cli.waitForFinished(20000));
    EXPECT_EQ(cli.exitCode(), 2);
    // Every record printed is a reading of the running engine, never the values cleared when
    // the link went; the loss is said once.
    const QList<QByteArray> records = cli.readAllStandardOutput().trimmed().split('\n');
    ASSERT_FALSE(records.isEmpty());
    for (const QByteArray& record : records) {
        EXPECT_GT(QJsonDocument::fromJson(record).object().value("Rpm").toInt(), 0)
            << record.toStdString();
    }
    const QByteArray err = cli.readAllStandardError();
    // Exactly one line on standard error, because the loss is reported once.
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    EXPECT_TRUE(err.contains("was lost")) << err.toStdString();
}

TEST(EndToEnd, ReadChangeWriteAndReadAgainGivesTheChangedValues) {
    app();
    SimProcess sim({});
    TempDir folder;
    prepareFolder(folder);
    const auto file = folder.path() / "car.cfg";
    const QString path = QString::fromStdString(file.string());
    CliRun run = runCli(folder.path(), {"--port", sim.device(), "read-config", path});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    std::string text = folder.read("car.cfg");
    // Searches for the key after CR LF and before a space, so a longer key that starts the same
    // way does not match.
    const auto at = text.find("\r\nPG_Pressure ");
    ASSERT_NE(at, std::string::npos);
    const auto end = text.find("\r\n", at + 2);
    // Replaces the whole line up to its CR LF and keeps the file's column layout.
    text.replace(at, end - at, "\r\nPG_Pressure                  12 {}");
    folder.write("car.cfg", text);

    run = runCli(folder.path(), {"--port", sim.device(), "write-config", path});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    run = runCli(folder.path(), {"--port", sim.device(), "get", "PG_Pressure"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out.trimmed(), QStringLiteral("12"));
    // A file that is not there is a file error.
    run = runCli(folder.path(), {"--port", sim.device(), "write-config",
                                 QString::fromStdString((folder.path() / "none.cfg").string())});
    // Exit 3 for a file error.
    EXPECT_EQ(run.exitCode, 3);
}

TEST(EndToEnd, AGasPointEditedInTheFileReachesTheControllersMap) {
    app();
    SimProcess sim({});
    TempDir folder;
    prepareFolder(folder);
    const QString path = QString::fromStdString((folder.path() / "car.cfg").string());
    CliRun run = runCli(folder.path(), {"--port", sim.device(), "read-config", path});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    std::string text = folder.read("car.cfg");
    // The shipped map's point 4, as the controller holds it.
    const std::string was = "\r\nGas_Point_4                  9780 {4 ";
    const auto at = text.find(was);
    ASSERT_NE(at, std::string::npos) << text;
    // Only the number changes; the point's braces and the rest of the line stay.
    text.replace(at, was.size(), "\r\nGas_Point_4                  10500 {4 ");
    folder.write("car.cfg", text);

    run = runCli(folder.path(), {"--port", sim.device(), "write-config", path});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    run = runCli(folder.path(), {"--port", sim.device(), "map"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject map = QJsonDocument::fromJson(run.out.toUtf8()).object();
    const QJsonArray gas = map.value("gas").toArray();
    // Nine gas points. Point 4 has the edited value and point 3 keeps the shipped 7020, so only
    // the edited point moved.
    ASSERT_EQ(gas.size(), 9) << run.out.toStdString();
    EXPECT_EQ(gas.at(4).toInt(), 10500);
    EXPECT_EQ(gas.at(3).toInt(), 7020);
    // Parts of the map the edit did not touch read back as shipped: the last petrol point, the
    // first factor, and 32 petrol map points.
    EXPECT_EQ(map.value("petrol").toArray().at(8).toInt(), 25000);
    EXPECT_EQ(map.value("factor").toArray().at(0).toInt(), 128);
    EXPECT_EQ(map.value("map_points").toObject().value("petrol").toArray().size(), 32);
}

TEST(EndToEnd, AnRpmTableCellEditedInTheFileReachesTheController) {
    app();
    SimProcess sim({});
    TempDir folder;
    prepareFolder(folder);
    const QString path = QString::fromStdString((folder.path() / "car.cfg").string());
    CliRun run = runCli(folder.path(), {"--port", sim.device(), "read-config", path});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    std::string text = folder.read("car.cfg");
    const std::string was = "\r\nCell_3_5                     1.00 {}";
    const auto at = text.find(was);
    ASSERT_NE(at, std::string::npos) << text;
    // The edit uses a decimal comma. The controller reads back 1.37, so the comma was taken as a
    // decimal point.
    text.replace(at, was.size(), "\r\nCell_3_5                     1,37 {}");
    folder.write("car.cfg", text);

    run = runCli(folder.path(), {"--port", sim.device(), "write-config", path});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << run.out.toStdString();
    run = runCli(folder.path(), {"--port", sim.device(), "rpm-table"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Factors as shown, two decimals; times with one.
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"rows\":[0.0,1.0,2.0,")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("[1.00,1.00,1.00,1.00,1.00,1.37,1.00,")))
        << run.out.toStdString();
    const QJsonObject table = QJsonDocument::fromJson(run.out.toUtf8()).object();
    const QJsonArray columns = table.value("columns").toArray();
    // 13 speed columns, the second being 500, and 24 rows. cells is indexed by column first, so
    // cells[3][5] is the edited cell and [3][4] its untouched neighbour.
    ASSERT_EQ(columns.size(), 13) << run.out.toStdString();
    EXPECT_EQ(columns.at(1).toInt(), 500);
    EXPECT_EQ(table.value("rows").toArray().size(), 24);
    const QJsonArray cells = table.value("cells").toArray();
    ASSERT_EQ(cells.size(), 13);
    EXPECT_DOUBLE_EQ(cells.at(3).toArray().at(5).toDouble(), 1.37);
    EXPECT_DOUBLE_EQ(cells.at(3).toArray().at(4).toDouble(), 1.0);

    // A table the controller could not hold is not sent, and says so.
    text = folder.read("car.cfg");
    const std::string speed = "\r\nCols_2                       500 {}";
    const auto col = text.find(speed);
    ASSERT_NE(col, std::string::npos);
    // Cols_2 held 500, the value printed as the second column. Lowering it to 400 gives a table
    // the controller could not hold.
    text.replace(col, speed.size(), "\r\nCols_2                       400 {}");
    folder.write("car.cfg", text);
    run = runCli(folder.path(), {"--port", sim.device(), "write-config", path});
    // Exit 4, and the output names the table and the value that stopped it.
    EXPECT_EQ(run.exitCode, 4) << run.err.toStdString() << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("RPM table: not sent, Cols_2 400")))
        << run.out.toStdString();
    run = runCli(folder.path(), {"--port", sim.device(), "rpm-table"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The controller still holds the earlier columns, so nothing of the refused table was sent.
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("{\"columns\":[0,500,1000,")))
        << run.out.toStdString();
}

// write-config against the simulated controller (firmware 4.49): what the file holds decides
// what is sent, what is said and the exit status. A file without any parameter sends nothing.
TEST(EndToEnd, WriteConfigSendsOnlyWhatAnEditWouldTakeAndNamesWhatDidNotArrive) {
    app();
    SimProcess sim({});
    TempDir folder;
    prepareFolder(folder);
    // 64 KiB of pseudo-random bytes from a linear congruential sequence with a fixed seed, so
    // every run gets the same file. Each byte is the top 8 bits of the state after one step.
    std::string randomBytes(64 * 1024, '\0');
    std::uint32_t seed = 0x9E3779B9u;
    for (char& b : randomBytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<char>(seed >> 24);
    }
    std::string factors;
    // Ten influence factors at 20, added to the first case to show they keep their values while
    // their supports are clamped.
    for (const char* key : {"Infl_CollPress_B0", "Infl_CollPress_S0", "Infl_CollPress_B1",
                            "Infl_CollPress_S1", "Infl_CollPress_B2", "Infl_CollPress_S2",
                            "Infl_CollPress_B3", "Infl_CollPress_S3", "Infl_DiffPress_B",
                            "Infl_DiffPress_S"}) {
        factors += std::string(key) + " 20 {}\r\n";
    }
    // Each case gives a file, the expected exit status, lines that standard error and standard
    // output must hold, words the output must not hold, and lines that a later read-config must
    // find. Exit 0 means everything went out, 4 that some value was not taken, and 3 that the file
    // held no configuration.
    const struct {
        const char* name;
        std::string file;
        int exitCode;
        std::vector<const char*> err;  // lines standard error must hold
        std::vector<const char*> out;  // lines standard output must hold
        std::vector<const char*> notOut;
        std::vector<const char*> held;  // lines of a read of the controller afterwards
    } cases[] = {
        // Brought within the limits before anything is sent; the factors keep their values
        // against supports within range.
        {"out of limits",
         "PG_Delay 300 {}\r\nSupp_CollPress 5000 {}\r\nSupp_DiffPress 5000 {}\r\n" + factors, 0,
         {"kalmir-cli: PG_Delay 300 \u2192 60", "kalmir-cli: Supp_CollPress 5000 \u2192 250",
          "kalmir-cli: Supp_DiffPress 5000 \u2192 250"},
         {},
         {},
         {"\r\nPG_Delay                     60 ", "\r\nSupp_CollPress               250 ",
          "\r\nInfl_CollPress_B0            20 ", "\r\nInfl_DiffPress_S             20 "}},
        {"unknown key", "PG_Delay 40 {}\r\nPG_Dely 30 {}\r\n", 0,
         {"skipped: PG_DELY (unknown key)."}, {}, {}, {}},
        {"parameter the firmware lacks", "PG_Delay 41 {}\r\nBlow_Off_Press_High 30 {}\r\n", 4,
         {"kalmir-cli: the controller did not take 1 value(s) of the file"},
         {"Blow_Off_Press_High: 30 not sent, firmware 449 has no such parameter"},
         {},
         {}},
        {"service interval",
         "PG_Delay 42 {}\r\nService_Time 100 {}\r\nService_Time_Speed 60 {}\r\n"
         "Service_Time_Cnt 5 {}\r\n",
         4,
         {"kalmir-cli: the controller did not take 2 value(s) of the file"},
         {"Service_Time: 100 not sent, the service interval is not part of a configuration write",
          "Service_Time_Speed: 60 not sent"},
         {"Service_Time_Cnt"},
         {}},
        {"empty file", "", 3, {"kalmir-cli: No configuration in"}, {}, {}, {}},
        {"random bytes", randomBytes, 3, {"kalmir-cli: No configuration in"}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("case.cfg", c.file);
        // The trace is removed first, so each case is judged on its own run only.
        std::filesystem::remove(folder.path() / "trace.txt");
        const CliRun run = runCli(
            folder.path(),
            {"--port", sim.device(), "--trace",
             QString::fromStdString((folder.path() / "trace.txt").string()), "write-config",
             QString::fromStdString((folder.path() / "case.cfg").string())});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.toStdString() << run.out.toStdString();
        for (const char* line : c.err) {
            EXPECT_TRUE(run.err.contains(QString::fromUtf8(line))) << line << "\n"
                                                                   << run.err.toStdString();
        }
        for (const char* line : c.out) {
            EXPECT_TRUE(run.out.contains(QString::fromUtf8(line))) << line << "\n"
                                                                   << run.out.toStdString();
        }
        for (const char* word : c.notOut) {
            EXPECT_FALSE(run.out.contains(QString::fromUtf8(word))) << run.out.toStdString();
        }
        // The configuration block goes out as request 50 only when there is one to send.
        const std::string trace = folder.read("trace.txt");
        // Request 50 is 32 in hex. The trace line " TX 1A 32 " must appear exactly in the cases
        // that do not end with status 3.
        EXPECT_EQ(trace.find(" TX 1A 32 ") != std::string::npos, c.exitCode != 3) << trace;
        // The controller is read back only when the case lists lines it must hold.
        if (!c.held.empty()) {
            const QString heldFile = QString::fromStdString((folder.path() / "held.cfg").string());
            const CliRun read =
                runCli(folder.path(), {"--port", sim.device(), "read-config", heldFile});
            ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
            const std::string held = folder.read("held.cfg");
            for (const char* line : c.held) {
                EXPECT_NE(held.find(line), std::string::npos) << line;
            }
        }
    }
}

// Like runCli but for any program and without --folder. A crash is reported as exit code -1, not
// as whatever code Qt gives.
CliRun runProgram(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    // As on a machine without a display: help, version and argument errors need none.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        env.remove(QString::fromLatin1(name));
    }
    process.setProcessEnvironment(env);
    process.start();
    CliRun run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

bool waitUntil(QProcess& process, const std::function<bool()>& ready);

// Runs the command-line program in `folder` until its standard error shows `marker`, then
// interrupts it (SIGINT) and waits for its end.
struct Interrupted {
    QByteArray err;
    // reached: the marker appeared before the program ended or the 20 s wait ran out. finished:
    // the program ended within 20 s of the signal.
    bool reached = false;
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
};
// Standard error is gathered inside the wait's check, so text that arrives before the marker is
// kept. Whatever comes after the end is added afterwards.
Interrupted interruptWhen(const TempDir& folder, const QStringList& args, const char* marker) {
    Interrupted out;
    QProcess cli;
    cli.setProgram(QStringLiteral(KX_CLI_PROGRAM));
    cli.setArguments(QStringList{"--folder", QString::fromStdString(folder.path().string())} +
                     args);
    cli.start();
    if (!cli.waitForStarted(20000)) {
        return out;
    }
    out.reached = waitUntil(cli, [&] {
        out.err += cli.readAllStandardError();
        return out.err.contains(marker);
    });
    ::kill(static_cast<pid_t>(cli.processId()), SIGINT);
    // SIGINT goes out whether or not the marker was seen; reached tells the test which case it is.
    out.finished = cli.waitForFinished(20000);
    out.err += cli.readAllStandardError();
    out.status = cli.exitStatus();
    out.exitCode = cli.exitCode();
    return out;
}

// A recording of the simulated controller, exported, shows the values `monitor` prints for the
// same engine state, each in the oscilloscope's unit: the file holds what the live data said. The
// simulated engine runs on its own clock (lambda swings, petrol times and pressures jitter), so
// the values compared are those that hold still at idle: speed, gas time, both temperatures and
// manifold pressure.
TEST(EndToEnd, RecordedDriveExportsTheValuesMonitorShows) {
    app();
    struct Case {
        const char* name;
        bool pseudoTerminal;
        // CSV columns compared (0 is the time): exactly, and those that drift with time
        // (the engine warming up) within a few degrees, since the two runs start apart.
        std::vector<int> columns;
        std::vector<int> drifting;
    };
    // Columns, in the order of expected below: 1 speed, 2 gas time and 7 manifold pressure are
    // compared exactly; 4 and 5, the two temperatures, within 5 degrees.
    const Case cases[] = {
        {"built-in simulator", false, {1, 2, 7}, {4, 5}},
        {"pseudo-terminal", true, {1, 2, 7}, {4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        prepareFolder(folder);
        const QString recording = QString::fromStdString((folder.path() / "drive.osc").string());
        // Returns the pseudo-terminal's device when a simulator process runs, and SIMULATOR for
        // the built-in one otherwise.
        auto port = [&c](const SimProcess* sim) {
            return sim != nullptr ? sim->device() : QStringLiteral("SIMULATOR");
        };
        long long samples = 0;
        {
            // The recording's simulator lives only in this block, so the monitor run below meets a
            // fresh one started in the same state.
            const std::optional<SimProcess> sim =
                c.pseudoTerminal ? std::make_optional<SimProcess>(QStringList{}) : std::nullopt;
            const CliRun run = runCli(folder.path(), {"--port", port(sim ? &*sim : nullptr),
                                                      "record", recording, "--seconds", "2"});
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QStringLiteral("kalmir-cli: recording ")))
                << run.err.toStdString();
            const QJsonObject summary =
                QJsonDocument::fromJson(run.out.trimmed().toUtf8()).object();
            EXPECT_EQ(summary.value(QStringLiteral("file")).toString(), recording);
            samples = summary.value(QStringLiteral("samples")).toInteger();
            ASSERT_GT(samples, 3) << run.out.toStdString();
            // Each sample takes 16 bytes, so the file size follows from the sample count alone.
            EXPECT_EQ(std::filesystem::file_size(folder.path() / "drive.osc"),
                      static_cast<std::uintmax_t>(samples) * 16);
        }
        const CliRun exported = runCli(folder.path(), {"osc-export", recording});
        ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
        const QStringList rows = exported.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        // One header row plus one row per sample, split on CR LF.
        ASSERT_EQ(rows.size(), samples + 1);
        EXPECT_TRUE(rows[0].startsWith(QStringLiteral("Time (ms),Engine speed (rpm),")));

        // The same export into a file: the same text, and a summary.
        const QString csv = QString::fromStdString((folder.path() / "drive.csv").string());
        const CliRun toFile = runCli(folder.path(), {"osc-export", recording, csv});
        ASSERT_EQ(toFile.exitCode, 0) << toFile.err.toStdString();
        EXPECT_EQ(QString::fromStdString(folder.read("drive.csv")), exported.out);
        EXPECT_TRUE(toFile.out.contains(QStringLiteral("\"samples\":%1").arg(samples)));

        // A fresh controller in the same state, read by monitor.
        const std::optional<SimProcess> sim =
            c.pseudoTerminal ? std::make_optional<SimProcess>(QStringList{}) : std::nullopt;
        const CliRun monitor = runCli(
            folder.path(), {"--port", port(sim ? &*sim : nullptr), "monitor", "--count", "3"});
        ASSERT_EQ(monitor.exitCode, 0) << monitor.err.toStdString();
        const QStringList records = monitor.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(records.size(), 3);
        // Prints value / divisor with the given number of decimals: fixed(853, 10, 1) gives
        // "85.3".
        auto fixed = [](int value, int divisor, int decimals) {
            return QString::number(static_cast<double>(value) / divisor, 'f', decimals);
        };
        for (int i = 0; i < 3; ++i) {
            const QJsonObject o = QJsonDocument::fromJson(records[i].toUtf8()).object();
            auto v = [&o](const char* key) { return o.value(QLatin1String(key)).toInt(); };
            // The expected row is built from the monitor record in export units. Sample times run
            // in 100 ms steps from 0. The means are first divided by 10 in integers, then shown in
            // hundredths: a GasMean of 45009 gives 4500, then "45.00".
            const QStringList expected{
                QString::number(i * 100),
                QString::number(v("Rpm")),
                fixed(v("GasMean") / 10, 100, 2),
                fixed(v("PetrolMean") / 10, 100, 2),
                fixed(v("TempVaporizer"), 10, 1),
                fixed(v("TempGas"), 10, 1),
                fixed(v("PressDiff"), 100, 2),
                fixed(v("PressManifold"), 100, 2),
                fixed(v("Lambda"), 100, 2),
            };
            const QStringList row = rows[i + 1].split(QLatin1Char(','));
            // Nine columns: time and the eight values built in expected.
            ASSERT_EQ(row.size(), 9) << rows[i + 1].toStdString();
            EXPECT_EQ(row[0], expected[0]);
            for (const int column : c.columns) {
                EXPECT_EQ(row[column].toStdString(), expected[column].toStdString())
                    << "column " << column << " of row " << i << ": "
                    << rows[i + 1].toStdString() << "\nmonitor: " << records[i].toStdString();
            }
            for (const int column : c.drifting) {
                EXPECT_NEAR(row[column].toDouble(), expected[column].toDouble(), 5.0)
                    << "column " << column << " of row " << i << ": "
                    << rows[i + 1].toStdString() << "\nmonitor: " << records[i].toStdString();
            }
        }
    }
}

// Killed in the middle of a recording, the program leaves a file of whole blocks that opens with
// every sample in it.
TEST(EndToEnd, ARecordingKilledMidwayKeepsEveryWholeBlock) {
    app();
    SimProcess sim({});
    TempDir folder;
    prepareFolder(folder);
    const std::filesystem::path file = folder.path() / "drive.osc";
    QProcess cli;
    cli.setProgram(QStringLiteral(KX_CLI_PROGRAM));
    cli.setArguments({"--folder", QString::fromStdString(folder.path().string()), "--port",
                      sim.device(), "record", QString::fromStdString(file.string()), "--seconds",
                      "120"});
    cli.start();
    ASSERT_TRUE(cli.waitForStarted(20000));
    std::error_code ec;
    // Waits until at least 1600 bytes, one whole block, are on disk. ec keeps file_size from
    // throwing while the file does not yet exist.
    ASSERT_TRUE(waitUntil(cli, [&] {
        const auto size = std::filesystem::file_size(file, ec);
        return !ec && size >= 1600;
    }))
        << cli.readAllStandardError().toStdString();
    // SIGKILL gives the program no chance to finish or tidy the file.
    ASSERT_EQ(::kill(static_cast<pid_t>(cli.processId()), SIGKILL), 0);
    cli.waitForFinished(5000);

    const auto size = std::filesystem::file_size(file);
    // A block is 1600 bytes, 100 samples of 16, and the file must end on a block boundary.
    EXPECT_EQ(size % 1600, 0u);
    const CliRun exported = runCli(folder.path(), {"osc-export", QString::fromStdString(file.string())});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    // One CR LF per sample row plus the header: size / 16 + 1.
    EXPECT_EQ(exported.out.count(QStringLiteral("\r\n")), static_cast<qsizetype>(size / 16 + 1));
}

// An autocalibration against a simulated engine that needs more gas than the shipped map gives
// converges, and the map it prints is the one the controller then holds.
TEST(EndToEnd, AutocalConvergesAndPrintsTheMapTheControllerHolds) {
    app();
    // The simulated engine needs 4600 µs of gas, given in microseconds as the options require.
    SimProcess sim({"--engine-gas-need", "4600"});
    ASSERT_TRUE(sim.device().startsWith("/dev/")) << sim.device().toStdString();
    TempDir folder;
    // Every pause and sample at its least number of passes.
    folder.write("KALMIR 5.ini", std::string(QuickReplies) +
                                     "Delay_Compensation           100000 {}\r\n");
    std::filesystem::copy_file(std::filesystem::path(KX_DATA_DIR) / "KALMIR 5.dat",
                               folder.path() / "KALMIR 5.dat");
    const CliRun run = runCli(folder.path(),
                              {"--port", sim.device(), "autocal", "--script", "Fast calibration"},
                              120000);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Progress must reach step 4 of 4 on standard error.
    EXPECT_TRUE(run.err.contains(QStringLiteral("kalmir-cli: autocal step 4/4")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Autocalibration successfully completed.")));
    const QJsonObject fitted = QJsonDocument::fromJson(run.out.trimmed().toUtf8()).object();
    ASSERT_TRUE(fitted.contains(QStringLiteral("gas"))) << run.out.toStdString();
    // The shipped map's last point was 24500 µs; the engine wants more gas.
    EXPECT_GT(fitted[QStringLiteral("gas")].toArray().last().toInt(), 24500);

    const CliRun read = runCli(folder.path(), {"--port", sim.device(), "map"});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    const QJsonObject held = QJsonDocument::fromJson(read.out.trimmed().toUtf8()).object();
    // The map read back from the controller must equal the printed one, for both gas and petrol.
    EXPECT_EQ(held[QStringLiteral("gas")], fitted[QStringLiteral("gas")]);
    EXPECT_EQ(held[QStringLiteral("petrol")], fitted[QStringLiteral("petrol")]);
    EXPECT_EQ(held[QStringLiteral("idle_point")].toInt(), 2);
}

// The adjustment test against an engine with one lean cylinder measures that cylinder above 1.00
// and the others at 1.00, prints the factors and leaves them on the controller; interrupted, it
// ends on petrol without writing what it measured.
TEST(EndToEnd, AdjustMeasuresTheLeanCylinderAndWritesTheFactors) {
    app();
    // Cylinder 2 of the simulated engine gets 8 % too little gas.
    SimProcess sim({"--lean-cylinder", "2", "--lean-percent", "8"});
    ASSERT_TRUE(sim.device().startsWith("/dev/")) << sim.device().toStdString();
    TempDir folder;
    folder.write("KALMIR 5.ini", std::string(QuickReplies) +
                                     "Delay_Compensation           100000 {}\r\n");
    const CliRun run = runCli(folder.path(), {"--port", sim.device(), "adjust"}, 120000);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("kalmir-cli: adjust cylinder 4/4")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("Inject adjustment successfully completed.")));
    const QJsonObject out = QJsonDocument::fromJson(run.out.trimmed().toUtf8()).object();
    // 8 % too little gas on one of four cylinders: 2 % more petrol, 108 % (138).
    EXPECT_EQ(out[QStringLiteral("factors")], QJsonArray({128, 138, 128, 128}))
        << run.out.toStdString();


    // Replies at their usual pace: the gas phase lasts long enough to be interrupted in.
    TempDir slow;
    prepareFolder(slow);
    // Overwrites prepareFolder's settings without QuickReplies, so replies keep their usual delay.
    slow.write("KALMIR 5.ini", "Support_KZ                   True {}\r\n");
    const Interrupted stopped = interruptWhen(slow, {"--port", sim.device(), "adjust"},
                                              "adjust cylinder 1/4: Running on gas");
    ASSERT_TRUE(stopped.reached) << stopped.err.toStdString();
    ASSERT_TRUE(stopped.finished);
    EXPECT_EQ(stopped.status, QProcess::NormalExit);
    // 130 is the status of a run ended by the interrupt; the run reports its stop on standard
    // error.
    EXPECT_EQ(stopped.exitCode, 130);
    EXPECT_TRUE(stopped.err.contains("Adjustment stopped.")) << stopped.err.toStdString();
}

// The RPM set-up sweeps the simulated controller's threshold, prints the curve its model gives and
// writes the proposal only when asked to; the detection prints the type the controller found.
TEST(EndToEnd, RpmSetupPrintsTheCurveAndAppliesTheProposalOnlyWhenAsked) {
    app();
    SimProcess sim({});
    ASSERT_TRUE(sim.device().startsWith("/dev/")) << sim.device().toStdString();
    TempDir folder;
    // Every duration at its least number of passes: a sweep of a few hundred replies.
    folder.write("KALMIR 5.ini", std::string(QuickReplies) +
                                     "Delay_Compensation           100000 {}\r\n");
    std::filesystem::copy_file(std::filesystem::path(KX_DATA_DIR) / "KALMIR 5.dat",
                               folder.path() / "KALMIR 5.dat");
    for (const bool apply : {false, true}) {
        SCOPED_TRACE(apply);
        QStringList args{"--port", sim.device(), "rpm-setup"};
        if (apply) {
            // --apply writes the proposed threshold; without it the run only prints the proposal.
            args << "--apply";
        }
        const CliRun run = runCli(folder.path(), args, 60000);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("kalmir-cli: rpm-setup step 73/73")))
            << run.err.toStdString();
        const QJsonObject o = QJsonDocument::fromJson(run.out.toUtf8()).object();
        const QJsonArray curve = o.value("curve").toArray();
        ASSERT_EQ(curve.size(), 73) << run.out.toStdString();
        // The simulated input doubles the idle speed below 0.50 V and loses it above 12.00 V (the
        // 12.00 V step is held as 12.02 V, the nearest code above it).
        for (const QJsonValue& point : curve) {
            const int threshold = point.toArray().at(0).toInt();
            const int rpm = point.toArray().at(1).toInt();
            // Thresholds are in hundredths of a volt. Below 50 (0.50 V) the speed reads 1600, from
            // 1200 (12.00 V) up it reads 0, and in between 800.
            EXPECT_EQ(rpm, threshold < 50 ? 1600 : threshold >= 1200 ? 0 : 800) << threshold;
        }
        // 260 is 2.60 V.
        EXPECT_EQ(o.value("proposed_threshold").toInt(), 260);
        EXPECT_EQ(o.value("applied").toBool(), apply);
        // Reads the threshold back, so a run without --apply can be shown to have left it at 398.
        const CliRun get = runCli(folder.path(), {"--port", sim.device(), "get", "RPM_Sensitiv"});
        ASSERT_EQ(get.exitCode, 0) << get.err.toStdString();
        // The controller's own threshold (3.98 V) unless the proposal was applied (2.60 V, held
        // as the code nearest above it).
        EXPECT_EQ(get.out.trimmed().toInt(), apply ? o.value("applied_threshold").toInt() : 398);
        if (apply) {
            EXPECT_GE(o.value("applied_threshold").toInt(), 260);
            EXPECT_LE(o.value("applied_threshold").toInt(), 263);
        }
    }
}

TEST(EndToEnd, DetectInjectionPrintsTheTypeTheControllerFound) {
    app();
    SimProcess sim({});
    ASSERT_TRUE(sim.device().startsWith("/dev/")) << sim.device().toStdString();
    TempDir folder;
    prepareFolder(folder);
    const CliRun run = runCli(folder.path(), {"--port", sim.device(), "detect-injection"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The whole output is one JSON object naming sequential injection.
    EXPECT_EQ(run.out.trimmed(), QStringLiteral("{\"injection\":\"sequential\"}"));
}

// The gas buttons: the injectors named run on gas and the controller's report says so; "off"
// brings the car back to petrol; an injector that is not configured is refused.
TEST(EndToEnd, GasPutsTheNamedInjectorsOnGasAndOffBringsPetrolBack) {
    app();
    SimProcess sim({});
    ASSERT_TRUE(sim.device().startsWith("/dev/")) << sim.device().toStdString();
    TempDir folder;
    prepareFolder(folder);
    // Parses a run's whole output as one JSON object.
    const auto json = [](const CliRun& run) {
        return QJsonDocument::fromJson(run.out.trimmed().toUtf8()).object();
    };
    const CliRun on = runCli(folder.path(), {"--port", sim.device(), "gas", "1", "3"});
    ASSERT_EQ(on.exitCode, 0) << on.err.toStdString();
    EXPECT_EQ(json(on).value("on_gas").toArray(), (QJsonArray{1, 3}));
    EXPECT_EQ(json(on).value("buttons").toArray(), (QJsonArray{1, 3}));
    // State 4 with injectors 1 and 3 on gas and their buttons set.
    EXPECT_EQ(json(on).value("state").toInt(), 4);

    const CliRun off = runCli(folder.path(), {"--port", sim.device(), "gas", "off"});
    ASSERT_EQ(off.exitCode, 0) << off.err.toStdString();
    // Off returns the controller to state 1 with no injector on gas.
    EXPECT_EQ(json(off).value("state").toInt(), 1);
    EXPECT_TRUE(json(off).value("on_gas").toArray().isEmpty());

    // Injector 8 is not configured on the simulated controller: exit 4, and the error names it.
    const CliRun refused = runCli(folder.path(), {"--port", sim.device(), "gas", "8"});
    EXPECT_EQ(refused.exitCode, 4);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("injector 8 is not configured")))
        << refused.err.toStdString();
}

// A dashboard design: the built-in one written and checked; a hostile one read with its faults
// named and exit 3, nothing read outside its folder.
TEST(EndToEnd, DesignCommandWritesTheBuiltInDesignAndNamesFaults) {
    app();
    TempDir folder;
    const auto in = [&](const char* name) { return QString::fromStdString((folder.path() / name).string()); };
    // "default" writes the built-in design; the summary counts 17 data boxes and lists no
    // problems.
    const CliRun written = runCli(folder.path(), {"design", in("F1_Design_PM.ini"), "default"});
    ASSERT_EQ(written.exitCode, 0) << written.err.toStdString();
    EXPECT_TRUE(written.out.contains(QStringLiteral("\"data_boxes\":17"))) << written.out.toStdString();
    EXPECT_TRUE(written.out.contains(QStringLiteral("\"problems\":[]")));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "F1_Design_PM.ini"));

    // A box count far too large and an image path that climbs out of the folder.
    folder.write("bad.ini", "Draw_Box_Number 100000 {}\r\nImage_Box_Number 1 {}\r\n"
                            "Image_1_Image ../../etc/passwd {}\r\n");
    const CliRun checked = runCli(folder.path(), {"design", in("bad.ini")});
    EXPECT_EQ(checked.exitCode, 3);
    // The draw box count of 100000 is reported as 100, and the image path is named as no file of
    // the designs folder.
    EXPECT_TRUE(checked.out.contains(QStringLiteral("\"draw_boxes\":100")));
    EXPECT_TRUE(checked.out.contains(QStringLiteral("is no file of the designs folder")));

    const CliRun missing = runCli(folder.path(), {"design", in("none.ini")});
    EXPECT_EQ(missing.exitCode, 3);
    // design with no file argument gives exit 1.
    EXPECT_EQ(runCli(folder.path(), {"design"}).exitCode, 1);
}

// The colour scheme and the sounds as a settings file sets them: a user's colour, a clamped
// threshold and a sound path that would leave the sounds folder, which gives no sound.
TEST(EndToEnd, AppearanceCommandPrintsTheSchemeAndTheSoundsOfTheSettings) {
    app();
    TempDir folder;
    folder.write("KALMIR 5.ini", "Colors_OFF False {}\r\nColor_RPM_ON clRed {}\r\n"
                                 "Sound_ON True {}\r\nSound_0 Welcome.wav {}\r\n"
                                 "Sound_1 ../../etc/passwd {}\r\nSound_AP_14 0 {}\r\n");
    const CliRun run = runCli(folder.path(), {"appearance"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject out = QJsonDocument::fromJson(run.out.toUtf8()).object();
    const QJsonObject rpm = out.value("colours").toArray().at(0).toObject();
    EXPECT_EQ(rpm.value("now").toString(), QStringLiteral("clRed"));
    // 109 colour entries, the first the RPM colour showing the user's clRed.
    EXPECT_EQ(out.value("colours").toArray().size(), 109);
    const QJsonArray sounds = out.value("sounds").toArray();
    ASSERT_EQ(sounds.size(), 23);
    EXPECT_EQ(sounds.at(0).toObject().value("file").toString(), QStringLiteral("Welcome.wav"));
    EXPECT_EQ(sounds.at(1).toObject().value("file").toString(), QString());
    // 23 sounds. The path that climbs out of the folder gives an empty file name, and threshold 14
    // reads "1" although the file holds 0.
    EXPECT_EQ(sounds.at(14).toObject().value("threshold").toString(), QStringLiteral("1"));
}

struct ProgramCase {
    const char* program;
    const char* name;
    // Words its usage must show.
    std::vector<const char*> mentions;
};

// Lists each program with the words its usage must show. The program with a window joins only when
// the build defines KX_GUI_PROGRAM.
std::vector<ProgramCase> programs() {
    std::vector<ProgramCase> list{
        {KX_CLI_PROGRAM,
         "kalmir-cli",
         {"ports", "identify", "monitor [--count N]", "get KEY", "set KEY VALUE",
          "errors [--clear]", "rpm-table", "read-config FILE", "write-config FILE",
          "watch [--seconds N]", "record FILE.osc --seconds N", "osc-export FILE.osc [OUT.csv]",
          "firmware-info FILE", "flash FILE",
          "rpm-setup [--apply] [--step-ms N]", "detect-injection [--seconds N]",
          "autocal [--script NAME]", "adjust", "innovational", "gas [N ...|all|off]",
          "obd [--count N]", "dtc [--clear]", "design FILE [default]", "appearance",
          "--port NAME", "--demo", "--folder DIR", "--sim-version TEXT", "--sim-family 23|26",
          "--timeout SECONDS", "--trace FILE", "exit status", "no configuration in it",
          "nothing is sent", "130 interrupted"}},
        {KX_SIM_PROGRAM,
         "kalmir-sim",
         {"--sim-family 23|26", "--seconds N", "--idle-petrol US", "--engine-gas-need US",
          "--lean-cylinder K", "--lean-percent P", "--flat-petrol-support"}},
    };
#ifdef KX_GUI_PROGRAM
    list.push_back({KX_GUI_PROGRAM,
                    "kalmir",
                    {"--port NAME", "--demo", "--folder DIR", "--screenshots DIR",
                     "--sim-version TEXT", "--sim-family 23|26"}});
#endif
    return list;
}

// Asked for, the usage is the program's output: standard output and success.
TEST(EndToEnd, HelpGoesToStandardOutputWithSuccess) {
    app();
    for (const ProgramCase& p : programs()) {
        for (const char* ask : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(p.name) + " " + ask);
            // runProgram removes the display variables, so help must work without any display.
            const CliRun run = runProgram(QString::fromLatin1(p.program), {ask});
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
            // The usage text starts with "usage: " and the program's name.
            EXPECT_TRUE(run.out.startsWith(QStringLiteral("usage: %1 ").arg(p.name)))
                << run.out.toStdString();
            for (const char* word : p.mentions) {
                EXPECT_TRUE(run.out.contains(QLatin1String(word))) << word;
            }
        }
    }
}

// Both programs with a window or none read --sim-family alike: 23 or 26, nothing else.
TEST(EndToEnd, ProgramsRefuseAnUnknownSimulatedFamily) {
    app();
    for (const ProgramCase& p : programs()) {
        // Values next to the valid ones, one too short, one too long, one that is no number, and
        // an empty one.
        for (const char* family : {"24", "2", "x", "260", ""}) {
            SCOPED_TRACE(std::string(p.name) + " --sim-family '" + family + "'");
            QStringList args{"--sim-family", family};
            // The command-line program also gets a command, so only the option can be at fault.
            if (std::string(p.name) == "kalmir-cli") {
                args << "identify";
            }
            const CliRun run = runProgram(QString::fromLatin1(p.program), args);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
            const QString firstLine = run.err.section(QLatin1Char('\n'), 0, 0);
            EXPECT_TRUE(firstLine.startsWith(QStringLiteral("%1: ").arg(p.name)))
                << run.err.toStdString();
            // Accepts either a message naming the option or the option parser's wording about
            // numeric options.
            EXPECT_TRUE(firstLine.contains(QStringLiteral("--sim-family")) ||
                        firstLine.contains(QStringLiteral("numeric option")))
                << run.err.toStdString();
        }
    }
}

// The engine's injection times are microseconds the controller's time fields hold.
TEST(EndToEnd, SimulatorRefusesEngineTimesThatAreNoMicroseconds) {
    app();
    for (const char* option : {"--idle-petrol", "--engine-gas-need"}) {
        // 0 and 32001 lie just outside 1 to 32000; then text, a negative value, a fraction and an
        // empty value.
        for (const char* value : {"0", "32001", "x", "-5", "1.5", ""}) {
            SCOPED_TRACE(std::string(option) + " '" + value + "'");
            const CliRun run = runProgram(QStringLiteral(KX_SIM_PROGRAM), {option, value});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
            const QString firstLine = run.err.section(QLatin1Char('\n'), 0, 0);
            EXPECT_TRUE(firstLine.startsWith(QStringLiteral("kalmir-sim: %1 needs a whole number "
                                                            "of microseconds from 1 to 32000")
                                                 .arg(QLatin1String(option))))
                << run.err.toStdString();
        }
    }
}

// The idle petrol time given to the simulator is what the tool reads as the petrol mean.
TEST(EndToEnd, SimulatorIdlesWithThePetrolTimeItIsGiven) {
    app();
    SimProcess sim({"--idle-petrol", "3210", "--engine-gas-need", "4600"});
    TempDir folder;
    prepareFolder(folder);
    const CliRun run = runCli(folder.path(), {"--port", sim.device(), "monitor", "--count", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    for (const QString& line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        // Each of the three records shows a petrol mean of exactly 3210.
        EXPECT_EQ(o.value(QLatin1String("PetrolMean")).toInt(), 3210) << line.toStdString();
    }
}

// A word of a minus and digits is a negative number, not an option: it reaches the command.
TEST(EndToEnd, NegativeNumberIsAnOperand) {
    app();
    TempDir folder;
    // -5 reaches get as its key, so the error names a field called -5 and the exit status is 1.
    const CliRun run = runCli(folder.path(), {"get", "-5"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith(
        QStringLiteral("kalmir-cli: no configuration field is called -5\n")))
        << run.err.toStdString();
}

// The controller's name is the controller's text: quotes, backslashes and control characters
// come out escaped, and the line stays one JSON object.
TEST(EndToEnd, IdentityTextsAreEscapedInTheJson) {
    app();
    // A name holding a double quote, a backslash and a tab.
    const QString name = QStringLiteral("Q\"uo\\te\tX");
    SimProcess sim({"--name", name});
    TempDir folder;
    prepareFolder(folder);
    const CliRun run = runCli(folder.path(), {"--port", sim.device(), "identify"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << run.out.toStdString();
    QJsonParseError error;
    const QJsonDocument identity = QJsonDocument::fromJson(lines[0].toUtf8(), &error);
    ASSERT_TRUE(identity.isObject()) << error.errorString().toStdString();
    const QJsonObject o = identity.object();
    EXPECT_EQ(o.value("name").toString(), name);
    EXPECT_EQ(o.value("version_text").toString(), QStringLiteral("4.49"));
    // The model is printed as "Unknow", as the program writes it.
    EXPECT_EQ(o.value("model").toString(), QStringLiteral("Unknow"));
    EXPECT_EQ(o.value("family").toInt(), 26);
    EXPECT_EQ(o.value("work_gas").toInt(), 6000);
    EXPECT_EQ(o.value("work_petrol").toInt(), 1200);
    for (const char* key : {"firmware_version", "live", "config", "calibration", "adjust", "map",
                            "obd_data", "obd_status"}) {
        EXPECT_TRUE(o.value(QLatin1String(key)).isDouble()) << key;
    }
    // 14 keys in all: the name, version text, model, family, two work values and eight numeric
    // fields.
    EXPECT_EQ(o.size(), 14);
}

// A language file that is a pipe nobody writes to is no language file: the program starts and
// does its work in English.
TEST(EndToEnd, CommandLineProgramStartsPastAPipeForItsLanguageFile) {
    app();
    TempDir folder;
    prepareFolder(folder);
    folder.write("KALMIR 5.ini", "Language                     Deutsch {}\r\n");
    std::filesystem::create_directories(folder.path() / "Language");
    // A named pipe in place of the language file. With no writer, opening it for reading blocks,
    // and the program must get past that.
    ASSERT_EQ(::mkfifo((folder.path() / "Language" / "Deutsch.lng").c_str(), 0600), 0);
    // The built-in simulator is enough, since the test is about start-up.
    const CliRun run = runCli(folder.path(), {"--port", "SIMULATOR", "identify"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"family\""))) << run.out.toStdString();
}

// Waits, up to a generous deadline, until `ready` holds or the process ended.
bool waitUntil(QProcess& process, const std::function<bool()>& ready) {
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && process.state() == QProcess::Running) {
        if (ready()) {
            return true;
        }
        // waitForFinished(20) serves as a 20 ms pause that returns early if the process ends.
        process.waitForFinished(20);
    }
    return false;
}

// The system call the program's main thread is in, when it waits in one.
long systemCallOf(qint64 pid) {
    // /proc/<pid>/syscall starts with the number of the call the process is blocked in. A first
    // word that is not a number, such as "running", or a read that fails gives -1.
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    in >> number;
    return in ? number : -1;
}

// SIGINT and SIGTERM end the command-line program promptly wherever it is: waiting in start-up
// (a trace file that is a pipe nobody reads yet) or stuck writing in its event loop (a trace pipe
// that is full) the signal ends it as the system would; in its event loop it ends the run
// cleanly with status 130.
// Interrupted in the middle of the sweep, the program puts the saved threshold back before it
// ends: the controller is not left at a measurement step.
TEST(EndToEnd, AnInterruptedRpmSetupLeavesTheControllersThresholdAsItWas) {
    app();
    SimProcess sim({});
    ASSERT_TRUE(sim.device().startsWith("/dev/")) << sim.device().toStdString();
    TempDir folder;
    prepareFolder(folder);
    const Interrupted run =
        interruptWhen(folder, {"--port", sim.device(), "rpm-setup", "--step-ms", "300"},
                      "step 5/73");
    ASSERT_TRUE(run.reached) << run.err.toStdString();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 130);
    // The run says it restores 3.98 V, and a later get reads 398.
    EXPECT_TRUE(run.err.contains("the threshold goes back to 3.98 V")) << run.err.toStdString();
    const CliRun get = runCli(folder.path(), {"--port", sim.device(), "get", "RPM_Sensitiv"});
    ASSERT_EQ(get.exitCode, 0) << get.err.toStdString();
    EXPECT_EQ(get.out.trimmed().toInt(), 398);
}

// Interrupted while the first cylinder runs on gas, the autocalibration ends through its stop
// program: the map it started from is on the controller again, not the start map of the run.
TEST(EndToEnd, AnInterruptedAutocalPutsTheMapItStartedFromBack) {
    app();
    SimProcess sim({});
    ASSERT_TRUE(sim.device().startsWith("/dev/")) << sim.device().toStdString();
    TempDir folder;
    prepareFolder(folder);
    // Replies at their usual pace: the stop program takes a few seconds, as on a car.
    folder.write("KALMIR 5.ini", "Support_KZ                   True {}\r\n");
    const Interrupted run = interruptWhen(folder, {"--port", sim.device(), "autocal"},
                                          "step 1/4, 2 s: Running on gas");
    ASSERT_TRUE(run.reached) << run.err.toStdString();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 130);
    EXPECT_TRUE(run.err.contains("Autocalibration stopped.")) << run.err.toStdString();
    const CliRun read = runCli(folder.path(), {"--port", sim.device(), "map"});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    const QJsonObject held = QJsonDocument::fromJson(read.out.trimmed().toUtf8()).object();
    // The nine points of the shipped gas map, with 7020 and 9780 as points 3 and 4.
    EXPECT_EQ(held[QStringLiteral("gas")],
              QJsonArray({1500, 3340, 5180, 7020, 9780, 12540, 16220, 19900, 24500}));
}

// On a controller with Innovational firmware the run searches under direct control; Ctrl-C ends
// it through its stop program, back on petrol with the map left as it was. Other firmware is
// refused before anything is sent.
TEST(EndToEnd, AnInterruptedInnovationalRunLeavesTheMapAsItWas) {
    app();
    // Version 3.75 gives firmware with the Innovational mode.
    SimProcess sim({"--sim-version", "3.75"});
    ASSERT_TRUE(sim.device().startsWith("/dev/")) << sim.device().toStdString();
    TempDir folder;
    prepareFolder(folder);
    const Interrupted run = interruptWhen(folder, {"--port", sim.device(), "innovational"},
                                          "innovational level 30 %, a = 2000 us");
    ASSERT_TRUE(run.reached) << run.err.toStdString();
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 130);
    EXPECT_TRUE(run.err.contains("Autocalibration stopped.")) << run.err.toStdString();
    const CliRun read = runCli(folder.path(), {"--port", sim.device(), "map"});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    const QJsonObject held = QJsonDocument::fromJson(read.out.trimmed().toUtf8()).object();
    EXPECT_EQ(held[QStringLiteral("gas")],
              QJsonArray({1500, 3340, 5180, 7020, 9780, 12540, 16220, 19900, 24500}));

    SimProcess other({"--sim-version", "4.49"});
    const CliRun refused = runCli(folder.path(), {"--port", other.device(), "innovational"});
    // Version 4.49 lacks the mode: exit 4, and the error names the firmware.
    EXPECT_EQ(refused.exitCode, 4);
    EXPECT_TRUE(refused.err.contains("firmware 449 has no Innovational mode"))
        << refused.err.toStdString();
}

TEST(EndToEnd, CommandLineProgramEndsPromptlyAtASignal) {
    app();
    enum class Where { StartUp, StuckWriting, Running };
    struct Case {
        const char* name;
        Where where;
        int signal;
        // The status the program ends with: killed by the signal, or 130.
        bool killed;
    };
    // Start-up and stuck writing must end as if killed by the signal; a running event loop must
    // end normally with 130.
    const Case cases[] = {
        {"SIGTERM in start-up", Where::StartUp, SIGTERM, true},
        {"SIGINT in start-up", Where::StartUp, SIGINT, true},
        {"SIGTERM stuck writing", Where::StuckWriting, SIGTERM, true},
        {"SIGTERM running", Where::Running, SIGTERM, false},
        {"SIGINT running", Where::Running, SIGINT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        prepareFolder(folder);
        // The trace pipe is made in every case but is used only outside the running case.
        const std::filesystem::path pipe = folder.path() / "trace";
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        int reader = -1;
        if (c.where == Where::StuckWriting) {
            // Opened, never read, and small: the program's writes soon stop in it.
            reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
            // F_SETPIPE_SZ, a Linux call, sets the pipe to 4096 bytes; a positive result is the
            // size now set.
            ASSERT_GT(::fcntl(reader, F_SETPIPE_SZ, 4096), 0);
        }
        QStringList args{"--folder", QString::fromStdString(folder.path().string()), "--port",
                         "SIMULATOR"};
        // Start-up and stuck cases send the trace into the pipe. The running case has no trace, so
        // nothing can block it.
        if (c.where != Where::Running) {
            args << "--trace" << QString::fromStdString(pipe.string());
        }
        QProcess cli;
        cli.setProgram(QStringLiteral(KX_CLI_PROGRAM));
        cli.setArguments(args << "monitor");
        cli.start();
        ASSERT_TRUE(cli.waitForStarted(20000));
        const qint64 pid = cli.processId();
        bool there = false;
        switch (c.where) {
            case Where::StartUp:
                // Start-up: the program sits in openat on the pipe, which nobody has opened for
                // reading yet.
                there = waitUntil(cli, [pid] { return systemCallOf(pid) == SYS_openat; });
                break;
            case Where::StuckWriting: {
                // Stuck: in a write, with nothing more reaching the pipe for longer than the
                // program takes between two frames.
                int queued = -1;
                QElapsedTimer still;
                still.start();
                there = waitUntil(cli, [&] {
                    int now = 0;
                    ::ioctl(reader, FIONREAD, &now);
                    if (now != queued) {
                        queued = now;
                        still.restart();
                    }
                    // Stuck means bytes are queued, the count has not changed for more than 500
                    // ms, and the program sits in write.
                    return queued > 0 && still.elapsed() > 500 && systemCallOf(pid) == SYS_write;
                });
                break;
            }
            case Where::Running:
                // Running: the first record on standard output shows the event loop is working.
                there = cli.waitForReadyRead(20000);
                break;
        }
        ASSERT_TRUE(there) << cli.readAllStandardError().toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), c.signal), 0);
        const bool ended = cli.waitForFinished(15000);
        // A program still running after 15 s is killed, so the next case starts clean and this one
        // fails.
        if (!ended) {
            cli.kill();
            cli.waitForFinished(5000);
        }
        if (reader >= 0) {
            ::close(reader);
        }
        EXPECT_TRUE(ended) << "still running";
        if (!ended) {
            continue;
        }
        if (c.killed) {
            // Killed by a signal: Qt reports CrashExit, and the test reads the signal number from
            // exitCode.
            EXPECT_EQ(cli.exitStatus(), QProcess::CrashExit);
            EXPECT_EQ(cli.exitCode(), c.signal);
        } else {
            EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(cli.exitCode(), 130);
            EXPECT_TRUE(cli.readAllStandardError().contains("interrupted"));
        }
    }
}

// Firmware files for the end-to-end runs, written by the simulated controller's own writer.
std::filesystem::path writeFirmware(const TempDir& folder, const std::string& name,
                                    const kx::sim::TestFirmwareRecipe& recipe) {
    const auto file = kx::sim::buildTestFirmware(recipe);
    const std::filesystem::path path = folder.path() / name;
    // Writes the built image as raw bytes under the given name in the folder.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.bytes().data()),
               static_cast<std::streamsize>(file.bytes().size()));
    return path;
}

TEST(EndToEnd, FirmwareInfoDescribesAFileAndRejectsACorruptOne) {
    app();
    TempDir folder;
    // The recipe gives a family letter, a device name, a date text, a version text and two
    // numbers.
    const auto good = writeFirmware(folder, "pm461.hex", {'O', "DuvelPM", "2025.03.14", "4.61", 12, 2});
    CliRun run = runCli(folder.path(), {"firmware-info", QString::fromStdString(good.string())});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    for (const char* part : {"\"valid\":true", "\"family\":\"O\"", "\"device\":\"DuvelPM\"",
                             "\"date\":\"2025.03.14\"", "\"version\":461"}) {
        EXPECT_TRUE(run.out.contains(QString::fromUtf8(part))) << part << run.out.toStdString();
    }
    // One byte less makes the file invalid: exit 3, with valid false.
    std::filesystem::resize_file(good, std::filesystem::file_size(good) - 1);
    run = runCli(folder.path(), {"firmware-info", QString::fromStdString(good.string())});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"valid\":false"))) << run.out.toStdString();
}

TEST(EndToEnd, FlashWritesTheFileAndTheControllerAnswersWithTheNewVersion) {
    app();
    // The simulator drops every ninth frame. A 60 s link timeout and a 180 s wait leave room for
    // the lost frames.
    SimProcess sim({"--drop-every", "9"});
    TempDir folder;
    prepareFolder(folder);
    const auto file = writeFirmware(folder, "pm461.hex", {'O', "DuvelPM", "2025.03.14", "4.61", 30, 3});
    const CliRun run = runCli(folder.path(), {"--port", sim.device(), "--timeout", "60", "flash",
                                              QString::fromStdString(file.string())},
                              180000);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("\"firmware_version\":461"))) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("flashing"))) << run.err.toStdString();
    // The configuration was saved before the update.
    bool saved = false;
    // Temp.cfg anywhere below the folder shows the configuration was saved before flashing.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
        saved = saved || entry.path().filename() == "Temp.cfg";
    }
    EXPECT_TRUE(saved);
    const CliRun id = runCli(folder.path(), {"--port", sim.device(), "identify"});
    EXPECT_TRUE(id.out.contains(QStringLiteral("\"firmware_version\":461"))) << id.out.toStdString();
}

TEST(EndToEnd, FlashRefusesAFileOfAnotherControllerAndSendsNothingOfIt) {
    app();
    SimProcess sim({});
    TempDir folder;
    prepareFolder(folder);
    struct Case {
        kx::sim::TestFirmwareRecipe recipe;
        bool corrupt;
    };
    // The cases are another device name, another family letter, and a matching file with one byte
    // added.
    for (const Case& c : {Case{{'O', "Duvel4", "2025.03.14", "4.61", 8, 3}, false},
                          Case{{'E', "DuvelPM", "2025.03.14", "4.61", 8, 3}, false},
                          Case{{'O', "DuvelPM", "2025.03.14", "4.61", 8, 3}, true}}) {
        const auto file = writeFirmware(folder, "refused.hex", c.recipe);
        if (c.corrupt) {
            std::filesystem::resize_file(file, std::filesystem::file_size(file) + 1);
        }
        const auto trace = folder.path() / "trace.txt";
        const CliRun run = runCli(folder.path(), {"--port", sim.device(), "--trace",
                                                  QString::fromStdString(trace.string()), "flash",
                                                  QString::fromStdString(file.string())},
                                  120000);
        EXPECT_EQ(run.exitCode, 4) << c.recipe.device << c.recipe.family << run.err.toStdString();
        // Nothing of the file may reach the controller: the trace must not contain F1 83.
        EXPECT_FALSE(folder.read("trace.txt").find("F1 83") != std::string::npos);
        const CliRun id = runCli(folder.path(), {"--port", sim.device(), "identify"});
        // The controller still answers with its old version, 449.
        EXPECT_TRUE(id.out.contains(QStringLiteral("\"firmware_version\":449")))
            << id.out.toStdString();
    }
}

}  // namespace
}  // namespace kx::test
