#pragma once

#include "hud/model/rgb.h"

#include <QColor>

namespace kestran {

// The drawing colour of a triple at an opacity. A component that is NaN or outside 0..1 (a
// hand-edited stored palette) is clamped here; the stored value is left as it is.
QColor col(const Rgb& rgb, double opacity = 1);

} // namespace kestran
