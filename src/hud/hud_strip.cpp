#include "hud/hud_strip.h"

#include "hud/hud_content.h"

#include <QPainter>

#include <cmath>

namespace kestran {

QImage hudStrip(const std::vector<double>& times, int style, bool success, bool scanning,
                double pixelRatio)
{
    constexpr double cell = 190, frameScale = 0.7;
    const double width = cell * double(times.size());
    QImage image(int(std::lround(width * pixelRatio)), int(std::lround(cell * pixelRatio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(QColor::fromRgbF(0.6f, 0.6f, 0.6f));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (size_t i = 0; i < times.size(); ++i) {
        painter.save();
        painter.translate(cell * double(i) + cell / 2, cell / 2);
        painter.scale(frameScale, frameScale);
        painter.translate(-HUDContent::kViewSize / 2, -HUDContent::kViewSize / 2);
        HUDContent{times[i], success, style, false, scanning}.draw(painter);
        painter.restore();
    }
    return image;
}

} // namespace kestran
