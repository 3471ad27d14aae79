#pragma once

#include <QImage>

namespace kestran {

// Puts a black shadow made from the image's own alpha under it, without offset, at `opacity`,
// blurred by `radius` points of `pixelsPerPoint` pixels each.
void addDropShadow(QImage& image, double opacity, double radius, double pixelsPerPoint);

} // namespace kestran
