#pragma once

#include "base/uuid.h"
#include "platform/camera/bgra_frame.h"

#include <functional>
#include <optional>

namespace kestran {

// What a face scan or an enrollment needs of the camera: frames while subscribed.
class FrameSource {
public:
    // Called on the camera queue, once per handed-out frame.
    using Handler = std::function<void(const BgraFrame&)>;

    virtual ~FrameSource() = default;

    // Whether this user may use the camera.
    virtual bool authorized() const = 0;
    // None when the camera cannot deliver (no access, no camera).
    virtual std::optional<Uuid> subscribe(Handler handler) = 0;
    // From any thread, also from inside a handler; none or an unknown id removes nothing.
    virtual void unsubscribe(const std::optional<Uuid>& id) = 0;
};

} // namespace kestran
