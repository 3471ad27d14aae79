#include "platform/vision/lbp_print.h"

#include <array>
#include <cmath>
#include <vector>

namespace kestran {
namespace {

constexpr int kSide = 112;
constexpr int kGrid = 7;
constexpr int kCell = kSide / kGrid;
constexpr int kBins = 59;

// Bin of each 8-bit pattern: the 58 patterns with at most two 0/1 transitions around the circle
// get their own bin, all others share the last.
constexpr std::array<std::uint8_t, 256> uniformBins()
{
    std::array<std::uint8_t, 256> bins{};
    int next = 0;
    for (int code = 0; code < 256; ++code) {
        int transitions = 0;
        for (int bit = 0; bit < 8; ++bit)
            transitions += ((code >> bit) & 1) != ((code >> ((bit + 1) % 8)) & 1);
        bins[code] = static_cast<std::uint8_t>(transitions <= 2 ? next++ : kBins - 1);
    }
    return bins;
}
constexpr auto kUniform = uniformBins();

// The grey picture scaled to kSide × kSide by averaging the source pixels under each target pixel.
std::vector<float> greyPicture(const BgraFrame& image)
{
    std::vector<float> grey(kSide * kSide);
    const std::uint8_t* px = image.pixels();
    for (int ty = 0; ty < kSide; ++ty) {
        const int y0 = ty * image.height / kSide;
        const int y1 = std::max(y0 + 1, (ty + 1) * image.height / kSide);
        for (int tx = 0; tx < kSide; ++tx) {
            const int x0 = tx * image.width / kSide;
            const int x1 = std::max(x0 + 1, (tx + 1) * image.width / kSide);
            double sum = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const std::uint8_t* p = px + y * image.bytesPerRow + std::ptrdiff_t(x) * 4;
                    sum += 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
                }
            grey[ty * kSide + tx] = static_cast<float>(sum / ((y1 - y0) * (x1 - x0)));
        }
    }
    return grey;
}

} // namespace

std::optional<FeaturePrint> lbpFeaturePrint(const BgraFrame& image)
{
    if (image.empty() || image.bytesPerRow < std::ptrdiff_t(image.width) * 4)
        return std::nullopt;
    const auto grey = greyPicture(image);
    std::vector<double> hist(kGrid * kGrid * kBins, 0.0);
    static constexpr int dx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
    static constexpr int dy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
    for (int y = 1; y < kSide - 1; ++y)
        for (int x = 1; x < kSide - 1; ++x) {
            const float c = grey[y * kSide + x];
            int code = 0;
            for (int k = 0; k < 8; ++k)
                code |= (grey[(y + dy[k]) * kSide + x + dx[k]] >= c) << k;
            const int cell =
                std::min(y / kCell, kGrid - 1) * kGrid + std::min(x / kCell, kGrid - 1);
            hist[cell * kBins + kUniform[code]] += 1;
        }

    FeaturePrint print;
    print.values.resize(hist.size());
    double norm = 0;
    for (int cell = 0; cell < kGrid * kGrid; ++cell) {
        double total = 0;
        for (int b = 0; b < kBins; ++b)
            total += hist[cell * kBins + b];
        for (int b = 0; b < kBins; ++b) {
            const double v = total > 0 ? std::sqrt(hist[cell * kBins + b] / total) : 0;
            hist[cell * kBins + b] = v;
            norm += v * v;
        }
    }
    norm = std::sqrt(norm);
    for (std::size_t i = 0; i < hist.size(); ++i)
        print.values[i] = static_cast<float>(norm > 0 ? hist[i] / norm : 0);
    return print;
}

} // namespace kestran
