#pragma once

#include "hud/model/rgb.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>

namespace kestran {

// Pieces shared by the style routines.

// A solid pen; mitred joins stop at ten line widths of miter length.
QPen hudPen(const QColor& color, double width, Qt::PenCapStyle cap = Qt::FlatCap,
            Qt::PenJoinStyle join = Qt::MiterJoin);

inline constexpr Rgb kWhite{1, 1, 1};

// The centre glyph (phone or face with `smile`) in the square of `size` centred on c, stroked
// with round caps and joins, scaled about c by `scale` and moved right by `dx`.
void strokeGlyph(QPainter& p, QPointF c, double size, double smile, const QColor& color,
                 double width, double scale = 1, double dx = 0);

// The sideways shake of a failed glyph: three swings with amplitude falling from `amplitude`
// to 0 over `length` seconds from `start`; none with reduced motion.
double shakeOffset(double t, double start, double length, double amplitude, bool reduceMotion);

// The check mark around c drawn from its start to the fraction p, white, width 7.
void strokeCheck(QPainter& p, QPointF c, double fraction);

// The circle of radius r about c traced clockwise from its rightmost point to `fraction`.
QPainterPath trimmedCircle(QPointF c, double r, double fraction);

// A point on the circle of radius r about c at the clockwise angle a.
QPointF onCircle(QPointF c, double r, double a);

// The square that holds the circle of radius r about c.
QRectF around(QPointF c, double r);

} // namespace kestran
