#include "app/ui/single_instance.h"

#include "platform/desktop/instance_socket.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

#include <cstring>

namespace kestran {

namespace {
constexpr int kConnectMs = 1000;
// A client that connects and stays silent is dropped.
constexpr int kSilentClientMs = 2000;
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath))
{}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::askRunningToOpen()
{
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(kConnectMs))
        return false;
    const qint64 size = qint64(std::strlen(kRequest));
    if (socket.write(kRequest, size) != size || !socket.waitForBytesWritten(kConnectMs))
        return false;
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen(std::function<void()> onReopen)
{
    onReopen_ = std::move(onReopen);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path_)) {
        // A socket file left by an instance that ended without closing it.
        QLocalServer::removeServer(path_);
        if (!server_->listen(path_))
            return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsCurrentUser(int(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        QTimer::singleShot(kSilentClientMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
        serve(socket);
    }
}

// Only the one request is understood; anything else, or anything more, ends the connection.
void SingleInstance::serve(QLocalSocket* socket)
{
    const QByteArray expected(kRequest);
    QByteArray received = socket->property("received").toByteArray();
    received += socket->read(expected.size() - received.size() + 1);
    if (!expected.startsWith(received)) {
        socket->abort();
        return;
    }
    socket->setProperty("received", received);
    if (received == expected) {
        socket->disconnectFromServer();
        if (onReopen_)
            onReopen_();
    }
}

} // namespace kestran
