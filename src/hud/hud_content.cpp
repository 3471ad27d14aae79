#include "hud/hud_content.h"

#include "hud/model/anim_math.h"
#include "hud/model/anim_style.h"
#include "hud/paint/drop_shadow.h"
#include "hud/paint/group_paint.h"
#include "hud/paint/hud_canvas.h"
#include "hud/styles/hud_styles.h"

namespace kestran {
namespace {

void drawStyle(HudCanvas& canvas, const HUDContent& content)
{
    const QPointF c(HUDContent::kCanvasSize / 2, HUDContent::kCanvasSize / 2);
    const double t = content.t;
    const bool ok = content.success, still = content.reduceMotion;
    if (content.scanning) {
        drawHoops(canvas, c, t, false, still, true);
        return;
    }
    switch (content.style) {
    case 2:
        drawSpinner(canvas, c, t, ok, still);
        break;
    case 3:
        drawHoops(canvas, c, t, ok, still);
        break;
    case 4:
        drawPulse(canvas, c, t, ok, still);
        break;
    case 5:
        drawGalaxy(canvas, c, t, ok, still);
        break;
    case 6:
        drawAurora(canvas, c, t, ok, still);
        break;
    default:
        drawOrbits(canvas, c, t, ok, still);
        break;
    }
}

} // namespace

FrameLook frameLook(double t, bool success, bool scanning)
{
    const double d = success ? successDuration : failDuration;
    FrameLook look;
    look.appear = easeOut(clamp(t / 0.22));
    look.fade = scanning ? 0 : easeInOut(seg(t, d - 0.28, d));
    look.opacity = (1 - look.fade) * look.appear;
    look.scale = 0.9 + 0.1 * look.appear + 0.04 * look.fade;
    return look;
}

void HUDContent::draw(QPainter& painter) const
{
    const FrameLook look = frameLook(t, success, scanning);
    if (look.opacity <= 0)
        return;
    // Drawn at the pixel density it will finally show at, so strokes and blurs stay sharp
    // whatever scale the caller draws the view at. The whole view is the surface: the margin
    // around the canvas is room for the shadows.
    const double scale = deviceScale(painter) * look.scale;
    HudCanvas view({kViewSize, kViewSize}, scale);
    constexpr double margin = (kViewSize - kCanvasSize) / 2;
    view.painter().translate(margin, margin);
    view.painter().setClipRect(QRectF(0, 0, kCanvasSize, kCanvasSize));
    drawStyle(view, *this);

    QImage& image = view.finish();
    constexpr DropShadow shadows[] = {{0.45, 6}, {0.25, 16}};
    addDropShadows(image, shadows, scale);
    drawGroup(painter, image, QRectF(0, 0, kViewSize, kViewSize), look.scale, look.opacity);
}

} // namespace kestran
