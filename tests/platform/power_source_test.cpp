#include "platform/power/power_source.h"

#include "mock_bus.h"
#include "temp_dir.h"

#include <QDBusMessage>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>

using namespace kestran;

namespace {

struct Supply {
    const char* name;
    const char* type;
    const char* online;
    const char* status;
};

TEST(PowerSource, SysfsReading)
{
    const struct {
        std::vector<Supply> supplies;
        std::optional<bool> battery;
    } cases[] = {
        {{}, std::nullopt},
        {{{"AC", "Mains", "1", nullptr}, {"BAT0", "Battery", nullptr, "Charging"}}, false},
        {{{"AC", "Mains", "0", nullptr}, {"BAT0", "Battery", nullptr, "Discharging"}}, true},
        {{{"BAT0", "Battery", nullptr, "Discharging"}}, true},
        {{{"BAT0", "Battery", nullptr, "Full"}}, false},
        {{{"AC", "Mains", "1", nullptr}}, false},
        {{{"USB", "USB", "1", nullptr}, {"BAT0", "Battery", nullptr, "Discharging"}}, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::filesystem::create_directories(dir.path());
        for (const auto& s : c.supplies) {
            dir.write(std::string(s.name) + "/type", std::string(s.type) + "\n");
            if (s.online)
                dir.write(std::string(s.name) + "/online", std::string(s.online) + "\n");
            if (s.status)
                dir.write(std::string(s.name) + "/status", std::string(s.status) + "\n");
        }
        EXPECT_EQ(onBatteryFromSysfs(dir.path().string()), c.battery) << c.supplies.size();
    }
    EXPECT_EQ(onBatteryFromSysfs("/nonexistent/power_supply"), std::nullopt);
}

// UPower on a private system bus, its answer kept from its signals: a UPower that stops
// answering holds up no caller, such as the auto search's ticks on the main thread.
class UPowerTest : public MockBusTest {
protected:
    void startServices() override
    {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address().c_str(), 1);
        ASSERT_TRUE(bus->start(MockBus::Kind::system,
                               {"--template", "upower", "--parameters", R"({"OnBattery": true})"},
                               "org.freedesktop.UPower"));
    }

    void setOnBattery(bool battery)
    {
        auto message =
            QDBusMessage::createMethodCall("org.freedesktop.UPower", "/org/freedesktop/UPower",
                                           "org.freedesktop.DBus.Mock", "UpdateProperties");
        message << QString("org.freedesktop.UPower") << QVariantMap{{"OnBattery", battery}};
        ASSERT_EQ(bus->driver().call(message).type(), QDBusMessage::ReplyMessage);
    }
};

TEST_F(UPowerTest, FollowsOnBatteryAndNeverWaitsForUPower)
{
    PowerSource power;
    ASSERT_TRUE(MockBus::deliverUntil([&] { return power.onBattery(); }));
    setOnBattery(false);
    ASSERT_TRUE(MockBus::deliverUntil([&] { return !power.onBattery(); }));

    bus->newestService().signal(SIGSTOP);
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(power.onBattery());
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                  0.2);
    }
    bus->newestService().signal(SIGCONT);
}

} // namespace
