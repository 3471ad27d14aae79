#pragma once

#include "base/uuid.h"
#include "face/frame_source.h"

#include <map>
#include <mutex>

namespace kestran {

// The subscribers of a frame source, from any thread. Handlers are called outside the lock, on
// a copy of the table: one may unsubscribe from inside its call.
class FrameSubscribers {
public:
    // Each returns the number of subscribers after it.
    std::size_t add(const Uuid& id, FrameSource::Handler handler, FrameSource::Lost lost);
    std::size_t remove(const Uuid& id);
    std::size_t size() const;

    void handOut(const BgraFrame& frame) const;
    // Tells every subscriber that has a `lost` handler that no frame follows.
    void tellLost() const;

private:
    struct Subscriber {
        FrameSource::Handler handler;
        FrameSource::Lost lost;
    };
    mutable std::mutex lock_;
    std::map<Uuid, Subscriber> table_;
};

} // namespace kestran
