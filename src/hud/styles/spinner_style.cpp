#include "hud/glow_stroke.h"
#include "hud/hud_color.h"
#include "hud/model/anim_math.h"
#include "hud/model/anim_palette.h"
#include "hud/paint/clockwise.h"
#include "hud/styles/hud_styles.h"
#include "hud/styles/style_kit.h"

#include <QLineF>

#include <cmath>
#include <numbers>

namespace kestran {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180;

// The accelerating spin: 0.9 turns per second at the start, 2.0 at 1 s.
double turn(double t)
{
    return 2 * kPi * (0.9 * t + 0.55 * t * t);
}

} // namespace

void drawSpinner(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion)
{
    QPainter& p = ctx.painter();
    constexpr double glyphSize = 92, glyphWidth = 6;

    const double intro = easeInOut(seg(t, 0.14, 0.34));
    if (intro < 1)
        strokeGlyph(p, c, glyphSize, 1, col(kWhite, 1 - intro), glyphWidth, 1 - 0.25 * intro);

    const double a = easeOut(seg(t, 0.18, 0.36));
    const double radius = (0.8 + 0.2 * a) * 54;
    const Rgb scan = cScan();

    double angle = 0, half = 0, opacity = 0;
    Rgb color;
    if (success) {
        angle = reduceMotion ? 0 : turn(std::min(t, 1.02));
        const double e = easeInOut(seg(t, 0.78, 1.02));
        half = (40 + 50 * e) / 2 * kDegree;
        color = mix(scan, animPalette.success, e);
        opacity = a;
        if (a > 0)
            p.strokePath(trimmedCircle(c, 54, 1), hudPen(col(kWhite, 0.08 * a * (1 - e)), 6));
    } else {
        angle = reduceMotion ? 0 : turn(t);
        const double e = easeInOut(seg(t, 0.76, 0.94));
        half = (1 - e) * 20 * kDegree;
        color = mix(scan, animPalette.fail, seg(t, 0.68, 0.74));
        opacity = e < 1 ? a * (1 - e) : 0;
    }
    if (opacity > 0) {
        for (int n = 0; n < 4; ++n) {
            const double centre = angle + n * kPi / 2 - kPi / 4;
            glowStroke(ctx, clockwiseArc(c, radius, centre - half, centre + half), color, 6,
                       opacity);
        }
    }

    if (success) {
        strokeCheck(p, c, easeOut(seg(t, 1.00, 1.26)));
    } else {
        const double h = easeOut(seg(t, 0.84, 1.00));
        if (h > 0)
            strokeGlyph(p, c, glyphSize, 0, col(animPalette.fail, h), glyphWidth, 0.85 + 0.15 * h,
                        shakeOffset(t, 0.9, 0.4, 11, reduceMotion));
    }
}

} // namespace kestran
