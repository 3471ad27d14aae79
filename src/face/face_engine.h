#pragma once

#include "face/face_analyzer.h"
#include "platform/vision/vision.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

class Log;
class SFace;

// Face analysis of camera frames: the widest face, its level crop's feature print, the
// embedding of its aligned crop, head pose, proportions, eye openness and capture quality.
class FaceEngine final : public FaceAnalyzer {
public:
    // Faces this narrow (as a share of the frame width) or narrower are ignored.
    static constexpr double kMinFaceWidth = 0.16;
    static constexpr int kCropSide = 224;

    // `network` gives the embedding runtime, or null while there is none.
    FaceEngine(Vision& vision, std::function<SFace*()> network);

    // On dlib's detector and landmarks and SFace::shared().
    static FaceEngine& shared();
    // dlib's detector with the landmark model at `predictorPath`; a model that cannot be read
    // leaves vision unavailable and is written to `log` once.
    static std::unique_ptr<Vision> dlibVision(const std::string& predictorPath, Log& log);

    std::optional<FaceSample> analyze(const BgraFrame& frame) override;
    bool hasFace(const BgraFrame& frame) override;

    // The level square crop around a face, 224 × 224: turned by −roll about the box's centre, side
    // 1.3 × the box's larger side. None when the face box is empty.
    static std::optional<BgraFrame> levelCrop(const BgraFrame& frame, const Vision::Face& face);

    // Eyes to nose, eyes to mouth, nose to mouth, mouth width, face width and nose width, each
    // over the eye distance; none when a region is missing or the eyes are 10 pixels apart or less.
    static std::optional<std::vector<double>> geometry(const Vision::Face& face);
    // Mean height-to-width ratio of the eye regions of at least 4 points; none when there is none.
    static std::optional<double> eyeOpen(const Vision::Face& face);
    // The feature-print distance; the largest finite float when the prints do not compare.
    static float distance(const FeaturePrint& a, const FeaturePrint& b);
    // The mean relative difference of measured `a` against reference `b`; 1 when `a` is empty or
    // the lengths differ.
    static double geoDiff(const std::vector<double>& a, const std::vector<double>& b);

private:
    Vision& vision_;
    std::function<SFace*()> network_;
};

} // namespace kestran
