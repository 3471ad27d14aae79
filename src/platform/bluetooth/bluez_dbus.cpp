#include "platform/bluetooth/bluez_dbus.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>

#include <atomic>

namespace kestran::bluez {

namespace {

QDBusConnection connectBus(const BluezPlaces& places, QString& name)
{
    if (places.systemBus.empty())
        return QDBusConnection::systemBus();
    static std::atomic<int> count{0};
    name = QString("kestran-bluez-%1").arg(++count);
    return QDBusConnection::connectToBus(QString::fromStdString(places.systemBus), name);
}

// The object tree of a GetManagedObjects reply, in the order of the message.
ObjectList objectsInOrder(const QVariant& value)
{
    ObjectList objects;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginMap();
    while (!argument.atEnd()) {
        QDBusObjectPath path;
        InterfaceMap interfaces;
        argument.beginMapEntry();
        argument >> path >> interfaces;
        argument.endMapEntry();
        objects.append({path, interfaces});
    }
    argument.endMap();
    return objects;
}

} // namespace

std::optional<QDBusObjectPath> chooseAdapter(const ObjectList& objects, const QString& current)
{
    std::optional<QDBusObjectPath> first, firstPowered, inUse;
    for (const auto& [path, interfaces] : objects) {
        if (!interfaces.contains(adapter) || !interfaces.contains(gattManager) ||
            !interfaces.contains(advertisingManager))
            continue;
        const bool powered = interfaces.value(adapter).value("Powered").toBool();
        if (path.path() == current) {
            if (powered)
                return path;
            inUse = path;
        }
        if (powered && !firstPowered)
            firstPowered = path;
        if (!first)
            first = path;
    }
    return firstPowered ? firstPowered : inUse ? inUse : first;
}

Daemon::Daemon(const BluezPlaces& places,
               std::function<void(const QString& oldOwner, const QString& newOwner)> ownerChanged)
    : bus_(connectBus(places, connectionName_))
{
    qDBusRegisterMetaType<InterfaceMap>();
    qDBusRegisterMetaType<ManagedObjects>();
    watcher_.setConnection(bus_);
    watcher_.addWatchedService(service);
    watcher_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                     [this, ownerChanged = std::move(ownerChanged)](
                         const QString&, const QString& oldOwner, const QString& newOwner) {
                         dropReplies();
                         ownerChanged(oldOwner, newOwner);
                     });
}

Daemon::~Daemon()
{
    if (!connectionName_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
}

void Daemon::call(const QString& path, const QString& interface, const QString& method,
                  const QVariantList& args, Reply done)
{
    auto message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    const std::uint64_t epoch = epoch_;
    QObject::connect(watch, &QDBusPendingCallWatcher::finished, this,
                     [this, epoch, done = std::move(done)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         if (epoch == epoch_ && done)
                             done(w->reply());
                     });
}

void Daemon::fetchObjects(std::function<void(const ObjectList&)> found,
                          std::function<void(PeripheralState)> refused)
{
    call("/", objectManager, "GetManagedObjects", {},
         [found = std::move(found), refused = std::move(refused)](const QDBusMessage& reply) {
             if (reply.type() != QDBusMessage::ReplyMessage) {
                 refused(reply.errorName() == "org.freedesktop.DBus.Error.AccessDenied"
                             ? PeripheralState::unauthorized
                             : PeripheralState::poweredOff);
                 return;
             }
             found(objectsInOrder(reply.arguments().value(0)));
         });
}

} // namespace kestran::bluez
