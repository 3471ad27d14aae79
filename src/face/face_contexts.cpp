// The face scans and the enrollments of the application, as the program's owner made them.
#include "base/made.h"
#include "face/enrollment.h"
#include "face/face_engine.h"
#include "face/face_profile.h"
#include "face/face_scan.h"

#include <memory>
#include <random>

namespace kestran {

FaceScanContext FaceScanContext::application(MainQueue& main, Executor& queue, const Clock& clock,
                                             Log& log, FrameSource& camera,
                                             DlibFaceEngine& analysis)
{
    FaceModels& models = analysis.models();
    return FaceScanContext{
        .main = main,
        .queue = queue,
        .clock = clock,
        .log = log,
        .camera = camera,
        .analyzer = analysis.engine(),
        .embeddingModelLoaded = [&models] { return models.embeddingInstalled(); },
        // Only the scan queue draws.
        .randomBelow =
            [engine = std::make_shared<std::mt19937_64>(std::random_device{}())](std::size_t n) {
                return std::uniform_int_distribution<std::size_t>(0, n - 1)(*engine);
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
