#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

namespace kestran {

// Whether the desktop's screen saver is on, by the org.freedesktop and org.gnome ScreenSaver
// services' ActiveChanged signals; each is asked once when it comes up, never waited for. An
// active saver is a reason to wake the screen and look, never a lock screen: a saver can be on
// with nothing locked on this display. Main thread, except the read.
class ScreenSaverWatch final : public QObject {
    Q_OBJECT
public:
    explicit ScreenSaverWatch(QDBusConnection bus);

    // Any thread.
    bool active() const;
    // Main thread.
    std::function<void()> onChange;

private slots:
    void activeChanged(bool active, const QDBusMessage& message);

private:
    void ask(std::size_t saver);
    void set(std::size_t saver, bool active);

    QDBusConnection bus_;
    std::array<std::unique_ptr<QDBusServiceWatcher>, 2> owners_;
    std::array<std::atomic<bool>, 2> active_{};
};

} // namespace kestran
