#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <optional>

namespace kestran {

// Follows this login session in logind from its signals: whether it is the active one on its
// seat, its LockedHint, the Lock and Unlock requests, and the Manager's LidClosed and
// PrepareForSleep. logind is asked only when it comes up (at the start, or after a restart), and
// never waited for: until it answers, the session is not active and not locked. Main thread,
// except the reads.
class LogindWatch final : public QObject {
    Q_OBJECT
public:
    explicit LogindWatch(QDBusConnection bus);

    // Any thread.
    bool active() const { return active_; }
    bool lockedHint() const { return lockedHint_; }
    // The session's virtual terminal, 0 where it has none or logind has not answered.
    unsigned vt() const { return vt_; }
    std::optional<bool> lidClosed() const;

    // Main thread.
    std::function<void()> onSessionChange; // Active or LockedHint changed
    std::function<void(bool locking)> onLockRequest;
    std::function<void()> onSystemWoke;

private slots:
    void lockRequested();
    void unlockRequested();
    void sessionPropertiesChanged(const QString& iface, const QVariantMap& changed,
                                  const QStringList& invalidated);
    void managerPropertiesChanged(const QString& iface, const QVariantMap& changed,
                                  const QStringList& invalidated);
    void prepareForSleep(bool starting);

private:
    void logindCame();
    void logindWent();
    void findSession();
    void findSessionById();
    void follow(const QString& path);
    void readSession();
    void adoptSessionProperties(const QVariantMap& properties);
    void readLid();

    QDBusConnection bus_;
    QDBusServiceWatcher owner_;
    QString path_;
    std::atomic<bool> active_{false};
    std::atomic<bool> lockedHint_{false};
    std::atomic<unsigned> vt_{0};
    std::atomic<int> lid_{-1}; // -1 unknown, 0 open, 1 closed
};

} // namespace kestran
