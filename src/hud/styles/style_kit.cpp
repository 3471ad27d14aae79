#include "hud/styles/style_kit.h"

#include "hud/hud_glyphs.h"
#include "hud/paint/clockwise.h"
#include "hud/paint/path_trim.h"

#include <cmath>
#include <numbers>

namespace kestran {

QPen hudPen(const QColor& color, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    QPen pen(color, width, Qt::SolidLine, cap, join);
    pen.setMiterLimit(5); // Qt counts half the miter length: ten line widths in full
    return pen;
}

void strokeGlyph(QPainter& p, QPointF c, double size, double smile, const QColor& color,
                 double width, double scale, double dx)
{
    if (color.alpha() == 0)
        return;
    p.save();
    p.translate(c.x() + dx, c.y());
    p.scale(scale, scale);
    p.translate(-c.x(), -c.y());
    const QRectF box(c.x() - size / 2, c.y() - size / 2, size, size);
    p.strokePath(faceGlyph(box, smile), hudPen(color, width, Qt::RoundCap, Qt::RoundJoin));
    p.restore();
}

double shakeOffset(double t, double start, double length, double amplitude, bool reduceMotion)
{
    const double u = (t - start) / length;
    if (reduceMotion || !(u > 0 && u < 1))
        return 0;
    return (1 - u) * amplitude * std::sin(6 * std::numbers::pi * u);
}

void strokeCheck(QPainter& p, QPointF c, double fraction)
{
    if (!(fraction > 0))
        return;
    p.strokePath(trimmedPath(checkPath(c), fraction),
                 hudPen(Qt::white, 7, Qt::RoundCap, Qt::RoundJoin));
}

QPainterPath trimmedCircle(QPointF c, double r, double fraction)
{
    return trimmedPath(tracedCircle(c, r), fraction);
}

QPointF onCircle(QPointF c, double r, double a)
{
    return {c.x() + r * std::cos(a), c.y() + r * std::sin(a)};
}

QRectF around(QPointF c, double r)
{
    return {c.x() - r, c.y() - r, 2 * r, 2 * r};
}

} // namespace kestran
