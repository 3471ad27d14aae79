#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kestran {

class UPowerWatch;

// Whether the machine runs on its battery: UPower's OnBattery as its signals tell it, else (no
// UPower, or no answer yet) the kernel's power-supply folder; no answer counts as mains.
class PowerSource {
public:
    // Main thread, where UPower's signals arrive: UPower is asked at once and never waited for,
    // so that the auto search's ticks on the main thread make no call.
    PowerSource();
    ~PowerSource();
    PowerSource(const PowerSource&) = delete;
    PowerSource& operator=(const PowerSource&) = delete;

    // Any thread.
    bool onBattery() const;

private:
    std::unique_ptr<UPowerWatch> upower_;
};

// The kernel's answer from a power_supply folder: none when it names no supply at all.
std::optional<bool> onBatteryFromSysfs(const std::string& powerSupplyDir);

} // namespace kestran
