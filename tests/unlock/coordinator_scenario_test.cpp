// One lock period end to end: the real lock monitor, password entry and keychain on their fakes,
// a face proof that matches, and the coordinator between them.
#include "app/app_settings.h"
#include "app/keychain.h"
#include "app/log.h"
#include "app/password_store.h"
#include "platform/defaults/user_defaults.h"
#include "support/coordinator_world.h"
#include "support/fake_input.h"
#include "support/fake_keychain.h"
#include "support/fake_session.h"
#include "support/keychain_here.h"
#include "support/log_texts.h"
#include "support/manual_loop.h"
#include "support/temp_dir.h"
#include "unlock/coordinator.h"
#include "unlock/lock_monitor.h"
#include "unlock/unlocker.h"
#include "wiring/coordinator_adapters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestran {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

TEST(CoordinatorScenario, AKeyPressAfterLockingOpensTheScreenByFace)
{
    ManualLoop loop;
    ManualExecutor logFiles;
    ManualExecutor typing;
    TempDir dir;
    UserDefaults defaults(dir.file("defaults.json"));
    AppSettings settings(defaults);
    settings.mode = UnlockMode::camera;
    settings.autoScan = 0;
    Log log(dir.file("KESTRAN.log"), loop, loop, logFiles);

    FakeSession session;
    FakeLockUI lockUI;
    FakeKeyInput input;
    FakeKeychain store;
    // The keyring answers at once, and its answers come on the loop.
    KeychainHere keychainHere(store, loop);
    store.put(PasswordStore::service, Keychain::account(), bytesOf("ab"));
    session.lockedNow = [&] { return session.locked; };
    input.onKey = [&] {
        if (input.events.back() == "return")
            session.locked = false; // the lock screen takes the password
    };

    LockMonitor monitor(session, loop, loop);
    Unlocker unlocker(UnlockerServices{loop, loop, typing, session, lockUI, input,
                                       [&](double seconds) { loop.stall(seconds); }, log,
                                       [] { return PasswordStore::read(false); }});
    MonitorLockWatch lock(monitor);
    UnlockerEntry entry(unlocker, monitor);
    StoredKeychainItems keychain(keychainHere.calls);
    CoordinatorWorld fakes(loop);
    Coordinator coordinator(fakes.services(loop, loop, log, settings,
                                           {.lock = &lock, .entry = &entry, .items = &keychain}));
    coordinator.start();

    session.locked = true;
    session.lockChanged.emit(true);
    EXPECT_EQ(L(coordinator.state.get()), "Компьютер заблокирован — жду крышку, мышь или клавишу");

    loop.advance(1.0);
    session.input.emit(InputEvent::keyDown); // exactly 1 s after locking: the monitor drops it
    EXPECT_TRUE(fakes.face.scans.empty());
    loop.advance(0.25);
    session.input.emit(InputEvent::keyDown);
    ASSERT_EQ(fakes.face.scans.size(), 1u);
    EXPECT_EQ(L(coordinator.state.get()), "Сканирование…");

    fakes.face.last().finish(FaceOutcome::match());
    EXPECT_THAT(input.events, ElementsAre("nudge"));
    fakes.display.finishResult();
    typing.runAll();
    loop.runUntilIdle();

    EXPECT_THAT(input.keys(), ElementsAre("ctrl+a", "backspace", "U+0061", "U+0062", "return"));
    EXPECT_EQ(coordinator.lastResult.get(), "Открыто: лицо, камера компьютера");

    loop.advance(0.5); // the monitor's poll sees the screen open
    EXPECT_EQ(L(coordinator.state.get()), "Ожидание");
    EXPECT_FALSE(coordinator.scanning());
    loop.advance(0.15);
    EXPECT_THAT(fakes.player.played, ElementsAre(true));

    loop.runUntilIdle();
    const auto texts = logTexts(log);
    EXPECT_THAT(texts, Contains("УЗНАЛ: лицо, камера компьютера"));
    EXPECT_THAT(texts, Contains("РАЗБЛОКИРОВКА: успех (лицо, камера компьютера)"));
    EXPECT_THAT(texts, Not(Contains("РАЗБЛОКИРОВАНО вручную")));
}

} // namespace
} // namespace kestran
