#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

namespace kestran {

// Interleaved 8-bit samples, `channels` (1 or 4) per pixel, row after row without padding.
struct PixelPlane {
    std::vector<uint8_t> data;
    int width = 0;
    int height = 0;
    int channels = 1;
};

// Blurs the plane in place with a Gaussian of `sigma` pixels (three box passes each way;
// wide blurs are worked out at half resolution); outside the plane counts as zero.
void gaussianBlur(PixelPlane& plane, double sigma);

// Blurs a premultiplied ARGB image in place with a Gaussian of `sigma` device pixels. Only the
// part near visible pixels is worked on, so a small mark on a large layer stays cheap. Returns
// the rectangle of pixels that may hold anything afterwards.
QRect gaussianBlur(QImage& image, double sigma);

} // namespace kestran
