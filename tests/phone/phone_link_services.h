#pragma once

#include "phone/phone_link.h"
#include "support/app_world.h"

#include <string>
#include <utility>

namespace kestran {

// A phone link's services on a test's world, with its peripherals from `makePeripheral` and its
// keychain calls on `keyring` (the world's loop when none); the computer is called "Studio" and
// there is no near probe.
inline PhoneLink::Services phoneLinkServices(AppWorld& world, Session& session,
                                             PeripheralFactory makePeripheral,
                                             Executor* keyring = nullptr)
{
    return PhoneLink::Services{
        .clock = world.loop,
        .main = world.loop,
        .keyring = keyring ? *keyring : world.loop,
        .log = world.log,
        .settings = world.settings,
        .session = session,
        .makePeripheral = std::move(makePeripheral),
        .hostName = [] { return std::string("Studio"); },
    };
}

} // namespace kestran
