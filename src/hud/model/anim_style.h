#pragma once

#include <array>
#include <optional>
#include <string>

namespace kestran {

// The six result animations. Raw values are stored in the settings; they do not follow the
// declaration order, which is the order of `allCases` and of the style grid.
enum class AnimStyle { hoops = 3, orbits = 1, spinner = 2, pulse = 4, galaxy = 5, aurora = 6 };

namespace AnimStyles {
inline constexpr std::array<AnimStyle, 6> allCases{AnimStyle::hoops,  AnimStyle::orbits,
                                                   AnimStyle::spinner, AnimStyle::pulse,
                                                   AnimStyle::galaxy, AnimStyle::aurora};
std::optional<AnimStyle> fromRaw(long long raw);
inline int rawValue(AnimStyle s) { return int(s); }
inline int id(AnimStyle s) { return int(s); }
std::string title(AnimStyle s);
std::string subtitle(AnimStyle s);
} // namespace AnimStyles

// The symbol in the centre of the animations and in the menu icon.
enum class AnimGlyph { face, phone };

// Written by the attempt coordinator (and the self-test); read by every drawing. Main thread only.
extern AnimGlyph animGlyph;

inline constexpr double successDuration = 1.75;
inline constexpr double failDuration = 1.6;

} // namespace kestran
