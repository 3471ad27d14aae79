#pragma once

#include "app/app_settings.h"
#include "app/log.h"
#include "face/face_profile.h"
#include "face/face_sample.h"
#include "facenet/head_pose.h"
#include "platform/defaults/user_defaults.h"
#include "support/face_world.h"
#include "support/log_texts.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

inline constexpr double kFrameGap = 1.0 / 12;

// A unit embedding whose cosine with storedEmbedding() is `cosine`.
inline std::vector<float> embeddingAt(double cosine)
{
    std::vector<float> v(128, 0.0f);
    v[0] = static_cast<float>(cosine);
    v[1] = static_cast<float>(std::sqrt(std::max(0.0, 1.0 - cosine * cosine)));
    return v;
}
inline std::vector<float> storedEmbedding()
{
    return embeddingAt(1.0);
}

// A one-value feature print; prints at a and b are FaceEngine::distance apart.
inline FeaturePrint printAt(float value)
{
    FeaturePrint p;
    p.values = {value};
    return p;
}

struct SampleParts {
    std::optional<double> cosine = 0.9; // none: no embedding
    std::optional<HeadPose::Pose> pose = HeadPose::Pose{0.0, 0.5};
    std::optional<double> eyeOpen = 0.3; // both eyes, unless `rightEye` is given
    std::optional<double> rightEye;
    double boxX = 0.35; // the face box's left edge; 0.3 wide and 0.4 high
    float print = 0;
    std::optional<std::vector<double>> geometry;
    double yaw = 0;
    double pitch = 0;
    float quality = 0.6f;
};

inline FaceSample sampleOf(const SampleParts& s)
{
    FaceSample f;
    f.print = printAt(s.print);
    if (s.cosine)
        f.embedding = embeddingAt(*s.cosine);
    f.geometry = s.geometry;
    f.yaw = s.yaw;
    f.pitch = s.pitch;
    f.eyeOpen = s.eyeOpen;
    f.leftEyeOpen = s.eyeOpen;
    f.rightEyeOpen = s.eyeOpen ? (s.rightEye ? s.rightEye : s.eyeOpen) : std::nullopt;
    f.box = {s.boxX, 0.3, 0.3, 0.4};
    f.quality = s.quality;
    f.size = 0.3;
    if (s.pose) {
        f.poseX = s.pose->x;
        f.poseY = s.pose->y;
    }
    return f;
}

// A face world with the strictness a test expects, and what tests ask of it.
class FaceFixture : public ::testing::Test, public FaceWorld {
public:
    FaceFixture()
    {
        settings.strictLiveness = false;
        settings.matchStrictness = 1.0;
        settings.turnStrictness = 1.0;
    }

    // Lets virtual time pass in small steps, keeping the face queue up with the loop.
    void pass(double seconds)
    {
        const double end = loop.uptime() + seconds;
        while (loop.uptime() + 1e-9 < end) {
            loop.advance(std::min(0.01, end - loop.uptime()));
            settle();
        }
        settle();
    }
    // One camera frame analysed as `sample` (none: no face), then the gap to the next frame.
    void show(const std::optional<FaceSample>& sample, double gap = kFrameGap)
    {
        analyzer.samples = {sample};
        camera.push(solidFrame(64, 48));
        settle();
        pass(gap);
    }

    std::vector<std::string> logLines()
    {
        settle();
        return logTexts(log);
    }
    bool logged(const std::string& piece)
    {
        const auto lines = logLines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(piece) != std::string::npos;
        });
    }
};

} // namespace kestran
