#pragma once

#include "facenet/geometry.h"

#include <optional>
#include <vector>

namespace kestran {

// The landmark regions of one detected face that the five-point alignment and the face chip read,
// in the image's pixel coordinates with the origin at the lower left and y growing upwards. A
// region the detector did not give is none.
struct FaceLandmarks {
    using Region = std::optional<std::vector<Point>>;
    Region leftEye, rightEye;
    Region leftPupil, rightPupil;
    Region nose, noseCrest;
    Region outerLips, innerLips;
};

} // namespace kestran
