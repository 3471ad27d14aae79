#include "hud/paint/group_paint.h"

#include <algorithm>

namespace kestran {
namespace {

// Qt blends the rows of one draw on its own thread up to 95 of them.
constexpr int kBandRows = 64;

} // namespace

void drawGroup(QPainter& painter, const QImage& group, const QRectF& frame, double scale,
               double opacity)
{
    if (opacity <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(painter.opacity() * opacity);
    if (scale == 1) {
        drawUnscaled(painter, frame, group, group.rect());
    } else {
        const QPointF centre = frame.center();
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
        painter.drawImage(frame, group);
    }
    painter.restore();
}

void drawUnscaled(QPainter& painter, const QRectF& target, const QImage& image, const QRect& source)
{
    const double rowHeight = target.height() / source.height();
    for (int y = 0; y < source.height(); y += kBandRows) {
        const int rows = std::min(kBandRows, source.height() - y);
        painter.drawImage(
            QRectF(target.x(), target.y() + y * rowHeight, target.width(), rows * rowHeight), image,
            QRect(source.x(), source.y() + y, source.width(), rows));
    }
}

} // namespace kestran
