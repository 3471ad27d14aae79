#include "hud/paint/group_paint.h"

namespace kestran {

void drawGroup(QPainter& painter, const QImage& group, const QRectF& frame, double scale,
               double opacity)
{
    if (opacity <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(painter.opacity() * opacity);
    const QPointF centre = frame.center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    painter.drawImage(frame, group);
    painter.restore();
}

} // namespace kestran
