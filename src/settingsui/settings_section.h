#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kestran {

// The eight sections of the settings window, in sidebar order.
enum class SettingsSection { overview, search, password, face, iphone, appearance, animation, log };

namespace SettingsSections {
inline constexpr std::array<SettingsSection, 8> allCases{
    SettingsSection::overview,  SettingsSection::search, SettingsSection::password,
    SettingsSection::face,      SettingsSection::iphone, SettingsSection::appearance,
    SettingsSection::animation, SettingsSection::log};

// The Russian title, which is also the key of the sidebar label.
std::string rawValue(SettingsSection section);
inline std::string id(SettingsSection section)
{
    return rawValue(section);
}
// Exactly one of the eight titles, letter case included.
std::optional<SettingsSection> fromRaw(std::string_view raw);
// The symbol drawn before the title.
std::string icon(SettingsSection section);
} // namespace SettingsSections

} // namespace kestran
