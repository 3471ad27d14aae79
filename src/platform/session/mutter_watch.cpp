#include "platform/session/mutter_watch.h"

#include "platform/dbus/dbus_ask.h"
#include "platform/loop/clock.h"

namespace kestran {

namespace {

const QString kMutter = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString kConfigPath = QStringLiteral("/org/gnome/Mutter/DisplayConfig");
const QString kIdleMonitor = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString kIdlePath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

MutterWatch::MutterWatch(QDBusConnection bus, Clock& clock)
    : bus_(std::move(bus)), clock_(clock),
      owner_(kIdleMonitor, bus_, QDBusServiceWatcher::WatchForOwnerChange)
{
    bus_.connect(kMutter, kConfigPath, kProperties, "PropertiesChanged", this,
                 SLOT(displayConfigChanged(QString, QVariantMap, QStringList)));
    bus_.connect(kIdleMonitor, kIdlePath, kIdleMonitor, "WatchFired", this, SLOT(watchFired(uint)));
    connect(&owner_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& now) {
                watch_ = 0;
                if (now.isEmpty()) {
                    displayOn_ = -1;
                    lastInputAt_ = -1.0;
                    return;
                }
                readPowerSaveMode();
                startIdleWatch();
            });
    readPowerSaveMode();
    startIdleWatch();
}

std::optional<bool> MutterWatch::displayOn() const
{
    const int on = displayOn_;
    return on < 0 ? std::nullopt : std::optional<bool>(on == 1);
}

std::optional<double> MutterWatch::lastInputAt() const
{
    const double at = lastInputAt_;
    return at < 0 ? std::nullopt : std::optional(at);
}

void MutterWatch::readPowerSaveMode()
{
    askPropertyWithoutWaiting(bus_, kMutter, kConfigPath, kMutter, "PowerSaveMode", *this,
                              [this](const QVariant& mode) { setPowerSaveMode(mode.toInt()); });
}

void MutterWatch::startIdleWatch()
{
    askWithoutWaiting(
        bus_, QDBusMessage::createMethodCall(kIdleMonitor, kIdlePath, kIdleMonitor, "GetIdletime"),
        *this, [this](const std::optional<QDBusMessage>& reply) {
            if (reply && lastInputAt_ < 0)
                lastInputAt_ = clock_.uptime() - firstValue(*reply).toULongLong() / 1000.0;
        });
    askWithoutWaiting(
        bus_,
        QDBusMessage::createMethodCall(kIdleMonitor, kIdlePath, kIdleMonitor, "AddUserActiveWatch"),
        *this, [this](const std::optional<QDBusMessage>& reply) {
            if (reply)
                watch_ = firstValue(*reply).toUInt();
        });
}

void MutterWatch::watchFired(uint id)
{
    if (id == 0 || id != watch_)
        return;
    lastInputAt_ = clock_.uptime();
    // A user-active watch fires once; the next input needs a new one.
    watch_ = 0;
    startIdleWatch();
}

void MutterWatch::displayConfigChanged(const QString& iface, const QVariantMap& changed,
                                       const QStringList& invalidated)
{
    if (iface != kMutter)
        return;
    if (changed.contains("PowerSaveMode"))
        setPowerSaveMode(changed.value("PowerSaveMode").toInt());
    else if (invalidated.contains("PowerSaveMode"))
        readPowerSaveMode();
}

void MutterWatch::setPowerSaveMode(int mode)
{
    // The first answer is the state found, not a change.
    const int on = mode == 0 ? 1 : 0;
    const int was = displayOn_.exchange(on);
    if (was >= 0 && was != on && onDisplayPower)
        onDisplayPower(on == 1);
}

} // namespace kestran
