#include "facenet/work_pool.h"

#include <algorithm>
#include <immintrin.h>
#include <sched.h>

namespace kestran {
namespace {

// How long a worker looks for the next loop before it sleeps: a run's layers follow each other
// within microseconds, a sleeping thread takes tens of them to wake.
constexpr int kSpins = 4000;

constexpr std::uint64_t kIndexMask = 0xffffffffu;

} // namespace

int WorkPool::usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

WorkPool::WorkPool(int threads)
{
    for (int i = 1; i < threads; ++i)
        workers_.emplace_back([this] { work(); });
}

WorkPool::~WorkPool()
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_)
        t.join();
}

void WorkPool::drain(const Loop& loop)
{
    const std::uint64_t generation = loop.generation & kIndexMask;
    for (;;) {
        std::uint64_t t = ticket_.load();
        do {
            if ((t >> 32) != generation || static_cast<std::int64_t>(t & kIndexMask) >= loop.count)
                return;
        } while (!ticket_.compare_exchange_weak(t, t + 1));
        (*loop.task)(static_cast<std::int64_t>(t & kIndexMask));
        if (completed_.fetch_add(1) + 1 == loop.count) {
            std::lock_guard<std::mutex> hold(mutex_);
            done_.notify_all();
        }
    }
}

void WorkPool::run(std::int64_t count, const std::function<void(std::int64_t)>& task)
{
    if (workers_.empty() || count <= 1) {
        for (std::int64_t i = 0; i < count; ++i)
            task(i);
        return;
    }
    Loop loop;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        loop = {&task, count, loop_.generation + 1};
        loop_ = loop;
        completed_.store(0);
        ticket_.store((loop.generation & kIndexMask) << 32);
        generation_.store(loop.generation);
    }
    wake_.notify_all();
    drain(loop);
    // The last tasks are in other threads' hands and end within microseconds, mostly: sleeping
    // at once would hand this core to other work and wait for it back.
    for (int i = 0; i < kSpins && completed_.load(std::memory_order_acquire) != count; ++i)
        _mm_pause();
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [&] { return completed_.load() == count; });
}

void WorkPool::work()
{
    std::uint64_t seen = 0;
    for (;;) {
        for (int i = 0; i < kSpins && generation_.load(std::memory_order_relaxed) == seen; ++i)
            _mm_pause();
        Loop loop;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            wake_.wait(hold, [&] { return stopping_ || loop_.generation != seen; });
            if (stopping_)
                return;
            loop = loop_;
            seen = loop.generation;
        }
        drain(loop);
    }
}

} // namespace kestran
