#include "hud/paint/blur_layer.h"

#include "hud/paint/gaussian_blur.h"
#include "hud/paint/group_paint.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace kestran {
namespace {

// A transparent image of `size` on this thread's own buffer, which grows to the largest layer
// and stays: a layer is made for every glow of every frame.
QImage layerImage(QSize size)
{
    thread_local std::vector<uint32_t> pixels;
    const size_t count = size_t(size.width()) * size.height();
    if (pixels.size() < count)
        pixels.resize(count);
    std::fill_n(pixels.begin(), count, 0);
    QImage image(reinterpret_cast<uchar*>(pixels.data()), size.width(), size.height(),
                 size.width() * 4, QImage::Format_ARGB32_Premultiplied);
    return image;
}

} // namespace

void drawBlurred(HudCanvas& canvas, double radius, const QRectF& bounds,
                 const std::function<void(QPainter&)>& draw)
{
    QPainter& target = canvas.painter();
    const double sigma = radius * canvas.scale();
    const double ratio = canvas.pixelRatio();
    const QRect whole(QPoint(0, 0), canvas.pixelSize());
    // The device pixels the marks may cover, their antialiasing and the blur's reach.
    const int reach = int(std::ceil(3 * sigma)) + 2;
    const QRect part = target.combinedTransform()
                           .mapRect(bounds)
                           .toAlignedRect()
                           .adjusted(-reach, -reach, reach, reach)
                           .intersected(whole);
    if (part.isEmpty())
        return;
    QImage layer = layerImage(part.size());
    {
        QPainter p(&layer);
        p.setRenderHints(target.renderHints());
        // The canvas's transform to its pixels, moved so that the part's corner is the layer's.
        p.setWorldTransform(target.combinedTransform() *
                            QTransform::fromTranslate(-part.x(), -part.y()));
        p.setOpacity(target.opacity());
        draw(p);
    }
    const QRect area = gaussianBlur(layer, sigma);
    if (area.isEmpty())
        return;
    const QRect onCanvas = area.translated(part.topLeft());
    // Without a transform of its own the painter draws at the image's ratio.
    target.save();
    target.resetTransform();
    target.setOpacity(1);
    drawUnscaled(target,
                 QRectF(onCanvas.x() / ratio, onCanvas.y() / ratio, onCanvas.width() / ratio,
                        onCanvas.height() / ratio),
                 layer, area);
    target.restore();
}

void drawBlurred(HudCanvas& canvas, double radius, const std::function<void(QPainter&)>& draw)
{
    const QTransform toPoints = canvas.painter().combinedTransform().inverted();
    drawBlurred(canvas, radius, toPoints.mapRect(QRectF(QPoint(0, 0), canvas.pixelSize())), draw);
}

} // namespace kestran
