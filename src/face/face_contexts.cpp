// The face scans and the enrollments of the application, as the program's owner made them.
#include "base/made.h"
#include "face/enrollment.h"
#include "face/face_profile.h"
#include "face/face_scan.h"
#include "facenet/sface.h"

#include <random>

namespace kestran {

FaceScanContext FaceScanContext::application(MainQueue& main, Executor& queue, const Clock& clock,
                                             Log& log, FrameSource& camera, FaceAnalyzer& analyzer)
{
    return FaceScanContext{
        .main = main,
        .queue = queue,
        .clock = clock,
        .log = log,
        .camera = camera,
        .analyzer = analyzer,
        .embeddingModelLoaded = [] { return SFace::installed(); },
        .randomBelow =
            [](std::size_t n) {
                // Only the scan queue draws.
                static std::mt19937_64 engine{std::random_device{}()};
                return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine);
            },
        .loadProfile = [] { return FaceProfile::loadQuiet(); },
    };
}

FaceScanContext& FaceScanContext::shared()
{
    return Made<FaceScanContext>::get();
}

EnrollmentContext& EnrollmentContext::shared()
{
    return Made<EnrollmentContext>::get();
}

} // namespace kestran
