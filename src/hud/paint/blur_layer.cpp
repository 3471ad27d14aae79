#include "hud/paint/blur_layer.h"

#include "hud/paint/gaussian_blur.h"

namespace kestran {

void drawBlurred(HudCanvas& canvas, double radius, const std::function<void(QPainter&)>& draw)
{
    QPainter& target = canvas.painter();
    QImage& layer = canvas.scratchLayer();
    {
        QPainter p(&layer);
        p.setRenderHints(target.renderHints());
        p.setWorldTransform(target.worldTransform());
        p.setOpacity(target.opacity());
        draw(p);
    }
    const QRect area = gaussianBlur(layer, radius * canvas.scale());
    if (area.isEmpty())
        return;
    // Without a transform of its own the painter draws at the image's ratio.
    const double ratio = canvas.pixelRatio();
    target.save();
    target.resetTransform();
    target.setOpacity(1);
    target.drawImage(
        QRectF(area.x() / ratio, area.y() / ratio, area.width() / ratio, area.height() / ratio),
        layer, QRectF(area));
    target.restore();
}

} // namespace kestran
