// logind stops answering (stuck, or the system under load) while the screen is locked and the
// lock monitor polls: the main thread, which carries the settings window, the tray and the
// lock-screen panel, never waits for it, since the session keeps what logind said from its
// signals.
#include "main_thread_probe.h"
#include "mock_bus.h"
#include "mock_logind.h"
#include "platform/loop/clock.h"
#include "platform/loop/qt_main_queue.h"
#include "platform/session/linux_session.h"
#include "unlock/lock_monitor.h"

#include <QDBusMessage>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace kestran;

namespace {

class UnansweringLogindTest : public MockBusTest {
protected:
    void startServices() override { ASSERT_TRUE(startLogindWithSession(*bus)); }
};

TEST_F(UnansweringLogindTest, TheMainThreadKeepsAnsweringThroughout)
{
    SystemClock clock;
    const auto main = makeQtMainQueue(clock);
    auto session = makeLinuxSession({bus->address(), bus->address(), "-none-", &clock, main.get()});
    ASSERT_TRUE(MockBus::deliverUntil([&] { return session->lockScreenFacts().sessionActive(); }));
    LockMonitor monitor(*session, *main, clock);
    monitor.start();
    auto hint = QDBusMessage::createMethodCall("org.freedesktop.login1",
                                               "/org/freedesktop/login1/session/kt1",
                                               "org.freedesktop.login1.Session", "SetLockedHint");
    hint << true;
    ASSERT_EQ(bus->driver().call(hint).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(MockBus::deliverUntil([&] { return monitor.locked(); }));

    ChildProcess& logind = bus->newestService();
    logind.signal(SIGSTOP);
    // Round trips to the main thread for 10 s, while it runs its loop: the monitor's polls read
    // the lock, the lid and the idle time all along.
    MainThreadProbe probe(*main);
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QTimer reads;
    QObject::connect(&reads, &QTimer::timeout, [&] {
        session->screenIsLocked();
        session->lockScreenConfirmed();
        session->lidClosed();
        session->idleSeconds();
    });
    reads.start(100);
    loop.exec();
    probe.expectAnsweredThroughout();
    logind.signal(SIGCONT);

    EXPECT_TRUE(monitor.locked()) << "what logind said last still holds";
}

} // namespace
