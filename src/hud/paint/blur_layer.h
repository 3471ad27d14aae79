#pragma once

#include "hud/paint/hud_canvas.h"

#include <functional>

namespace kestran {

// Draws `draw` into a transparent copy of the canvas (same transform, opacity and hints),
// blurs that copy with a Gaussian of `radius` points and lays it over the canvas.
void drawBlurred(HudCanvas& canvas, double radius, const std::function<void(QPainter&)>& draw);

} // namespace kestran
