#pragma once

#include "hud/model/rgb.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestran {

class AppSettings;

enum class ThemeMode { system = 0, light = 1, dark = 2 };
enum class TextTone { automatic = 0, white = 1, light = 2, dark = 3 };

namespace ThemeModes {
inline constexpr std::array<ThemeMode, 3> allCases{ThemeMode::system, ThemeMode::light,
                                                   ThemeMode::dark};
std::optional<ThemeMode> fromRaw(std::int64_t raw);
inline int id(ThemeMode m)
{
    return int(m);
}
std::string title(ThemeMode m);
} // namespace ThemeModes

namespace TextTones {
inline constexpr std::array<TextTone, 4> allCases{TextTone::automatic, TextTone::white,
                                                  TextTone::light, TextTone::dark};
std::optional<TextTone> fromRaw(std::int64_t raw);
inline int id(TextTone t)
{
    return int(t);
}
std::string title(TextTone t);
} // namespace TextTones

// What sets the whole application's appearance; the interface makes one (QtTheme).
class ThemeApplier {
public:
    virtual ~ThemeApplier() = default;
    virtual void apply(std::int64_t mode) = 0;
};

// Sets the whole application's appearance: 1 light, 2 dark, anything else follows the desktop.
// Nothing happens while no applier stands.
void applyTheme(std::int64_t mode);

// A colour of the settings window: an sRGB colour, or one the desktop decides.
struct LookColor {
    enum class Kind { rgb, systemPrimary, systemAccent };
    Kind kind = Kind::rgb;
    Rgb rgb;

    static LookColor grey(double w) { return {Kind::rgb, {w, w, w}}; }
    static LookColor of(Rgb c) { return {Kind::rgb, c}; }
    static LookColor systemPrimary() { return {Kind::systemPrimary, {}}; }
    static LookColor systemAccent() { return {Kind::systemAccent, {}}; }
    bool operator==(const LookColor&) const = default;
};

// Ten accent presets; the first stands for the desktop's accent colour.
std::vector<std::pair<std::string, std::optional<Rgb>>> accentPresets();

enum class ColorScheme { light, dark };

// A stored opacity as it is drawn and shown: within 0…1, and 0 for a value that is not a number.
double clampedOpacity(double value);

// The settings window's colours.
struct Look {
    bool darkBase = false;
    LookColor text = LookColor::systemPrimary();
    LookColor window = LookColor::grey(0.93);
    LookColor card = LookColor::grey(1.0);
    LookColor accent = LookColor::systemAccent();
    double bgOpacity = 1.0;
    double cardOpacity = 1.0;

    bool needsShadow() const { return bgOpacity < 0.6; }
    bool operator==(const Look&) const = default;

    static Look make(const AppSettings& settings, ColorScheme scheme);
    static Look make(std::int64_t textTone, std::int64_t accentIndex,
                     const std::vector<double>& accentRGB, double bgOpacity, double cardOpacity,
                     ColorScheme scheme);
};

} // namespace kestran
