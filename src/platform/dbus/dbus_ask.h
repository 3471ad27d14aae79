#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <functional>
#include <optional>

namespace kestran {

// Sends a method call without waiting for it: `answered` gets the reply on the context's thread,
// or none when the call failed or went unanswered for `timeoutMs`. A daemon that does not answer
// holds up nothing. Never starts a service that is not running.
void askWithoutWaiting(QDBusConnection& bus, QDBusMessage message, QObject& context,
                       std::function<void(const std::optional<QDBusMessage>& reply)> answered,
                       int timeoutMs = 5000);

// The value of a Properties.Get reply, or of its first argument otherwise.
QVariant firstValue(const QDBusMessage& reply);

// Asks one property the same way: `answered` gets its value, or nothing at all when the call
// failed.
void askPropertyWithoutWaiting(QDBusConnection& bus, const QString& service, const QString& path,
                               const QString& iface, const QString& name, QObject& context,
                               std::function<void(const QVariant& value)> answered);

} // namespace kestran
