#pragma once

#include "app/unlock_mode.h"
#include "hud/model/anim_palette.h"
#include "platform/defaults/user_defaults.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestran::SettingsReading {

// Each reader gives none where the stored object is not an acceptable value; the caller then
// takes the setting's default.
std::optional<std::int64_t> integer(const UserDefaults& d, const std::string& key);
std::optional<double> real(const UserDefaults& d, const std::string& key);
std::optional<bool> truth(const UserDefaults& d, const std::string& key);
std::optional<std::vector<double>> numberList(const UserDefaults& d, const std::string& key);
std::optional<AnimPalette> palette(const UserDefaults& d, const std::string& key);
std::optional<UnlockMode> mode(const UserDefaults& d, const std::string& key);

std::vector<double> paletteToList(const AnimPalette& p);

} // namespace kestran::SettingsReading
