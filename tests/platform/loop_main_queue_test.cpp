#include "manual_loop.h"
#include "platform/loop/clock.h"
#include "platform/loop/drained.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/qt_main_queue.h"
#include "platform/loop/serial_queue.h"
#include "platform/loop/timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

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
    SystemClock clock;
    const auto queue = makeQtMainQueue(clock);
    auto& q = *queue;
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

// Uptime that stands still until the test moves it, so deadlines do not depend on how fast the
// test itself runs.
class SteppedClock final : public Clock {
public:
    double wall() const override { return 0.0; }
    double uptime() const override { return now.load(); }
    std::atomic<double> now{0.0};
};

TEST(QtMainQueue, DelayedTasksJoinInDeadlineOrderAndCanBeCancelled)
{
    SteppedClock clock;
    auto q = makeQtMainQueue(clock);
    std::vector<int> order;
    q->postAfter(0.06, [&] { order.push_back(3); });
    q->postAfter(0.02, [&] { order.push_back(1); });
    auto cancelled = q->postAfter(0.03, [&] { order.push_back(99); });
    q->postAfter(0.04, [&] { order.push_back(2); });
    cancelled.cancel();
    clock.now = 0.05;
    spinUntil([&] { return order.size() == 2; });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    clock.now = 1.0;
    spinUntil([&] { return order.size() == 3; });
    bool drained = false;
    q->post([&] { drained = true; });
    spinUntil([&] { return drained; });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// The log and the password entry post from their own threads while the main thread runs.
TEST(QtMainQueue, PostsFromSeveralThreadsRunOnTheMainThreadInEachThreadsOrder)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    SystemClock clock;
    auto q = makeQtMainQueue(clock);
    const auto mainThread = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(kThreads); // touched by the tasks, on the main thread only
    int offMainThread = 0;
    int delayedRan = 0;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                q->post([&, t, i] {
                    offMainThread += std::this_thread::get_id() != mainThread;
                    seen[t].push_back(i);
                });
                if (i % 50 == 0)
                    q->postAfter(0.001, [&] { ++delayedRan; });
            }
        });
    const auto done = [&] {
        std::size_t total = 0;
        for (const auto& s : seen)
            total += s.size();
        return total == std::size_t(kThreads * kEach) && delayedRan == kThreads * kEach / 50;
    };
    spinUntil(done, 120000);
    for (auto& p : posters)
        p.join();
    spinUntil(done, 120000);
    EXPECT_EQ(offMainThread, 0);
    EXPECT_EQ(delayedRan, kThreads * kEach / 50);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(kEach)) << t;
        for (int i = 0; i < kEach; ++i)
            ASSERT_EQ(seen[t][i], i) << t;
    }
}

TEST(QtMainQueue, TimerRepeatsAndStopsWithItsOwner)
{
    SystemClock clock;
    const auto queue = makeQtMainQueue(clock);
    auto& q = *queue;
    auto owner = std::make_shared<int>(0);
    int ticks = 0;
    Timer timer(
        q, 0.01, [&] { ++ticks; }, owner);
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

// Quitting asks whether a queue's work ended: a task that does not end leaves the queue
// undrained, and the question gives up instead of waiting for it.
TEST(SerialQueue, DrainedSaysWhetherItsWorkEnded)
{
    SerialQueue queue("kestran.test");
    std::promise<void> release;
    std::shared_future<void> stuck = release.get_future().share();
    queue.post([stuck] { stuck.wait(); });
    EXPECT_FALSE(drained(queue, 0.05));
    release.set_value();
    EXPECT_TRUE(drained(queue, 60));
}

// At quit a queue is stopped before what its work uses goes: what was queued still runs, and
// nothing posted afterwards ever runs.
TEST(SerialQueue, StopRunsWhatIsQueuedThenDropsLaterTasks)
{
    SerialQueue queue("kestran.test");
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i)
        queue.post([&ran, i] { ran.push_back(i); });
    queue.stop();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    auto held = std::make_shared<int>(0);
    queue.post([&ran, held] { ran.push_back(3); });
    EXPECT_EQ(held.use_count(), 1) << "the dropped task is kept";
    queue.stop();
    EXPECT_EQ(ran.size(), 3u);
}

TEST(SystemClock, UptimeMovesForwardAndWallIsCalendarTime)
{
    const SystemClock clock;
    const double a = clock.uptime();
    const double b = clock.uptime();
    EXPECT_LE(a, b);
    EXPECT_GT(clock.wall(), 1.7e9); // after 2023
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
