#include "face/camera_subscription.h"

namespace kestran {

bool CameraSubscription::open(FrameSource::Handler handler, FrameSource::Lost lost)
{
    auto id = camera_.subscribe(std::move(handler), std::move(lost));
    if (!id)
        return false;
    {
        std::lock_guard guard(lock_);
        if (!ended_) {
            id_ = id;
            return true;
        }
    }
    camera_.unsubscribe(id);
    return true;
}

void CameraSubscription::end()
{
    std::optional<Uuid> id;
    {
        std::lock_guard guard(lock_);
        ended_ = true;
        id.swap(id_);
    }
    if (id)
        camera_.unsubscribe(id);
}

} // namespace kestran
