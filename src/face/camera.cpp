#include "face/camera.h"

#include "app/l10n.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"

#include <utility>
#include <vector>

namespace kestran {

Camera::Camera(CameraDevice& device, Executor& queue, MainQueue& main, Clock& clock, LogSink log)
    : device_(device), queue_(queue), main_(main), clock_(clock), log_(std::move(log)),
      lastDelivered_(kDistantPast)
{}

Camera::~Camera()
{
    end();
    std::lock_guard waited(standing_->running);
}

void Camera::end()
{
    if (!standing_->ended.exchange(true))
        device_.close();
}

void Camera::onQueue(void (Camera::*step)())
{
    queue_.post([this, standing = standing_, step] {
        std::lock_guard running(standing->running);
        if (!standing->ended)
            (this->*step)();
    });
}

CameraState Camera::state() const
{
    return device_.state();
}

void Camera::requestAccess(std::function<void(bool)> done)
{
    const bool granted = state() == CameraState::ready;
    main_.post([done = std::move(done), granted] { done(granted); });
}

std::optional<Uuid> Camera::subscribe(Handler handler, Lost lost)
{
    // Without a device, opening it says so in the log.
    if (standing_->ended || state() == CameraState::noPermission)
        return std::nullopt;
    bool configuredNow = false;
    {
        std::lock_guard config(configLock_);
        if (!configured_) {
            if (!configure())
                return std::nullopt;
            configured_ = configuredNow = true;
        }
    }
    const Uuid id = Uuid::random();
    const std::size_t count = subscribers_.add(id, std::move(handler), std::move(lost));
    // A camera opened again after it was unplugged may already have subscribers waiting.
    if (count == 1 || configuredNow)
        onQueue(&Camera::reconcile);
    return id;
}

bool Camera::configure()
{
    const auto result =
        device_.open({
                         .frame = [this](const CapturedBuffer& buffer) { captured(buffer); },
                         .lost = [this] { lost(); },
                         .problem = [this](CameraDevice::Problem p) { problem(p); },
                     },
                     fps);
    switch (result) {
    case CameraDevice::OpenResult::ok:
        return true;
    case CameraDevice::OpenResult::noDevice:
        log_(L("КАМЕРА: устройство не найдено"));
        return false;
    case CameraDevice::OpenResult::refused:
        log_(L("КАМЕРА: устройство не приняло формат 640×480"));
        return false;
    }
    return false;
}

void Camera::unsubscribe(const std::optional<Uuid>& id)
{
    if (!id)
        return;
    if (subscribers_.remove(*id) == 0)
        onQueue(&Camera::reconcile);
}

void Camera::reconcile()
{
    const std::size_t count = subscribers_.size();
    if (count > 0 && !device_.running()) {
        device_.start();
    } else if (count == 0 && device_.running()) {
        device_.stop();
        std::lock_guard frames(frameLock_);
        waiting_.reset();
        newest_.reset();
    }
}

bool Camera::tooSoon(double now) const
{
    // A frame exactly one interval after the last is handed out, whatever the rounding.
    return now - lastDelivered_.load() < 1.0 / fps - 1e-9;
}

void Camera::captured(const CapturedBuffer& buffer)
{
    // The queue checks again when it hands the frame out; this only spares the copy.
    if (!buffer.data || buffer.size == 0 || tooSoon(clock_.uptime()))
        return;
    bool queued;
    {
        std::lock_guard frames(frameLock_);
        queued = waiting_.has_value();
        std::vector<std::uint8_t> bytes =
            queued ? std::move(waiting_->bytes) : std::exchange(spare_, {});
        bytes.assign(buffer.data, buffer.data + buffer.size);
        waiting_ = Captured{buffer, std::move(bytes)};
    }
    if (!queued)
        onQueue(&Camera::handOut);
}

void Camera::lost()
{
    if (!explained_.exchange(false))
        log_(L("КАМЕРА: камера отключена"));
    {
        std::lock_guard config(configLock_);
        configured_ = false;
    }
    {
        std::lock_guard frames(frameLock_);
        waiting_.reset();
        newest_.reset();
    }
    // The subscribers learn it now rather than waiting out their time for frames.
    subscribers_.tellLost();
}

void Camera::problem(CameraDevice::Problem problem)
{
    explained_ = true;
    log_(problem == CameraDevice::Problem::queueFailed
             ? L("КАМЕРА: буфер кадра не принят (VIDIOC_QBUF)")
             : L("КАМЕРА: съёмка не запустилась (VIDIOC_STREAMON)"));
}

void Camera::handOut()
{
    std::optional<Captured> captured;
    {
        std::lock_guard frames(frameLock_);
        captured.swap(waiting_);
    }
    const double now = clock_.uptime();
    if (!captured || tooSoon(now))
        return;
    CapturedBuffer buffer = captured->layout;
    buffer.data = captured->bytes.data();
    buffer.size = captured->bytes.size();
    // A buffer that does not convert is dropped like a frame without a picture: the next one may
    // come at once.
    std::optional<BgraFrame> frame = device_.convert(buffer);
    {
        std::lock_guard frames(frameLock_);
        spare_ = std::move(captured->bytes);
        if (frame && !frame->empty())
            newest_ = frame;
    }
    if (!frame || frame->empty())
        return;
    lastDelivered_ = now;
    subscribers_.handOut(*frame);
}

std::optional<BgraFrame> Camera::newestFrame() const
{
    std::lock_guard frames(frameLock_);
    return newest_;
}

} // namespace kestran
