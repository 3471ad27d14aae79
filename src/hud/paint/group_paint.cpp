#include "hud/paint/group_paint.h"

#include <algorithm>
#include <cmath>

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
    // Bands meet without a seam only where each of them covers whole device pixels: elsewhere
    // (a view drawn at a fraction of a pixel) the image goes in one draw.
    const QTransform device = painter.deviceTransform();
    const QRectF covered = device.mapRect(target);
    const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    if (device.type() > QTransform::TxScale || !whole(covered.left()) || !whole(covered.top()) ||
        std::abs(covered.width() - source.width()) > 1e-6 ||
        std::abs(covered.height() - source.height()) > 1e-6) {
        painter.drawImage(target, image, source);
        return;
    }
    const double rowHeight = target.height() / source.height();
    for (int y = 0; y < source.height(); y += kBandRows) {
        const int rows = std::min(kBandRows, source.height() - y);
        painter.drawImage(
            QRectF(target.x(), target.y() + y * rowHeight, target.width(), rows * rowHeight), image,
            QRect(source.x(), source.y() + y, source.width(), rows));
    }
}

} // namespace kestran
