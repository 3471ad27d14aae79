#pragma once

#include "platform/camera/bgra_frame.h"

#include <functional>

namespace kestran {

// The computer's front camera, delivering 640 × 480 frames as 32-bit BGRA.
class CameraDevice {
public:
    enum class OpenResult {
        ok,
        noDevice, // no colour capture node, or it cannot be opened
        refused,  // the node opened but would not take our format or start streaming buffers
    };

    struct Callbacks {
        // Every captured frame, on the device's own capture thread.
        std::function<void(BgraFrame)> frame;
        // The device went away (unplugged) while streaming; on the capture thread, once.
        std::function<void()> lost;
    };

    virtual ~CameraDevice() = default;

    // Whether a camera node exists that this user may read and write.
    virtual bool authorized() const = 0;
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
