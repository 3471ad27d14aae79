#pragma once

#include <optional>
#include <string>

namespace kestran {

// True while the machine runs on its battery. Asks UPower, else reads the kernel's power-supply
// folder; no answer counts as mains. Callable from any thread.
bool onBatteryPower();

// The kernel's answer from a power_supply folder: none when it names no supply at all.
std::optional<bool> onBatteryFromSysfs(const std::string& powerSupplyDir);

} // namespace kestran
