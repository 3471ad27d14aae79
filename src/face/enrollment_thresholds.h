#pragma once

#include "face/face_sample.h"

#include <optional>
#include <vector>

namespace kestran {

// The per-user thresholds an enrollment derives from its own samples.
namespace EnrollmentThresholds {

// 1.4 × the 90th percentile of each sample's distance to its nearest other sample; 0 without
// samples. Comparisons that fail are left out instead of making the threshold infinite.
float printThreshold(const std::vector<FeaturePrint>& prints);

struct FrontalGeometry {
    std::optional<std::vector<double>> mean; // none without a frontal sample with proportions
    double threshold = 0.12;
};
// The mean proportions of the near-frontal samples and max(2 × the largest relative deviation
// from them, 0.08).
FrontalGeometry frontalGeometry(const std::vector<FaceSample>& samples);

} // namespace EnrollmentThresholds

} // namespace kestran
