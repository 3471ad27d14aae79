// The phone tab on the application's phone link, Android-app server, settings and clock.
#include "apkserver/apk_server.h"
#include "app/app_settings.h"
#include "phone/phone_link.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "settingsui/android_flow.h"
#include "settingsui/phone_tab.h"

namespace kestran {

PhoneTabServices& PhoneTabServices::shared()
{
    static PhoneTabServices services{
        .link = PhoneLink::shared(),
        .server = ApkServer::shared(),
        .settings = AppSettings::shared(),
        .flow = AndroidFlow::shared(),
        .main = MainQueue::shared(),
        .clock = Clock::system(),
    };
    return services;
}

} // namespace kestran
