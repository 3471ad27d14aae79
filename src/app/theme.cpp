#include "app/theme.h"

#include "app/app_settings.h"
#include "app/l10n.h"
#include "base/made.h"

#include <algorithm>
#include <cmath>

namespace kestran {

namespace ThemeModes {
std::optional<ThemeMode> fromRaw(std::int64_t raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return ThemeMode(raw);
}
std::string title(ThemeMode m)
{
    switch (m) {
    case ThemeMode::system:
        return L("Авто");
    case ThemeMode::light:
        return L("Светлая");
    case ThemeMode::dark:
        return L("Тёмная");
    }
    return {};
}
} // namespace ThemeModes

namespace TextTones {
std::optional<TextTone> fromRaw(std::int64_t raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return TextTone(raw);
}
std::string title(TextTone t)
{
    switch (t) {
    case TextTone::automatic:
        return L("Авто");
    case TextTone::white:
        return L("Белый");
    case TextTone::light:
        return L("Светлый");
    case TextTone::dark:
        return L("Тёмный");
    }
    return {};
}
} // namespace TextTones

void applyTheme(std::int64_t mode)
{
    if (ThemeApplier* applier = Made<ThemeApplier>::find())
        applier->apply(mode);
}

std::vector<std::pair<std::string, std::optional<Rgb>>> accentPresets()
{
    return {
        {L("Системный"), std::nullopt},           {L("Синий"), Rgb{0.04, 0.52, 1.0}},
        {L("Зелёный"), Rgb{0.19, 0.78, 0.35}},    {L("Бирюзовый"), Rgb{0.19, 0.69, 0.78}},
        {L("Фиолетовый"), Rgb{0.69, 0.32, 0.87}}, {L("Розовый"), Rgb{1.0, 0.18, 0.47}},
        {L("Красный"), Rgb{1.0, 0.27, 0.23}},     {L("Оранжевый"), Rgb{1.0, 0.58, 0.0}},
        {L("Жёлтый"), Rgb{0.95, 0.75, 0.0}},      {L("Графит"), Rgb{0.55, 0.55, 0.55}},
    };
}

double clampedOpacity(double value)
{
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

Look Look::make(const AppSettings& s, ColorScheme scheme)
{
    return make(s.textTone, s.accentIndex, s.accentRGB, s.bgOpacity, s.cardOpacity, scheme);
}

Look Look::make(std::int64_t textTone, std::int64_t accentIndex,
                const std::vector<double>& accentRGB, double bgOpacity, double cardOpacity,
                ColorScheme scheme)
{
    Look look;
    bool dark;
    switch (textTone) {
    case 1:
        look.text = LookColor::grey(1.0);
        dark = true;
        break;
    case 2:
        look.text = LookColor::grey(0.84);
        dark = true;
        break;
    case 3:
        look.text = LookColor::grey(0.1);
        dark = false;
        break;
    default:
        dark = scheme == ColorScheme::dark;
        look.text = LookColor::grey(dark ? 0.96 : 0.08);
    }
    look.darkBase = dark;
    look.window = LookColor::grey(dark ? 0.11 : 0.93);
    look.card = LookColor::grey(dark ? 0.21 : 1.0);

    if (accentIndex < 0) {
        look.accent = accentRGB.size() == 3
                          ? LookColor::of({accentRGB[0], accentRGB[1], accentRGB[2]})
                          : LookColor::systemAccent();
    } else {
        const auto presets = accentPresets();
        const auto index = std::min<std::int64_t>(accentIndex, std::int64_t(presets.size()) - 1);
        const auto& colour = presets[std::size_t(index)].second;
        look.accent = colour ? LookColor::of(*colour) : LookColor::systemAccent();
    }
    look.bgOpacity = clampedOpacity(bgOpacity);
    look.cardOpacity = clampedOpacity(cardOpacity);
    return look;
}

} // namespace kestran
