#include "hud/hud_color.h"
#include "hud/model/anim_math.h"
#include "hud/model/anim_palette.h"
#include "hud/paint/blur_layer.h"
#include "hud/paint/clockwise.h"
#include "hud/styles/hud_styles.h"
#include "hud/styles/style_kit.h"

#include <cmath>
#include <numbers>

namespace kestran {

void drawAurora(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion)
{
    QPainter& p = ctx.painter();
    const double e = easeOut(seg(t, 0, 0.25));
    double w = 0, v = 0;
    if (success) {
        w = easeInOut(seg(t, 0.62, 0.90));
    } else {
        v = easeInOut(seg(t, 0.66, 0.92));
        w = seg(t, 0.62, 0.76);
    }
    const double breath = reduceMotion ? 0 : 3 * std::sin(5 * t);
    const double start = reduceMotion ? 0 : 2 * std::numbers::pi * (0.55 * t + 0.25 * t * t);
    const double radius = success ? 54 + breath * (1 - w) - 10 * v : 54 + breath - 10 * v;

    const Rgb result = success ? animPalette.success : animPalette.fail;
    static constexpr Rgb stops[5] = {
        {0.36, 0.78, 1}, {0.62, 0.42, 1}, {1, 0.38, 0.72}, {1, 0.72, 0.3}, {0.36, 0.78, 1}};
    QGradientStops gradientStops;
    for (int i = 0; i < 5; ++i)
        gradientStops.push_back({i / 4.0, col(mix(stops[i], result, w))});
    const QBrush shading(clockwiseConicGradient(c, start, gradientStops));

    const double h = e * (1 - v);
    if (h > 0) {
        // With reduced motion, and once the colours have settled, the halo stands still.
        const LayerKey halo{"aurora halo",
                            {result.r, result.g, result.b, w, start, radius, h, c.x(), c.y()}};
        drawBlurred(
            ctx, 10, around(c, radius + 7),
            [&](QPainter& layer) {
                layer.setOpacity(layer.opacity() * 0.9 * h);
                layer.setPen(QPen(shading, 14, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
                layer.setBrush(Qt::NoBrush);
                layer.drawEllipse(c, radius, radius);
            },
            &halo);
        p.save();
        p.setOpacity(p.opacity() * h);
        p.setPen(QPen(shading, 5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, radius, radius);
        p.restore();
    }
    if (success)
        strokeCheck(p, c, easeOut(seg(t, 1.00, 1.26)));
    drawCenterGlyph(ctx, c, t, success, reduceMotion);
}

} // namespace kestran
