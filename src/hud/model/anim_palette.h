#pragma once

#include "hud/model/rgb.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace kestran {

struct AnimPalette {
    Rgb scan;
    Rgb success;
    Rgb fail;
    bool shimmer = false;

    bool operator==(const AnimPalette&) const = default;

    static const AnimPalette classic;
    // Seven named palettes, built once; the names keep the language of that moment.
    static const std::vector<std::pair<std::string, AnimPalette>>& presets();
};

inline constexpr AnimPalette kClassicPalette{{1, 1, 1}, {0.2, 0.8, 0.36}, {0.92, 0.13, 0.11}, false};
inline const AnimPalette AnimPalette::classic = kClassicPalette;

// The palette every drawing reads; the settings store keeps it equal to its `palette`.
// Main thread only.
extern AnimPalette animPalette;

inline constexpr std::array<Rgb, 5> shimmerHues{{
    {0.2, 1, 0.95},
    {0.55, 0.4, 1},
    {1, 0.25, 0.8},
    {1, 0.55, 0.15},
    {0.55, 1, 0.25},
}};

// The shimmer colour at t seconds: a 6 s cycle through the five hues, smoothstep between them.
Rgb shimmerColor(double t);
// Seconds of wall-clock time since 1 January 2001 UTC, the shimmer's time base.
double shimmerTimeNow();

Rgb cScan();
Rgb cGreen();
Rgb cRed();

} // namespace kestran
