#include "platform/session/linux_session.h"

#include "platform/loop/clock.h"
#include "platform/session/idle_inhibitor.h"
#include "platform/session/x11_locker_watch.h"
#include "platform/session/x11_probe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace kestran {

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionIface = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kMutterConfig = QStringLiteral("org.gnome.Mutter.DisplayConfig");
const QString kMutterConfigPath = QStringLiteral("/org/gnome/Mutter/DisplayConfig");
constexpr int kCallTimeoutMs = 1000;
// A Lock request counts as locked this long, unconfirmed, unless a lock screen confirms it: long
// enough to wake the screen and begin an attempt, never to type.
constexpr double kLockRequestHold = LockerEvidence::kWait;
// How long a declared activity keeps the desktop from going idle, unless declared again.
constexpr double kActivityHold = 30.0;

struct ScreenSaver {
    QString service, path, iface;
};
const ScreenSaver kScreenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver"},
};

double uptime()
{
    return Clock::system().uptime();
}

bool waylandSession()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (type && QString::fromUtf8(type) == "wayland") || (wayland && *wayland);
}

QDBusConnection openBus(const std::string& address, QDBusConnection::BusType type,
                        const QString& name)
{
    if (address.empty())
        return type == QDBusConnection::SystemBus ? QDBusConnection::systemBus()
                                                  : QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(QString::fromStdString(address), name);
}

QDBusMessage call(const QDBusConnection& bus, QDBusMessage message)
{
    message.setAutoStartService(false);
    return bus.call(message, QDBus::Block, kCallTimeoutMs);
}

std::optional<QVariant> property(const QDBusConnection& bus, const QString& service,
                                 const QString& path, const QString& iface, const QString& name)
{
    if (!bus.isConnected() || path.isEmpty())
        return std::nullopt;
    auto message = QDBusMessage::createMethodCall(service, path, kProperties, "Get");
    message << iface << name;
    const auto reply = call(bus, message);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().first().value<QDBusVariant>().variant();
}

} // namespace

class LinuxSession;

// Receives the D-Bus signals on the main thread.
class SessionSignals : public QObject {
    Q_OBJECT
public:
    explicit SessionSignals(LinuxSession& owner) : owner_(owner) {}

public slots:
    void lockRequested();
    void unlockRequested();
    void sessionPropertiesChanged(const QString& iface, const QVariantMap& changed,
                                  const QStringList& invalidated);
    void prepareForSleep(bool starting);
    void screenSaverActiveChanged(bool active);
    void displayConfigChanged(const QString& iface, const QVariantMap& changed,
                              const QStringList& invalidated);

private:
    LinuxSession& owner_;
};

class LinuxSession final : public Session {
public:
    explicit LinuxSession(const LinuxSessionPlaces& places)
        : places_(places), systemName_(QStringLiteral("kestran-system-%1").arg(quintptr(this))),
          sessionName_(QStringLiteral("kestran-session-%1").arg(quintptr(this))),
          system_(openBus(places.systemBus, QDBusConnection::SystemBus, systemName_)),
          session_(openBus(places.sessionBus, QDBusConnection::SessionBus, sessionName_)),
          useX11_(!places.x11Display.empty() || !waylandSession()),
          probe_(useX11_ ? std::make_unique<X11Probe>(places.x11Display) : nullptr),
          signals_(*this), inhibitor_(std::make_unique<IdleInhibitor>(session_, kActivityHold))
    {
        sessionPath_ = findSessionPath();
        subscribe();
        watchDisplayPower();
        watchKeyboardLocker();
    }

    ~LinuxSession() override
    {
        stopInputMonitor();
        inhibitor_.reset();
        if (!places_.systemBus.empty())
            QDBusConnection::disconnectFromBus(systemName_);
        if (!places_.sessionBus.empty())
            QDBusConnection::disconnectFromBus(sessionName_);
    }

    bool screenIsLocked() override
    {
        if (lockerWatch_ && lockerWatch_->lockerUp())
            return true;
        if (uptime() < lockRequestUntil_.load())
            return true;
        return desktopSaysLocked();
    }

    bool lockScreenConfirmed() override
    {
        // Asked of the display itself, so that nothing is typed once the locker has gone.
        if (lockerWatch_ && lockerWatch_->lockerUp() && lockerWatch_->lockerStillHolds())
            return true;
        return desktopSaysLocked();
    }

