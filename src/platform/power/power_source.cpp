#include "platform/power/power_source.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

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

std::optional<bool> onBatteryFromUPower()
{
    auto bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return std::nullopt;
    auto call = QDBusMessage::createMethodCall("org.freedesktop.UPower", "/org/freedesktop/UPower",
                                               "org.freedesktop.DBus.Properties", "Get");
    call << QStringLiteral("org.freedesktop.UPower") << QStringLiteral("OnBattery");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

} // namespace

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

bool onBatteryPower()
{
    if (const auto upower = onBatteryFromUPower())
        return *upower;
    return onBatteryFromSysfs("/sys/class/power_supply").value_or(false);
}

} // namespace kestran
