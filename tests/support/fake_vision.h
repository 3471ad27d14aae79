#pragma once

#include "face/face_analyzer.h"
#include "platform/vision/vision.h"

#include <deque>
#include <functional>

namespace kestran {

// Vision with scripted answers. The feature print of an image is its mean level per colour
// channel, so crops of different pictures get different prints.
class FakeVision : public Vision {
public:
    std::optional<std::vector<Face>> faces(const BgraFrame&) override
    {
        ++faceCalls;
        return answer;
    }
    std::optional<std::vector<Rect>> faceRectangles(const BgraFrame&) override
    {
        ++rectangleCalls;
        return rectangles;
    }
    std::optional<FeaturePrint> featurePrint(const BgraFrame& image) override;
    bool preload() override
    {
        ++preloads;
        return true;
    }

    std::optional<std::vector<Face>> answer;
    std::optional<std::vector<Rect>> rectangles;
    bool printsWork = true;
    int faceCalls = 0;
    int rectangleCalls = 0;
    int preloads = 0;
};

// A face analyser whose samples the test scripts: each analysis takes the next queued answer
// (none when the queue is empty); `hasFace` answers `faceSeen`.
class FakeFaceAnalyzer : public FaceAnalyzer {
public:
    std::optional<FaceSample> analyze(const BgraFrame&) override
    {
        ++analyses;
        if (samples.empty())
            return std::nullopt;
        auto next = std::move(samples.front());
        samples.pop_front();
        return next;
    }
    bool hasFace(const BgraFrame&) override
    {
        ++faceTests;
        return faceSeen;
    }
    std::uint16_t printExtractor() override { return extractor; }
    DescriptorModel descriptorModel() override
    {
        return descriptor ? *descriptor : FaceAnalyzer::descriptorModel();
    }
    bool preload() override
    {
        if (onPreload)
            onPreload();
        return visionWorks;
    }

    std::deque<std::optional<FaceSample>> samples;
    bool faceSeen = true;
    std::uint16_t extractor = FeaturePrint::kLbpGrid;
    // When set, what descriptorModel() says instead of what `extractor` implies.
    std::optional<DescriptorModel> descriptor;
    std::function<void()> onPreload;
    bool visionWorks = true;
    int analyses = 0;
    int faceTests = 0;
};

} // namespace kestran
