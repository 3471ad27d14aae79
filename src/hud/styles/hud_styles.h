#pragma once

#include "hud/model/rgb.h"
#include "hud/paint/hud_canvas.h"

#include <QPointF>

namespace kestran {

// The routines that draw one frame of each animation into a 220-point canvas about its centre
// c, at t seconds since the animation started. They keep no state between frames.

// Two hoops turning on a sphere around the glyph; with `scanning`, the scanning animation.
void drawHoops(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion,
               bool scanning = false);

// Orbit i (0, 1 or 2) of the orbits style with its comet.
void drawRing(HudCanvas& ctx, QPointF c, int i, double t, double alpha, const Rgb& color);
void drawOrbits(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion);
void drawSpinner(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion);

void drawPulse(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion);
// The galaxy's 22 particles with their trails, without its ring and glyph.
void drawGalaxyParticles(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion);
void drawGalaxy(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion);
void drawAurora(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion);

// The glyph in the middle of pulse, galaxy and aurora.
void drawCenterGlyph(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion);
// The traced success ring of radius 54 with the check mark (pulse and galaxy).
void drawSuccessRing(HudCanvas& ctx, QPointF c, double t);

} // namespace kestran
