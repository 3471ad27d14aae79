#include "hud/hud_color.h"

#include "hud/model/anim_math.h"

#include <cmath>

namespace kestran {
namespace {

double unit(double x)
{
    return std::isnan(x) ? 0 : clamp(x);
}

} // namespace

QColor col(const Rgb& rgb, double opacity)
{
    return QColor::fromRgbF(float(unit(rgb.r)), float(unit(rgb.g)), float(unit(rgb.b)),
                            float(unit(opacity)));
}

} // namespace kestran
