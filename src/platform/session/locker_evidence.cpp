#include "platform/session/locker_evidence.h"

#include <algorithm>

namespace kestran {

void LockerEvidence::requested(double at)
{
    if (span_ && (locker_ || at <= span_->until))
        span_->until = std::max(span_->until, at + kWait);
    else
        span_ = Span{at - kLead, at + kWait};
}

void LockerEvidence::withdrawn()
{
    if (!locker_)
        span_.reset();
}

void LockerEvidence::windowMapped(Window window, double at)
{
    windowGone(window);
    if (windows_.size() == kMaxWindows) {
        const auto oldest = std::find_if(windows_.begin(), windows_.end(),
                                         [&](const Mapped& m) { return m.window != locker_; });
        windows_.erase(oldest);
    }
    windows_.push_back({window, at});
}

void LockerEvidence::windowGone(Window window)
{
    std::erase_if(windows_, [&](const Mapped& m) { return m.window == window; });
}

void LockerEvidence::grabStarted(double at)
{
    grabAt_ = at;
}

void LockerEvidence::grabEnded()
{
    grabAt_.reset();
}

bool LockerEvidence::mapped(Window window) const
{
    return std::any_of(windows_.begin(), windows_.end(),
                       [&](const Mapped& m) { return m.window == window; });
}

std::optional<LockerEvidence::Window> LockerEvidence::newestInSpan() const
{
    for (auto m = windows_.rbegin(); m != windows_.rend(); ++m) {
        if (m->at >= span_->from && m->at <= span_->until)
            return m->window;
    }
    return std::nullopt;
}

std::optional<LockerEvidence::Window> LockerEvidence::update(double now,
                                                             const std::function<bool()>& grabHeld)
{
    if (locker_) {
        if (grabAt_ && mapped(*locker_))
            return locker_;
        // Another full-screen window of the same request may take over while the grab holds
        // (a locker that maps its window anew); once the grab or every such window is gone, the
        // lock has ended, and the request with it.
        locker_ = grabAt_ ? newestInSpan() : std::nullopt;
        if (!locker_)
            span_.reset();
        return locker_;
    }
    if (!span_)
        return std::nullopt;
    if (grabAt_ && *grabAt_ >= span_->from && *grabAt_ <= span_->until) {
        if (const auto window = newestInSpan()) {
            if (grabHeld())
                locker_ = window;
            else
                grabAt_.reset();
        }
    }
    if (!locker_ && now > span_->until)
        span_.reset();
    return locker_;
}

} // namespace kestran
