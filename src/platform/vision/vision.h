#pragma once

#include "platform/camera/bgra_frame.h"
#include "platform/vision/feature_print.h"

#include <optional>
#include <vector>

namespace kestran {

// Face detection, landmarks, capture quality and feature prints of still images.
class Vision {
public:
    struct Point {
        double x = 0;
        double y = 0;
    };
    // Normalised to the image (0…1), origin at the lower left, y up.
    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
    };
    // A landmark region in image pixels, origin at the lower left, y up; none when not found.
    using Region = std::optional<std::vector<Point>>;
    struct Landmarks {
        Region leftEye, rightEye;
        Region leftPupil, rightPupil;
        Region noseCrest, nose;
        Region outerLips, innerLips;
        Region faceContour;
    };
    struct Face {
        Rect boundingBox;
        // Radians; none where the detector cannot tell.
        std::optional<double> roll, yaw, pitch;
        std::optional<Landmarks> landmarks;
        // 0…1, how well the face is seen for recognition.
        std::optional<float> captureQuality;
    };

    virtual ~Vision() = default;

    // Every face with its landmarks and capture quality, in the detector's order. None when
    // vision is unavailable.
    virtual std::optional<std::vector<Face>> faces(const BgraFrame& image) = 0;
    // Only the bounding boxes of the faces: the cheap test.
    virtual std::optional<std::vector<Rect>> faceRectangles(const BgraFrame& image) = 0;
    // The feature print of the whole image (a face crop).
    virtual std::optional<FeaturePrint> featurePrint(const BgraFrame& image) = 0;
    // Reads now what the first request would otherwise read (models), so that the first request
    // costs what later ones do. A request meanwhile waits for it. False when vision is
    // unavailable.
    virtual bool preload() { return true; }
};

} // namespace kestran
