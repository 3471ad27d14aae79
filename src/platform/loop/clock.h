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

    // The program's clock, as its owner made it.
    static Clock& system();
};

// The system's clocks.
class SystemClock final : public Clock {
public:
    double wall() const override;
    // Boot time keeps counting while the machine sleeps, so a locked-and-suspended session ages.
    double uptime() const override;
};

// Finite stand-ins for "distant past" and "distant future" on the uptime scale.
inline constexpr double kDistantPast = -1.0e12;
inline constexpr double kDistantFuture = 1.0e12;

} // namespace kestran
