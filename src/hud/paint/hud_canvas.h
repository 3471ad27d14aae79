#pragma once

#include <QImage>
#include <QPainter>
#include <QSizeF>

#include <memory>

namespace kestran {

// A transparent drawing surface of the HUD: a premultiplied sRGB image of `size` points at
// `scale` device pixels per point, with a painter on it in point coordinates. Below one pixel
// per point the image keeps the ratio 1 and the painter is scaled instead: a painter takes any
// device ratio below 1 for 1. Image buffers are reused from frame to frame on the same thread,
// as a live view draws one frame per refresh.
class HudCanvas {
public:
    HudCanvas(QSizeF size, double scale);
    ~HudCanvas();
    HudCanvas(const HudCanvas&) = delete;
    HudCanvas& operator=(const HudCanvas&) = delete;

    QPainter& painter() { return *painter_; }
    QSizeF size() const { return size_; }
    // Device pixels per point.
    double scale() const { return scale_; }
    // The image's device pixel ratio: the scale, but never below 1.
    double pixelRatio() const { return image_.devicePixelRatio(); }
    QSize pixelSize() const { return image_.size(); }

    // Ends painting; the image stays the canvas's own. It covers `size` at `scale`, so it is
    // drawn into a target rectangle of `size`, never at its own ratio.
    QImage& finish();

private:
    QSizeF size_;
    double scale_;
    QImage image_;
    std::unique_ptr<QPainter> painter_;
};

// Device pixels per point of what `painter` draws: the device's pixel ratio times the scale of
// its current transform.
double deviceScale(const QPainter& painter);

} // namespace kestran
