#pragma once

// What the BlueZ backends share: bluetoothd's names and the D-Bus types of its object tree.

#include "base/uuid.h"
#include "platform/bluetooth/bluez_peripheral.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

using InterfaceMap = QMap<QString, QVariantMap>;
using ManagedObjects = QMap<QDBusObjectPath, InterfaceMap>;
Q_DECLARE_METATYPE(InterfaceMap)
Q_DECLARE_METATYPE(ManagedObjects)

namespace kestran::bluez {

inline const QString service = "org.bluez";
inline const QString objectManager = "org.freedesktop.DBus.ObjectManager";
inline const QString properties = "org.freedesktop.DBus.Properties";
inline const QString adapter = "org.bluez.Adapter1";
inline const QString device = "org.bluez.Device1";
inline const QString gattManager = "org.bluez.GattManager1";
inline const QString advertisingManager = "org.bluez.LEAdvertisingManager1";
inline const QString gattService = "org.bluez.GattService1";
inline const QString gattCharacteristic = "org.bluez.GattCharacteristic1";
inline const QString advertisement = "org.bluez.LEAdvertisement1";

// bluetoothd's object tree in the order bluetoothd lists it.
using ObjectList = QList<QPair<QDBusObjectPath, InterfaceMap>>;

// The adapter that the peripheral and the central both use, among those that can serve GATT and
// advertise over LE: the one in use (`current`) while it is there and powered, so that switching
// another one on takes nothing from it; else the first one bluetoothd lists that is powered, else
// the one in use, else the first one it lists; none when there is no such adapter.
std::optional<QDBusObjectPath> chooseAdapter(const ObjectList& objects, const QString& current);

// BlueZ writes UUIDs in lower case.
inline QString uuidText(const Uuid& uuid)
{
    return QString::fromStdString(uuid.text()).toLower();
}

// bluetoothd as one backend sees it: the system bus (or a bus of our own at `places.systemBus`),
// the watch on the daemon's name, and calls whose replies are dropped once the daemon or the
// adapter the backend uses changed.
class Daemon : public QObject {
public:
    using Reply = std::function<void(const QDBusMessage& reply)>;
    // `ownerChanged(oldOwner, newOwner)` runs when bluetoothd comes, goes or restarts, after the
    // replies to earlier calls were dropped.
    Daemon(const BluezPlaces& places,
           std::function<void(const QString& oldOwner, const QString& newOwner)> ownerChanged);
    ~Daemon() override;

    QDBusConnection& bus() { return bus_; }
    const QDBusConnection& bus() const { return bus_; }
    // Sends a call to bluetoothd; `done` gets the reply unless dropReplies() came in between.
    void call(const QString& path, const QString& interface, const QString& method,
              const QVariantList& args, Reply done);
    // Asks for the daemon's object tree: `found` gets it, `refused` the state a failure means.
    void fetchObjects(std::function<void(const ObjectList&)> found,
                      std::function<void(PeripheralState)> refused);
    void dropReplies() { ++epoch_; }

private:
    // Before bus_, which is made with it.
    QString connectionName_;
    QDBusConnection bus_;
    QDBusServiceWatcher watcher_;
    std::uint64_t epoch_ = 0;
};

} // namespace kestran::bluez
