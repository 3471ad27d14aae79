#pragma once

namespace kestran {

// Two clocks: `wall()` is calendar time in seconds since the Unix epoch (time stamps, protocol
// milliseconds, stored dates); `uptime()` counts seconds since boot including suspend, for every
// age, deadline and interval.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double wall() const = 0;
    virtual double uptime() const = 0;

    static Clock& system();
};

// Finite stand-ins for "distant past" and "distant future" on the uptime scale.
inline constexpr double kDistantPast = -1.0e12;
inline constexpr double kDistantFuture = 1.0e12;

} // namespace kestran
