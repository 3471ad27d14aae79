#include "app/log.h"
#include "face/camera.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/serial_queue.h"

namespace kestran {

Camera& Camera::shared()
{
    static SerialQueue queue("kestran.camera");
    static Camera camera(CameraDevice::system(), queue, MainQueue::shared(), Clock::system(),
                         [](const std::string& line) { Log::write(line); });
    return camera;
}

} // namespace kestran
