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

class Clock;

// GNOME's display power and the moment of the last input, from Mutter's signals: DisplayConfig's
// PowerSaveMode, and an IdleMonitor watch that fires at the first input after each one, added
// again every time. Asked when Mutter comes up, never waited for. Main thread, except the reads.
class MutterWatch final : public QObject {
    Q_OBJECT
public:
    MutterWatch(QDBusConnection bus, Clock& clock);

    // Any thread; none until Mutter has told.
    std::optional<bool> displayOn() const;
    std::optional<double> lastInputAt() const;
    // Main thread.
    std::function<void(bool on)> onDisplayPower;

private slots:
    void displayConfigChanged(const QString& iface, const QVariantMap& changed,
                              const QStringList& invalidated);
    void watchFired(uint id);

private:
    void readPowerSaveMode();
    void startIdleWatch();
    void setPowerSaveMode(int mode);

    QDBusConnection bus_;
    Clock& clock_;
    QDBusServiceWatcher owner_;
    std::atomic<int> displayOn_{-1};
    std::atomic<double> lastInputAt_{-1.0};
    std::atomic<uint> watch_{0};
};

} // namespace kestran
