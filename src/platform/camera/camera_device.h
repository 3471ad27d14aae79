#pragma once

#include "platform/camera/bgra_frame.h"

#include <functional>

namespace kestran {

// Whether this user can have the camera: a colour capture device that may be read and written;
// a device there but closed to this user; or no capture device at all.
enum class CameraState { ready, noPermission, noDevice };

// The computer's front camera, delivering 640 × 480 frames as 32-bit BGRA.
class CameraDevice {
public:
    // What went wrong on a device that is there, for the log.
    enum class Problem {
        queueFailed,  // VIDIOC_QBUF refused a buffer
        streamFailed, // VIDIOC_STREAMON refused to start
    };

    enum class OpenResult {
        ok,
        noDevice, // no colour capture node, or it cannot be opened
        refused,  // the node opened but would not take our format or start streaming buffers
    };

    struct Callbacks {
        // Every captured frame, on the device's own capture thread.
        std::function<void(BgraFrame)> frame;
        // The device went away (unplugged) or stopped streaming; on the capture thread (or the
        // caller's of start()), once.
        std::function<void()> lost;
        // Before the `lost` that it causes.
        std::function<void(Problem)> problem;
    };

    virtual ~CameraDevice() = default;

    virtual CameraState state() const = 0;
    // Finds the first colour capture node and configures it: 640 × 480, mirroring off.
    virtual OpenResult open(Callbacks callbacks) = 0;
    virtual bool running() const = 0;
    // Start and stop streaming; harmless in the state they lead to. Once stop() has returned
    // no frame is delivered until the next start().
    virtual void start() = 0;
    virtual void stop() = 0;
    // Stops and releases the node; open() may follow.
    virtual void close() = 0;

    // The V4L2 camera of this computer.
    static CameraDevice& system();
};

} // namespace kestran
