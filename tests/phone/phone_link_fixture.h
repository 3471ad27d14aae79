#pragma once

#include "app/app_settings.h"
#include "app/keychain.h"
#include "app/log.h"
#include "phone/kestran_ble.h"
#include "phone/phone_link.h"
#include "phone_link_services.h"
#include "platform/defaults/user_defaults.h"
#include "support/app_world.h"
#include "support/fake_keychain.h"
#include "support/fake_peripheral.h"
#include "support/fake_session.h"
#include "support/log_texts.h"
#include "support/manual_loop.h"
#include "support/phone_simulator.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestran {

inline const Central kPhoneA{Uuid::parse("0A0A0A0A-0000-4000-8000-00000000000A").value(), 180};
inline const Central kPhoneB{Uuid::parse("0B0B0B0B-0000-4000-8000-00000000000B").value(), 180};

// A phone link on fakes and virtual time; the computer is called "Studio".
class PhoneLinkFixture : public ::testing::Test, public AppWorld {
public:
    // Made, with the stored list read.
    void makeLink()
    {
        link = std::make_unique<PhoneLink>(services());
        loop.runUntilIdle();
    }

    PhoneLink::Services services()
    {
        auto made = phoneLinkServices(*this, session, bluetooth.factory(), keyringWorker);
        made.makeProbe = makeProbe;
        return made;
    }

    // Started, powered on, the service added and advertised.
    void startLink()
    {
        if (!link)
            makeLink();
        link->start();
        pm().report(PeripheralState::poweredOn);
        loop.runUntilIdle();
    }

    FakePeripheral& pm() { return *bluetooth.peripheral; }

    // The values notified so far on `characteristic`.
    std::vector<Bytes> notified(const Uuid& characteristic) const
    {
        std::vector<Bytes> out;
        for (const auto& n : bluetooth.peripheral->notifications)
            if (n.characteristic == characteristic)
                out.push_back(n.value);
        return out;
    }

    // The log lines written since the last call, without their time stamps.
    std::vector<std::string> newLog()
    {
        loop.runUntilIdle();
        return newLogTexts(log, seenLines_);
    }

    const FakeKeychain::Item* storedItem() const
    {
        return keychain.item(PhoneLink::phonesService, Keychain::account());
    }
    std::vector<PairedPhone> storedPhones() const
    {
        const auto* item = storedItem();
        const auto decoded = item ? PairedPhones::decode(item->data) : std::nullopt;
        return decoded ? decoded->phones : std::vector<PairedPhone>{};
    }
    int keychainWrites() const
    {
        int n = 0;
        for (const auto& call : keychain.calls)
            n += call.op == "write";
        return n;
    }

    std::string macID() const { return settings.macID().text(); }

    // Pairs the simulated phone through the open code the way the phone app does, and runs the
    // main queue, where the keyring's answer to the save is taken.
    void pair(const PhoneSimulator& phone, const Central& central = kPhoneA)
    {
        if (!link->pairing.get())
            link->startPairing();
        const auto code = PhoneSimulator::scan(link->pairing.get()->url());
        ASSERT_TRUE(code);
        pm().write(central, KestranBLE::pair, phone.pairRequest(*code));
        loop.runUntilIdle();
    }

    FakeKeychain keychain;
    Made<SecretStore> madeKeychain{keychain};
    // Where the link calls the keychain; the loop unless set before the link is made.
    Executor* keyringWorker = nullptr;
    // The near probe of a link made after it is set; none unless set.
    std::function<std::unique_ptr<NearProbe>()> makeProbe;
    FakeSession session;
    FakeBluetooth bluetooth{loop};
    std::unique_ptr<PhoneLink> link;

private:
    std::size_t seenLines_ = 0;
};

} // namespace kestran
