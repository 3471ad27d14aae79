#include "platform/power/power_source.h"

#include "platform/dbus/dbus_ask.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QObject>

#include <atomic>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace kestran {
namespace {

std::string firstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

// UPower's OnBattery, kept from its PropertiesChanged signal: asked once when UPower comes up and
// never waited for.
class UPowerWatch final : public QObject {
    Q_OBJECT
public:
    UPowerWatch()
        : bus_(QDBusConnection::systemBus()),
          owner_(kUPower, bus_, QDBusServiceWatcher::WatchForOwnerChange)
    {
        bus_.connect(kUPower, kPath, kProperties, "PropertiesChanged", this,
                     SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
        connect(&owner_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& now) {
                    onBattery_ = -1;
                    if (!now.isEmpty())
                        ask();
                });
        ask();
    }

    // Any thread; none until UPower has told.
    std::optional<bool> onBattery() const
    {
        const int value = onBattery_;
        return value < 0 ? std::nullopt : std::optional<bool>(value == 1);
    }

private slots:
    void propertiesChanged(const QString& iface, const QVariantMap& changed,
                           const QStringList& invalidated)
    {
        if (iface != kUPower)
            return;
        if (changed.contains("OnBattery"))
            take(changed.value("OnBattery"));
        else if (invalidated.contains("OnBattery"))
            ask();
    }

private:
    void ask()
    {
        askPropertyWithoutWaiting(bus_, kUPower, kPath, kUPower, "OnBattery", *this,
                                  [this](const QVariant& value) { take(value); });
    }

    void take(const QVariant& value)
    {
        if (value.typeId() == QMetaType::Bool)
            onBattery_ = value.toBool() ? 1 : 0;
    }

    inline static const QString kUPower = QStringLiteral("org.freedesktop.UPower");
    inline static const QString kPath = QStringLiteral("/org/freedesktop/UPower");
    inline static const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

    QDBusConnection bus_;
    QDBusServiceWatcher owner_;
    std::atomic<int> onBattery_{-1};
};

std::optional<bool> onBatteryFromSysfs(const std::string& powerSupplyDir)
{
    std::error_code ec;
    bool sawSupply = false;
    bool externalOnline = false;
    bool discharging = false;
    for (const auto& entry : fs::directory_iterator(powerSupplyDir, ec)) {
        const std::string type = firstLine(entry.path() / "type");
        if (type == "Battery") {
            sawSupply = true;
            discharging = discharging || firstLine(entry.path() / "status") == "Discharging";
        } else if (!type.empty()) {
            sawSupply = true;
            externalOnline = externalOnline || firstLine(entry.path() / "online") == "1";
        }
    }
    if (!sawSupply)
        return std::nullopt;
    return !externalOnline && discharging;
}

PowerSource::PowerSource() : upower_(std::make_unique<UPowerWatch>()) {}

PowerSource::~PowerSource() = default;

bool PowerSource::onBattery() const
{
    if (const auto battery = upower_->onBattery())
        return *battery;
    return onBatteryFromSysfs("/sys/class/power_supply").value_or(false);
}

} // namespace kestran

#include "power_source.moc"
