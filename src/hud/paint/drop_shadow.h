#pragma once

#include <QImage>

#include <span>

namespace kestran {

// A black shadow without offset: `opacity`, blurred by `radius` points.
struct DropShadow {
    double opacity;
    double radius;
};

// Puts the shadows under the image, each made from the alpha of the image with the shadows
// before it, so that the second lies around the first; points of `pixelsPerPoint` pixels.
void addDropShadows(QImage& image, std::span<const DropShadow> shadows, double pixelsPerPoint);

// One shadow of `opacity`, blurred by `radius` points.
inline void addDropShadow(QImage& image, double opacity, double radius, double pixelsPerPoint)
{
    const DropShadow shadow{opacity, radius};
    addDropShadows(image, {&shadow, 1}, pixelsPerPoint);
}

} // namespace kestran
