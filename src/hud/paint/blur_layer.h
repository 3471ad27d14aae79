#pragma once

#include "hud/paint/hud_canvas.h"

#include <QRectF>

#include <functional>

namespace kestran {

// Draws `draw` into a transparent layer with the canvas's transform, opacity and hints, blurs it
// with a Gaussian of `radius` points and lays it over the canvas. `bounds`, in the painter's
// present coordinates, holds every mark `draw` makes; only that part of the canvas, with the
// blur's reach around it, is worked on, and a mark outside it is cut off.
void drawBlurred(HudCanvas& canvas, double radius, const QRectF& bounds,
                 const std::function<void(QPainter&)>& draw);
// The same where the marks may lie anywhere on the canvas.
void drawBlurred(HudCanvas& canvas, double radius, const std::function<void(QPainter&)>& draw);

} // namespace kestran
