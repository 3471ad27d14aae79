#include "face/frame_subscribers.h"

#include <vector>

namespace kestran {

std::size_t FrameSubscribers::add(const Uuid& id, FrameSource::Handler handler,
                                  FrameSource::Lost lost)
{
    std::lock_guard hold(lock_);
    table_.emplace(id, Subscriber{std::move(handler), std::move(lost)});
    return table_.size();
}

std::size_t FrameSubscribers::remove(const Uuid& id)
{
    std::lock_guard hold(lock_);
    table_.erase(id);
    return table_.size();
}

std::size_t FrameSubscribers::size() const
{
    std::lock_guard hold(lock_);
    return table_.size();
}

void FrameSubscribers::handOut(const BgraFrame& frame) const
{
    std::vector<FrameSource::Handler> handlers;
    {
        std::lock_guard hold(lock_);
        handlers.reserve(table_.size());
        for (const auto& [id, subscriber] : table_)
            handlers.push_back(subscriber.handler);
    }
    for (const auto& handler : handlers)
        handler(frame);
}

void FrameSubscribers::tellLost() const
{
    std::vector<FrameSource::Lost> told;
    {
        std::lock_guard hold(lock_);
        for (const auto& [id, subscriber] : table_)
            if (subscriber.lost)
                told.push_back(subscriber.lost);
    }
    for (const auto& tell : told)
        tell();
}

} // namespace kestran
