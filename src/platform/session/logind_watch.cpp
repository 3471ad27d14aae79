#include "platform/session/logind_watch.h"

#include "platform/dbus/dbus_ask.h"

#include <QDBusArgument>
#include <QDBusObjectPath>

#include <unistd.h>

#include <cstdlib>

namespace kestran {

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionIface = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

} // namespace

LogindWatch::LogindWatch(QDBusConnection bus)
    : bus_(std::move(bus)), owner_(kLogin1, bus_, QDBusServiceWatcher::WatchForOwnerChange)
{
    connect(&owner_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& now) {
                if (now.isEmpty())
                    logindWent();
                else
                    logindCame();
            });
    bus_.connect(kLogin1, kLogin1Path, kManager, "PrepareForSleep", this,
                 SLOT(prepareForSleep(bool)));
    bus_.connect(kLogin1, kLogin1Path, kProperties, "PropertiesChanged", this,
                 SLOT(managerPropertiesChanged(QString, QVariantMap, QStringList)));
    logindCame();
}

std::optional<bool> LogindWatch::lidClosed() const
{
    const int lid = lid_;
    return lid < 0 ? std::nullopt : std::optional<bool>(lid == 1);
}

void LogindWatch::logindCame()
{
    findSession();
    readLid();
}

void LogindWatch::logindWent()
{
    // Nothing known of this session until logind is back: no key goes out meanwhile.
    lid_ = -1;
    if (active_.exchange(false) | lockedHint_.exchange(false))
        if (onSessionChange)
            onSessionChange();
}

void LogindWatch::findSession()
{
    auto byPid = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kManager, "GetSessionByPID");
    byPid << quint32(getpid());
    askWithoutWaiting(bus_, byPid, *this, [this](const std::optional<QDBusMessage>& reply) {
        if (reply && !reply->arguments().isEmpty())
            follow(reply->arguments().first().value<QDBusObjectPath>().path());
        else
            findSessionById();
    });
}

// A process started outside the session's scope (by the user's service manager, say) belongs to
// none; its session is the one $XDG_SESSION_ID names, or logind's pick for the user.
void LogindWatch::findSessionById()
{
    const char* id = std::getenv("XDG_SESSION_ID");
    auto byId = QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kManager, "GetSession");
    byId << QString::fromUtf8(id && *id ? id : "auto");
    askWithoutWaiting(bus_, byId, *this, [this](const std::optional<QDBusMessage>& reply) {
        if (reply && !reply->arguments().isEmpty())
            follow(reply->arguments().first().value<QDBusObjectPath>().path());
    });
}

void LogindWatch::follow(const QString& path)
{
    if (path.isEmpty())
        return;
    if (path != path_) {
        if (!path_.isEmpty()) {
            bus_.disconnect(kLogin1, path_, kSessionIface, "Lock", this, SLOT(lockRequested()));
            bus_.disconnect(kLogin1, path_, kSessionIface, "Unlock", this, SLOT(unlockRequested()));
            bus_.disconnect(kLogin1, path_, kProperties, "PropertiesChanged", this,
                            SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
        }
        path_ = path;
        bus_.connect(kLogin1, path_, kSessionIface, "Lock", this, SLOT(lockRequested()));
        bus_.connect(kLogin1, path_, kSessionIface, "Unlock", this, SLOT(unlockRequested()));
        bus_.connect(kLogin1, path_, kProperties, "PropertiesChanged", this,
                     SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
    }
    readSession();
}

void LogindWatch::readSession()
{
    auto getAll = QDBusMessage::createMethodCall(kLogin1, path_, kProperties, "GetAll");
    getAll << kSessionIface;
    askWithoutWaiting(bus_, getAll, *this, [this](const std::optional<QDBusMessage>& reply) {
        if (reply && !reply->arguments().isEmpty())
            adoptSessionProperties(
                qdbus_cast<QVariantMap>(reply->arguments().first().value<QDBusArgument>()));
    });
}

void LogindWatch::adoptSessionProperties(const QVariantMap& properties)
{
    bool changed = false;
    if (properties.contains("Active"))
        changed |= active_.exchange(properties.value("Active").toBool()) !=
                   properties.value("Active").toBool();
    if (properties.contains("VTNr"))
        vt_ = properties.value("VTNr").toUInt();
    if (properties.contains("LockedHint"))
        changed |= lockedHint_.exchange(properties.value("LockedHint").toBool()) !=
                   properties.value("LockedHint").toBool();
    if (changed && onSessionChange)
        onSessionChange();
}

void LogindWatch::readLid()
{
    askPropertyWithoutWaiting(bus_, kLogin1, kLogin1Path, kManager, "LidClosed", *this,
                              [this](const QVariant& closed) { lid_ = closed.toBool() ? 1 : 0; });
}

void LogindWatch::lockRequested()
{
    if (onLockRequest)
        onLockRequest(true);
}

void LogindWatch::unlockRequested()
{
    if (onLockRequest)
        onLockRequest(false);
}

void LogindWatch::sessionPropertiesChanged(const QString& iface, const QVariantMap& changed,
                                           const QStringList& invalidated)
{
    if (iface != kSessionIface)
        return;
    adoptSessionProperties(changed);
    // A property said to have changed without its value is asked again.
    if (invalidated.contains("Active") || invalidated.contains("LockedHint"))
        readSession();
}

void LogindWatch::managerPropertiesChanged(const QString& iface, const QVariantMap& changed,
                                           const QStringList& invalidated)
{
    if (iface != kManager)
        return;
    if (changed.contains("LidClosed"))
        lid_ = changed.value("LidClosed").toBool() ? 1 : 0;
    else if (invalidated.contains("LidClosed"))
        readLid();
}

void LogindWatch::prepareForSleep(bool starting)
{
    if (!starting && onSystemWoke)
        onSystemWoke();
}

} // namespace kestran
