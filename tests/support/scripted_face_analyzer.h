#pragma once

#include "face/face_analyzer.h"

#include <optional>

namespace kestran {

// An analyser that answers every frame with the sample the test set last, and the cheap face
// test with `face`. Counts its calls.
class ScriptedFaceAnalyzer final : public FaceAnalyzer {
public:
    std::optional<FaceSample> analyze(const BgraFrame&) override
    {
        ++analyses;
        return next;
    }
    bool hasFace(const BgraFrame&) override
    {
        ++faceTests;
        return face;
    }

    std::optional<FaceSample> next;
    bool face = true;
    int analyses = 0;
    int faceTests = 0;
};

} // namespace kestran
