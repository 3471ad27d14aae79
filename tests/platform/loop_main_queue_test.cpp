#include "manual_loop.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/serial_queue.h"
#include "platform/loop/timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace kestran;

namespace {

// Runs the real Qt loop until `done` or a generous safety limit.
void spinUntil(const std::function<bool()>& done, int limitMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(QtMainQueue, RunsPostedTasksInCallOrderOnePerTurn)
{
    auto& q = MainQueue::shared();
    std::vector<int> order;
    q.post([&] {
        order.push_back(1);
        q.post([&] { order.push_back(4); }); // joins behind what is already queued
    });
    q.post([&] { order.push_back(2); });
    q.post([&] { order.push_back(3); });
    spinUntil([&] { return order.size() == 4; });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(QtMainQueue, DelayedTasksJoinInDeadlineOrderAndCanBeCancelled)
{
    auto& q = MainQueue::shared();
    std::vector<int> order;
    q.postAfter(0.06, [&] { order.push_back(3); });
    q.postAfter(0.02, [&] { order.push_back(1); });
    auto cancelled = q.postAfter(0.03, [&] { order.push_back(99); });
    q.postAfter(0.04, [&] { order.push_back(2); });
    cancelled.cancel();
    spinUntil([&] { return order.size() == 3; });
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(QtMainQueue, TimerRepeatsAndStopsWithItsOwner)
{
    auto& q = MainQueue::shared();
    auto owner = std::make_shared<int>(0);
    int ticks = 0;
    Timer timer(q, 0.01, [&] { ++ticks; }, owner);
    spinUntil([&] { return ticks >= 3; });
    EXPECT_GE(ticks, 3);
    owner.reset();
    spinUntil([&] { return !timer.isValid(); }, 500);
    EXPECT_FALSE(timer.isValid());
}

TEST(SerialQueue, RunsInOrderOnItsOwnThread)
{
    SerialQueue queue("kestran.test");
    std::vector<int> order;
    std::promise<std::thread::id> worker;
    for (int i = 0; i < 100; ++i)
        queue.post([&order, i] { order.push_back(i); });
    queue.post([&] { worker.set_value(std::this_thread::get_id()); });
    EXPECT_NE(worker.get_future().get(), std::this_thread::get_id());
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(SystemClock, UptimeMovesForwardAndWallIsCalendarTime)
{
    const double a = Clock::system().uptime();
    const double b = Clock::system().uptime();
    EXPECT_LE(a, b);
    EXPECT_GT(Clock::system().wall(), 1.7e9); // after 2023
}

TEST(ManualLoop, OneTaskPerTurnAndDelayedTasksInDeadlineOrder)
{
    ManualLoop loop;
    std::vector<std::string> order;
    loop.post([&] { order.push_back("a"); });
    loop.postAfter(1.0, [&] { order.push_back("late"); });
    loop.postAfter(0.5, [&] { order.push_back("early"); });
    loop.postAfter(0.5, [&] { order.push_back("early-second"); });
    loop.post([&] { order.push_back("b"); });
    EXPECT_TRUE(loop.runOneTurn());
    EXPECT_EQ(order, (std::vector<std::string>{"a"}));
    loop.advance(0.5);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "early", "early-second"}));
    const double before = loop.uptime();
    loop.advance(0.5);
    EXPECT_EQ(order.back(), "late");
    EXPECT_DOUBLE_EQ(loop.uptime(), before + 0.5);
}

TEST(ManualLoop, DueTaskWaitsBehindTasksAlreadyQueued)
{
    ManualLoop loop;
    std::vector<int> order;
    loop.postAfter(0.1, [&] { order.push_back(2); });
    loop.stall(0.2);
    loop.post([&] { order.push_back(1); });
    loop.runUntilIdle();
    // A due task joins the back of the FIFO; it does not jump tasks already queued.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(ManualLoop, CancelledDelayedTaskNeverRuns)
{
    ManualLoop loop;
    bool ran = false;
    auto c = loop.postAfter(1, [&] { ran = true; });
    c.cancel();
    loop.advance(2);
    EXPECT_FALSE(ran);
    EXPECT_EQ(loop.pendingDelayed(), 0u);
}

TEST(Timer, NoBurstAfterAStall)
{
    ManualLoop loop;
    int ticks = 0;
    Timer timer(loop, 0.5, [&] { ++ticks; });
    loop.advance(1.0);
    EXPECT_EQ(ticks, 2);
    loop.stall(10.0); // the loop was blocked for 20 intervals
    loop.runUntilIdle();
    EXPECT_EQ(ticks, 3); // one late tick, not twenty
    loop.advance(0.5);
    EXPECT_EQ(ticks, 4);
    timer.invalidate();
    loop.advance(5);
    EXPECT_EQ(ticks, 4);
}

TEST(Timer, DestroyingStopsIt)
{
    ManualLoop loop;
    int ticks = 0;
    {
        Timer timer(loop, 0.5, [&] { ++ticks; });
        loop.advance(0.5);
    }
    loop.advance(5);
    EXPECT_EQ(ticks, 1);
}

} // namespace
