#include "platform/session/idle_inhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>

namespace kestran {

namespace {

const QString kApplication = QStringLiteral("KESTRAN");
// GNOME's inhibit flag for "the session is not idle".
constexpr std::uint32_t kInhibitIdle = 8;

} // namespace

QDBusMessage IdleInhibitor::method(Service service, const QString& member)
{
    auto message = service == Service::screenSaver
                       ? QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver",
                                                        "/org/freedesktop/ScreenSaver",
                                                        "org.freedesktop.ScreenSaver", member)
                       : QDBusMessage::createMethodCall("org.gnome.SessionManager",
                                                        "/org/gnome/SessionManager",
                                                        "org.gnome.SessionManager", member);
    message.setAutoStartService(false);
    return message;
}

IdleInhibitor::IdleInhibitor(QDBusConnection bus, double hold) : bus_(std::move(bus))
{
    releaseTimer_.setSingleShot(true);
    releaseTimer_.setInterval(static_cast<int>(hold * 1000));
    QObject::connect(&releaseTimer_, &QTimer::timeout, &context_, [this] { release(); });
}

IdleInhibitor::~IdleInhibitor()
{
    release();
}

void IdleInhibitor::hold(const QString& reason)
{
    if (!bus_.isConnected())
        return;
    releaseTimer_.start();
    inhibit(Service::screenSaver, reason);
}

void IdleInhibitor::inhibit(Service service, const QString& reason)
{
    auto message = method(service, "Inhibit");
    if (service == Service::screenSaver)
        message << kApplication << reason;
    else
        message << kApplication << std::uint32_t(0) << reason << kInhibitIdle;
    auto* watch = new QDBusPendingCallWatcher(bus_.asyncCall(message), &context_);
    const std::uint64_t generation = generation_;
    QObject::connect(watch, &QDBusPendingCallWatcher::finished, &context_,
                     [this, service, reason, generation](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusPendingReply<std::uint32_t> reply = *w;
                         if (reply.isError()) {
                             if (service == Service::screenSaver)
                                 inhibit(Service::sessionManager, reason);
                             return;
                         }
                         const Cookie cookie{service, reply.value()};
                         // Released while the request was under way: let it go at once.
                         if (generation != generation_)
                             return letGo(cookie);
                         if (const auto previous = std::exchange(cookie_, cookie))
                             letGo(*previous);
                     });
}

void IdleInhibitor::letGo(const Cookie& cookie)
{
    auto message =
        method(cookie.service, cookie.service == Service::screenSaver ? "UnInhibit" : "Uninhibit");
    message << cookie.value;
    bus_.send(message);
}

void IdleInhibitor::release()
{
    ++generation_;
    releaseTimer_.stop();
    if (const auto cookie = std::exchange(cookie_, std::nullopt))
        letGo(*cookie);
}

} // namespace kestran
