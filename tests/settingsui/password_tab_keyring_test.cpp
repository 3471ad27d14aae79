// The password tab and an attempt on a real gnome-keyring whose login keyring is locked, as after
// an automatic login: the tab says so and how to unlock it, the attempt fails for that reason
// and types nothing, and a save asks the keyring to unlock instead of writing a second item.
#include "app/keychain.h"
#include "app/l10n.h"
#include "app/log.h"
#include "app/password_store.h"
#include "fake_auth.h"
#include "fake_input.h"
#include "fake_session.h"
#include "keychain_here.h"
#include "keyring_daemon.h"
#include "manual_loop.h"
#include "owner_services.h"
#include "platform/keychain/libsecret_store.h"
#include "platform/keychain/secret_service_watch.h"
#include "platform/loop/main_queue.h"
#include "settingsui/password_tab.h"
#include "temp_dir.h"
#include "unlock/lock_monitor.h"
#include "unlock/unlocker.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

namespace kestran {
namespace {

// Runs the main thread's events until `done`, for at most 20 s.
bool eventually(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

TEST(PasswordTabKeyring, ALockedLoginKeyringIsShownLockedTypesNothingAndIsAskedToUnlock)
{
    if (!KeyringDaemon::installed())
        GTEST_SKIP() << "gnome-keyring is not installed";
    Lang::use("en");
    // What the keyring's worker answers on and logs to, as the program's owner makes them.
    const OwnerServices owner;
    // Kept until the process ends: GLib ends a process whose shared bus connection closes while
    // its loop runs.
    static TempDir dir;
    static PrivateBus bus(dir.path().string());
    ASSERT_TRUE(bus.ok());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    const std::string home = dir.file("home");
    // The Secret Service as the program asks it, on the keyring's own worker.
    const auto store = makeLibsecretStore();
    KeychainOnWorker keychain(*store, *owner.main);
    {
        KeyringDaemon earlier(bus, home, KeyringDaemon::Login::unlocked);
        ASSERT_TRUE(earlier.ready());
        ASSERT_EQ(
            Keychain::set(PasswordStore::service, bytesOf("right horse"), PasswordStore::label),
            KeychainStatus::success);
    }
    std::optional<KeyringDaemon> daemon;
    daemon.emplace(bus, home, KeyringDaemon::Login::locked);
    ASSERT_TRUE(daemon->ready());
    store->reconnect();
    const auto watch = watchSecretService(
        *store, [](SecretServiceEvent e) { PasswordStore::follow(e); }, bus.address());

    PasswordTab tab([](const std::string&) {});
    ASSERT_TRUE(eventually([&] { return PasswordStore::state() != PasswordState::notKnown; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(tab.statusLine()->text().toStdString(),
              "The keyring is locked — unlock it (in Seahorse, for example) and KESTRAN will "
              "read the password");
    EXPECT_FALSE(tab.saved());
    EXPECT_TRUE(tab.deleteButton()->isHidden());

    // An attempt that got as far as typing.
    ManualLoop loop;
    ManualExecutor typing, logFiles;
    FakeSession session;
    session.locked = true;
    FakeLockUI lockUI;
    FakeKeyInput input;
    Log log{std::nullopt, loop, loop, logFiles};
    LockMonitor monitor{session, loop, loop};
    Unlocker unlocker{UnlockerServices{loop, loop, typing, session, lockUI, input,
                                       [&loop](double seconds) { loop.stall(seconds); }, log,
                                       [] { return PasswordStore::read(false); }}};
    std::optional<EntryFailure> failure;
    unlocker.unlock(monitor, [&](const std::optional<EntryFailure>& f) { failure = f; });
    typing.runAll();
    loop.runUntilIdle();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, EntryFailure::Kind::keychainLocked);
    EXPECT_EQ(failure->text,
              "the keyring is locked — unlock it and KESTRAN will read the password");
    EXPECT_TRUE(input.keys().empty());

    // A save: no prompter answers the keyring's prompt here, so it stays locked.
    FakePasswordCheck check;
    check.accounts[Keychain::account()] = "new horse";
    const Made<PasswordCheck> madeCheck(check);
    QTest::keyClicks(tab.field(), "new horse");
    QTest::mouseClick(tab.saveButton(), Qt::LeftButton);
    EXPECT_FALSE(tab.saveButton()->isEnabled()) << "saving on the keyring's worker";
    EXPECT_TRUE(eventually([&] {
        return tab.messageLine()->text().toStdString() ==
               "The keyring stayed locked — nothing was saved";
    }));
    EXPECT_FALSE(tab.saved());

    // Unlocked as at a login: the one item it held, unchanged.
    daemon.reset();
    daemon.emplace(bus, home, KeyringDaemon::Login::unlocked);
    ASSERT_TRUE(daemon->ready());
    ASSERT_TRUE(eventually([] { return PasswordStore::isSaved(); }));
    const KCResult read = PasswordStore::read(false);
    EXPECT_EQ(read.data, bytesOf("right horse"));
}

} // namespace
} // namespace kestran
