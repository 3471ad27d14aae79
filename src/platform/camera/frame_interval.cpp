#include "platform/camera/frame_interval.h"

#include <algorithm>
#include <cmath>

namespace kestran {
namespace {

constexpr double kShortest = 1.0 / 15; // the shortest interval worth asking for
// Frames arrive a few milliseconds early or late: an interval this close above the limit's would
// see every other frame dropped.
constexpr double kArrivalSlack = 0.005;
constexpr double kSame = 1e-9;

// How far apart the frames of interval `t` are when the rate limit has used them.
double usedInterval(double t, double limit)
{
    return t * std::ceil((limit + kArrivalSlack) / t - kSame);
}

// The first interval of the range's steps at or above `seconds`, if the range reaches it.
std::optional<FrameInterval> stepUp(const OfferedIntervals::Range& range, double seconds)
{
    const double shortest = range.shortest.seconds(), longest = range.longest.seconds();
    const double step = range.step.seconds();
    double t = std::max(seconds, shortest);
    if (step > 0)
        t = shortest + std::ceil((t - shortest) / step - kSame) * step;
    if (t > longest + kSame)
        return std::nullopt;
    // In units of 100 ns, as USB cameras count their intervals, rounded up.
    return FrameInterval{static_cast<std::uint32_t>(std::ceil(t * 1e7 - 1e-3)), 10'000'000};
}

} // namespace

std::optional<FrameInterval> chooseFrameInterval(const OfferedIntervals& offered,
                                                 FrameInterval current, double usedRate)
{
    if (!(usedRate > 0))
        return std::nullopt;
    const double limit = 1.0 / usedRate;
    std::vector<FrameInterval> candidates;
    for (const auto& t : offered.listed)
        if (t.seconds() >= kShortest - kSame)
            candidates.push_back(t);
    if (offered.range)
        if (const auto t = stepUp(*offered.range, std::max(kShortest, limit + kArrivalSlack)))
            candidates.push_back(*t);

    std::optional<FrameInterval> best;
    double bestUsed = 0;
    if (current.seconds() > 0) {
        best = current;
        bestUsed = usedInterval(current.seconds(), limit);
    }
    for (const auto& t : candidates) {
        const double used = usedInterval(t.seconds(), limit);
        if (!best || used < bestUsed - kSame ||
            (used < bestUsed + kSame && t.seconds() > best->seconds() + kSame)) {
            best = t;
            bestUsed = used;
        }
    }
    if (!best || (current.seconds() > 0 && std::fabs(best->seconds() - current.seconds()) < kSame))
        return std::nullopt;
    return best;
}

} // namespace kestran
