#pragma once

#include "face/face_sample.h"
#include "platform/camera/bgra_frame.h"

#include <cstdint>
#include <optional>

namespace kestran {

// Turns camera frames into face samples; called on the camera queue, one frame at a time.
class FaceAnalyzer {
public:
    virtual ~FaceAnalyzer() = default;
    // None when the frame holds no usable face.
    virtual std::optional<FaceSample> analyze(const BgraFrame& frame) = 0;
    // The cheap test: a face wider than 0.16 of the frame.
    virtual bool hasFace(const BgraFrame& frame) = 0;
    // The extractor of the feature prints that analyze() makes (FeaturePrint::kLbpGrid or
    // kFaceDescriptor); only stored prints of the same one can be compared. Asked on the main
    // thread, so it loads nothing: before the models are loaded, what their files promise.
    virtual std::uint16_t printExtractor() = 0;
    // Loads the models that the first analysis would otherwise load; off the main thread, since
    // it takes seconds. An analysis meanwhile waits for it.
    virtual void preload() {}
};

} // namespace kestran
