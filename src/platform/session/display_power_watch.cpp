#include "platform/session/display_power_watch.h"

#include "platform/session/x11_probe.h"

#include <chrono>

namespace kestran {

DisplayPowerWatch::DisplayPowerWatch(X11Probe& probe, std::function<void(bool on)> changed)
    : probe_(probe), changed_(std::move(changed))
{
    if (const auto on = probe_.displayOn()) {
        on_ = *on ? 1 : 0;
        thread_ = std::thread([this] { run(); });
    }
}

DisplayPowerWatch::~DisplayPowerWatch()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::optional<bool> DisplayPowerWatch::displayOn() const
{
    const int on = on_;
    return on < 0 ? std::nullopt : std::optional<bool>(on == 1);
}

void DisplayPowerWatch::run()
{
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
        lock.unlock();
        const auto reading = probe_.displayOn();
        lock.lock();
        if (!reading || stopping_)
            continue;
        const int on = *reading ? 1 : 0;
        if (on_.exchange(on) != on)
            QMetaObject::invokeMethod(
                &mainThread_, [this, on] { changed_(on == 1); }, Qt::QueuedConnection);
    }
}

} // namespace kestran
