// Subscribers come and go from several threads while frames arrive from a capture thread and
// the camera queue runs on its own thread. Meant for ThreadSanitizer (see race/), and a plain
// check of the end state everywhere else.
#include "face/camera.h"

#include "fake_camera.h"
#include "manual_loop.h"
#include "platform/loop/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

namespace kestran {
namespace {

// Real seconds, so that frames a capture thread delivers pass the rate limit now and then.
class SteadyClock final : public Clock {
public:
    double wall() const override { return uptime(); }
    double uptime() const override
    {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

TEST(CameraRace, SubscribersFromManyThreadsLeaveTheCameraStoppedAtTheEnd)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    FakeCameraDevice device;
    SteadyClock clock;
    ManualLoop main;
    std::atomic<int> delivered{0};
    {
        SerialQueue queue("kestran.camera");
        Camera camera(device, queue, main, clock, [](const std::string&) {});

        std::atomic<bool> capturing{true};
        std::thread capture([&] {
            while (capturing)
                device.deliver(solidFrame(4, 2, 1));
        });
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kRounds; ++i) {
                    const auto id = camera.subscribe([&](const BgraFrame&) { ++delivered; });
                    ASSERT_TRUE(id);
                    if (i % 3 == 0)
                        camera.unsubscribe(std::nullopt);
                    camera.unsubscribe(id);
                }
            });
        for (auto& t : threads)
            t.join();
        capturing = false;
        capture.join();

        // Every start and stop queued so far has run once this marker runs.
        std::mutex m;
        std::condition_variable cv;
        bool drained = false;
        queue.post([&] {
            std::lock_guard lock(m);
            drained = true;
            cv.notify_one();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return drained; });
        EXPECT_FALSE(device.running());
        EXPECT_FALSE(camera.newestFrame());
    }
    EXPECT_EQ(device.opens, 1);
    EXPECT_EQ(device.starts, device.stops);
}

} // namespace
} // namespace kestran
