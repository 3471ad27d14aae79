#pragma once

#include <atomic>
#include <thread>
#include <vector>

// Threads that keep cores busy while they live, as other programs would: plain arithmetic, no
// pauses, on whichever cores the system gives them.
class Spinners {
public:
    explicit Spinners(int count)
    {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                volatile double x = 1.0;
                while (!stop_.load(std::memory_order_relaxed))
                    for (int k = 0; k < 1000; ++k)
                        x = x * 1.0000001 + 1e-9;
            });
    }
    ~Spinners()
    {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
    }
    int count() const { return static_cast<int>(threads_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};
