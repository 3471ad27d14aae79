#include "platform/loop/pool_threads.h"

#include <QThreadPool>

#include <algorithm>
#include <latch>
#include <memory>

namespace kestran {

namespace {
// Qt hands each large fill to the pool in four parts and waits for them: with one thread they
// run one after the other at the cost of one hand-over, with four each part costs a thread's
// wake-up, which for the strokes of the lock-screen animation takes more CPU than the painting
// itself, and longer too. The thread holds its descriptors for good.
constexpr int kMostThreads = 1;
} // namespace

void keepQtPoolThreads()
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int count = std::clamp(pool->maxThreadCount(), 1, kMostThreads);
    pool->setMaxThreadCount(count);
    pool->setExpiryTimeout(-1);
    // Each task waits until all have started, so that every one of them has a thread of its own.
    auto started = std::make_shared<std::latch>(count + 1);
    for (int i = 0; i < count; ++i)
        pool->start([started] { started->arrive_and_wait(); });
    started->arrive_and_wait();
}

} // namespace kestran
