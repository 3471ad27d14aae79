#include "fake_camera.h"

#include "platform/loop/main_queue.h"

#include <vector>

namespace kestran {

BgraFrame solidFrame(int width, int height, std::uint8_t level)
{
    std::vector<std::uint8_t> bytes(std::size_t(width) * height * 4, level);
    for (std::size_t i = 3; i < bytes.size(); i += 4)
        bytes[i] = 255;
    return BgraFrame::adopt(width, height, std::ptrdiff_t(width) * 4, std::move(bytes));
}

std::optional<Uuid> FakeCamera::subscribe(Handler handler, Lost lost)
{
    ++subscribes;
    if (!present || !access || !available)
        return std::nullopt;
    const Uuid id = Uuid::random();
    subscribers_.add(id, std::move(handler), std::move(lost));
    return id;
}

void FakeCamera::unplug()
{
    subscribers_.tellLost();
}

void FakeCamera::unsubscribe(const std::optional<Uuid>& id)
{
    ++unsubscribes;
    if (id)
        subscribers_.remove(*id);
}

void FakeCamera::push(const BgraFrame& frame)
{
    subscribers_.handOut(frame);
}

void FakeCamera::pushAt(double seconds, BgraFrame frame)
{
    loop_->postAfter(seconds, [this, frame = std::move(frame)] { push(frame); });
}

std::size_t FakeCamera::subscribers() const
{
    return subscribers_.size();
}

namespace {
// The pixel format of the fake's buffers: BGRA as a frame holds it; any other is undecodable.
constexpr std::uint32_t kFakeBgra = 0x41524742; // 'BGRA'
} // namespace

CameraDevice::OpenResult FakeCameraDevice::open(Callbacks callbacks, double rate)
{
    ++opens;
    closed_ = false;
    usedRate = rate;
    const OpenResult result = openResult;
    if (result == OpenResult::ok) {
        std::lock_guard lock(lock_);
        callbacks_ = std::move(callbacks);
    }
    return result;
}

void FakeCameraDevice::askedNow() const
{
    if (closed_)
        ++askedWhileClosed;
}

bool FakeCameraDevice::running() const
{
    askedNow();
    return running_;
}

void FakeCameraDevice::start()
{
    askedNow();
    ++starts;
    std::lock_guard streaming(streamLock_);
    running_ = true;
}

// As the real device joins its capture thread: a frame being delivered is finished first.
void FakeCameraDevice::stop()
{
    askedNow();
    ++stops;
    std::lock_guard streaming(streamLock_);
    running_ = false;
}

void FakeCameraDevice::close()
{
    std::lock_guard streaming(streamLock_);
    running_ = false;
    closed_ = true;
    ++closes;
}

std::optional<BgraFrame> FakeCameraDevice::convert(const CapturedBuffer& buffer)
{
    askedNow();
    ++conversions;
    if (buffer.pixelFormat != kFakeBgra ||
        buffer.size != std::size_t(buffer.bytesPerLine) * std::size_t(buffer.height))
        return std::nullopt;
    return BgraFrame::adopt(buffer.width, buffer.height, buffer.bytesPerLine,
                            std::vector<std::uint8_t>(buffer.data, buffer.data + buffer.size));
}

void FakeCameraDevice::deliver(const BgraFrame& frame)
{
    deliver({kFakeBgra, frame.width, frame.height, static_cast<std::uint32_t>(frame.bytesPerRow),
             frame.pixels(), frame.bytes ? frame.bytes->size() : 0});
}

void FakeCameraDevice::deliverUndecodable()
{
    static const std::uint8_t noise[16] = {1, 2, 3};
    deliver({0, 2, 2, 8, noise, sizeof noise});
}

void FakeCameraDevice::deliver(const CapturedBuffer& buffer)
{
    std::lock_guard streaming(streamLock_);
    if (!running_)
        return;
    std::function<void(const CapturedBuffer&)> sink;
    {
        std::lock_guard lock(lock_);
        sink = callbacks_.frame;
    }
    if (sink)
        sink(buffer);
}

void FakeCameraDevice::fail(Problem problem)
{
    running_ = false;
    Callbacks callbacks;
    {
        std::lock_guard lock(lock_);
        callbacks = callbacks_;
    }
    if (callbacks.problem)
        callbacks.problem(problem);
    if (callbacks.lost)
        callbacks.lost();
}

void FakeCameraDevice::unplug()
{
    {
        std::lock_guard streaming(streamLock_);
        running_ = false;
    }
    std::function<void()> lost;
    {
        std::lock_guard lock(lock_);
        lost = callbacks_.lost;
    }
    if (lost)
        lost();
}

} // namespace kestran
