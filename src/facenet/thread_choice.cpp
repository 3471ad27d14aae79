#include "facenet/thread_choice.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace kestran {
namespace {

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int chooseThreads(const ThreadChoice& choice, int cores, int tries)
{
    if (cores <= 1) {
        choice.setThreads(1);
        return 1;
    }
    const auto& seconds = choice.seconds ? choice.seconds : steadySeconds;
    // The fastest of a few runs: a busy machine that takes a core away now and then lengthens
    // some runs of either count, the fastest shows the count itself.
    const auto fastest = [&](int threads) {
        choice.setThreads(threads);
        choice.frame();
        double best = std::numeric_limits<double>::infinity();
        for (int i = 0; i < tries; ++i) {
            const double t0 = seconds();
            choice.frame();
            best = std::min(best, seconds() - t0);
        }
        return best;
    };
    const double one = fastest(1);
    const double all = fastest(cores);
    const int chosen = all < one ? cores : 1;
    choice.setThreads(chosen);
    return chosen;
}

} // namespace kestran
