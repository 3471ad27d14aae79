#pragma once

#include "platform/vision/vision.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kestran {

class DlibDetector;

// Vision on dlib: its HOG frontal face detector and the 68-point landmark model. The model file is
// read by preload(), or else at the first request; when it cannot be read, vision stays
// unavailable for the process and `unavailable` is called once. Faces whose box is at most
// `smallestFace` of the picture's width may be left out of the answers: the search then skips the
// scales that find only such faces.
class DlibVision final : public Vision {
public:
    // Debian's libdlib-data.
    static constexpr const char* kPredictorPath =
        "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";

    DlibVision(std::string predictorPath, std::function<void()> unavailable,
               double smallestFace = 0);
    ~DlibVision() override;

    std::optional<std::vector<Face>> faces(const BgraFrame& image) override;
    std::optional<std::vector<Rect>> faceRectangles(const BgraFrame& image) override;
    std::optional<FeaturePrint> featurePrint(const BgraFrame& image) override;
    bool preload() override;

private:
    DlibDetector* detector(); // null when unavailable; call with `lock_` held

    std::string predictorPath_;
    std::function<void()> unavailable_;
    double smallestFace_;
    std::mutex lock_; // the detector keeps per-image state
    bool tried_ = false;
    std::unique_ptr<DlibDetector> detector_;
};

} // namespace kestran
