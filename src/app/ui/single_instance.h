#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;

namespace kestran {

class InstanceLock;

// One running application per user. A later launch hands its one request, "open the settings
// window", to the running instance over a local socket and then exits.
class SingleInstance : public QObject {
public:
    static constexpr const char* kRequest = "open-settings\n";

    // How a launch stands: the one instance, a later launch whose request went to the running
    // one, a later launch that could not reach the running one, or without a guard (no lock
    // could be taken, or no socket served).
    enum class Claim { first, another, unreachable, unguarded };

    // How often a serving instance whose server was closed tries to listen again.
    static constexpr int kServerWatchMs = 1000;

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr,
                            int serverWatchMs = kServerWatchMs);
    ~SingleInstance() override;

    // Takes the guard and serves later launches, or hands the request to the instance that
    // holds it. Waits a few seconds at most for a running instance that is not serving yet.
    Claim claim(std::function<void()> onReopen);

    // True when a running instance received the request.
    bool askRunningToOpen();
    // Serves later launches: `onReopen` runs once per complete request from this user. A socket
    // file that nobody answers at is replaced; one that answers is left to its owner. A server
    // that stops listening (Qt closes it, and deletes the socket file, when accepting fails, as
    // at the open-file limit) is set up again.
    bool listen(std::function<void()> onReopen);

private:
    bool startServer();
    // Listens again where the server was closed or its socket file has gone.
    void checkServer();
    void accept();
    void serve(QLocalSocket* socket);

    QString path_;
    int serverWatchMs_;
    std::unique_ptr<InstanceLock> lock_;
    QLocalServer* server_ = nullptr;
    QFileSystemWatcher* socketWatch_ = nullptr;
    std::function<void()> onReopen_;
};

} // namespace kestran
