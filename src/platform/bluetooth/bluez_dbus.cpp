#include "platform/bluetooth/bluez_dbus.h"

#include <QDBusMetaType>

#include <atomic>

namespace kestran::bluez {

QDBusConnection connectBus(const BluezPlaces& places, QString& name)
{
    if (places.systemBus.empty())
        return QDBusConnection::systemBus();
    static std::atomic<int> count{0};
    name = QString("kestran-bluez-%1").arg(++count);
    return QDBusConnection::connectToBus(QString::fromStdString(places.systemBus), name);
}

void registerTypes()
{
    qDBusRegisterMetaType<InterfaceMap>();
    qDBusRegisterMetaType<ManagedObjects>();
}

} // namespace kestran::bluez
