#include "fake_vision.h"

namespace kestran {

std::optional<FeaturePrint> FakeVision::featurePrint(const BgraFrame& image)
{
    if (!printsWork || image.empty())
        return std::nullopt;
    FeaturePrint print;
    print.values.assign(3, 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            for (int c = 0; c < 3; ++c)
                print.values[c] += image.pixels()[y * image.bytesPerRow + x * 4 + c];
    for (auto& v : print.values)
        v /= float(image.width) * float(image.height) * 255.0f;
    return print;
}

} // namespace kestran
