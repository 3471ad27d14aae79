#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kestran {

// Whether what an X display showed around a lock request adds up to a locker that sets no
// LockedHint and offers no ScreenSaver service (i3lock, slock): a full-screen override-redirect
// window mapped around the request and still mapped, and a keyboard grab that began around the
// request and has not ended. A grab or a window older than the request is never a lock, and a
// lock that ended is not handed on to whatever is grabbed or mapped next. Times are uptime
// seconds; plain data, no display.
class LockerEvidence {
public:
    using Window = std::uint32_t;

    // How long before the request a locker may already show: it starts from the same request
    // that reaches us, and may be quicker.
    static constexpr double kLead = 1.0;
    // How long after the request the locker has to show.
    static constexpr double kWait = 5.0;
    // Windows remembered at most; the oldest is forgotten first.
    static constexpr std::size_t kMaxWindows = 32;

    void requested(double at);
    void withdrawn();
    // A full-screen override-redirect window was mapped.
    void windowMapped(Window window, double at);
    void windowGone(Window window);
    void grabStarted(double at);
    void grabEnded();

    // Brings the verdict up to date at `now` and returns the locker's window, if there is one.
    // Before a new locker is taken, `grabHeld` asks the display once whether the keyboard is
    // grabbed still: a grab may have ended unseen.
    std::optional<Window> update(double now, const std::function<bool()>& grabHeld);
    std::optional<Window> locker() const { return locker_; }
    bool grabActive() const { return grabAt_.has_value(); }

private:
    struct Mapped {
        Window window;
        double at;
    };
    // From a moment before the first request to the wait after the last one.
    struct Span {
        double from;
        double until;
    };
    std::optional<Window> newestInSpan() const;
    bool mapped(Window window) const;

    std::vector<Mapped> windows_;
    std::optional<Span> span_;
    std::optional<double> grabAt_;
    std::optional<Window> locker_;
};

} // namespace kestran
