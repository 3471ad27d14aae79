#include "hud/hud_glyphs.h"

#include "hud/model/anim_style.h"

#include <algorithm>

namespace kestran {
namespace {

// A rounded rectangle whose corners ease into the sides (continuous curvature) instead of
// meeting them as quarter circles. Where the eased corner does not fit, circular corners.
void addContinuousRoundedRect(QPainterPath& path, const QRectF& r, double radius)
{
    constexpr double reach = 1.52866483; // how far along each side the eased corner starts
    if (radius * reach > std::min(r.width(), r.height()) / 2) {
        path.addRoundedRect(r, radius, radius);
        return;
    }
    // One corner in units of the radius, from the side before it to the side after it, with
    // the corner at the origin and the two sides along -x and +y of the local frame.
    struct P {
        double along, across;
    };
    static constexpr P curve[9] = {
        {1.08849323, 0},          {0.86840689, 0.02018143}, {0.63149399, 0.07491100},
        {0.37282392, 0.16276325}, {0.16276325, 0.37282392}, {0.07491100, 0.63149399},
        {0.02018143, 0.86840689}, {0, 1.08849323},          {0, reach},
    };
    // Corners clockwise on screen: top-right, bottom-right, bottom-left, top-left; `in` points
    // back along the side arriving at the corner, `out` along the side leaving it.
    const QPointF corners[4] = {r.topRight(), r.bottomRight(), r.bottomLeft(), r.topLeft()};
    const QPointF in[4] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
    const QPointF out[4] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    auto at = [&](int k, P p) {
        return corners[k] + radius * (p.along * in[k] + p.across * out[k]);
    };

    path.moveTo(at(3, {0, reach}));
    for (int k = 0; k < 4; ++k) {
        path.lineTo(at(k, {reach, 0}));
        for (int i = 0; i < 9; i += 3)
            path.cubicTo(at(k, curve[i]), at(k, curve[i + 1]), at(k, curve[i + 2]));
    }
    path.closeSubpath();
}

} // namespace

QPainterPath faceGlyph(const QRectF& rect, double smile)
{
    return animGlyph == AnimGlyph::phone ? phoneGlyph(rect) : faceShape(rect, smile);
}

QPainterPath faceShape(const QRectF& rect, double smile)
{
    const double s = std::min(rect.width(), rect.height());
    const QPointF origin = rect.center() - QPointF(s / 2, s / 2);
    auto p = [&](double u, double v) { return origin + QPointF(s * u, s * v); };

    QPainterPath path;
    path.moveTo(p(0, 0.3));
    path.lineTo(p(0, 0.13));
    path.quadTo(p(0, 0), p(0.13, 0));
    path.lineTo(p(0.3, 0));

    path.moveTo(p(0.7, 0));
    path.lineTo(p(0.87, 0));
    path.quadTo(p(1, 0), p(1, 0.13));
    path.lineTo(p(1, 0.3));

    path.moveTo(p(1, 0.7));
    path.lineTo(p(1, 0.87));
    path.quadTo(p(1, 1), p(0.87, 1));
    path.lineTo(p(0.7, 1));

    path.moveTo(p(0.3, 1));
    path.lineTo(p(0.13, 1));
    path.quadTo(p(0, 1), p(0, 0.87));
    path.lineTo(p(0, 0.7));

    path.moveTo(p(0.32, 0.33));
    path.lineTo(p(0.32, 0.43));
    path.moveTo(p(0.68, 0.33));
    path.lineTo(p(0.68, 0.43));

    path.moveTo(p(0.52, 0.35));
    path.lineTo(p(0.52, 0.56));
    path.lineTo(p(0.45, 0.56));

    path.moveTo(p(0.31, 0.68));
    path.quadTo(p(0.5, 0.68 + 0.18 * smile), p(0.69, 0.68));
    return path;
}

QPainterPath phoneGlyph(const QRectF& rect)
{
    const double s = std::min(rect.width(), rect.height());
    const double w = 0.5 * s, h = 0.86 * s;
    const QPointF c = rect.center();
    const QRectF body(c.x() - w / 2, c.y() - h / 2, w, h);
    QPainterPath path;
    addContinuousRoundedRect(path, body, 0.24 * w);

    const double slotW = 0.34 * w, slotH = 0.055 * s;
    const QRectF slot(c.x() - slotW / 2, body.top() + 0.07 * h, slotW, slotH);
    addContinuousRoundedRect(path, slot, slotH / 2);
    return path;
}

QPainterPath checkPath(QPointF c)
{
    QPainterPath path;
    path.moveTo(c + QPointF(-23, 1));
    path.lineTo(c + QPointF(-7, 18));
    path.lineTo(c + QPointF(25, -16));
    return path;
}

} // namespace kestran
