#include "app/ui/single_instance.h"

#include "platform/desktop/instance_socket.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <cstring>
#include <thread>

namespace kestran {

namespace {
constexpr int kConnectMs = 1000;
// How long a later launch tries to reach an instance that holds the guard but is still starting.
constexpr int kHandOverTries = 60;
constexpr auto kHandOverPause = std::chrono::milliseconds(50);
// A client that connects and stays silent is dropped.
constexpr int kSilentClientMs = 2000;
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent, int serverWatchMs)
    : QObject(parent), path_(std::move(socketPath)), serverWatchMs_(serverWatchMs)
{}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim(std::function<void()> onReopen)
{
    lock_ = std::make_unique<InstanceLock>((path_ + QStringLiteral(".lock")).toStdString());
    switch (lock_->state()) {
    case InstanceLock::State::taken:
        return listen(std::move(onReopen)) ? Claim::first : Claim::unguarded;
    case InstanceLock::State::heldByAnother:
        // Bounded: the guard's holder serves within moments of taking it, or it is stuck and
        // a second instance would not help.
        for (int i = 0; i < kHandOverTries; ++i) {
            if (askRunningToOpen())
                return Claim::another;
            std::this_thread::sleep_for(kHandOverPause);
        }
        return Claim::unreachable;
    case InstanceLock::State::unavailable:
        break;
    }
    return listen(std::move(onReopen)) ? Claim::first : Claim::unguarded;
}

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
    if (!startServer())
        return false;
    // Qt deletes the socket file when it closes the server: the file's going is what wakes the
    // check, so that an instance at rest is never woken to look.
    socketWatch_ = new QFileSystemWatcher(this);
    connect(socketWatch_, &QFileSystemWatcher::fileChanged, this, [this] { checkServer(); });
    socketWatch_->addPath(path_);
    return true;
}

void SingleInstance::checkServer()
{
    if (server_->isListening() && QFile::exists(path_)) {
        if (!socketWatch_->files().contains(path_))
            socketWatch_->addPath(path_);
        return;
    }
    server_->close();
    // At the open-file limit this fails until descriptors are free again: tried again then.
    if (!startServer()) {
        QTimer::singleShot(serverWatchMs_, this, [this] { checkServer(); });
        return;
    }
    socketWatch_->addPath(path_);
}

bool SingleInstance::startServer()
{
    // Someone answers there: the socket is theirs, never ours to take. (Qt's listen would put
    // its own socket over theirs without a word.)
    {
        QLocalSocket probe;
        probe.connectToServer(path_);
        if (probe.waitForConnected(kConnectMs)) {
            probe.abort();
            return false;
        }
    }
    // Nobody answers: a socket file left by an instance that ended without closing it.
    QLocalServer::removeServer(path_);
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    }
    return server_->listen(path_);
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
