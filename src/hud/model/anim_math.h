#pragma once

#include "hud/model/rgb.h"

namespace kestran {

// 0 at or below 0, 1 above 1, x between.
inline double clamp(double x) { return x <= 0 ? 0 : (x > 1 ? 1 : x); }
// Progress of t through the window a..b seconds: 0 before it, 1 after it.
inline double seg(double t, double a, double b) { return clamp((t - a) / (b - a)); }
// Neither easing clamps; callers pass 0..1.
inline double easeOut(double x)
{
    const double u = 1 - x;
    return 1 - u * u * u;
}
inline double easeInOut(double x)
{
    if (x < 0.5)
        return 4 * x * x * x;
    const double u = 2 - 2 * x;
    return 1 - u * u * u / 2;
}
inline Rgb mix(const Rgb& a, const Rgb& b, double k)
{
    return {a.r + (b.r - a.r) * k, a.g + (b.g - a.g) * k, a.b + (b.b - a.b) * k};
}

} // namespace kestran
