#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestran {

// A few worker threads that share one loop of independent tasks with the caller. Tasks are
// handed out in any order, so each must write only its own part of the result. A worker that is
// slow to wake (a busy machine) never holds up a loop: the caller and the others take its share.
class WorkPool {
public:
    // The cores this process may run on.
    static int usableCores();

    // `threads` counts the caller: 1 means no worker thread at all.
    explicit WorkPool(int threads);
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Runs task(0) … task(count − 1) and returns when all are done. One caller at a time.
    void run(std::int64_t count, const std::function<void(std::int64_t)>& task);

private:
    struct Loop {
        const std::function<void(std::int64_t)>* task = nullptr;
        std::int64_t count = 0;
        std::uint64_t generation = 0;
    };

    void work();
    // Claims and runs tasks of `loop` until none is left or the loop has ended.
    void drain(const Loop& loop);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    Loop loop_;                                // under mutex_
    bool stopping_ = false;                    // under mutex_
    std::atomic<std::uint64_t> generation_{0}; // loop_.generation, read without the lock
    // The next task of the current loop: generation in the high 32 bits, index in the low ones,
    // so that a worker still holding an ended loop can claim nothing of the next.
    std::atomic<std::uint64_t> ticket_{0};
    std::atomic<std::int64_t> completed_{0};
};

} // namespace kestran
