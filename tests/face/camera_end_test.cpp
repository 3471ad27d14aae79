// The camera goes while its queue, which outlives it, still holds work of it: a start or stop
// and a frame to hand out. None of it runs on the camera that went. Run under AddressSanitizer
// and ThreadSanitizer (tests/tsan), which tell of a use after free.
#include "face/camera.h"

#include "fake_camera.h"
#include "manual_loop.h"
#include "platform/loop/drained.h"
#include "platform/loop/serial_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

namespace kestran {
namespace {

TEST(CameraEnd, WorkLeftOnItsQueueIsNotRunOnceTheCameraWent)
{
    FakeCameraDevice device;
    ManualLoop main;
    SerialQueue queue("kestran.camera");
    auto camera = std::make_unique<Camera>(device, queue, main, main, [](const std::string&) {});
    std::atomic<int> frames{0};
    const auto id = camera->subscribe([&](const BgraFrame&) { ++frames; });
    ASSERT_TRUE(id);
    ASSERT_TRUE(drained(queue, 60));
    ASSERT_EQ(device.starts, 1) << "the first subscriber starts the camera";

    // The queue's thread is held while a frame and the stop of the last subscriber's going wait
    // behind it.
    std::promise<void> release;
    queue.post([held = release.get_future().share()] { held.wait(); });
    device.deliver(solidFrame(8, 4, 1));
    camera->unsubscribe(id);
    camera.reset();
    release.set_value();
    queue.stop();

    EXPECT_EQ(frames, 0);
    EXPECT_EQ(device.closes, 1);
    EXPECT_EQ(device.askedWhileClosed, 0) << "the camera's work ran after it closed the device";
}

} // namespace
} // namespace kestran
