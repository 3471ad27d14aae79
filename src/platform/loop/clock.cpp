#include "platform/loop/clock.h"

#include "base/made.h"

#include <ctime>

namespace kestran {
namespace {

double seconds(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

} // namespace

double SystemClock::wall() const
{
    return seconds(CLOCK_REALTIME);
}

double SystemClock::uptime() const
{
    return seconds(CLOCK_BOOTTIME);
}

Clock& Clock::system()
{
    return Made<Clock>::get();
}

} // namespace kestran
