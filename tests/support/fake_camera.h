#pragma once

#include "face/frame_source.h"
#include "face/frame_subscribers.h"
#include "platform/camera/camera_device.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kestran {

class MainQueue;

// What a camera that is there or not, and may be opened or not, tells of itself.
inline CameraState fakeCameraState(bool present, bool access)
{
    return !present ? CameraState::noDevice
           : access ? CameraState::ready
                    : CameraState::noPermission;
}

// A plain BGRA frame of one grey level, for tests that only count or tell frames apart.
BgraFrame solidFrame(int width = 640, int height = 480, std::uint8_t level = 128);

// The camera as a face scan or an enrollment sees it. Frames are handed to the subscribers on
// the calling thread (standing in for the camera queue), at once or at scripted times on a loop.
class FakeCamera : public FrameSource {
public:
    explicit FakeCamera(MainQueue* loop = nullptr) : loop_(loop) {}

    CameraState state() const override { return fakeCameraState(present, access); }
    // None without a camera, without access or while `available` is false.
    std::optional<Uuid> subscribe(Handler handler, Lost lost = {}) override;
    void unsubscribe(const std::optional<Uuid>& id) override;

    // Hands the frame to every subscriber now.
    void push(const BgraFrame& frame);
    // The camera is pulled out: every subscriber is told.
    void unplug();
    // Hands the frame to the subscribers of that moment, `seconds` from now on the loop.
    void pushAt(double seconds, BgraFrame frame);

    std::size_t subscribers() const;

    bool present = true;
    bool access = true;
    bool available = true;
    std::atomic<int> subscribes{0};
    std::atomic<int> unsubscribes{0};

private:
    MainQueue* loop_;
    FrameSubscribers subscribers_;
};

// The camera hardware under the shared camera. Frames and unplugging come from the test (on
// any thread, as a capture thread would). Its buffers hold BGRA pictures as they are; converting
// one is counted. Safe across threads: its calls may come from any threads at once (the camera
// queue's, the capture's, the main one); what the test sets are atomics.
class FakeCameraDevice : public CameraDevice {
public:
    CameraState state() const override { return fakeCameraState(present, access); }
    OpenResult open(Callbacks callbacks, double usedRate) override;
    bool running() const override;
    void start() override;
    void stop() override;
    void close() override;
    std::optional<BgraFrame> convert(const CapturedBuffer& buffer) override;

    // Delivers a captured frame as the capture thread would; ignored unless streaming. Never
    // after stop() has returned: stop() waits for a delivery under way.
    void deliver(const BgraFrame& frame);
    // A buffer whose bytes make no picture.
    void deliverUndecodable();
    // The camera is pulled out: streaming ends and `lost` is reported.
    void unplug();
    // Streaming fails as a driver can fail it: the problem, then `lost`.
    void fail(Problem problem);

    std::atomic<bool> present{true};
    std::atomic<bool> access{true};
    std::atomic<OpenResult> openResult{OpenResult::ok};
    std::atomic<int> opens{0};
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> conversions{0};
    std::atomic<int> closes{0};
    // The device was asked whether it runs, to start, to stop or to convert while closed: after
    // a close() and before the next open().
    mutable std::atomic<int> askedWhileClosed{0};
    std::atomic<double> usedRate{0}; // as the last open() was given it

private:
    void deliver(const CapturedBuffer& buffer);
    void askedNow() const;

    std::mutex lock_;
    std::mutex streamLock_; // a delivery, and the starts and stops that must not overlap it
    Callbacks callbacks_;
    std::atomic<bool> running_{false};
    std::atomic<bool> closed_{false};
};

} // namespace kestran
