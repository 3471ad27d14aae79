#include "app/password_store.h"
#include "fake_auth.h"
#include "fake_keychain.h"
#include "keychain_here.h"
#include "manual_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace kestran;

namespace {

class PasswordStoreTest : public ::testing::Test {
protected:
    FakeKeychain store;
    FakePasswordCheck check;
    Made<PasswordCheck> madeCheck{check};
    // The keychain's worker and the main queue, each turned by hand.
    ManualExecutor worker;
    ManualLoop main;
    std::optional<KeychainHere> here{std::in_place, store, main, &worker};
    const std::string& account = Keychain::account();

    void SetUp() override { check.accounts[account] = "right horse"; }
    const FakeKeychain::Item* saved() const { return store.item(PasswordStore::service, account); }

    // The keychain answers what was asked, and the answers reach the main thread.
    void answer()
    {
        while (worker.pending() || main.pendingTurns()) {
            worker.runAll();
            main.runUntilIdle();
        }
    }
    PasswordState asked()
    {
        PasswordStore::ask();
        answer();
        return PasswordStore::state();
    }
};

TEST_F(PasswordStoreTest, RightPasswordIsSavedWithItsLabel)
{
    EXPECT_EQ(PasswordStore::save("right horse"), std::nullopt);
    ASSERT_NE(saved(), nullptr);
    EXPECT_EQ(saved()->data, bytesOf("right horse"));
    EXPECT_EQ(saved()->label, "KESTRAN — пароль входа");
    EXPECT_TRUE(PasswordStore::isSaved());
    EXPECT_EQ(PasswordStore::read(false).data, bytesOf("right horse"));
}

TEST_F(PasswordStoreTest, WrongOrEmptyPasswordChangesNothing)
{
    ASSERT_EQ(PasswordStore::save("right horse"), std::nullopt);
    store.calls.clear();
    for (const char* wrong : {"wrong", ""}) {
        EXPECT_EQ(
            PasswordStore::save(wrong),
            std::optional<std::string>("Пароль не подошёл к учётной записи. Ничего не сохранено."));
    }
    EXPECT_TRUE(store.calls.empty());
    EXPECT_EQ(saved()->data, bytesOf("right horse"));
}

TEST_F(PasswordStoreTest, UnknownAccountNeverVerifies)
{
    check.accounts.clear();
    EXPECT_FALSE(PasswordStore::verify("right horse"));
    EXPECT_NE(PasswordStore::save("right horse"), std::nullopt);
    EXPECT_EQ(saved(), nullptr);
}

TEST_F(PasswordStoreTest, KeychainFailureIsReportedWithItsStatus)
{
    ASSERT_EQ(PasswordStore::save("right horse"), std::nullopt);
    check.accounts[account] = "new horse";
    store.writeStatus = -25291;
    EXPECT_EQ(PasswordStore::save("new horse"),
              std::optional<std::string>("Ошибка связки ключей -25291"));
    // The write replaces in place, so the failed one keeps the old password.
    EXPECT_EQ(saved()->data, bytesOf("right horse"));
}

TEST_F(PasswordStoreTest, SavingTwiceKeepsOneItemWithTheSecondPassword)
{
    ASSERT_EQ(PasswordStore::save("right horse"), std::nullopt);
    check.accounts[account] = "new horse";
    ASSERT_EQ(PasswordStore::save("new horse"), std::nullopt);
    EXPECT_EQ(store.items.size(), 1u);
    EXPECT_EQ(saved()->data, bytesOf("new horse"));
}

TEST_F(PasswordStoreTest, RemoveWhenNothingIsSavedIsHarmless)
{
    PasswordStore::remove();
    EXPECT_FALSE(PasswordStore::isSaved());
    ASSERT_EQ(PasswordStore::save("right horse"), std::nullopt);
    PasswordStore::remove();
    EXPECT_FALSE(PasswordStore::isSaved());
}

TEST_F(PasswordStoreTest, TheKeychainIsAskedOnceAndToldOfEverySaveAndDelete)
{
    store.put(PasswordStore::service, account, bytesOf("right horse")); // an earlier run's
    EXPECT_EQ(PasswordStore::state(), PasswordState::notKnown);         // looking never asks
    EXPECT_EQ(asked(), PasswordState::saved);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(PasswordStore::isSaved());
    EXPECT_EQ(PasswordStore::askIfNotKnown(), PasswordState::saved);
    answer();
    PasswordStore::remove();
    EXPECT_EQ(PasswordStore::state(), PasswordState::notSaved);
    ASSERT_EQ(PasswordStore::save("right horse"), std::nullopt);
    EXPECT_TRUE(PasswordStore::isSaved());
    const auto asked = std::count_if(store.calls.begin(), store.calls.end(),
                                     [](const auto& c) { return c.op == "exists"; });
    EXPECT_EQ(asked, 1);

    // The keychain made on another store knows nothing of this one's answers.
    FakeKeychain other;
    here.emplace(other, main, &worker);
    EXPECT_EQ(PasswordStore::state(), PasswordState::notKnown);
}

// No answer is not known, never "not saved"; the keyring's signals bring the answer.
TEST_F(PasswordStoreTest, AKeychainThatGaveNoAnswerLeavesItNotKnownUntilTheServiceComes)
{
    store.put(PasswordStore::service, account, bytesOf("right horse"));
    store.unaskable = true;
    EXPECT_EQ(asked(), PasswordState::notKnown);
    EXPECT_FALSE(PasswordStore::isSaved());
    // Looking again asks nothing: the watch, a window or an attempt asks.
    store.calls.clear();
    EXPECT_EQ(PasswordStore::state(), PasswordState::notKnown);
    EXPECT_TRUE(store.calls.empty());

    store.unaskable = false;
    PasswordStore::follow(SecretServiceEvent::started);
    answer();
    EXPECT_EQ(PasswordStore::state(), PasswordState::saved);
}

// What the Secret Service's watch tells, and what another program did to the item meanwhile.
TEST_F(PasswordStoreTest, TheWatchKeepsTheStateTrueAndEveryChangeIsTold)
{
    int told = 0;
    ScopedConnection counting = PasswordStore::changed().connect([&] { ++told; });
    store.put(PasswordStore::service, account, bytesOf("right horse"));
    ASSERT_EQ(asked(), PasswordState::saved);
    const struct {
        const char* name;
        std::function<void()> elsewhere;
        SecretServiceEvent event;
        PasswordState after;
    } cases[] = {
        {"deleted by another program", [&] { store.items.clear(); },
         SecretServiceEvent::itemsChanged, PasswordState::notSaved},
        {"stored by another program",
         [&] { store.put(PasswordStore::service, account, bytesOf("x")); },
         SecretServiceEvent::itemsChanged, PasswordState::saved},
        {"the daemon went away", [] {}, SecretServiceEvent::stopped, PasswordState::notKnown},
        {"a new daemon came, without the item", [&] { store.items.clear(); },
         SecretServiceEvent::started, PasswordState::notSaved},
        {"another item changed", [] {}, SecretServiceEvent::itemsChanged, PasswordState::notSaved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = told;
        const PasswordState was = PasswordStore::state();
        c.elsewhere();
        PasswordStore::follow(c.event);
        answer();
        EXPECT_EQ(PasswordStore::state(), c.after);
        EXPECT_EQ(told - before, was == c.after ? 0 : 1);
    }
}

TEST_F(PasswordStoreTest, AReadIsAnAnswerToo)
{
    store.put(PasswordStore::service, account, bytesOf("right horse"));
    ASSERT_EQ(asked(), PasswordState::saved);
    store.items.clear(); // deleted behind our back, no signal seen
    EXPECT_EQ(PasswordStore::read(false).kind, KCResult::Kind::notFound);
    EXPECT_EQ(PasswordStore::state(), PasswordState::notSaved);
    store.put(PasswordStore::service, account, bytesOf("right horse"), true);
    EXPECT_EQ(PasswordStore::read(false).kind, KCResult::Kind::needsApproval);
    EXPECT_EQ(PasswordStore::state(), PasswordState::saved);
    store.readStatus = KeychainStatus::notAvailable; // an error says nothing of the item
    EXPECT_EQ(PasswordStore::read(false).kind, KCResult::Kind::error);
    EXPECT_EQ(PasswordStore::state(), PasswordState::saved);
}

// The keychain is asked on its worker: the caller goes on, and nothing is known until the
// answer is back on the main thread.
TEST_F(PasswordStoreTest, AnAskHoldsNobodyAndANewDaemonIsNotKnownUntilItAnswers)
{
    store.put(PasswordStore::service, account, bytesOf("right horse"));
    ASSERT_EQ(asked(), PasswordState::saved);
    PasswordStore::follow(SecretServiceEvent::started);
    EXPECT_EQ(PasswordStore::state(), PasswordState::notKnown);
    EXPECT_EQ(worker.pending(), 1u);
    // A window opened meanwhile waits for the same answer instead of asking again.
    EXPECT_EQ(PasswordStore::askIfNotKnown(), PasswordState::notKnown);
    EXPECT_EQ(worker.pending(), 1u);
    worker.runAll();
    EXPECT_EQ(PasswordStore::state(), PasswordState::notKnown); // not yet on the main thread
    main.runUntilIdle();
    EXPECT_EQ(PasswordStore::state(), PasswordState::saved);
}

// An answer given before something newer was learnt (the daemon gone, our own save, a later ask)
// never overwrites it.
TEST_F(PasswordStoreTest, AnAnswerOlderThanWhatCameSinceIsDropped)
{
    const struct {
        const char* name;
        bool storedBefore;
        std::function<void()> meanwhile;
        PasswordState after;
    } cases[] = {
        {"the daemon went away", true, [] { PasswordStore::follow(SecretServiceEvent::stopped); },
         PasswordState::notKnown},
        {"saved here", false, [] { ASSERT_EQ(PasswordStore::save("right horse"), std::nullopt); },
         PasswordState::saved},
        {"deleted here", true, [] { PasswordStore::remove(); }, PasswordState::notSaved},
        {"asked again after another program stored it", false,
         [this] {
             store.put(PasswordStore::service, account, bytesOf("x"));
             PasswordStore::follow(SecretServiceEvent::itemsChanged);
         },
         PasswordState::saved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.items.clear();
        if (c.storedBefore)
            store.put(PasswordStore::service, account, bytesOf("right horse"));
        PasswordStore::ask();
        worker.runAll(); // answered, the answer on its way to the main thread
        c.meanwhile();
        answer();
        EXPECT_EQ(PasswordStore::state(), c.after);
    }
}

// A locked keyring hides what it holds: it is locked, never "not saved", a read says so, and a
// save asks it to unlock (its own prompt) and then replaces the one item in place.
TEST_F(PasswordStoreTest, ALockedKeyringIsToldApartAndUnlockedBeforeASave)
{
    store.put(PasswordStore::service, account, bytesOf("old horse"), false, PasswordStore::label);
    store.locked = true;
    EXPECT_EQ(asked(), PasswordState::locked);
    EXPECT_FALSE(PasswordStore::isSaved());
    EXPECT_EQ(PasswordStore::read(false).kind, KCResult::Kind::locked);
    EXPECT_EQ(PasswordStore::state(), PasswordState::locked);

    store.userUnlocks = false;
    EXPECT_EQ(PasswordStore::save("right horse"),
              std::optional<std::string>("Связка ключей осталась запертой — ничего не сохранено"));
    EXPECT_EQ(saved()->data, bytesOf("old horse"));
    EXPECT_EQ(PasswordStore::state(), PasswordState::locked);

    store.userUnlocks = true;
    store.calls.clear();
    ASSERT_EQ(PasswordStore::save("right horse"), std::nullopt);
    EXPECT_EQ(std::count_if(store.calls.begin(), store.calls.end(),
                            [](const auto& c) { return c.op == "unlock"; }),
              1);
    EXPECT_EQ(store.items.size(), 1u);
    EXPECT_EQ(saved()->data, bytesOf("right horse"));
    EXPECT_EQ(PasswordStore::state(), PasswordState::saved);
}

// The keychain's answers outlive nothing: one still on its way to the main thread when the kept
// items go finds them gone, and tells nobody.
TEST(KeptItemsTest, AnAnswerThatComesAfterTheItemsWentIsDropped)
{
    const struct {
        const char* name;
        std::function<void()> learn;
    } cases[] = {
        {"an ask", [] { PasswordStore::ask(); }},
        {"a read", [] { PasswordStore::read(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKeychain store;
        store.put(PasswordStore::service, Keychain::account(), bytesOf("right horse"));
        ManualExecutor worker;
        ManualLoop main;
        int told = 0;
        {
            KeychainHere keychain(store, main, &worker);
            ScopedConnection counting = keychain.kept.passwordChanged.connect([&] { ++told; });
            c.learn();
            worker.runAll();
            EXPECT_GT(main.pendingTurns(), 0u);
        }
        main.runUntilIdle();
        EXPECT_EQ(told, 0);
    }
}

} // namespace
