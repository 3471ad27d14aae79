#pragma once

#include "face/frame_source.h"

#include <mutex>
#include <optional>

namespace kestran {

// One subscription to the camera that can be ended from any thread, also while the subscribe
// call is still on its way: the camera may deliver a frame, and the owner may finish, before
// `open` has the id in hand.
class CameraSubscription {
public:
    explicit CameraSubscription(FrameSource& camera) : camera_(camera) {}
    ~CameraSubscription() { end(); }
    CameraSubscription(const CameraSubscription&) = delete;
    CameraSubscription& operator=(const CameraSubscription&) = delete;

    // False when the camera cannot deliver. An end() that came first unsubscribes at once.
    bool open(FrameSource::Handler handler, FrameSource::Lost lost = {});
    // Idempotent.
    void end();

private:
    FrameSource& camera_;
    std::mutex lock_;
    std::optional<Uuid> id_;
    bool ended_ = false;
};

} // namespace kestran
