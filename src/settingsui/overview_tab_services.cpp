// The overview tab on the application's settings, coordinator, phone link, camera, password
// entry, autostart entry and desktop.
#include "app/app_settings.h"
#include "app/log.h"
#include "face/camera.h"
#include "phone/phone_link.h"
#include "platform/defaults/user_defaults.h"
#include "platform/desktop/desktop_actions.h"
#include "platform/desktop/login_item.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "settingsui/overview_tab.h"
#include "unlock/coordinator.h"
#include "unlock/unlocker.h"

#include <atomic>

namespace kestran {

namespace {

std::atomic<OverviewTabServices*> replacement{nullptr};

} // namespace

OverviewTabServices& OverviewTabServices::shared()
{
    if (OverviewTabServices* r = replacement.load())
        return *r;
    static OverviewTabServices services{
        .settings = AppSettings::shared(),
        .defaults = UserDefaults::standard(),
        .coordinator = Coordinator::shared(),
        .link = PhoneLink::shared(),
        .main = MainQueue::shared(),
        .clock = Clock::system(),
        .log = Log::shared(),
        .loginItem = LoginItem::system(),
        .desktop = DesktopActions::system(),
        .accessibilityGranted = [] { return Unlocker::shared().accessibilityGranted(); },
        .cameraState = [] { return Camera::shared().state(); },
        .requestCameraAccess =
            [](std::function<void(bool)> done) { Camera::shared().requestAccess(std::move(done)); },
    };
    return services;
}

void OverviewTabServices::install(OverviewTabServices* services)
{
    replacement.store(services);
}

} // namespace kestran
