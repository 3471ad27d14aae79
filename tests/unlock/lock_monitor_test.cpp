#include "unlock/lock_monitor.h"

#include "fake_session.h"
#include "manual_loop.h"

#include <gtest/gtest.h>

using namespace kestran;

namespace {

class LockMonitorTest : public ::testing::Test {
protected:
    ManualLoop loop;
    FakeSession session;
    std::unique_ptr<LockMonitor> monitor = std::make_unique<LockMonitor>(session, loop, loop);
    int locks = 0;
    int unlocks = 0;
    std::vector<std::string> triggers;

    void start()
    {
        monitor->onLocked = [this] { ++locks; };
        monitor->onUnlocked = [this] { ++unlocks; };
        monitor->onTrigger = [this](const std::string& reason) { triggers.push_back(reason); };
        monitor->start();
    }

    // Locks through the lock signal, as the desktop announces it.
    void lock()
    {
        session.locked = true;
        session.lockChanged(true);
    }
    void unlock()
    {
        session.locked = false;
        session.lockChanged(false);
    }
};

TEST_F(LockMonitorTest, StartWhileLockedAdoptsTheStateWithoutACallback)
{
    session.locked = true;
    session.idle = 10.0;
    start();
    EXPECT_TRUE(monitor->locked());
    EXPECT_TRUE(session.monitorRunning);
    EXPECT_EQ(locks, 0);
    // The 0.5 s lock poll and the idle poll run.
    const int reads = session.lockReads;
    loop.advance(1.0);
    EXPECT_EQ(session.lockReads - reads, 2);
    EXPECT_EQ(locks, 0);
}

// A restart or an autostart that finds the screen locked must not look like a lock of long ago,
// which the coordinator would refuse as expired.
TEST_F(LockMonitorTest, StartWhileLockedCountsTheLockFromTheStart)
{
    loop.advance(100.0);
    session.locked = true;
    start();
    EXPECT_EQ(monitor->lockedAt(), loop.uptime());
    loop.advance(5.0);
    EXPECT_DOUBLE_EQ(monitor->secondsSinceLock(), 5.0);
    session.input(InputEvent::keyDown);
    EXPECT_EQ(triggers, std::vector<std::string>{"клавиша"});
}

TEST_F(LockMonitorTest, StartWhileUnlockedKeepsTheLockTimeInTheDistantPast)
{
    start();
    EXPECT_EQ(monitor->lockedAt(), kDistantPast);
}

TEST_F(LockMonitorTest, UnlockedOnlyPollsEveryThreeSeconds)
{
    start();
    EXPECT_FALSE(session.monitorRunning);
    const int reads = session.lockReads;
    loop.advance(2.5);
    EXPECT_EQ(session.lockReads, reads);
    loop.advance(0.5);
    EXPECT_EQ(session.lockReads, reads + 1);
}

TEST_F(LockMonitorTest, LockAndUnlockCallBackOnceEach)
{
    start();
    lock();
    const double lockedAt = monitor->lockedAt();
    EXPECT_EQ(lockedAt, loop.uptime());
    loop.advance(2.0);
    lock(); // a repeated notice keeps the first lock time
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(monitor->lockedAt(), lockedAt);
    EXPECT_DOUBLE_EQ(monitor->secondsSinceLock(), 2.0);
    unlock();
    unlock();
    EXPECT_EQ(unlocks, 1);
    EXPECT_FALSE(session.monitorRunning);
}

TEST_F(LockMonitorTest, ThePollFindsALockWithoutASignal)
{
    start();
    session.locked = true;
    loop.advance(3.0);
    EXPECT_EQ(locks, 1);
    EXPECT_TRUE(session.monitorRunning);
}

TEST_F(LockMonitorTest, TriggersNeedMoreThanOneSecondSinceLocking)
{
    start();
    lock();
    loop.advance(1.0);
    session.input(InputEvent::keyDown);
    EXPECT_TRUE(triggers.empty());
    loop.advance(0.001);
    session.input(InputEvent::keyDown);
    EXPECT_EQ(triggers, std::vector<std::string>{"клавиша"});
}

TEST_F(LockMonitorTest, TriggersNeedTimeStrictlyPastIgnoreInputUntil)
{
    start();
    lock();
    loop.advance(5.0);
    monitor->ignoreInputUntil = loop.uptime() + 2.0;
    loop.advance(2.0);
    session.input(InputEvent::mouseMoved);
    EXPECT_TRUE(triggers.empty());
    loop.advance(0.001);
    session.input(InputEvent::mouseMoved);
    EXPECT_EQ(triggers, std::vector<std::string>{"мышь"});
}

TEST_F(LockMonitorTest, InputEventsNameTheirReasonOnlyWhileLocked)
{
    start();
    session.input(InputEvent::keyDown);
    EXPECT_TRUE(triggers.empty());
    lock();
    loop.advance(2.0);
    for (auto event : {InputEvent::leftMouseDown, InputEvent::keyDown, InputEvent::modifiersChanged,
                       InputEvent::mouseMoved})
        session.input(event);
    EXPECT_EQ(triggers,
              (std::vector<std::string>{"клик", "клавиша", "клавиша-модификатор", "мышь"}));
}

TEST_F(LockMonitorTest, LidOpeningFiresOnlyFromClosedWhileLocked)
{
    start();
    // Unlocked: the stored state follows, nothing fires.
    session.lid = true;
    loop.advance(3.0);
    session.lid = false;
    loop.advance(3.0);
    EXPECT_EQ(monitor->lid(), std::optional<bool>(false));
    lock();
    loop.advance(2.0);
    // Unknown to open fires nothing.
    session.lid = std::nullopt;
    loop.advance(0.5);
    session.lid = false;
    loop.advance(0.5);
    EXPECT_TRUE(triggers.empty());
    session.lid = true;
    loop.advance(0.5);
    EXPECT_FALSE(monitor->canLook());
    session.lid = false;
    loop.advance(0.5);
    EXPECT_EQ(triggers, std::vector<std::string>{"открытие крышки"});
    EXPECT_TRUE(monitor->canLook());
}

TEST_F(LockMonitorTest, IdleFallFiresOnlyAgainstAnEarlierReading)
{
    start();
    session.idle = 0.5; // the first reading never fires
    lock();
    loop.advance(2.0);
    EXPECT_TRUE(triggers.empty());

    struct Step {
        double idle;
        bool fires;
    };
    const Step steps[] = {
        {5.0, false},  {1.0, false}, // exactly 1.0 s is not below 1.0
        {0.95, false},               // exactly 0.05 below the previous reading
        {0.5, true},   {0.6, false}, {0.2, true},
    };
    for (const auto& s : steps) {
        triggers.clear();
        session.idle = s.idle;
        loop.advance(0.25);
        EXPECT_EQ(triggers.size(), s.fires ? 1u : 0u) << s.idle;
        if (s.fires)
            EXPECT_EQ(triggers[0], "клавиша");
    }
}

TEST_F(LockMonitorTest, UnlockingForgetsTheLastIdleReading)
{
    start();
    session.idle = 5.0;
    lock();
    loop.advance(2.0);
    unlock();
    session.idle = 0.1;
    lock();
    loop.advance(2.0); // 0.1 is again a first reading
    EXPECT_TRUE(triggers.empty());
}

TEST_F(LockMonitorTest, AnUnknownIdleReadingIsForgotten)
{
    start();
    session.idle = 5.0;
    lock();
    loop.advance(2.0);
    session.idle = std::nullopt;
    loop.advance(0.25);
    session.idle = 0.1;
    loop.advance(0.25);
    EXPECT_TRUE(triggers.empty());
}

TEST_F(LockMonitorTest, WakeWhileUnlockedOnlyClearsDisplayAsleep)
{
    start();
    session.screensSlept();
    EXPECT_FALSE(monitor->canLook());
    session.screensWoke();
    EXPECT_TRUE(monitor->canLook());
    loop.advance(1.0);
    EXPECT_TRUE(triggers.empty());
    EXPECT_EQ(locks, 0);
}

TEST_F(LockMonitorTest, WakeFindingTheScreenLockedFiresAfterAShortWait)
{
    start();
    lock();
    loop.advance(2.0);
    session.screensSlept();
    EXPECT_FALSE(monitor->canLook());
    session.systemWoke();
    EXPECT_TRUE(monitor->canLook());
    loop.advance(0.375);
    EXPECT_TRUE(triggers.empty());
    loop.advance(0.125);
    EXPECT_EQ(triggers, std::vector<std::string>{"пробуждение экрана"});
    EXPECT_EQ(locks, 1);
}

TEST_F(LockMonitorTest, WakeRecheckNoticesAnUnlock)
{
    start();
    lock();
    loop.advance(2.0);
    session.locked = false;
    session.screensWoke();
    loop.advance(0.4);
    EXPECT_EQ(unlocks, 1);
    EXPECT_TRUE(triggers.empty());
}

TEST_F(LockMonitorTest, FailedInputMonitorIsRetriedAtTheNextLock)
{
    start();
    session.monitorInstalls = false;
    lock();
    EXPECT_FALSE(session.monitorRunning);
    unlock();
    session.monitorInstalls = true;
    lock();
    EXPECT_TRUE(session.monitorRunning);
    EXPECT_EQ(session.monitorStarts, 2);
}

TEST_F(LockMonitorTest, AMonitorThatIsGoneIgnoresItsPendingWork)
{
    start();
    lock();
    session.screensWoke();
    monitor.reset();
    session.locked = false;
    session.lockChanged(false);
    session.input(InputEvent::keyDown);
    loop.advance(5.0);
    EXPECT_EQ(unlocks, 0);
    EXPECT_TRUE(triggers.empty());
    EXPECT_EQ(loop.pendingDelayed(), 0u);
}

} // namespace
