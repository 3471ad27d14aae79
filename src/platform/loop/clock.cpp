#include "platform/loop/clock.h"

#include <ctime>

namespace kestran {
namespace {

double seconds(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class SystemClock final : public Clock {
public:
    double wall() const override { return seconds(CLOCK_REALTIME); }
    // Boot time keeps counting while the machine sleeps, so a locked-and-suspended session ages.
    double uptime() const override { return seconds(CLOCK_BOOTTIME); }
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace kestran
