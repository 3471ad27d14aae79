// The face tab on the application's camera, face analysis, enrollment queue and status panel.
#include "app/app_settings.h"
#include "app/log.h"
#include "face/camera.h"
#include "face/enrollment.h"
#include "face/face_scan.h"
#include "hud/lock_screen_hud.h"
#include "platform/loop/main_queue.h"
#include "settingsui/face_tab.h"

namespace kestran {

FaceTabServices& FaceTabServices::shared()
{
    static FaceTabServices services{
        .settings = AppSettings::shared(),
        .main = MainQueue::shared(),
        .log = Log::shared(),
        .enrollment = EnrollmentContext::shared(),
        .scans = FaceScanContext::shared(),
        .panel = LockScreenHUD::shared(),
        .requestCameraAccess =
            [](std::function<void(bool)> done) { Camera::shared().requestAccess(std::move(done)); },
        .preview = &Camera::shared(),
    };
    return services;
}

} // namespace kestran
