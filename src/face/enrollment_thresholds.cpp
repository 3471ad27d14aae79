#include "face/enrollment_thresholds.h"

#include "face/face_engine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestran::EnrollmentThresholds {

namespace {
constexpr double kPercentile = 0.9;
constexpr float kPrintMargin = 1.4f;
constexpr double kFrontalYaw = 0.15;
constexpr double kFrontalPitch = 0.2;
constexpr double kGeometryMargin = 2.0;
constexpr double kLowestGeometry = 0.08;
constexpr double kNoGeometry = 0.12;
constexpr double kSmallestReference = 0.01;
} // namespace

float printThreshold(const std::vector<FeaturePrint>& prints)
{
    constexpr float failed = std::numeric_limits<float>::max();
    std::vector<float> nearest;
    for (std::size_t i = 0; i < prints.size(); ++i) {
        if (prints.size() == 1) {
            nearest.push_back(0);
            break;
        }
        float best = failed;
        for (std::size_t j = 0; j < prints.size(); ++j) {
            if (j != i)
                best = std::min(best, FaceEngine::distance(prints[i], prints[j]));
        }
        if (best < failed)
            nearest.push_back(best);
    }
    if (nearest.empty())
        return 0;
    std::sort(nearest.begin(), nearest.end());
    const auto at = static_cast<std::size_t>(static_cast<double>(nearest.size() - 1) * kPercentile);
    return nearest[at] * kPrintMargin;
}

FrontalGeometry frontalGeometry(const std::vector<FaceSample>& samples)
{
    std::vector<const std::vector<double>*> frontal;
    for (const auto& s : samples) {
        if (std::abs(s.yaw) < kFrontalYaw && std::abs(s.pitch) < kFrontalPitch && s.geometry)
            frontal.push_back(&*s.geometry);
    }
    if (frontal.empty())
        return {std::nullopt, kNoGeometry};

    std::vector<double> mean(frontal.front()->size(), 0.0);
    for (std::size_t i = 0; i < mean.size(); ++i) {
        double sum = 0;
        std::size_t count = 0;
        for (const auto* v : frontal) {
            if (i < v->size()) {
                sum += (*v)[i];
                ++count;
            }
        }
        mean[i] = sum / static_cast<double>(count);
    }
    double largest = 0;
    for (const auto* v : frontal) {
        double deviation = 1;
        if (!v->empty() && v->size() == mean.size()) {
            double sum = 0;
            for (std::size_t i = 0; i < mean.size(); ++i)
                sum += std::abs((*v)[i] - mean[i]) / std::max(mean[i], kSmallestReference);
            deviation = sum / static_cast<double>(mean.size());
        }
        largest = std::max(largest, deviation);
    }
    return {std::move(mean), std::max(kGeometryMargin * largest, kLowestGeometry)};
}

} // namespace kestran::EnrollmentThresholds
