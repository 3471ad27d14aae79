#include "platform/camera/camera_device.h"

namespace kestran {
namespace {

// Stand-in until the V4L2 backend lands: no camera.
class NoCamera final : public CameraDevice {
public:
    bool authorized() const override { return false; }
    OpenResult open(Callbacks) override { return OpenResult::noDevice; }
    bool running() const override { return false; }
    void start() override {}
    void stop() override {}
    void close() override {}
};

} // namespace

CameraDevice& CameraDevice::system()
{
    static NoCamera camera;
    return camera;
}

} // namespace kestran
