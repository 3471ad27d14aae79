#include "hud/paint/hud_canvas.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestran {
namespace {

// Images handed back by finished canvases, ready for the next frame.
std::vector<QImage>& spareImages()
{
    thread_local std::vector<QImage> spares;
    return spares;
}

QImage transparentImage(QSize pixels, double scale)
{
    auto& spares = spareImages();
    QImage image;
    for (auto it = spares.begin(); it != spares.end(); ++it) {
        if (it->size() == pixels) {
            image = std::move(*it);
            spares.erase(it);
            break;
        }
    }
    if (image.isNull())
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

void giveBack(QImage& image)
{
    constexpr size_t kept = 4;
    auto& spares = spareImages();
    // Only an image nobody else holds can be painted over again.
    if (!image.isNull() && image.isDetached() && spares.size() < kept)
        spares.push_back(std::move(image));
}

} // namespace

HudCanvas::HudCanvas(QSizeF size, double scale)
    : size_(size), scale_(scale),
      image_(transparentImage(
          QSize(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale))),
          std::max(scale, 1.0)))
{
    painter_ = std::make_unique<QPainter>(&image_);
    painter_->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (scale < 1)
        painter_->scale(scale, scale);
}

HudCanvas::~HudCanvas()
{
    painter_.reset();
    giveBack(image_);
}

QImage& HudCanvas::finish()
{
    if (painter_->isActive())
        painter_->end();
    return image_;
}

double deviceScale(const QPainter& painter)
{
    // The combined transform already maps to device pixels, pixel ratio included.
    const QTransform m = painter.combinedTransform();
    return std::sqrt(std::abs(m.m11() * m.m22() - m.m12() * m.m21()));
}

} // namespace kestran
