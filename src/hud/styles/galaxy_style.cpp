#include "hud/hud_color.h"
#include "hud/model/anim_math.h"
#include "hud/model/anim_palette.h"
#include "hud/paint/blur_layer.h"
#include "hud/styles/hud_styles.h"
#include "hud/styles/style_kit.h"

#include <cmath>
#include <numbers>

namespace kestran {
namespace {

constexpr int kParticles = 22;
constexpr int kTrail = 5;

} // namespace

void drawGalaxyParticles(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion)
{
    QPainter& p = ctx.painter();
    const Rgb scan = cScan();
    double gather = 0, spread = 0, fade = 0;
    Rgb color;
    if (success) {
        gather = easeInOut(seg(t, 0.55, 0.85));
        color = mix(scan, animPalette.success, gather);
        fade = easeInOut(seg(t, 0.85, 1.00));
    } else {
        color = mix(scan, animPalette.fail, seg(t, 0.62, 0.74));
        spread = easeInOut(seg(t, 0.66, 0.95));
        fade = spread;
    }
    const double base = easeOut(seg(t, 0, 0.25)) * (1 - fade);
    const double size = 1 - 0.3 * gather;
    const QColor core = col(mix(kWhite, color, 0.55), 1);

    if (fade < 1 && base > 0) {
        // Where dot i of particle n stands.
        auto dotCentre = [&](int n, int i) {
            const double speed = reduceMotion ? 0 : 1.6 + 0.35 * (n % 3);
            const double tau = t - 0.035 * i;
            const double theta = 2 * std::numbers::pi * n / kParticles + speed * tau;
            const double r = 70 * spread * (0.6 + 0.4 * std::sin(double(n))) +
                             (44 + 14 * std::sin(1.7 * n + 2.3 * tau)) * (1 - gather) + 54 * gather;
            return onCircle(c, r, theta);
        };
        // Particle by particle: the head's glow, then its sharp trail, so that a later
        // particle's glow lies over an earlier one's dots. The glows cannot share one blurred
        // layer without changing that.
        p.setPen(Qt::NoPen);
        for (int n = 0; n < kParticles; ++n) {
            const QPointF head = dotCentre(n, 0);
            drawBlurred(ctx, 3, around(head, size * 3.2), [&](QPainter& layer) {
                layer.setPen(Qt::NoPen);
                layer.setBrush(col(color, base));
                layer.drawEllipse(head, size * 3.2, size * 3.2);
            });
            for (int i = 0; i < kTrail; ++i) {
                QColor dot = core;
                dot.setAlphaF(float(base * (1 - 0.18 * i)));
                p.setBrush(dot);
                const double radius = size * (3.2 - 0.5 * i);
                p.drawEllipse(dotCentre(n, i), radius, radius);
            }
        }
        p.setBrush(Qt::NoBrush);
    }
}

void drawGalaxy(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion)
{
    drawGalaxyParticles(ctx, c, t, success, reduceMotion);
    if (success)
        drawSuccessRing(ctx, c, t);
    drawCenterGlyph(ctx, c, t, success, reduceMotion);
}

} // namespace kestran
