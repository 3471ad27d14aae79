#include "hud/model/anim_palette.h"

#include "app/l10n.h"
#include "platform/loop/clock.h"

#include <cmath>

namespace kestran {

AnimPalette animPalette = kClassicPalette;

const std::vector<std::pair<std::string, AnimPalette>>& AnimPalette::presets()
{
    static const std::vector<std::pair<std::string, AnimPalette>> list{
        {L("Классика"), kClassicPalette},
        {"KESTRAN", {{1, 1, 1}, {0.92, 0.13, 0.11}, {1, 0.62, 0.04}, false}},
        {L("Океан"), {{0.55, 0.85, 1}, {0.2, 0.8, 0.36}, {0.92, 0.13, 0.11}, false}},
        {L("Фиолет"), {{0.78, 0.62, 1}, {0.35, 0.85, 0.95}, {1, 0.35, 0.45}, false}},
        {L("Золото"), {{1, 0.84, 0.45}, {0.2, 0.8, 0.36}, {0.92, 0.13, 0.11}, false}},
        {L("Неон"), {{0.3, 1, 0.95}, {0.6, 1, 0.2}, {1, 0.15, 0.6}, false}},
        {L("Переливы"), {{0.3, 1, 0.95}, {0.35, 1, 0.45}, {1, 0.2, 0.45}, true}},
    };
    return list;
}

Rgb shimmerColor(double t)
{
    const double cycle = t / 6.0;
    const double x = 5.0 * (cycle - std::floor(cycle));
    const int i = std::min(4, int(x));
    const int j = (i + 1) % 5;
    const double u = x - i;
    const double w = u * u * (3 - 2 * u);
    const Rgb& a = shimmerHues[i];
    const Rgb& b = shimmerHues[j];
    return {a.r + (b.r - a.r) * w, a.g + (b.g - a.g) * w, a.b + (b.b - a.b) * w};
}

double shimmerTimeNow()
{
    constexpr double kUnixTo2001 = 978307200.0;
    return std::max(0.0, Clock::system().wall() - kUnixTo2001);
}

Rgb cScan() { return animPalette.shimmer ? shimmerColor(shimmerTimeNow()) : animPalette.scan; }
Rgb cGreen() { return animPalette.success; }
Rgb cRed() { return animPalette.fail; }

} // namespace kestran
