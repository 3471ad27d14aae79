#pragma once

#include "platform/loop/main_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace kestran {

// Round trips to the main thread from a thread of its own, for as long as it lives, while the
// main thread goes on with its work: how long each waited to be answered.
class MainThreadProbe {
public:
    explicit MainThreadProbe(MainQueue& main)
        : thread_([this, &main] {
              while (probing_) {
                  const auto sent = std::chrono::steady_clock::now();
                  auto back = std::make_shared<std::promise<void>>();
                  main.post([back] { back->set_value(); });
                  // A trip still out when the probing ends is not counted: the main thread has
                  // stopped turning its loop to end the probe.
                  const auto answered = back->get_future();
                  while (answered.wait_for(std::chrono::milliseconds(10)) !=
                             std::future_status::ready &&
                         std::chrono::steady_clock::now() - sent < std::chrono::seconds(20))
                      if (!probing_)
                          return;
                  roundTrips_.push_back(
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - sent)
                          .count());
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {}
    ~MainThreadProbe() { stop(); }
    MainThreadProbe(const MainThreadProbe&) = delete;
    MainThreadProbe& operator=(const MainThreadProbe&) = delete;

    // Ends the probing. The main thread answered throughout when nine round trips in ten came
    // back within a fifth of a second and none took a second: a busy machine may hold any thread
    // up now and then, but a main thread that waits for a daemon that does not answer waits each
    // time it asks, for a call's timeout (a second at the least).
    void expectAnsweredThroughout()
    {
        stop();
        ASSERT_GE(roundTrips_.size(), 20u);
        std::sort(roundTrips_.begin(), roundTrips_.end());
        EXPECT_LT(roundTrips_[roundTrips_.size() * 9 / 10], 0.2) << "nine round trips in ten";
        EXPECT_LT(roundTrips_.back(), 1.0) << "the slowest round trip";
    }

private:
    void stop()
    {
        probing_ = false;
        if (thread_.joinable())
            thread_.join();
    }

    std::atomic<bool> probing_{true};
    std::vector<double> roundTrips_;
    std::thread thread_;
};

} // namespace kestran
