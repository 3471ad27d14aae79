#pragma once

#include "platform/vision/feature_print.h"

#include <optional>
#include <vector>

namespace kestran {

// The analysis of one camera frame: everything the face scan and the enrollment judge a face by.
struct FaceSample {
    // The face's feature print: the face descriptor of its chip when the descriptor network is
    // loaded, otherwise the LBP print of the level 224 × 224 face crop.
    FeaturePrint print;
    // 128 unit-length values of the face-embedding network; none without the model or the five
    // points.
    std::optional<std::vector<float>> embedding;
    // The six face-proportion ratios; none when a landmark region is missing.
    std::optional<std::vector<double>> geometry;
    double yaw = 0;   // radians, 0 when unknown
    double pitch = 0; // radians, 0 when unknown
    // Mean height-to-width ratio of the measurable eyes; none when neither eye is measurable (0
    // would read as closed eyes).
    std::optional<double> eyeOpen;
    // The same ratio of each eye (the one with the smaller image x first); none when that eye is
    // not measurable.
    std::optional<double> leftEyeOpen;
    std::optional<double> rightEyeOpen;
    // The face's box, normalised to the frame, origin at the lower left.
    struct Box {
        double x = 0, y = 0, width = 0, height = 0;
    } box;
    float quality = 0; // capture quality 0…1
    double size = 0;   // face width as a fraction of the frame width
    // The head pose of the five points; both present or both none.
    std::optional<double> poseX;
    std::optional<double> poseY;
};

} // namespace kestran
