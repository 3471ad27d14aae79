#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>

namespace kestran {

// Keeps the desktop from going idle for a while, under a reason the desktop can show: an
// inhibitor of org.freedesktop.ScreenSaver, or of GNOME's session manager where that is the one
// there, held `hold` seconds after the last request. A request while one is held takes the new
// inhibitor first, then lets the old one go. Main thread.
class IdleInhibitor {
public:
    IdleInhibitor(QDBusConnection bus, double hold);
    ~IdleInhibitor();
    IdleInhibitor(const IdleInhibitor&) = delete;
    IdleInhibitor& operator=(const IdleInhibitor&) = delete;

    void hold(const QString& reason);

private:
    enum class Service { screenSaver, sessionManager };
    struct Cookie {
        Service service;
        std::uint32_t value;
    };

    static QDBusMessage method(Service service, const QString& member);
    void inhibit(Service service, const QString& reason);
    void letGo(const Cookie& cookie);
    void release();

    QDBusConnection bus_;
    QObject context_;
    QTimer releaseTimer_;
    std::optional<Cookie> cookie_;
    // Bumped by every release, so that a late inhibitor is let go at once.
    std::uint64_t generation_ = 0;
};

} // namespace kestran
