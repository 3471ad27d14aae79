#pragma once

// What the BlueZ backends share: bluetoothd's names and the D-Bus types of its object tree.

#include "base/uuid.h"
#include "platform/bluetooth/bluez_peripheral.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QMap>
#include <QString>
#include <QVariantMap>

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

// BlueZ writes UUIDs in lower case.
inline QString uuidText(const Uuid& uuid)
{
    return QString::fromStdString(uuid.text()).toLower();
}

// The system bus, or a connection of our own to `places.systemBus` (named in `name`, which the
// caller disconnects when done).
QDBusConnection connectBus(const BluezPlaces& places, QString& name);

// Registers the object-tree types with QtDBus (once per process is enough; repeating is harmless).
void registerTypes();

} // namespace kestran::bluez
