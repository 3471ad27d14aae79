#pragma once

#include "face/frame_source.h"
#include "face/frame_subscribers.h"
#include "platform/camera/camera_device.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestran {

class Clock;
class Executor;
class MainQueue;

// The one shared camera. It streams only while someone is subscribed and hands each subscriber
// at most `fps` frames a second on the camera queue. A frame that arrives while the queue is
// still busy replaces the one waiting, so a slow subscriber lowers the rate instead of building
// a backlog. The rate limit comes before a captured buffer is converted: a frame it drops is
// never decoded. Its queue may outlive it: what the camera left on it is not run once it ended.
class Camera final : public FrameSource {
public:
    static constexpr double fps = 12;

    using LogSink = std::function<void(const std::string&)>;

    // `queue` is the camera queue ("kestran.camera"); ages run on `clock.uptime()`; `log` takes
    // the camera's log lines from any thread.
    Camera(CameraDevice& device, Executor& queue, MainQueue& main, Clock& clock, LogSink log);
    // Ends the camera, then waits for a task of it that its queue still runs.
    ~Camera() override;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    static Camera& shared();

    CameraState state() const override;
    // There is no system prompt on Linux: access comes from the device node's permissions.
    // `done` gets the answer on the main queue.
    void requestAccess(std::function<void(bool)> done);

    std::optional<Uuid> subscribe(Handler handler, Lost lost = {}) override;
    void unsubscribe(const std::optional<Uuid>& id) override;

    // The newest frame handed out, for the settings window's preview; none while the camera is
    // stopped. Never starts or stops it.
    std::optional<BgraFrame> newestFrame() const;

    // For good, from the owner's thread: the device is closed, and nothing the camera still has on
    // its queue runs, but a task already under way ends on its own. No subscription succeeds after
    // it. Idempotent.
    void end();

private:
    // What the camera's tasks on its queue reach it through: each runs only while the camera has
    // not ended, holding `running`, which its destructor takes to wait for one under way.
    struct Standing {
        std::mutex running;
        std::atomic<bool> ended{false};
    };
    // Posts `step` to the camera queue.
    void onQueue(void (Camera::*step)());
    bool configure();
    // On the camera queue: start or stop as the subscriber count is now.
    void reconcile();
    // Whether a frame now would be dropped by the rate limit.
    bool tooSoon(double now) const;
    // From the capture thread.
    void captured(const CapturedBuffer& buffer);
    void lost();
    void problem(CameraDevice::Problem problem);
    // On the camera queue.
    void handOut();

    CameraDevice& device_;
    Executor& queue_;
    MainQueue& main_;
    Clock& clock_;
    LogSink log_;

    std::mutex configLock_;
    bool configured_ = false;

    FrameSubscribers subscribers_;

    // A captured buffer copied out of the device, not yet converted.
    struct Captured {
        CapturedBuffer layout; // its data pointer unused
        std::vector<std::uint8_t> bytes;
    };
    mutable std::mutex frameLock_;
    std::optional<Captured> waiting_; // captured, not yet handed out
    std::vector<std::uint8_t> spare_; // the bytes of a buffer handed out, for the next one
    std::optional<BgraFrame> newest_;

    // Written on the camera queue; the capture thread reads it to drop a frame before copying it.
    std::atomic<double> lastDelivered_;
    std::atomic<bool> explained_{false}; // the device said why it is lost: no "unplugged" line

    const std::shared_ptr<Standing> standing_ = std::make_shared<Standing>();
};

} // namespace kestran
