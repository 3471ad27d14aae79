#pragma once

#include "phone_link_fixture.h"
#include "support/coordinator_world.h"
#include "unlock/coordinator.h"
#include "wiring/phone_link_proofs.h"

#include <memory>

namespace kestran {

// The coordinator asking a phone link of fakes, with no automatic attempts; a simulated iPhone to
// pair.
class PhoneCoordinatorFixture : public PhoneLinkFixture, public CoordinatorWorld {
protected:
    PhoneCoordinatorFixture() : CoordinatorWorld(loop) {}

    void startCoordinator(UnlockMode mode)
    {
        settings.autoScan = 0;
        settings.autoScanBattery = 0;
        settings.mode = mode;
        makeLink();
        proofs = std::make_unique<PhoneLinkProofs>(*link);
        coordinator = std::make_unique<Coordinator>(
            CoordinatorWorld::services(loop, loop, log, settings, {.phones = proofs.get()}));
        coordinator->start();
    }

    // Locked, and past the moment after locking in which no attempt starts.
    void lockScreen()
    {
        lock.lock();
        lock.screenLocked = true;
        loop.advance(2.0);
    }

    // The newest value notified on `characteristic`; empty when there was none.
    Bytes lastNotification(const Uuid& characteristic) const
    {
        const auto& sent = bluetooth.peripheral->notifications;
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->characteristic == characteristic)
                return it->value;
        return {};
    }

    PhoneSimulator iphone{"iPhone Ани", "5E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
    std::unique_ptr<PhoneLinkProofs> proofs;
    std::unique_ptr<Coordinator> coordinator;
};

} // namespace kestran
