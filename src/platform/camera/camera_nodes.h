#pragma once

#include "platform/camera/camera_device.h"

#include <vector>

namespace kestran {

// What one video node told when this user tried it.
struct CameraNode {
    enum class Open { opened, denied, gone };
    Open open = Open::gone;
    bool colourCapture = false; // a streaming capture node with a colour format; known when opened
};

// Ready with an open colour capture node; without one, no permission when a node was closed to
// this user (it may be the camera), else no device.
CameraState cameraState(const std::vector<CameraNode>& nodes);

// How the capture loop takes a failed VIDIOC_DQBUF: EAGAIN is no frame yet; an EIO is a glitch of
// the transfer that a few times in a row are retried; anything else, or more EIO, means the camera
// is gone.
class DequeueErrors {
public:
    static constexpr int kRetriedEio = 3;
    enum class Verdict { wait, retry, lost };

    Verdict failed(int error);
    void succeeded() { eio_ = 0; }

private:
    int eio_ = 0;
};

} // namespace kestran
