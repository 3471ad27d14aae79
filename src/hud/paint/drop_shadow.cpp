#include "hud/paint/drop_shadow.h"

#include "hud/paint/gaussian_blur.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace kestran {
namespace {

// Four pixels and their alphas, eight alphas and their 16-bit lanes: the loops below go four or
// eight pixels at a time.
using Pixels = uint32_t __attribute__((vector_size(16)));
using PixelAlphas = uint8_t __attribute__((vector_size(4)));
using Alphas = uint8_t __attribute__((vector_size(8)));
using Lanes = uint16_t __attribute__((vector_size(16)));

template <class V, class T> V load(const T* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V, class T> void store(T* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}

// Alpha a with a black shadow of alpha s under it: a + s·(255 − a)/255, rounded. The division
// is (t + 1 + t/256)/256, exact for every t up to 255·255 + 127.
uint8_t over(uint32_t a, uint32_t s)
{
    return uint8_t(a + (s * (255 - a) + 127) / 255);
}
Lanes over(Lanes a, Lanes s)
{
    const Lanes t = s * (255 - a) + 127;
    return a + ((t + 1 + (t >> 8)) >> 8);
}

} // namespace

void addDropShadows(QImage& image, std::span<const DropShadow> shadows, double pixelsPerPoint)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height(), whole = w / 4 * 4;
    // Black shadows are only alpha: the alpha plane is worked on alone and written back once.
    thread_local PixelPlane alpha, blurred;
    alpha.width = blurred.width = w;
    alpha.height = blurred.height = h;
    alpha.channels = blurred.channels = 1;
    alpha.data.resize(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        uint8_t* a = alpha.data.data() + size_t(y) * w;
        for (int x = 0; x < whole; x += 4)
            store(a + x, __builtin_convertvector(load<Pixels>(line + x) >> 24, PixelAlphas));
        for (int x = whole; x < w; ++x)
            a[x] = uint8_t(line[x] >> 24);
    }
    for (const DropShadow& shadow : shadows) {
        blurred.data = alpha.data;
        gaussianBlur(blurred, shadow.radius * pixelsPerPoint);
        const auto strength = uint16_t(shadow.opacity * 256 + 0.5);
        const Lanes scale = Lanes{} + strength;
        const size_t count = alpha.data.size(), vectors = count / 8 * 8;
        uint8_t* a = alpha.data.data();
        const uint8_t* b = blurred.data.data();
        for (size_t k = 0; k < vectors; k += 8) {
            const Lanes s = (__builtin_convertvector(load<Alphas>(b + k), Lanes) * scale) >> 8;
            store(a + k, __builtin_convertvector(
                             over(__builtin_convertvector(load<Alphas>(a + k), Lanes), s), Alphas));
        }
        for (size_t k = vectors; k < count; ++k)
            a[k] = over(a[k], (uint32_t(b[k]) * strength) >> 8);
    }
    // Premultiplied black adds alpha and no colour.
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        const uint8_t* a = alpha.data.data() + size_t(y) * w;
        for (int x = 0; x < whole; x += 4)
            store(line + x, (load<Pixels>(line + x) & 0x00ffffffu) |
                                (__builtin_convertvector(load<PixelAlphas>(a + x), Pixels) << 24));
        for (int x = whole; x < w; ++x)
            line[x] = (line[x] & 0x00ffffffu) | (uint32_t(a[x]) << 24);
    }
}

} // namespace kestran
