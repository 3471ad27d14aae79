#pragma once

#include "face/face_analyzer.h"
#include "facenet/face_landmarks.h"
#include "facenet/face_models.h"
#include "platform/vision/vision.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

class FaceDescriptor;
class Log;
class SFace;

// Face analysis of camera frames: the widest face, its feature print (the face descriptor of its
// chip, or without the descriptor network the LBP print of its level crop), the embedding of its
// aligned crop, head pose, proportions, eye openness and capture quality.
class FaceEngine final : public FaceAnalyzer {
public:
    // Faces this narrow (as a share of the frame width) or narrower are ignored.
    static constexpr double kMinFaceWidth = 0.16;
    static constexpr int kCropSide = 224;

    // `network` gives the embedding runtime and `descriptor` the descriptor network, each null
    // while there is none, loading it at the first call; `descriptorInstalled` says without
    // loading whether `descriptor` gives one, and `descriptorModel` (when given) says more.
    FaceEngine(Vision& vision, std::function<SFace*()> network,
               std::function<FaceDescriptor*()> descriptor,
               std::function<bool()> descriptorInstalled,
               std::function<DescriptorModel()> descriptorModel = {});

    // The program's, as its owner made it (a DlibFaceEngine).
    static FaceEngine& shared();
    // dlib's detector with the landmark model at `predictorPath`; a model that cannot be read
    // leaves vision unavailable and is written to `log` once.
    static std::unique_ptr<Vision> dlibVision(const std::string& predictorPath, Log& log);

    std::optional<FaceSample> analyze(const BgraFrame& frame) override;
    bool hasFace(const BgraFrame& frame) override;
    std::uint16_t printExtractor() override;
    DescriptorModel descriptorModel() override;
    // The detector with its landmark model, then the descriptor and the embedding networks, and
    // their thread count: one or all the process's cores, whichever runs them faster
    // (chooseThreads).
    bool preload() override;

    // The level square crop around a face, 224 × 224: turned by −roll about the box's centre, side
    // 1.3 × the box's larger side. None when the face box is empty.
    static std::optional<BgraFrame> levelCrop(const BgraFrame& frame, const Vision::Face& face);

    // Eyes to nose, eyes to mouth, nose to mouth, mouth width, face width and nose width, each
    // over the eye distance; none when a region is missing or the eyes are 10 pixels apart or less.
    static std::optional<std::vector<double>> geometry(const Vision::Face& face);
    // Mean height-to-width ratio of the eye regions of at least 4 points; none when there is none.
    static std::optional<double> eyeOpen(const Vision::Face& face);
    // The ratio of one eye region; none with fewer than 4 points or no width.
    static std::optional<double> eyeOpen(const Vision::Region& eye);
    // The feature-print distance; the largest finite float when the prints do not compare.
    static float distance(const FeaturePrint& a, const FeaturePrint& b);
    // The mean relative difference of measured `a` against reference `b`; 1 when `a` is empty or
    // the lengths differ.
    static double geoDiff(const std::vector<double>& a, const std::vector<double>& b);

private:
    std::optional<FeaturePrint> printOf(const BgraFrame& frame, const Vision::Face& face,
                                        const std::optional<FaceLandmarks>& landmarks);

    Vision& vision_;
    std::function<SFace*()> network_;
    std::function<FaceDescriptor*()> descriptor_;
    std::function<bool()> descriptorInstalled_;
    std::function<DescriptorModel()> descriptorModel_;
};

// The application's analysis: dlib's detector and landmarks (a landmark model that cannot be read
// is written to the log once) and the two face networks, which it holds.
class DlibFaceEngine {
public:
    explicit DlibFaceEngine(Log& log);

    FaceEngine& engine() { return engine_; }
    FaceModels& models() { return models_; }

private:
    FaceModels models_;
    std::unique_ptr<Vision> vision_;
    FaceEngine engine_;
};

} // namespace kestran
