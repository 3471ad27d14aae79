#pragma once

#include <optional>
#include <string>

namespace kestran {

// True while the machine runs on its battery: UPower's OnBattery as its signals tell it, else
// (no UPower, or no answer yet) the kernel's power-supply folder; no answer counts as mains. The
// first call comes from the main thread; later ones from any thread.
bool onBatteryPower();

// The kernel's answer from a power_supply folder: none when it names no supply at all.
std::optional<bool> onBatteryFromSysfs(const std::string& powerSupplyDir);

} // namespace kestran
