#include "platform/vision/vision.h"

namespace kestran {
namespace {

// Stand-in until the dlib backend lands: vision unavailable.
class NoVision final : public Vision {
public:
    std::optional<std::vector<Face>> faces(const BgraFrame&) override { return std::nullopt; }
    std::optional<std::vector<Rect>> faceRectangles(const BgraFrame&) override
    {
        return std::nullopt;
    }
    std::optional<FeaturePrint> featurePrint(const BgraFrame&) override { return std::nullopt; }
};

} // namespace

Vision& Vision::shared()
{
    static NoVision vision;
    return vision;
}

} // namespace kestran
