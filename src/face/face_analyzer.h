#pragma once

#include "base/signal.h"
#include "face/face_sample.h"
#include "platform/camera/bgra_frame.h"
#include "platform/vision/feature_print.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kestran {

// What is known of the face descriptor's model, asked without loading it.
struct DescriptorModel {
    enum class Kind {
        missing, // none is there
        loading, // its files are there, and the preload has not loaded it yet
        ready,   // loaded
        refused, // there, but not loaded: `why` says why in one line
    };
    Kind kind = Kind::missing;
    std::string why;
};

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
    // The same question at more length, for the windows that say what the model's state means.
    virtual DescriptorModel descriptorModel()
    {
        return {printExtractor() == FeaturePrint::kFaceDescriptor ? DescriptorModel::Kind::ready
                                                                  : DescriptorModel::Kind::missing,
                {}};
    }
    // Loads the models that the first analysis would otherwise load; off the main thread, since
    // it takes seconds. An analysis meanwhile waits for it. Whether faces can be analysed.
    virtual bool preload() { return true; }

    // Told on the main thread once the models are loaded: descriptorModel() may say more.
    Signal<> preloaded;
};

} // namespace kestran
