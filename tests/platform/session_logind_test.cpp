// The session backend against a mock logind (python-dbusmock) on a private bus: lock and unlock
// announcements reach the lock monitor.
#include "manual_loop.h"
#include "mock_bus.h"
#include "mock_logind.h"
#include "platform/loop/clock.h"
#include "platform/loop/qt_main_queue.h"
#include "platform/session/linux_session.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "unlock/lock_monitor.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

using namespace kestran;

namespace {

const char* const kSessionPath = "/org/freedesktop/login1/session/kt1";

class LogindTest : public MockBusTest {
protected:
    ManualLoop loop;
    // The session's own work runs on the Qt loop, as in the program.
    SystemClock clock;
    const std::unique_ptr<MainQueue> main = makeQtMainQueue(clock);
    std::unique_ptr<Session> session;
    std::unique_ptr<LockMonitor> monitor;
    int locks = 0;
    int unlocks = 0;

    void startServices() override
    {
        ASSERT_TRUE(startLogindWithSession(*bus));

        // Both buses are the private one, so no desktop service of this machine answers.
        session = makeLinuxSession({bus->address(), bus->address(), "-none-", &clock, main.get()});
        // logind is asked without waiting: its answer says the session is active.
        ASSERT_TRUE(
            MockBus::deliverUntil([&] { return session->lockScreenFacts().sessionActive(); }));
        monitor = std::make_unique<LockMonitor>(*session, loop, loop);
        monitor->onLocked = [this] { ++locks; };
        monitor->onUnlocked = [this] { ++unlocks; };
        monitor->start();
    }

    void TearDown() override
    {
        monitor.reset();
        session.reset();
    }

    void callSession(const char* method, QVariantList args = {})
    {
        auto message = QDBusMessage::createMethodCall("org.freedesktop.login1", kSessionPath,
                                                      "org.freedesktop.login1.Session", method);
        message.setArguments(args);
        ASSERT_EQ(bus->driver().call(message).type(), QDBusMessage::ReplyMessage) << method;
    }
};

TEST_F(LogindTest, LockedHintReachesTheMonitor)
{
    EXPECT_FALSE(session->screenIsLocked());
    callSession("SetLockedHint", {true});
    ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 1; }));
    EXPECT_TRUE(monitor->locked());
    EXPECT_TRUE(session->screenIsLocked());
    callSession("SetLockedHint", {false});
    ASSERT_TRUE(MockBus::deliverUntil([&] { return unlocks == 1; }));
    EXPECT_FALSE(monitor->locked());
    EXPECT_FALSE(session->screenIsLocked());
}

TEST_F(LogindTest, LockAndUnlockSignalsReachTheMonitor)
{
    callSession("Lock");
    ASSERT_TRUE(MockBus::deliverUntil([&] { return locks == 1; }));
    // Until the locker confirms, the request itself counts as locked.
    EXPECT_TRUE(session->screenIsLocked());
    callSession("Unlock");
    ASSERT_TRUE(MockBus::deliverUntil([&] { return unlocks == 1; }));
    EXPECT_FALSE(session->screenIsLocked());
}

TEST_F(LogindTest, ResumeFromSleepIsASystemWake)
{
    int wakes = 0;
    ScopedConnection watch = session->systemWoke.connect([&] { ++wakes; });
    auto sleeping =
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.DBus.Mock", "EmitSignal");
    sleeping << QString("org.freedesktop.login1.Manager") << QString("PrepareForSleep")
             << QString("b") << QVariantList{true};
    ASSERT_EQ(bus->driver().call(sleeping).type(), QDBusMessage::ReplyMessage);
    auto resume = sleeping;
    resume.setArguments({QString("org.freedesktop.login1.Manager"), QString("PrepareForSleep"),
                         QString("b"), QVariantList{false}});
    ASSERT_EQ(bus->driver().call(resume).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(MockBus::deliverUntil([&] { return wakes == 1; }));
}

// In a Wayland session, a lock screen is confirmed as the entry asks before each key: LockedHint
// with the session in front at that moment, the console's VT included.
TEST_F(LogindTest, InAWaylandSessionALockedSessionOffTheActiveVtHasNoLockScreenInFront)
{
    ScopedEnv env;
    env.set("XDG_SESSION_TYPE", "wayland");
    const auto wayland = makeLinuxSession({bus->address(), bus->address(), "", &clock, main.get()});
    const LockScreenFacts& facts = wayland->lockScreenFacts();
    callSession("SetLockedHint", {true});
    ASSERT_TRUE(MockBus::deliverUntil([&] { return facts.sessionActive() && facts.lockedHint(); }));
    // Still Active for logind: the switch away has not been signalled yet.
    auto vt = QDBusMessage::createMethodCall("org.freedesktop.login1", kSessionPath,
                                             "org.freedesktop.DBus.Mock", "UpdateProperties");
    vt << QString("org.freedesktop.login1.Session") << QVariantMap{{"VTNr", quint32(63)}};
    ASSERT_EQ(bus->driver().call(vt).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(MockBus::deliverUntil([&] { return !facts.sessionInFrontNow(); }));
    EXPECT_TRUE(facts.sessionActive());
    EXPECT_FALSE(wayland->lockScreenConfirmed());
}

} // namespace
