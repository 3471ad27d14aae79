#include "platform/session/screen_saver_watch.h"

#include "platform/dbus/dbus_ask.h"

namespace kestran {

namespace {

struct Saver {
    const char* service;
    const char* path;
};
constexpr Saver kSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
};

} // namespace

ScreenSaverWatch::ScreenSaverWatch(QDBusConnection bus) : bus_(std::move(bus))
{
    for (std::size_t i = 0; i < std::size(kSavers); ++i) {
        const QString service = kSavers[i].service;
        bus_.connect(service, kSavers[i].path, service, "ActiveChanged", this,
                     SLOT(activeChanged(bool, QDBusMessage)));
        owners_[i] = std::make_unique<QDBusServiceWatcher>(
            service, bus_, QDBusServiceWatcher::WatchForOwnerChange);
        connect(owners_[i].get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this, i](const QString&, const QString&, const QString& now) {
                    if (now.isEmpty())
                        set(i, false);
                    else
                        ask(i);
                });
        ask(i);
    }
}

bool ScreenSaverWatch::active() const
{
    return active_[0] || active_[1];
}

void ScreenSaverWatch::activeChanged(bool active, const QDBusMessage& message)
{
    for (std::size_t i = 0; i < std::size(kSavers); ++i) {
        if (message.interface() == kSavers[i].service)
            set(i, active);
    }
}

void ScreenSaverWatch::ask(std::size_t saver)
{
    const QString service = kSavers[saver].service;
    askWithoutWaiting(
        bus_, QDBusMessage::createMethodCall(service, kSavers[saver].path, service, "GetActive"),
        *this, [this, saver](const std::optional<QDBusMessage>& reply) {
            if (reply)
                set(saver, firstValue(*reply).toBool());
        });
}

void ScreenSaverWatch::set(std::size_t saver, bool active)
{
    if (active_[saver].exchange(active) != active && onChange)
        onChange();
}

} // namespace kestran
