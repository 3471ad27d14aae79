#include "platform/session/linux_session.h"

#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/session/display_power_watch.h"
#include "platform/session/idle_inhibitor.h"
#include "platform/session/logind_watch.h"
#include "platform/session/mutter_watch.h"
#include "platform/session/screen_saver_watch.h"
#include "platform/session/x11_lock_screen.h"
#include "platform/session/x11_probe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QSocketNotifier>

#include <atomic>
#include <cstdlib>
#include <fstream>

namespace kestran {

namespace {

// A Lock request counts as locked this long, unconfirmed, unless a lock screen confirms it: long
// enough to wake the screen and begin an attempt, never to type.
constexpr double kLockRequestHold = 5.0;
// How long a declared activity keeps the desktop from going idle, unless declared again.
constexpr double kActivityHold = 30.0;
// A locker that ends without the entry's Return and comes back this soon (a wrapper restarting
// it) keeps the lock.
constexpr double kLockerRestartHold = 1.0;

// The kernel's active virtual terminal, 0 when it cannot be read.
unsigned activeVt()
{
    std::ifstream active("/sys/class/tty/tty0/active");
    std::string name;
    if (!(active >> name) || !name.starts_with("tty"))
        return 0;
    try {
        return unsigned(std::stoul(name.substr(3)));
    } catch (...) {
        return 0;
    }
}

QDBusConnection openBus(const std::string& address, QDBusConnection::BusType type,
                        const QString& name)
{
    if (address.empty())
        return type == QDBusConnection::SystemBus ? QDBusConnection::systemBus()
                                                  : QDBusConnection::sessionBus();
    return QDBusConnection::connectToBus(QString::fromStdString(address), name);
}

} // namespace

// The session's own word for what it is: a WAYLAND_DISPLAY left in an X11 session's
// environment (a nested compositor, a terminal started from one) says nothing of it.
bool waylandSession()
{
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return type && std::string_view(type) == "wayland";
}

bool gnomeDesktop()
{
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    std::string_view rest = desktops ? desktops : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        if (rest.substr(0, colon) == "GNOME")
            return true;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

std::shared_ptr<X11LockScreen> sessionLockScreen()
{
    return waylandSession() ? nullptr : X11LockScreen::open({});
}

class LinuxSession final : public Session, private LockScreenFacts {
public:
    explicit LinuxSession(const LinuxSessionPlaces& places)
        : places_(places), clock_(places.clock ? *places.clock : Clock::system()),
          main_(places.main ? *places.main : MainQueue::shared()),
          systemName_(QStringLiteral("kestran-system-%1").arg(quintptr(this))),
          sessionName_(QStringLiteral("kestran-session-%1").arg(quintptr(this))),
          system_(openBus(places.systemBus, QDBusConnection::SystemBus, systemName_)),
          session_(openBus(places.sessionBus, QDBusConnection::SessionBus, sessionName_)),
          useX11_(!places.x11Display.empty() || !waylandSession()),
          probe_(useX11_ ? std::make_unique<X11Probe>(places.x11Display) : nullptr),
          logind_(system_), savers_(session_), mutter_(session_, clock_),
          inhibitor_(std::make_unique<IdleInhibitor>(session_, kActivityHold))
    {
        logind_.onSessionChange = [this] { desktopLockChanged(); };
        logind_.onLockRequest = [this](bool locking) { lockRequest(locking); };
        logind_.onSystemWoke = [this] { systemWoke(); };
        savers_.onChange = [this] { desktopLockChanged(); };
        mutter_.onDisplayPower = [this](bool on) { displayPower(on); };
        if (probe_)
            power_ =
                std::make_unique<DisplayPowerWatch>(*probe_, [this](bool on) { displayPower(on); });
        watchKeyboardLockers();
    }

    ~LinuxSession() override
    {
        stopInputMonitor();
        inhibitor_.reset();
        power_.reset();
        lockerNotifier_.reset();
        if (lockScreen_)
            lockScreen_->onChange = nullptr, lockScreen_->onEventsRead = nullptr;
        lockScreen_.reset();
        if (!places_.systemBus.empty())
            QDBusConnection::disconnectFromBus(systemName_);
        if (!places_.sessionBus.empty())
            QDBusConnection::disconnectFromBus(sessionName_);
    }

    bool screenIsLocked() override
    {
        const double now = clock_.uptime();
        return lockScreenUp() || savers_.active() || now < lockRequestUntil_.load() ||
               now < lockerGoneUntil_.load();
    }

    bool lockScreenConfirmed() override
    {
        if (!useX11_)
            return waylandLockScreenInFront();
        if (!logind_.active())
            return false;
        return lockScreen_ && lockScreen_->inFront(*this);
    }

    const LockScreenFacts& lockScreenFacts() override { return *this; }

    bool lockScreenCameUp() override { return lockScreenCameUp_; }

    std::optional<double> idleSeconds() override
    {
        if (const auto at = lastInputAt())
            return std::max(0.0, clock_.uptime() - *at);
        return probe_ ? probe_->idleSeconds() : std::nullopt;
    }

    std::optional<bool> lidClosed() override { return logind_.lidClosed(); }

    bool displayAwake() override
    {
        if (const auto on = power_ ? power_->displayOn() : std::nullopt)
            return *on;
        return mutter_.displayOn().value_or(true);
    }

    void declareUserActivity(const std::string& name) override
    {
        // The reset is what wakes the screen; the inhibitor names why it stays on.
        if (session_.isConnected()) {
            auto message = QDBusMessage::createMethodCall(
                "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                "org.freedesktop.ScreenSaver", "SimulateUserActivity");
            message.setAutoStartService(false);
            session_.send(message);
        }
        if (probe_)
            probe_->reset();
        QMetaObject::invokeMethod(
            &logind_, [this, reason = QString::fromStdString(name)] { inhibitor_->hold(reason); },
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
        // Idle time counts from the events from here on; the display is asked once for where
        // it stands now.
        if (const auto idle = probe_ ? probe_->idleSeconds() : std::nullopt)
            lastRawInputAt_ = clock_.uptime() - *idle;
        monitor_ = std::move(monitor);
        notifier_ = std::make_unique<QSocketNotifier>(monitor_->fd(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &logind_,
                         [this] { monitor_->drain(); });
        monitor_->drain();
        return true;
    }

    void stopInputMonitor() override
    {
        notifier_.reset();
        monitor_.reset();
        lastRawInputAt_ = -1.0;
    }

private:
    // LockScreenFacts, read by the key input before every key.
    bool sessionActive() const override { return logind_.active(); }
    bool lockedHint() const override { return logind_.lockedHint(); }
    // logind's word, and the kernel's now: a switch away may not have been signalled yet.
    bool sessionInFrontNow() const override
    {
        const unsigned vt = logind_.vt();
        return logind_.active() && (!vt || activeVt() == vt);
    }

    // LockedHint or a known locker: a lock screen, not only a request or a saver.
    bool lockScreenUp() const
    {
        return logind_.lockedHint() || (lockScreen_ && lockScreen_->lockerUp());
    }

    std::optional<double> lastInputAt() const
    {
        const double raw = lastRawInputAt_;
        const auto mutter = mutter_.lastInputAt();
        if (raw < 0)
            return mutter;
        return mutter ? std::max(raw, *mutter) : raw;
    }

    // Every change is told as the state it leaves, so that one source going quiet never
    // reports an unlock while another still says locked.
    void report()
    {
        const bool locked = screenIsLocked();
        if (locked && !wasLocked_)
            lockScreenCameUp_ = false;
        if (lockScreenUp())
            lockScreenCameUp_ = true;
        wasLocked_ = locked;
        lockChanged(locked);
    }

    void lockRequest(bool locking)
    {
        lockRequestUntil_ = locking ? clock_.uptime() + kLockRequestHold : 0.0;
        if (locking) {
            std::weak_ptr<int> alive = alive_;
            main_.postAfter(kLockRequestHold, [this, alive] {
                if (alive.lock())
                    report();
            });
        }
        report();
    }

    // LockedHint, Session.Active or a ScreenSaver service changed: the request has its answer.
    void desktopLockChanged()
    {
        lockRequestUntil_ = 0.0;
        report();
    }

    void displayPower(bool on)
    {
        if (on)
            screensWoke();
        else
            screensSlept();
    }

    // Lockers that set no LockedHint and offer no ScreenSaver service (i3lock, slock, xtrlock,
    // xsecurelock, xscreensaver) are found by their program.
    void watchKeyboardLockers()
    {
        if (!useX11_ || !places_.lockScreen)
            return;
        lockScreen_ = std::move(places_.lockScreen);
        lockScreen_->onChange = [this](bool up) { lockerChanged(up); };
        // The typing thread read the display's events: the main thread tells what they changed.
        lockScreen_->onEventsRead = [this] {
            QMetaObject::invokeMethod(
                &logind_, [this] { drainLockScreen(); }, Qt::QueuedConnection);
        };
        lockerNotifier_ =
            std::make_unique<QSocketNotifier>(lockScreen_->fd(), QSocketNotifier::Read);
        QObject::connect(lockerNotifier_.get(), &QSocketNotifier::activated, &logind_,
                         [this] { drainLockScreen(); });
        wasLocked_ = screenIsLocked();
        lockScreenCameUp_ = lockScreenUp();
    }

    void drainLockScreen()
    {
        if (!lockScreen_)
            return;
        lockScreen_->drain();
        if (lockScreen_->lost())
            lockerNotifier_->setEnabled(false);
    }

    void lockerChanged(bool up)
    {
        // The entry's Return opened it: an unlock at once, and a locker after it a new lock.
        const bool opened = lockScreen_->takeReturnSent() && !up;
        if (up) {
            lockRequestUntil_ = 0.0;
            lockerGoneUntil_ = 0.0;
        } else if (lockScreenCameUp_ && !opened) {
            lockerGoneUntil_ = clock_.uptime() + kLockerRestartHold;
            std::weak_ptr<int> alive = alive_;
            main_.postAfter(kLockerRestartHold, [this, alive] {
                if (alive.lock())
                    report();
            });
        }
        report();
    }

    void deliver(X11InputMonitor::Event event)
    {
        lastRawInputAt_ = clock_.uptime();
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
    Clock& clock_;
    MainQueue& main_;
    QString systemName_;
    QString sessionName_;
    QDBusConnection system_;
    QDBusConnection session_;
    bool useX11_;
    std::unique_ptr<X11Probe> probe_;
    LogindWatch logind_;
    ScreenSaverWatch savers_;
    MutterWatch mutter_;
    std::unique_ptr<DisplayPowerWatch> power_;
    std::atomic<double> lockRequestUntil_{0.0};
    std::atomic<double> lockerGoneUntil_{0.0};
    std::atomic<double> lastRawInputAt_{-1.0};
    // Main thread.
    bool wasLocked_ = false;
    bool lockScreenCameUp_ = false;
    std::shared_ptr<X11LockScreen> lockScreen_;
    std::unique_ptr<QSocketNotifier> lockerNotifier_;
    std::unique_ptr<X11InputMonitor> monitor_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<IdleInhibitor> inhibitor_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

std::unique_ptr<Session> makeLinuxSession(const LinuxSessionPlaces& places)
{
    return std::make_unique<LinuxSession>(places);
}

} // namespace kestran
