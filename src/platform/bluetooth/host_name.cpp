#include "platform/bluetooth/host_name.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QSysInfo>
#include <QVariantMap>

#include <atomic>

namespace kestran {

namespace {

const QString kService = "org.freedesktop.hostname1";
const QString kPath = "/org/freedesktop/hostname1";
const QString kInterface = "org.freedesktop.hostname1";
const QString kProperties = "org.freedesktop.DBus.Properties";
// hostnamed may have to be started first.
constexpr int kFirstReadTimeoutMs = 2000;

} // namespace

// hostnamed's two names, read once and then kept as it reports their changes.
class HostNameWatch : public QObject {
    Q_OBJECT
public:
    explicit HostNameWatch(const std::string& systemBus) : bus_(connectBus(systemBus))
    {
        bus_.connect(kService, kPath, kProperties, "PropertiesChanged", this,
                     SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
        auto message = QDBusMessage::createMethodCall(kService, kPath, kProperties, "GetAll");
        message << kInterface;
        take(bus_.call(message, QDBus::Block, kFirstReadTimeoutMs));
    }

    ~HostNameWatch() override
    {
        if (!connectionName_.isEmpty())
            QDBusConnection::disconnectFromBus(connectionName_);
    }

    std::string current() const
    {
        if (!pretty_.trimmed().isEmpty())
            return pretty_.toStdString();
        if (!static_.isEmpty())
            return static_.toStdString();
        return QSysInfo::machineHostName().toStdString();
    }

private Q_SLOTS:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList& invalidated)
    {
        if (interface != kInterface)
            return;
        read(changed);
        if (invalidated.contains("PrettyHostname") || invalidated.contains("StaticHostname")) {
            auto message = QDBusMessage::createMethodCall(kService, kPath, kProperties, "GetAll");
            message << kInterface;
            auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
            QObject::connect(watch, &QDBusPendingCallWatcher::finished, this,
                             [this](QDBusPendingCallWatcher* w) {
                                 w->deleteLater();
                                 take(w->reply());
                             });
        }
    }

private:
    QDBusConnection connectBus(const std::string& systemBus)
    {
        if (systemBus.empty())
            return QDBusConnection::systemBus();
        static std::atomic<int> count{0};
        connectionName_ = QString("kestran-hostname-%1").arg(++count);
        return QDBusConnection::connectToBus(QString::fromStdString(systemBus), connectionName_);
    }

    void take(const QDBusMessage& reply)
    {
        if (reply.type() == QDBusMessage::ReplyMessage)
            read(qdbus_cast<QVariantMap>(reply.arguments().value(0)));
    }

    void read(const QVariantMap& properties)
    {
        if (properties.contains("PrettyHostname"))
            pretty_ = properties.value("PrettyHostname").toString();
        if (properties.contains("StaticHostname"))
            static_ = properties.value("StaticHostname").toString();
    }

    // Before bus_, which is made with it.
    QString connectionName_;
    QDBusConnection bus_;
    QString pretty_;
    QString static_;
};

HostName::HostName(const std::string& systemBus)
    : watch_(std::make_unique<HostNameWatch>(systemBus))
{}

HostName::~HostName() = default;

std::string HostName::current() const
{
    return watch_->current();
}

} // namespace kestran

#include "host_name.moc"
