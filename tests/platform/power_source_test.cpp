#include "platform/power/power_source.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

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

} // namespace
