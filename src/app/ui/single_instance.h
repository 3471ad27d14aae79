#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace kestran {

// One running application per user. A later launch hands its one request, "open the settings
// window", to the running instance over a local socket and then exits.
class SingleInstance : public QObject {
public:
    static constexpr const char* kRequest = "open-settings\n";

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when a running instance received the request.
    bool askRunningToOpen();
    // Serves later launches: `onReopen` runs once per complete request from this user.
    bool listen(std::function<void()> onReopen);

private:
    void accept();
    void serve(QLocalSocket* socket);

    QString path_;
    QLocalServer* server_ = nullptr;
    std::function<void()> onReopen_;
};

} // namespace kestran
