// The coordinator on the real phone link, with the stored list coming from a keyring that answers
// after the start, as every start of the application has it: the link, its advertising and the
// near probe start once the list is in, and the probe's signed answer then opens the session.
#include "phone/near_probe.h"
#include "phone_coordinator_fixture.h"
#include "support/fake_central.h"

using namespace kestran;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

class LinkStartTest : public PhoneCoordinatorFixture {
protected:
    void SetUp() override
    {
        keyringWorker = &keyring;
        makeProbe = [this] {
            return std::make_unique<NearProbe>(loop, loop, settings, defaults,
                                               [this](CentralDelegate& d) {
                                                   auto made = std::make_unique<FakeCentral>(d);
                                                   central = made.get();
                                                   return made;
                                               });
        };
    }

    // The simulated iPhone as the list stores it, its presence key registered.
    void store(const std::vector<const PhoneSimulator*>& list)
    {
        std::vector<PairedPhone> stored;
        for (const auto* phone : list)
            stored.push_back(PairedPhone{Uuid::parse(phone->phoneID()).value(), phone->name(),
                                         phone->publicKey(), 7.5e8, phone->presencePublicKey(),
                                         std::nullopt});
        keychain.put(PhoneLink::phonesService, Keychain::account(), PairedPhones::encode(stored));
    }
    void answerKeyring()
    {
        do {
            keyring.runAll();
            loop.runUntilIdle();
        } while (keyring.pending() > 0);
    }
    bool readinessSays(const std::string& part) const
    {
        const auto rows = coordinator->readiness();
        return std::any_of(rows.begin(), rows.end(),
                           [&](const std::string& row) { return row.find(part) != row.npos; });
    }

    // Locked, an attempt started: the probe asks the phone's central, which answers with a proof
    // signed by the phone.
    void unlockByTheProbe()
    {
        central->systemKnows.insert(kPhoneA.identifier);
        central->states[kPhoneA.identifier] = PeerState::connected;
        central->withNear.insert(kPhoneA.identifier);
        pm().subscribe(kPhoneA, KestranBLE::presence);
        lockScreen();
        lock.trigger("клавиша");
        loop.runUntilIdle();
        ASSERT_FALSE(central->written.empty()) << "the probe asked the phone";
        const Bytes ping = central->written.back();
        central->delegate.peerDidWrite(kPhoneA.identifier, KestranBLE::phoneNear, std::nullopt);
        central->delegate.peerDidRead(kPhoneA.identifier, KestranBLE::phoneNear,
                                      iphone.nearProof(ping), std::nullopt);
        central->delegate.peerDidReadRSSI(kPhoneA.identifier, -60, std::nullopt);
        loop.runUntilIdle();
        display.finishResult();
        loop.runUntilIdle();
        ASSERT_EQ(entry.entries.size(), 1u) << "the password is being typed";
        entry.finishEntry(std::nullopt);
        loop.runUntilIdle();
    }

    ManualExecutor keyring;
    FakeCentral* central = nullptr;
};

TEST_F(LinkStartTest, ANearPhoneInAListThatComesLateStartsTheLinkAndOpensTheSession)
{
    struct Case {
        const char* what;
        UnlockMode mode;
        bool nearUnlock;
    };
    for (const Case c : {Case{"near", UnlockMode::near, false},
                         Case{"camera with «рядом»", UnlockMode::camera, true}}) {
        SCOPED_TRACE(c.what);
        store({&iphone});
        settings.nearUnlock = c.nearUnlock;
        startCoordinator(c.mode);
        EXPECT_EQ(bluetooth.count, 0) << "nothing known yet";
        EXPECT_EQ(central, nullptr);
        EXPECT_TRUE(readinessSays("Привязанные телефоны пока неизвестны"));

        answerKeyring();
        ASSERT_EQ(bluetooth.count, 1);
        ASSERT_NE(central, nullptr) << "the near probe";
        pm().report(PeripheralState::poweredOn);
        loop.runUntilIdle();
        EXPECT_TRUE(pm().service);
        EXPECT_TRUE(pm().advertising);
        EXPECT_FALSE(readinessSays("Привязанные телефоны"));

        unlockByTheProbe();
        EXPECT_EQ(coordinator->lastResult.get(), "Открыто: Смартфон рядом (-60 дБм)");

        coordinator.reset();
        proofs.reset();
        link.reset();
        keychain = FakeKeychain{};
        lock.unlock();
        entry.entries.clear();
        central = nullptr;
        bluetooth.count = 0;
    }
}

// A keyring locked at start, unlocked later: its signal has the list read, and the link starts.
TEST_F(LinkStartTest, AKeyringUnlockedLateStartsTheLinkOnceItsListIsRead)
{
    store({&iphone});
    keychain.locked = true;
    keychain.userUnlocks = false;
    startCoordinator(UnlockMode::near);
    answerKeyring();
    EXPECT_EQ(bluetooth.count, 0);
    EXPECT_TRUE(readinessSays("Привязанные телефоны пока неизвестны"));

    keychain.locked = false;
    link->follow(SecretServiceEvent::itemsChanged);
    answerKeyring();
    EXPECT_EQ(bluetooth.count, 1);
    ASSERT_NE(central, nullptr);
    pm().report(PeripheralState::poweredOn);
    loop.runUntilIdle();
    unlockByTheProbe();
    EXPECT_EQ(coordinator->lastResult.get(), "Открыто: Смартфон рядом (-60 дБм)");
}

// No phone paired in near mode: nothing is advertised when the list comes in.
TEST_F(LinkStartTest, NoPairedPhoneInNearModeAdvertisesNothing)
{
    startCoordinator(UnlockMode::near);
    answerKeyring();
    EXPECT_EQ(bluetooth.count, 0);
    EXPECT_EQ(coordinator->readiness(),
              std::vector<std::string>{"Привяжи смартфон (раздел «iPhone/Android»)"});
    EXPECT_THAT(newLog(), Contains(HasSubstr("привязанные телефоны пока неизвестны")));
}

} // namespace
