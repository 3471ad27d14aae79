#include "face/camera.h"

#include "fake_camera.h"
#include "manual_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kestran {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class CameraTest : public ::testing::Test {
protected:
    // Delivers a frame of the given level at `ms` milliseconds after the start and turns the
    // camera queue.
    void frameAt(double ms, std::uint8_t level)
    {
        loop.stall(ms / 1000.0 - (loop.uptime() - start));
        device.deliver(solidFrame(8, 4, level));
        queue.runAll();
    }

    std::vector<std::string> logLines() { return lines; }

    std::optional<Uuid> subscribeLevels()
    {
        return camera.subscribe([this](const BgraFrame& f) { levels.push_back(f.pixels()[0]); });
    }

    ManualLoop loop;
    ManualExecutor queue;
    FakeCameraDevice device;
    std::vector<std::string> lines;
    Camera camera{device, queue, loop, loop, [this](const std::string& l) { lines.push_back(l); }};
    double start = loop.uptime();
    std::vector<int> levels;
};

TEST_F(CameraTest, ThirtyFramesASecondHandOutEveryThird)
{
    ASSERT_TRUE(subscribeLevels());
    queue.runAll();
    frameAt(0, 1);
    frameAt(33, 2);
    frameAt(67, 3);
    frameAt(100, 4);
    EXPECT_THAT(levels, ElementsAre(1, 4));
}

// The rate limit comes first: of a camera's 30 frames a second only those handed out are decoded.
TEST_F(CameraTest, DroppedFramesAreNeverConverted)
{
    ASSERT_TRUE(subscribeLevels());
    queue.runAll();
    for (int i = 0; i <= 9; ++i)
        frameAt(i * 1000.0 / 30, std::uint8_t(i + 1));
    EXPECT_THAT(levels, ElementsAre(1, 4, 7, 10));
    EXPECT_EQ(device.conversions, 4);
}

TEST_F(CameraTest, UndecodableBufferIsDroppedAndTheNextFrameComesAtOnce)
{
    ASSERT_TRUE(subscribeLevels());
    queue.runAll();
    device.deliverUndecodable();
    queue.runAll();
    frameAt(33, 2);
    EXPECT_THAT(levels, ElementsAre(2));
    EXPECT_EQ(device.conversions, 2);
}

TEST_F(CameraTest, DeviceIsAskedForFramesAtTheRateHandedOut)
{
    ASSERT_TRUE(camera.subscribe([](const BgraFrame&) {}));
    EXPECT_EQ(device.usedRate, Camera::fps);
}

TEST_F(CameraTest, FrameExactlyOneIntervalLaterIsHandedOut)
{
    ASSERT_TRUE(subscribeLevels());
    queue.runAll();
    frameAt(0, 1);
    frameAt(1000.0 / Camera::fps, 2);
    EXPECT_THAT(levels, ElementsAre(1, 2));
}

TEST_F(CameraTest, NewestWaitingFrameWinsWhileTheQueueIsBusy)
{
    ASSERT_TRUE(subscribeLevels());
    queue.runAll();
    device.deliver(solidFrame(8, 4, 1));
    device.deliver(solidFrame(8, 4, 2));
    device.deliver(solidFrame(8, 4, 3));
    EXPECT_EQ(queue.pending(), 1u);
    queue.runAll();
    EXPECT_THAT(levels, ElementsAre(3));
}

TEST_F(CameraTest, FirstSubscriberStartsAndLastStops)
{
    const auto a = camera.subscribe([](const BgraFrame&) {});
    const auto b = camera.subscribe([](const BgraFrame&) {});
    queue.runAll();
    EXPECT_EQ(device.starts, 1);
    camera.unsubscribe(a);
    queue.runAll();
    EXPECT_TRUE(device.running());
    camera.unsubscribe(b);
    queue.runAll();
    EXPECT_FALSE(device.running());
    EXPECT_EQ(device.stops, 1);
    EXPECT_EQ(device.opens, 1); // configured once
}