    std::optional<double> idleSeconds() override
    {
        if (session_.isConnected()) {
            const auto reply =
                call(session_,
                     QDBusMessage::createMethodCall("org.gnome.Mutter.IdleMonitor",
                                                    "/org/gnome/Mutter/IdleMonitor/Core",
                                                    "org.gnome.Mutter.IdleMonitor", "GetIdletime"));
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                return reply.arguments().first().toULongLong() / 1000.0;
        }
        return probe_ ? probe_->idleSeconds() : std::nullopt;
    }

    std::optional<bool> lidClosed() override
    {
        auto closed = property(system_, kLogin1, kLogin1Path, kManager, "LidClosed");
        if (!closed)
            return std::nullopt;
        return closed->toBool();
    }

    bool displayAwake() override
    {
        if (auto on = probe_ ? probe_->displayOn() : std::nullopt)
            return *on;
        if (auto mode = property(session_, kMutterConfig, kMutterConfigPath, kMutterConfig,
                                 "PowerSaveMode"))
            return mode->toInt() == 0;
        return true;
    }

    void declareUserActivity(const std::string& name) override
    {
        // The reset is what wakes the screen; the inhibitor names why it stays on.
        if (session_.isConnected()) {
            auto message =
                QDBusMessage::createMethodCall(kScreenSavers[0].service, kScreenSavers[0].path,
                                               kScreenSavers[0].iface, "SimulateUserActivity");
            message.setAutoStartService(false);
            session_.send(message);
        }
        if (probe_)
            probe_->reset();
        QMetaObject::invokeMethod(
            &signals_, [this, reason = QString::fromStdString(name)] { inhibitor_->hold(reason); },
            Qt::QueuedConnection);
    }

    bool startInputMonitor() override
    {
        if (monitor_)
            return true;
        if (!useX11_)
            return false;
        auto monitor = std::make_unique<X11InputMonitor>(
            places_.x11Display,
            [](void* context, X11InputMonitor::Event event) {
                static_cast<LinuxSession*>(context)->deliver(event);
            },
            this);
        if (!monitor->ok())
            return false;
        monitor_ = std::move(monitor);
        notifier_ = std::make_unique<QSocketNotifier>(monitor_->fd(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &signals_,
                         [this] { monitor_->drain(); });
        monitor_->drain();
        return true;
    }

    void stopInputMonitor() override
    {
        notifier_.reset();
        monitor_.reset();
    }

    // From the signal receiver. Every change is told as the state it leaves, so that one source
    // going quiet never reports an unlock while another still says locked.
    void lockRequest(bool locking)
    {
        lockRequestUntil_ = locking ? uptime() + kLockRequestHold : 0.0;
        if (lockerWatch_) {
            if (locking)
                lockerWatch_->lockRequested();
            else
                lockerWatch_->requestWithdrawn();
        }
        lockChanged(screenIsLocked());
    }
    // LockedHint or a ScreenSaver service changed.
    void desktopLockChanged()
    {
        lockRequestUntil_ = 0.0;
        lockChanged(screenIsLocked());
    }
    void displayPower(bool on)
    {
        if (on)
            screensWoke();
        else
            screensSlept();
    }

private:
    // LockedHint or an active ScreenSaver service.
    bool desktopSaysLocked()
    {
        if (auto hint = property(system_, kLogin1, sessionPath_, kSessionIface, "LockedHint");
            hint && hint->toBool())
            return true;
        if (!session_.isConnected())
            return false;
        for (const auto& saver : kScreenSavers) {
            const auto reply =
                call(session_, QDBusMessage::createMethodCall(saver.service, saver.path,
                                                              saver.iface, "GetActive"));
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                reply.arguments().first().toBool())
                return true;
        }
        return false;
    }

