#include "hud/glow_stroke.h"
#include "hud/hud_color.h"
#include "hud/model/anim_math.h"
#include "hud/model/anim_palette.h"
#include "hud/styles/hud_styles.h"
#include "hud/styles/style_kit.h"

namespace kestran {

void drawCenterGlyph(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion)
{
    QPainter& p = ctx.painter();
    constexpr double glyphSize = 80, glyphWidth = 5.5;
    const double a = easeOut(clamp(t / 0.22));
    if (success) {
        const double u = easeInOut(seg(t, 0.80, 0.98));
        if (u < 1)
            strokeGlyph(p, c, glyphSize, 1, col(kWhite, a * (1 - u)), glyphWidth,
                        (0.9 + 0.1 * a) * (1 - 0.2 * u));
    } else {
        const double f = seg(t, 0.68, 0.80);
        QColor color = col(mix(kWhite, animPalette.fail, f));
        color.setAlphaF(float(a));
        strokeGlyph(p, c, glyphSize, 1 - f, color, glyphWidth, 1,
                    shakeOffset(t, 0.86, 0.4, 11, reduceMotion));
    }
}

void drawSuccessRing(HudCanvas& ctx, QPointF c, double t)
{
    const double r = easeOut(seg(t, 0.78, 1.00));
    if (r > 0)
        glowStroke(ctx, trimmedCircle(c, 54, r), animPalette.success, 6);
    strokeCheck(ctx.painter(), c, easeOut(seg(t, 1.00, 1.26)));
}

} // namespace kestran
