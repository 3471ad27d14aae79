#include "face/print_thresholds.h"

#include "platform/vision/feature_print.h"

#include <algorithm>
#include <cmath>

namespace kestran::PrintThresholds {

bool plausiblePrint(float printThreshold)
{
    return std::isfinite(printThreshold) && printThreshold > 0 &&
           printThreshold <= kLargestPlausible;
}

bool plausibleGeometry(double geoThreshold)
{
    return std::isfinite(geoThreshold) && geoThreshold >= 0 && geoThreshold <= 1;
}

float bounded(std::uint16_t extractor, float threshold)
{
    if (extractor != FeaturePrint::kFaceDescriptor)
        return threshold;
    return std::clamp(threshold, kDescriptorFloor, kDescriptorCeiling);
}

float near(std::uint16_t extractor, float matchThreshold)
{
    const float wider = matchThreshold * kNearShare;
    if (extractor != FeaturePrint::kFaceDescriptor)
        return wider;
    return std::max(matchThreshold, std::min(wider, kDescriptorNearCeiling));
}

} // namespace kestran::PrintThresholds
