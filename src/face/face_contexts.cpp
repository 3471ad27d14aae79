// The face scans and the enrollments of the application on the shared camera and analysis.
#include "app/app_settings.h"
#include "app/log.h"
#include "face/camera.h"
#include "face/enrollment.h"
#include "face/face_engine.h"
#include "face/face_profile.h"
#include "face/face_scan.h"
#include "face/model_preload.h"
#include "facenet/sface.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/serial_queue.h"

#include <mutex>
#include <random>

namespace kestran {

FaceScanContext& FaceScanContext::shared()
{
    // Made before the queue, so that at exit the queue's thread (which may still be preloading it)
    // is joined before the analysis goes.
    FaceAnalyzer& analyzer = FaceEngine::shared();
    static SerialQueue queue("kestran.facescan");
    static FaceScanContext context{
        .main = MainQueue::shared(),
        .queue = queue,
        .clock = Clock::system(),
        .log = Log::shared(),
        .camera = Camera::shared(),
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
    // dlib's landmark model alone takes more than a second to read: read at start, off the main
    // thread. Frames, analysed on the camera's thread, wait for the analysis until it is ready.
    static std::once_flag preloading;
    std::call_once(preloading, [] { preloadModels(context); });
    return context;
}

EnrollmentContext& EnrollmentContext::shared()
{
    static SerialQueue queue("kestran.enroll");
    static EnrollmentContext context{
        .main = MainQueue::shared(),
        .queue = queue,
        .clock = Clock::system(),
        .log = Log::shared(),
        .camera = Camera::shared(),
        .analyzer = FaceEngine::shared(),
        .settings = AppSettings::shared(),
    };
    return context;
}

} // namespace kestran
