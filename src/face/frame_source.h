#pragma once

#include "base/uuid.h"
#include "platform/camera/bgra_frame.h"
#include "platform/camera/camera_device.h"

#include <functional>
#include <optional>

namespace kestran {

// What a face scan or an enrollment needs of the camera: frames while subscribed.
class FrameSource {
public:
    // Called on the camera queue, once per handed-out frame.
    using Handler = std::function<void(const BgraFrame&)>;
    // Called once, on any thread, when the camera is lost while subscribed: no frame follows.
    using Lost = std::function<void()>;

    virtual ~FrameSource() = default;

    // Whether there is a camera, and whether this user may use it.
    virtual CameraState state() const = 0;
    // None when the camera cannot deliver (no access, no camera).
    virtual std::optional<Uuid> subscribe(Handler handler, Lost lost = {}) = 0;
    // From any thread, also from inside a handler; none or an unknown id removes nothing.
    virtual void unsubscribe(const std::optional<Uuid>& id) = 0;
};

} // namespace kestran
