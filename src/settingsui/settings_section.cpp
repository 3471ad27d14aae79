#include "settingsui/settings_section.h"

namespace kestran::SettingsSections {

namespace {

struct Entry {
    SettingsSection section;
    const char* raw;
    const char* icon;
};

constexpr std::array<Entry, 8> kEntries{{
    {SettingsSection::overview, "Основные", "checkmark.shield"},
    {SettingsSection::search, "Поиск", "eye"},
    {SettingsSection::password, "Пароль", "key"},
    {SettingsSection::face, "Лицо", "faceid"},
    {SettingsSection::iphone, "iPhone/Android", "iphone"},
    {SettingsSection::appearance, "Внешний вид", "paintbrush"},
    {SettingsSection::animation, "Анимация", "circle.dotted"},
    {SettingsSection::log, "Журнал", "list.bullet.rectangle"},
}};

const Entry& entry(SettingsSection section)
{
    return kEntries[std::size_t(section)];
}

} // namespace

std::string rawValue(SettingsSection section)
{
    return entry(section).raw;
}

std::optional<SettingsSection> fromRaw(std::string_view raw)
{
    for (const Entry& e : kEntries)
        if (raw == e.raw)
            return e.section;
    return std::nullopt;
}

std::string icon(SettingsSection section)
{
    return entry(section).icon;
}

} // namespace kestran::SettingsSections
