// A real i3lock on a private Xvfb display, with a mock logind that sets no LockedHint, as xss-lock
// runs it on plain X11 window managers: the keyboard grab that follows a lock request is the
// lock, and the lock ends with the grab.
#include "app/log.h"
#include "app/password_store.h"
#include "fake_keychain.h"
#include "fake_session.h"
#include "manual_loop.h"
#include "mock_bus.h"
#include "mock_logind.h"
#include "platform/input/input_backends.h"
#include "platform/session/linux_session.h"
#include "scoped_install.h"
#include "unlock/lock_monitor.h"
#include "unlock/unlocker.h"
#include "xvfb_display.h"

#include <QCoreApplication>
#include <QDBusMessage>

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace kestran;

namespace {

const char* const kI3lock = "/usr/bin/i3lock";
const char* const kPassword = "Ab1 ~x?";

// Lets the Qt loop run for `seconds` of real time, with the monitor's virtual clock along.
void pumpFor(ManualLoop& loop, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        loop.advance(0.05);
    }
}

class GrabbingLockerTest : public MockBusTest {
protected:
    ManualLoop loop;
    std::optional<XvfbDisplay> xvfb;
    std::unique_ptr<Session> session;
    std::unique_ptr<LockMonitor> monitor;
    std::unique_ptr<KeyInput> input;
    std::vector<std::string> triggers;
    int locks = 0;
    int unlocks = 0;

    void startServices() override
    {
        if (!haveXvfb() || !haveTool(kI3lock))
            GTEST_SKIP() << "Xvfb or i3lock is not installed";
        xvfb.emplace();
        ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start";
        ASSERT_TRUE(startLogindWithSession(*bus));

        session = makeLinuxSession({bus->address(), bus->address(), xvfb->name()});
        monitor = std::make_unique<LockMonitor>(*session, loop, loop);
        monitor->onLocked = [this] { ++locks; };
        monitor->onUnlocked = [this] { ++unlocks; };
        monitor->onTrigger = [this](const std::string& reason) { triggers.push_back(reason); };
        monitor->start();
        input = makeXTestKeyInput(xvfb->name());
        ASSERT_NE(input, nullptr);
    }

    void TearDown() override
    {
        monitor.reset();
        session.reset();
    }

    void startI3lock(std::optional<ChildProcess>& i3lock)
    {
        i3lock.emplace(std::vector<std::string>{kI3lock, "-n", "-c", "203040"},
                       ChildProcess::Options{{{"DISPLAY", xvfb->name()},
                                              {"LD_PRELOAD", KESTRAN_FAKE_PAM},
                                              {"KESTRAN_FAKE_PAM_PASSWORD", kPassword}},
                                             "",
                                             -1});
    }

    void lockSession()
    {
        auto lock = QDBusMessage::createMethodCall("org.freedesktop.login1",
                                                   "/org/freedesktop/login1/session/kt1",
                                                   "org.freedesktop.login1.Session", "Lock");
        ASSERT_EQ(bus->driver().call(lock).type(), QDBusMessage::ReplyMessage);
        ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 1; }));
    }

    bool moveTheMouse()
    {
        triggers.clear();
        loop.stall(1.5); // past the moment after locking in which input counts for nothing
        if (!input->postMouseNudge())
            return false;
        pumpFor(loop, 0.5);
        return std::find(triggers.begin(), triggers.end(), "мышь") != triggers.end();
    }
};

TEST_F(GrabbingLockerTest, TheLockerAfterALockRequestIsTheLockUntilThePasswordOpensIt)
{
    lockSession();
    std::optional<ChildProcess> i3lock;
    startI3lock(i3lock);
    // Past the time a bare lock request counts as locked: only the grab holds the lock now.
    pumpFor(loop, 6.5);
    EXPECT_TRUE(session->screenIsLocked());
    ASSERT_TRUE(monitor->locked());
    EXPECT_EQ(unlocks, 0);
    EXPECT_TRUE(moveTheMouse()) << "a mouse move under i3lock starts an attempt";

    // The proof succeeded: the password entry types into i3lock, which opens.
    FakeKeychain store;
    ScopedInstall<SecretStore> installedStore(store);
    store.put(PasswordStore::service, Keychain::account(), bytesOf(kPassword));
    ManualExecutor typing;
    ManualExecutor logFiles;
    FakeLockUI lockUI;
    Log log(std::nullopt, loop, loop, logFiles);
    Unlocker unlocker({loop, loop, typing, *session, lockUI, *input,
                       [&](double seconds) {
                           loop.stall(seconds);
                           std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
                       },
                       log, [] { return PasswordStore::read(false); }});
    std::optional<std::string> result = "not finished";
    unlocker.unlock(*monitor, [&](std::optional<EntryFailure> failure) {
        result = failure ? std::optional(failure->text) : std::nullopt;
    });
    typing.runAll();
    loop.runUntilIdle();
    EXPECT_EQ(result, std::nullopt);
    EXPECT_TRUE(i3lock->waitForExit(5.0)) << "i3lock took the typed password";
    ASSERT_TRUE(MockBus::deliverUntil([&] { return unlocks == 1; }));
    EXPECT_FALSE(session->screenIsLocked());
}

TEST_F(GrabbingLockerTest, TheScreenSaverStartsALockThatEndsWithTheLocker)
{
    {
        Display* display = XOpenDisplay(xvfb->name().c_str());
        ASSERT_NE(display, nullptr);
        XForceScreenSaver(display, ScreenSaverActive);
        XCloseDisplay(display);
    }
    std::optional<ChildProcess> i3lock;
    startI3lock(i3lock);
    ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 1; }));
    EXPECT_TRUE(session->screenIsLocked());
    pumpFor(loop, 1.0);
    EXPECT_EQ(unlocks, 0);

    i3lock.reset(); // ended by hand
    ASSERT_TRUE(MockBus::deliverUntil([&] { return unlocks == 1; }));
    EXPECT_FALSE(session->screenIsLocked());
}

TEST_F(GrabbingLockerTest, AGrabWithoutALockRequestIsNoLock)
{
    ChildProcess grabber(std::vector<std::string>{KESTRAN_X11_GRAB_HELPER, xvfb->name()});
    ASSERT_EQ(grabber.readLine(20.0), "grabbed");
    pumpFor(loop, 1.5);
    EXPECT_FALSE(session->screenIsLocked());
    EXPECT_FALSE(monitor->locked());
    EXPECT_FALSE(moveTheMouse());
    EXPECT_EQ(locks, 0);
}

TEST_F(GrabbingLockerTest, NoLockerAfterALockRequestEndsTheLock)
{
    lockSession();
    pumpFor(loop, 6.5);
    EXPECT_FALSE(session->screenIsLocked());
    EXPECT_FALSE(monitor->locked());
}

} // namespace
