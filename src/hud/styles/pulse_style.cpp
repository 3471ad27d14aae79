#include "hud/glow_stroke.h"
#include "hud/model/anim_math.h"
#include "hud/model/anim_palette.h"
#include "hud/styles/hud_styles.h"
#include "hud/styles/style_kit.h"

#include <cmath>

namespace kestran {

void drawPulse(HudCanvas& ctx, QPointF c, double t, bool success, bool reduceMotion)
{
    const double start = success ? 0.78 : 0.72;
    const double m = easeInOut(seg(t, start, start + 0.2));
    const Rgb result = success ? animPalette.success : animPalette.fail;
    const double k = success ? seg(t, 0.55, 0.78) : seg(t, 0.62, 0.74);
    const Rgb color = mix(cScan(), result, k);
    const double e = easeOut(seg(t, 0, 0.2));

    if (m < 1) {
        const double phase = reduceMotion ? 0 : 1.35 * t;
        for (int j = 0; j < 3; ++j) {
            const double cycle = phase + j / 3.0;
            const double q = 1 - (cycle - std::floor(cycle));
            const double opacity = (1 - m) * q * e;
            if (opacity <= 0)
                continue;
            glowStroke(ctx, trimmedCircle(c, 44 + 40 * (1 - q * q * q), 1), color, 3 + 3 * q,
                       opacity);
        }
    }
    if (success)
        drawSuccessRing(ctx, c, t);
    drawCenterGlyph(ctx, c, t, success, reduceMotion);
}

} // namespace kestran
