#include "hud/glow_stroke.h"

#include "hud/hud_color.h"
#include "hud/paint/blur_layer.h"
#include "hud/styles/style_kit.h"

namespace kestran {

void glowStroke(HudCanvas& ctx, const QPainterPath& path, const Rgb& rgb, double width,
                double alpha)
{
    // Round caps reach half the width past the ends, the joins of curves nothing.
    const QRectF bounds = path.controlPointRect().adjusted(-width, -width, width, width);
    // A ring at rest comes again frame after frame: its glow is kept.
    LayerKey key{"glow stroke", {rgb.r, rgb.g, rgb.b, width, alpha}};
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        key.values.insert(key.values.end(), {double(e.type), e.x, e.y});
    }
    drawBlurred(
        ctx, 5, bounds,
        [&](QPainter& p) {
            p.strokePath(path, hudPen(col(rgb, 0.8 * alpha), width, Qt::RoundCap, Qt::MiterJoin));
        },
        &key);
    ctx.painter().strokePath(path, hudPen(col(rgb, alpha), width, Qt::RoundCap, Qt::MiterJoin));
}

} // namespace kestran
