#include "platform/camera/camera_nodes.h"

#include <algorithm>
#include <cerrno>

namespace kestran {

CameraState cameraState(const std::vector<CameraNode>& nodes)
{
    using Open = CameraNode::Open;
    if (std::any_of(nodes.begin(), nodes.end(),
                    [](const CameraNode& n) { return n.open == Open::opened && n.colourCapture; }))
        return CameraState::ready;
    if (std::any_of(nodes.begin(), nodes.end(),
                    [](const CameraNode& n) { return n.open == Open::denied; }))
        return CameraState::noPermission;
    return CameraState::noDevice;
}

DequeueErrors::Verdict DequeueErrors::failed(int error)
{
    if (error == EAGAIN)
        return Verdict::wait;
    if (error == EIO && ++eio_ <= kRetriedEio)
        return Verdict::retry;
    return Verdict::lost;
}

} // namespace kestran
