#include "hud/glow_stroke.h"
#include "hud/hud_color.h"
#include "hud/model/anim_math.h"
#include "hud/model/anim_palette.h"
#include "hud/paint/blur_layer.h"
#include "hud/paint/clockwise.h"
#include "hud/styles/hud_styles.h"
#include "hud/styles/style_kit.h"

#include <QLineF>
#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace kestran {
namespace {

constexpr double kPi = std::numbers::pi;

// The point at parameter theta of orbit i: an 86 by 30 ellipse tilted by i·π/3 + 0.35.
QPointF orbitPoint(QPointF c, int i, double theta)
{
    const double psi = i * kPi / 3 + 0.35;
    const double x = 86 * std::cos(theta), y = 30 * std::sin(theta);
    return {c.x() + x * std::cos(psi) - y * std::sin(psi),
            c.y() + x * std::sin(psi) + y * std::cos(psi)};
}

} // namespace

void drawRing(HudCanvas& ctx, QPointF c, int i, double t, double alpha, const Rgb& color)
{
    QPainter& p = ctx.painter();
    QPolygonF line;
    for (int j = 0; j <= 72; ++j)
        line << orbitPoint(c, i, 2 * kPi * j / 72);
    p.setPen(hudPen(col(color, 0.22 * alpha), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);

    const double head = 2 * kPi * 1.35 * t + i * 2 * kPi / 3;
    constexpr int pieces = 30;
    constexpr double tail = 2.3;
    for (int k = 0; k < pieces; ++k) {
        const double left = 1 - double(k) / pieces;
        p.setPen(hudPen(col(color, alpha * left), 1.5 + 3.5 * left, Qt::RoundCap));
        p.drawLine(QLineF(orbitPoint(c, i, head - (k + 1) * tail / pieces),
                          orbitPoint(c, i, head - k * tail / pieces)));
    }

    const QPointF h = orbitPoint(c, i, head);
    drawBlurred(ctx, 6, around(h, 8), [&](QPainter& layer) {
        layer.setPen(Qt::NoPen);
        layer.setBrush(col(color, alpha));
        layer.drawEllipse(h, 8.0, 8.0);
    });
    p.setPen(Qt::NoPen);
    p.setBrush(col(kWhite, alpha));
    p.drawEllipse(h, 3.5, 3.5);
    p.setBrush(Qt::NoBrush);
}

void drawOrbits(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion)
{
    QPainter& p = ctx.painter();
    const Rgb scan = cScan();
    const double k = seg(t, 0.70, 0.76);
    const Rgb color = success ? mix(scan, animPalette.success, seg(t, 0.68, 0.76))
                              : mix(scan, animPalette.fail, k);
    const double fadeIn = seg(t, 0.12, 0.30);
    const double opacity =
        success ? fadeIn * (1 - seg(t, 0.80, 0.98)) : fadeIn * (1 - seg(t, 0.80, 0.96));

    if (!reduceMotion && opacity > 0)
        for (int i = 0; i < 3; ++i)
            drawRing(ctx, c, i, t, opacity, color);

    constexpr double glyphSize = 92, glyphWidth = 6;
    if (success) {
        const double m = easeInOut(seg(t, 0.80, 0.96));
        double breath = 1;
        if (t > 0.15 && !reduceMotion)
            breath = 1 + 0.04 * std::sin(2 * kPi * clamp((t - 0.15) / 0.65));
        if (m < 1)
            strokeGlyph(p, c, glyphSize, 1, col(kWhite, 1 - m), glyphWidth,
                        (1 - 0.35 * m) * breath);

        const double traced = easeOut(seg(t, 0.84, 1.14));
        if (traced > 0)
            glowStroke(ctx, trimmedCircle(c, 54, traced), animPalette.success, 6);
        strokeCheck(p, c, easeOut(seg(t, 1.00, 1.26)));
    } else {
        const double smile = 1 - easeInOut(seg(t, 0.74, 0.92));
        strokeGlyph(p, c, glyphSize, smile, col(mix(kWhite, animPalette.fail, k)), glyphWidth, 1,
                    shakeOffset(t, 0.78, 0.44, 11, reduceMotion));
    }
}

} // namespace kestran
