#include "hud/paint/blur_layer.h"

#include "hud/paint/gaussian_blur.h"
#include "hud/paint/group_paint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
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

// Everything else that decides a layer's pixels: the blur, the canvas's pixels and the
// painter's state.
struct LayerSetting {
    double sigma;
    QSize pixels;
    std::array<double, 9> transform;
    double opacity;
    QPainter::RenderHints hints;
    bool operator==(const LayerSetting&) const = default;
};

struct KeptLayer {
    LayerKey key;
    LayerSetting setting;
    // Where the blurred pixels lie on the canvas, and they; none while the layer has come once.
    QRect area;
    std::optional<QImage> pixels;
};

// Most recently used first; a frame has at most four layers at rest (the spinner's arcs).
constexpr size_t kKeptLayers = 8;

std::vector<KeptLayer>& keptLayers()
{
    thread_local std::vector<KeptLayer> kept;
    return kept;
}

LayerSetting settingOf(const QPainter& target, double sigma, QSize pixels)
{
    const QTransform m = target.combinedTransform();
    return {sigma,
            pixels,
            {m.m11(), m.m12(), m.m13(), m.m21(), m.m22(), m.m23(), m.m31(), m.m32(), m.m33()},
            target.opacity(),
            target.renderHints()};
}

// Lays the blurred pixels of `area`, which lies on the canvas at `onCanvas`, over the canvas.
void layOver(HudCanvas& canvas, const QImage& layer, const QRect& area, const QRect& onCanvas)
{
    QPainter& target = canvas.painter();
    const double ratio = canvas.pixelRatio();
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

} // namespace

void dropKeptLayers()
{
    keptLayers().clear();
}

size_t keptLayerCount()
{
    return keptLayers().size();
}

void drawBlurred(HudCanvas& canvas, double radius, const QRectF& bounds,
                 const std::function<void(QPainter&)>& draw, const LayerKey* key)
{
    QPainter& target = canvas.painter();
    const double sigma = radius * canvas.scale();
    const QRect whole(QPoint(0, 0), canvas.pixelSize());
    std::vector<KeptLayer>& kept = keptLayers();
    auto known = kept.end();
    if (key) {
        const LayerSetting setting = settingOf(target, sigma, whole.size());
        known = std::find_if(kept.begin(), kept.end(), [&](const KeptLayer& k) {
            return k.key == *key && k.setting == setting;
        });
        if (known == kept.end()) {
            kept.insert(kept.begin(), {*key, setting, {}, std::nullopt});
            if (kept.size() > kKeptLayers)
                kept.pop_back();
            known = kept.end();
        } else {
            std::rotate(kept.begin(), known, known + 1);
            known = kept.begin();
            if (known->pixels) {
                if (!known->area.isEmpty())
                    layOver(canvas, *known->pixels, known->pixels->rect(), known->area);
                return;
            }
        }
    }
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
    const QRect onCanvas = area.translated(part.topLeft());
    // Come a second time in a row: kept from now on.
    if (known != kept.end()) {
        known->area = onCanvas;
        known->pixels = layer.copy(area);
    }
    if (!area.isEmpty())
        layOver(canvas, layer, area, onCanvas);
}

void drawBlurred(HudCanvas& canvas, double radius, const std::function<void(QPainter&)>& draw)
{
    const QTransform toPoints = canvas.painter().combinedTransform().inverted();
    drawBlurred(canvas, radius, toPoints.mapRect(QRectF(QPoint(0, 0), canvas.pixelSize())), draw);
}

} // namespace kestran
