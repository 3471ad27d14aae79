#pragma once

#include "hud/model/rgb.h"
#include "hud/paint/hud_canvas.h"

#include <QPainterPath>

namespace kestran {

// A glowing line: `path` stroked in a copy of the canvas blurred by 5 points at 0.8·alpha, then
// sharp at alpha; round caps, mitred joins.
void glowStroke(HudCanvas& ctx, const QPainterPath& path, const Rgb& rgb, double width,
                double alpha = 1);

} // namespace kestran
