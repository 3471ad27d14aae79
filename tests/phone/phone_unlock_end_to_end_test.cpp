// End to end on fakes: the coordinator asks the phone link, a simulated iPhone approves, and the
// password is typed.
#include "phone/wire.h"
#include "phone_link_fixture.h"
#include "support/fake_coordinator_services.h"
#include "support/fake_lock_screen_display.h"
#include "support/fake_proofs.h"
#include "unlock/coordinator.h"
#include "unlock/phone_link_proofs.h"

using namespace kestran;
using ::testing::Contains;

namespace {

class EndToEndTest : public PhoneLinkFixture {
protected:
    void SetUp() override
    {
        settings.autoScan = 0;
        settings.autoScanBattery = 0;
        settings.mode = UnlockMode::phone;
        makeLink();
        proofs = std::make_unique<PhoneLinkProofs>(*link);
        coordinator = std::make_unique<Coordinator>(CoordinatorServices{
            .clock = loop,
            .main = loop,
            .log = log,
            .settings = settings,
            .lock = lock,
            .entry = entry,
            .keychain = items,
            .face = face,
            .phones = *proofs,
            .display = display,
            .player = player,
            .sound = sounds,
            .onBattery = [] { return false; },
        });
        coordinator->start();
        pm().report(PeripheralState::poweredOn);
        loop.runUntilIdle();
        pair(iphone);
        pm().subscribe(kPhoneA, KestranBLE::request);
        lock.lock();
        lock.screenLocked = true;
        loop.advance(2.0);
    }

    Bytes lastRequest() const
    {
        for (auto it = bluetooth.peripheral->notifications.rbegin();
             it != bluetooth.peripheral->notifications.rend(); ++it)
            if (it->characteristic == KestranBLE::request)
                return it->value;
        return {};
    }

    PhoneSimulator iphone{"iPhone Ани", "5E1F0C0A-1234-4ABC-9DEF-00112233AABB"};
    std::unique_ptr<PhoneLinkProofs> proofs;
    FakeLockWatch lock{loop};
    FakePasswordEntry entry;
    FakeKeychainItems items;
    FakeFaceScanner face;
    FakeLockScreenDisplay display;
    FakeResultPlayer player;
    FakeSoundPlayer sounds;
    std::unique_ptr<Coordinator> coordinator;
};

TEST_F(EndToEndTest, AnApprovingIPhoneHasThePasswordTyped)
{
    EXPECT_EQ(bluetooth.count, 1) << "started by the coordinator for its phone mode";
    lock.trigger("клавиша");
    loop.runUntilIdle();
    const auto answer = iphone.approve(lastRequest(), {.rssi = -60});
    ASSERT_TRUE(answer);
    pm().write(kPhoneB, KestranBLE::response, *answer);
    loop.runUntilIdle();
    display.finishResult(); // the success animation has played
    loop.runUntilIdle();
    ASSERT_EQ(entry.entries.size(), 1u) << "the password is being typed";
    entry.finishEntry(std::nullopt);
    loop.runUntilIdle();
    EXPECT_EQ(coordinator->lastResult.get(), "Открыто: Face ID на iPhone");
    EXPECT_THAT(newLog(), Contains("УЗНАЛ: Face ID на iPhone"));
}

TEST_F(EndToEndTest, AnUnansweredRequestIsACountedFailure)
{
    lock.trigger("клавиша");
    loop.advance(30);
    EXPECT_TRUE(entry.entries.empty());
    EXPECT_THAT(newLog(), Contains(::testing::HasSubstr("iPhone: iPhone не ответил вовремя")));
}

} // namespace
