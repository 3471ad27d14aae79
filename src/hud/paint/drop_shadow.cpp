#include "hud/paint/drop_shadow.h"

#include "hud/paint/gaussian_blur.h"

#include <cstdint>

namespace kestran {

void addDropShadow(QImage& image, double opacity, double radius, double pixelsPerPoint)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage& out = image;
    const int w = out.width(), h = out.height();
    // A black shadow is only alpha: blur the alpha plane alone.
    thread_local PixelPlane alpha;
    alpha.width = w;
    alpha.height = h;
    alpha.channels = 1;
    alpha.data.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(out.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha.data[size_t(y) * w + x] = uint8_t(line[x] >> 24);
    }
    gaussianBlur(alpha, radius * pixelsPerPoint);

    // The image over the shadow: premultiplied black adds alpha and no colour.
    const auto strength = uint32_t(opacity * 256 + 0.5);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const uint32_t a = line[x] >> 24;
            const uint32_t s = (alpha.data[size_t(y) * w + x] * strength) >> 8;
            const uint32_t combined = a + (s * (255 - a) + 127) / 255;
            line[x] = (line[x] & 0x00ffffffu) | (combined << 24);
        }
    }
}

} // namespace kestran
