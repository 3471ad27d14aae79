#pragma once

// Offscreen renders of HUD frames and canvases for the pixel tests, sampled in points.

#include "hud/hud_content.h"
#include "hud/paint/hud_canvas.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>

#include <cmath>
#include <functional>

namespace kestran::test {

inline constexpr QPointF kCanvasCentre{110, 110};
// The canvas sits 20 points in from the view's corner.
inline constexpr QPointF kViewCentre{130, 130};

inline QImage renderFrame(const HUDContent& content, double ratio)
{
    QImage image(int(260 * ratio), int(260 * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    content.draw(painter);
    return image;
}

inline QImage renderCanvas(double ratio, const std::function<void(HudCanvas&)>& draw)
{
    HudCanvas canvas({220, 220}, ratio);
    draw(canvas);
    return canvas.finish();
}

// The colour (not premultiplied) of the pixel under the point p.
inline QColor sample(const QImage& image, QPointF p)
{
    const double ratio = image.devicePixelRatio();
    return image.pixelColor(int(std::floor(p.x() * ratio)), int(std::floor(p.y() * ratio)));
}

inline QPointF polar(QPointF c, double r, double a)
{
    return {c.x() + r * std::cos(a), c.y() + r * std::sin(a)};
}

} // namespace kestran::test
