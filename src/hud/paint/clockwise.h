#pragma once

#include <QConicalGradient>
#include <QGradientStops>
#include <QPainterPath>
#include <QPointF>

namespace kestran {

// HUD angles are radians from the positive x axis turning clockwise on screen (y down); Qt's
// arcs and conical gradients turn the other way and count in degrees. These helpers convert.

// The arc of radius r about c from angle `from` clockwise to angle `to` (to ≥ from).
QPainterPath clockwiseArc(QPointF c, double r, double from, double to);

// The full circle of radius r about c, starting at its rightmost point and running clockwise,
// so a trimmed copy traces it the way the HUD does.
QPainterPath tracedCircle(QPointF c, double r);

// A conic gradient about c whose stop at position p lies at angle start + 2π·p clockwise.
QConicalGradient clockwiseConicGradient(QPointF c, double start, const QGradientStops& stops);

} // namespace kestran