    QString findSessionPath()
    {
        if (!system_.isConnected())
            return {};
        auto byPid =
            QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kManager, "GetSessionByPID");
        byPid << quint32(getpid());
        auto reply = call(system_, byPid);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            const char* id = std::getenv("XDG_SESSION_ID");
            auto byId =
                QDBusMessage::createMethodCall(kLogin1, kLogin1Path, kManager, "GetSession");
            byId << QString::fromUtf8(id && *id ? id : "auto");
            reply = call(system_, byId);
        }
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusObjectPath>().path();
    }

    void subscribe()
    {
        if (!sessionPath_.isEmpty()) {
            system_.connect(kLogin1, sessionPath_, kSessionIface, "Lock", &signals_,
                            SLOT(lockRequested()));
            system_.connect(kLogin1, sessionPath_, kSessionIface, "Unlock", &signals_,
                            SLOT(unlockRequested()));
            system_.connect(kLogin1, sessionPath_, kProperties, "PropertiesChanged", &signals_,
                            SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
        }
        system_.connect(kLogin1, kLogin1Path, kManager, "PrepareForSleep", &signals_,
                        SLOT(prepareForSleep(bool)));
        for (const auto& saver : kScreenSavers)
            session_.connect(saver.service, saver.path, saver.iface, "ActiveChanged", &signals_,
                             SLOT(screenSaverActiveChanged(bool)));
        session_.connect(kMutterConfig, kMutterConfigPath, kProperties, "PropertiesChanged",
                         &signals_, SLOT(displayConfigChanged(QString, QVariantMap, QStringList)));
    }

    // X11 reports monitor power only when asked; a slow poll turns it into sleep and wake events.
    void watchDisplayPower()
    {
        if (!probe_)
            return;
        lastDisplayOn_ = probe_->displayOn();
        if (!lastDisplayOn_)
            return;
        dpmsTimer_.setInterval(1000);
        QObject::connect(&dpmsTimer_, &QTimer::timeout, &signals_, [this] {
            const auto on = probe_->displayOn();
            if (on && on != lastDisplayOn_)
                displayPower(*on);
            if (on)
                lastDisplayOn_ = on;
        });
        dpmsTimer_.start();
    }

    // Lockers run by xss-lock or after `loginctl lock-session` (i3lock, slock) set no LockedHint
    // and offer no ScreenSaver service; the watch finds them by their window and grab.
    void watchKeyboardLocker()
    {
        if (!useX11_)
            return;
        auto watch = std::make_unique<X11LockerWatch>(places_.x11Display);
        if (!watch->ok())
            return;
        lockerWatch_ = std::move(watch);
        lockerWatch_->onChange = [this](bool up) {
            if (up)
                lockRequestUntil_ = 0.0;
            lockChanged(screenIsLocked());
        };
        lockerNotifier_ =
            std::make_unique<QSocketNotifier>(lockerWatch_->fd(), QSocketNotifier::Read);
        QObject::connect(lockerNotifier_.get(), &QSocketNotifier::activated, &signals_, [this] {
            lockerWatch_->drain();
            if (!lockerWatch_->ok())
                lockerNotifier_->setEnabled(false);
        });
    }

    void deliver(X11InputMonitor::Event event)
    {
        switch (event) {
        case X11InputMonitor::Event::leftButton:
            return input(InputEvent::leftMouseDown);
        case X11InputMonitor::Event::motion:
            return input(InputEvent::mouseMoved);
        case X11InputMonitor::Event::key:
            return input(InputEvent::keyDown);
        case X11InputMonitor::Event::modifierKey:
            return input(InputEvent::modifiersChanged);
        }
    }

    LinuxSessionPlaces places_;
    QString systemName_;
    QString sessionName_;
    QDBusConnection system_;
    QDBusConnection session_;
    bool useX11_;
    std::unique_ptr<X11Probe> probe_;
    SessionSignals signals_;
    QString sessionPath_;
    std::atomic<double> lockRequestUntil_{0.0};
    std::unique_ptr<X11LockerWatch> lockerWatch_;
    std::unique_ptr<QSocketNotifier> lockerNotifier_;
    std::unique_ptr<X11InputMonitor> monitor_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer dpmsTimer_;
    std::optional<bool> lastDisplayOn_;
    std::unique_ptr<IdleInhibitor> inhibitor_;
};

void SessionSignals::lockRequested()
{
    owner_.lockRequest(true);
}
void SessionSignals::unlockRequested()
{
    owner_.lockRequest(false);
}

void SessionSignals::sessionPropertiesChanged(const QString& iface, const QVariantMap& changed,
                                              const QStringList&)
{
    if (iface == kSessionIface && changed.contains("LockedHint"))
        owner_.desktopLockChanged();
}

void SessionSignals::prepareForSleep(bool starting)
{
    if (!starting)
        owner_.systemWoke();
}

void SessionSignals::screenSaverActiveChanged(bool)
{
    owner_.desktopLockChanged();
}

void SessionSignals::displayConfigChanged(const QString& iface, const QVariantMap& changed,
                                          const QStringList&)
{
    if (iface == kMutterConfig && changed.contains("PowerSaveMode"))
        owner_.displayPower(changed.value("PowerSaveMode").toInt() == 0);
}

std::unique_ptr<Session> makeLinuxSession(const LinuxSessionPlaces& places)
{
    return std::make_unique<LinuxSession>(places);
}

Session& Session::shared()
{
    static const auto system = makeLinuxSession();
    return *system;
}

} // namespace kestran

#include "linux_session.moc"