TEST_F(CameraTest, StopQueuedAfterAStartNeverLeavesASubscriberWithoutFrames)
{
    const auto a = camera.subscribe([](const BgraFrame&) {});
    camera.unsubscribe(a);
    const auto b = camera.subscribe([](const BgraFrame&) {});
    queue.runAll();
    EXPECT_TRUE(device.running());
    camera.unsubscribe(b);
    queue.runAll();
    EXPECT_FALSE(device.running());
}

TEST_F(CameraTest, UnsubscribingNoneOrAStrangerOnlyReconcilesAStoppedCamera)
{
    camera.unsubscribe(std::nullopt);
    EXPECT_EQ(queue.pending(), 0u);
    camera.unsubscribe(Uuid::random());
    EXPECT_EQ(queue.pending(), 1u);
    queue.runAll();
    EXPECT_EQ(device.stops, 0);
}

TEST_F(CameraTest, WithoutAccessSubscribingGivesNoneAndLogsNothing)
{
    device.access = false;
    EXPECT_FALSE(camera.subscribe([](const BgraFrame&) {}));
    EXPECT_EQ(device.opens, 0);
    EXPECT_THAT(logLines(), IsEmpty());
}

TEST_F(CameraTest, NoDeviceIsLoggedAtEveryAttempt)
{
    device.openResult = CameraDevice::OpenResult::noDevice;
    EXPECT_FALSE(camera.subscribe([](const BgraFrame&) {}));
    EXPECT_FALSE(camera.subscribe([](const BgraFrame&) {}));
    EXPECT_THAT(logLines(),
                ElementsAre("КАМЕРА: устройство не найдено", "КАМЕРА: устройство не найдено"));
    device.openResult = CameraDevice::OpenResult::ok;
    EXPECT_TRUE(camera.subscribe([](const BgraFrame&) {}));
}

TEST_F(CameraTest, RefusedFormatIsNoCameraAndTriedAgainNextTime)
{
    device.openResult = CameraDevice::OpenResult::refused;
    EXPECT_FALSE(camera.subscribe([](const BgraFrame&) {}));
    EXPECT_EQ(queue.pending(), 0u);
    device.openResult = CameraDevice::OpenResult::ok;
    EXPECT_TRUE(camera.subscribe([](const BgraFrame&) {}));
    EXPECT_EQ(device.opens, 2);
    EXPECT_THAT(logLines(), ElementsAre("КАМЕРА: устройство не приняло формат 640×480"));
}

TEST_F(CameraTest, UnpluggedCameraOpensAgainForWaitingSubscribers)
{
    ASSERT_TRUE(subscribeLevels());
    queue.runAll();
    device.unplug();
    EXPECT_THAT(logLines(), ElementsAre("КАМЕРА: камера отключена"));
    EXPECT_FALSE(camera.newestFrame());

    const auto second = camera.subscribe([](const BgraFrame&) {});
    ASSERT_TRUE(second);
    queue.runAll();
    EXPECT_EQ(device.opens, 2);
    EXPECT_TRUE(device.running());
    frameAt(0, 7);
    EXPECT_THAT(levels, ElementsAre(7));
}

TEST_F(CameraTest, HandlerMayUnsubscribeItself)
{
    std::optional<Uuid> id;
    int calls = 0;
    id = camera.subscribe([&](const BgraFrame&) {
        ++calls;
        camera.unsubscribe(id);
    });
    queue.runAll();
    frameAt(0, 1);
    frameAt(200, 2);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(device.running());
}

TEST_F(CameraTest, PreviewShowsTheNewestFrameOnlyWhileRunning)
{
    const auto id = camera.subscribe([](const BgraFrame&) {});
    queue.runAll();
    EXPECT_FALSE(camera.newestFrame());
    device.deliver(solidFrame(8, 4, 9));
    queue.runAll();
    ASSERT_TRUE(camera.newestFrame());
    EXPECT_EQ(camera.newestFrame()->pixels()[0], 9);
    camera.unsubscribe(id);
    queue.runAll();
    EXPECT_FALSE(camera.newestFrame());
}

TEST_F(CameraTest, AccessAnswerComesOnTheMainQueue)
{
    std::optional<bool> answer;
    camera.requestAccess([&](bool granted) { answer = granted; });
    EXPECT_FALSE(answer);
    loop.runUntilIdle();
    EXPECT_EQ(answer, true);
}

} // namespace
} // namespace kestran
