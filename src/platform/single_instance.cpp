#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>

namespace kx {

QString SingleInstance::keyFor(const QString& folder) {
    const QByteArray canonical = QDir(folder).canonicalPath().toUtf8();
    return QStringLiteral("kalmir-") +
           QString::fromLatin1(
               QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex().left(24));
}

SingleInstance::SingleInstance(const QString& folder) : key_(keyFor(folder)) {}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
    }
}

bool SingleInstance::takeOver(int waitMs) {
    const QDeadlineTimer deadline(waitMs);
    {
        QLocalSocket socket;
        socket.connectToServer(key_);
        if (socket.waitForConnected(500)) {
            socket.write("quit\n");
            socket.flush();
            socket.waitForBytesWritten(500);
            // The earlier instance holds the connection until its process ends.
            while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
                socket.waitForDisconnected(100);
            }
            if (socket.state() == QLocalSocket::ConnectedState) {
                return false;
            }
        }
    }
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(key_)) {
        // A stale name left by a crashed instance.
        QLocalServer::removeServer(key_);
        server_->listen(key_);
    }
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
    return true;
}

}  // namespace kx
