// The application's phone link on the real clock, queue, log, settings, session and BlueZ.
#include "app/app_settings.h"
#include "app/keychain_calls.h"
#include "app/log.h"
#include "phone/near_probe.h"
#include "phone/phone_link.h"
#include "platform/bluetooth/bluez_central.h"
#include "platform/bluetooth/bluez_peripheral.h"
#include "platform/bluetooth/host_name.h"
#include "platform/defaults/user_defaults.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/session/session.h"

#include <memory>

namespace kestran {

PhoneLink& PhoneLink::shared()
{
    static PhoneLink link(Services{
        .clock = Clock::system(),
        .main = MainQueue::shared(),
        .keyring = KeychainCalls::shared().worker(),
        .log = Log::shared(),
        .settings = AppSettings::shared(),
        .session = Session::shared(),
        .makePeripheral =
            [](PeripheralDelegate& delegate) { return makeBluezPeripheral(delegate); },
        .hostName = [hostName = std::make_shared<HostName>()] { return hostName->current(); },
        .makeProbe =
            [] {
                return std::make_unique<NearProbe>(
                    Clock::system(), MainQueue::shared(), AppSettings::shared(),
                    UserDefaults::standard(),
                    [](CentralDelegate& delegate) { return makeBluezCentral(delegate); });
            },
    });
    return link;
}

} // namespace kestran
