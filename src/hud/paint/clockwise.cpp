#include "hud/paint/clockwise.h"

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestran {
namespace {

double degrees(double radians)
{
    return radians * 180 / std::numbers::pi;
}

} // namespace

QPainterPath clockwiseArc(QPointF c, double r, double from, double to)
{
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    QPainterPath path;
    path.arcMoveTo(box, -degrees(from));
    path.arcTo(box, -degrees(from), -degrees(to - from));
    return path;
}

QPainterPath tracedCircle(QPointF c, double r)
{
    return clockwiseArc(c, r, 0, 2 * std::numbers::pi);
}

QConicalGradient clockwiseConicGradient(QPointF c, double start, const QGradientStops& stops)
{
    QConicalGradient gradient(c, -degrees(start));
    QGradientStops mirrored;
    for (const QGradientStop& stop : stops)
        mirrored.push_back({1 - stop.first, stop.second});
    std::reverse(mirrored.begin(), mirrored.end());
    gradient.setStops(mirrored);
    return gradient;
}

} // namespace kestran
