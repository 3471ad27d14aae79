#include "platform/dbus/dbus_ask.h"

#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace kestran {

void askWithoutWaiting(QDBusConnection& bus, QDBusMessage message, QObject& context,
                       std::function<void(const std::optional<QDBusMessage>& reply)> answered,
                       int timeoutMs)
{
    if (!bus.isConnected())
        return answered(std::nullopt);
    message.setAutoStartService(false);
    // The watcher belongs to the context, so no answer arrives after its owner has gone.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, timeoutMs), &context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context,
                     [watcher, answered = std::move(answered)] {
                         watcher->deleteLater();
                         const QDBusMessage reply = watcher->reply();
                         if (reply.type() == QDBusMessage::ReplyMessage)
                             answered(reply);
                         else
                             answered(std::nullopt);
                     });
}

QVariant firstValue(const QDBusMessage& reply)
{
    if (reply.arguments().isEmpty())
        return {};
    const QVariant first = reply.arguments().first();
    return first.canConvert<QDBusVariant>() ? first.value<QDBusVariant>().variant() : first;
}

void askPropertyWithoutWaiting(QDBusConnection& bus, const QString& service, const QString& path,
                               const QString& iface, const QString& name, QObject& context,
                               std::function<void(const QVariant& value)> answered)
{
    auto get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << iface << name;
    askWithoutWaiting(bus, get, context,
                      [answered = std::move(answered)](const std::optional<QDBusMessage>& reply) {
                          if (reply)
                              answered(firstValue(*reply));
                      });
}

} // namespace kestran
