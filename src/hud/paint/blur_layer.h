#pragma once

#include "hud/paint/hud_canvas.h"

#include <QRectF>

#include <functional>
#include <string_view>
#include <vector>

namespace kestran {

// What decides the marks of a blurred layer besides the canvas: the same key draws the same
// marks. A layer that comes twice in a row with its key (a ring at rest, the glow of the hoops
// at full strength) has its blurred pixels kept and laid down again while it keeps coming.
struct LayerKey {
    std::string_view what;
    std::vector<double> values;
    bool operator==(const LayerKey&) const = default;
};

// Draws `draw` into a transparent layer with the canvas's transform, opacity and hints, blurs it
// with a Gaussian of `radius` points and lays it over the canvas. `bounds`, in the painter's
// present coordinates, holds every mark `draw` makes; only that part of the canvas, with the
// blur's reach around it, is worked on, and a mark outside it is cut off.
void drawBlurred(HudCanvas& canvas, double radius, const QRectF& bounds,
                 const std::function<void(QPainter&)>& draw, const LayerKey* key = nullptr);
// The same where the marks may lie anywhere on the canvas.
void drawBlurred(HudCanvas& canvas, double radius, const std::function<void(QPainter&)>& draw);

// Lets go of the layers kept on this thread, when no animation shows any more.
void dropKeptLayers();
// How many layers this thread keeps, or has seen once and will keep if they come again.
size_t keptLayerCount();

} // namespace kestran
