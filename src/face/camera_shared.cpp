#include "base/made.h"
#include "face/camera.h"

namespace kestran {

Camera& Camera::shared()
{
    return Made<Camera>::get();
}

} // namespace kestran
