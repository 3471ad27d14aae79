#include "facenet/thread_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace kestran {
namespace {

struct Case {
    const char* what;
    int cores;
    double oneThread, allThreads; // milliseconds of a frame on each count, exact in a double
    int chosen;
};

// A frame whose time comes from a table by the thread count, on a clock it advances itself (in
// milliseconds: the choice compares times only).
TEST(ThreadChoice, KeepsTheFasterCountAndLeavesTheNetworksOnIt)
{
    const Case cases[] = {
        {"all cores faster", 4, 30, 12, 4},
        {"one thread faster", 4, 20, 26, 1},
        {"equal: one thread", 2, 20, 20, 1},
        {"a single core", 1, 20, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double now = 0;
        int threads = 0;
        std::vector<int> counts;
        const ThreadChoice choice{
            [&](int n) {
                threads = n;
                counts.push_back(n);
            },
            [&] { now += threads == 1 ? c.oneThread : c.allThreads; },
            [&] { return now; },
        };
        EXPECT_EQ(chooseThreads(choice, c.cores), c.chosen);
        EXPECT_EQ(threads, c.chosen);
        if (c.cores > 1)
            EXPECT_EQ(counts, (std::vector<int>{1, c.cores, c.chosen}));
    }
}

// A run that a busy machine held up does not count against its thread count: the fastest does.
TEST(ThreadChoice, OneSlowRunDoesNotDecide)
{
    double now = 0;
    int threads = 0, allRuns = 0;
    const ThreadChoice choice{
        [&](int n) { threads = n; },
        [&] {
            if (threads == 1) {
                now += 30;
                return;
            }
            now += ++allRuns == 2 ? 500 : 15;
        },
        [&] { return now; },
    };
    EXPECT_EQ(chooseThreads(choice, 8), 8);
}

} // namespace
} // namespace kestran
