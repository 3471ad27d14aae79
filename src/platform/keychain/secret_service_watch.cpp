#include "platform/keychain/secret_service_watch.h"

#include "platform/keychain/secret_store.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QMetaObject>
#include <QObject>

namespace kestran {

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kService = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollection = QStringLiteral("org.freedesktop.Secret.Collection");
const char* const kItemSignals[] = {"ItemCreated", "ItemDeleted", "ItemChanged"};

class DBusSecretServiceWatch final : public QObject, public SecretServiceWatch {
    Q_OBJECT
public:
    DBusSecretServiceWatch(SecretStore& store, std::function<void(SecretServiceEvent)> changed,
                           const std::string& busAddress)
        : store_(store), changed_(std::move(changed)),
          connectionName_(busAddress.empty()
                              ? QString()
                              : QStringLiteral("kestran-secrets-%1").arg(quintptr(this))),
          bus_(busAddress.empty() ? QDBusConnection::sessionBus()
                                  : QDBusConnection::connectToBus(
                                        QString::fromStdString(busAddress), connectionName_))
    {
        watcher_.setConnection(bus_);
        watcher_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
        watcher_.addWatchedService(kSecrets);
        QObject::connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                         [this](const QString&, const QString&, const QString& newOwner) {
                             store_.reconnect();
                             changed_(newOwner.isEmpty() ? SecretServiceEvent::stopped
                                                         : SecretServiceEvent::started);
                         });
        // Every collection's path: a collection made later has items too.
        for (const char* name : kItemSignals)
            bus_.connect(kSecrets, QString(), kCollection, QString::fromLatin1(name), this,
                         SLOT(itemSignal(QDBusMessage)));
        // A collection locked or unlocked: what it holds can be read, or not, from then on.
        bus_.connect(kSecrets, QStringLiteral("/org/freedesktop/secrets"), kService,
                     QStringLiteral("CollectionChanged"), this, SLOT(itemSignal(QDBusMessage)));
    }

    ~DBusSecretServiceWatch() override
    {
        if (!connectionName_.isEmpty())
            QDBusConnection::disconnectFromBus(connectionName_);
    }

private Q_SLOTS:
    void itemSignal(const QDBusMessage&)
    {
        if (itemsPending_)
            return;
        itemsPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                itemsPending_ = false;
                changed_(SecretServiceEvent::itemsChanged);
            },
            Qt::QueuedConnection);
    }

private:
    SecretStore& store_;
    std::function<void(SecretServiceEvent)> changed_;
    QString connectionName_;
    QDBusConnection bus_;
    QDBusServiceWatcher watcher_;
    bool itemsPending_ = false;
};

} // namespace

std::unique_ptr<SecretServiceWatch>
watchSecretService(SecretStore& store, std::function<void(SecretServiceEvent)> changed,
                   const std::string& busAddress)
{
    return std::make_unique<DBusSecretServiceWatch>(store, std::move(changed), busAddress);
}

} // namespace kestran

#include "secret_service_watch.moc"
