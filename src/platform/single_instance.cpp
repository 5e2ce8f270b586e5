#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QSysInfo>
#include <QThread>
#include <algorithm>

namespace kx {
namespace {

std::unique_ptr<QLockFile> lockAt(const QString& path) {
    auto lock = std::make_unique<QLockFile>(path);
    // A running instance holds the folder however long it runs; only a lock whose process has
    // gone is taken over.
    lock->setStaleLockTime(0);
    return lock;
}

}  // namespace

QString SingleInstance::keyFor(const QString& folder) {
    const QByteArray canonical = QDir(folder).canonicalPath().toUtf8();
    return QStringLiteral("kalmir-") +
           QString::fromLatin1(
               QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex().left(24));
}

QString SingleInstance::lockFileFor(const QString& folder) {
    return QDir(folder).absoluteFilePath(QStringLiteral("kalmir.lock"));
}

SingleInstance::SingleInstance(const QString& folder) : folder_(folder), key_(keyFor(folder)) {}

SingleInstance::~SingleInstance() {
    // The name goes first: closing the server removes the name it serves, which must never be
    // a newer holder's.
    server_.reset();
    lock_.reset();
}

bool SingleInstance::takeOver(int waitMs) {
    const QDeadlineTimer deadline(waitMs);
    error_.clear();
    lock_ = lockAt(lockFileFor(folder_));
    bool inFolder = true;
    while (!lock_->tryLock(0)) {
        if (lock_->error() != QLockFile::LockFailedError) {
            if (inFolder) {
                // A folder that cannot take the file (read-only medium): the lock goes with the
                // name, which depends on the folder alike.
                inFolder = false;
                lock_ = lockAt(QDir::temp().absoluteFilePath(key_ + QStringLiteral(".lock")));
                continue;
            }
            error_ = QStringLiteral("cannot create the lock file %1 of the program folder")
                         .arg(QDir::toNativeSeparators(lockFileFor(folder_)));
            lock_.reset();
            return false;
        }
        if (deadline.hasExpired()) {
            qint64 pid = 0;
            QString host;
            QString application;
            lock_->getLockInfo(&pid, &host, &application);
            error_ = !host.isEmpty() && host != QSysInfo::machineHostName()
                         ? QStringLiteral("an instance on the computer %1 works in %2; try again "
                                          "when it has closed")
                               .arg(host, QDir::toNativeSeparators(folder_))
                         : QStringLiteral("an earlier instance in %1 (process %2) did not end; "
                                          "try again when it has closed")
                               .arg(QDir::toNativeSeparators(folder_))
                               .arg(pid);
            lock_.reset();
            return false;
        }
        if (!askToQuit(deadline)) {
            // The holder is between taking the lock and serving its name, or just ending.
            QThread::msleep(10);
        }
    }
    // The folder is this instance's now: whatever still carries its name was left by an
    // instance that ended without a word.
    QLocalServer::removeServer(key_);
    serve();
    return true;
}

bool SingleInstance::askToQuit(const QDeadlineTimer& deadline) {
    QLocalSocket socket;
    socket.connectToServer(key_);
    const qint64 left =
        deadline.isForever() ? 500 : std::min<qint64>(deadline.remainingTime(), 500);
    if (!socket.waitForConnected(static_cast<int>(left))) {
        return false;
    }
    socket.write("quit\n");
    socket.flush();
    socket.waitForBytesWritten(500);
    // The earlier instance holds the connection until its process ends.
    while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForDisconnected(100);
    }
    return true;
}

void SingleInstance::serve() {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(key_);
    QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            // Keep the connection open until this process ends: the newer instance waits on it.
            QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().startsWith("quit") && onQuitRequested) {
                    onQuitRequested();
                }
            });
        }
    });
}

}  // namespace kx
