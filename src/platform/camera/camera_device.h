#pragma once

#include "platform/camera/bgra_frame.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kestran {

// Whether this user can have the camera: a colour capture device that may be read and written;
// a device there but closed to this user; or no capture device at all.
enum class CameraState { ready, noPermission, noDevice };

// One buffer as the camera captured it: the V4L2 pixel format and size it was taken in (MJPEG,
// YUYV, …) and its bytes, which belong to the device and are valid only during the call that
// hands them over.
struct CapturedBuffer {
    std::uint32_t pixelFormat = 0;
    int width = 0;
    int height = 0;
    std::uint32_t bytesPerLine = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The computer's front camera, capturing 640 × 480 frames that convert to 32-bit BGRA.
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
        // Every captured buffer, on the device's own capture thread, not yet converted: a buffer
        // that is not used costs no decoding.
        std::function<void(const CapturedBuffer&)> frame;
        // The device went away (unplugged) or stopped streaming; on the capture thread (or the
        // caller's of start()), once.
        std::function<void()> lost;
        // Before the `lost` that it causes.
        std::function<void(Problem)> problem;
    };

    virtual ~CameraDevice() = default;

    virtual CameraState state() const = 0;
    // Finds the first colour capture node and configures it: 640 × 480, mirroring off, and where
    // the driver lets it be set the frame interval that serves frames used at most `usedRate` a
    // second best (chooseFrameInterval).
    virtual OpenResult open(Callbacks callbacks, double usedRate) = 0;
    virtual bool running() const = 0;
    // Start and stop streaming; harmless in the state they lead to. Once stop() has returned
    // no frame is delivered until the next start().
    virtual void start() = 0;
    virtual void stop() = 0;
    // Stops and releases the node; open() may follow.
    virtual void close() = 0;

    // The BGRA picture of a captured buffer; none when its bytes do not make one. From one
    // thread at a time, any thread.
    virtual std::optional<BgraFrame> convert(const CapturedBuffer& buffer) = 0;
};

// The V4L2 camera of this computer.
std::unique_ptr<CameraDevice> makeV4l2Camera();

} // namespace kestran
