#include "facenet/sface.h"
#include "facenet/work_pool.h"

#include "tiny_net.h"
#include "vector_units.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <random>

namespace kestran {
namespace {

using test::TempDir;
using test::TinyNet;

std::vector<float> randomValues(std::size_t n, std::mt19937& random, float scale)
{
    std::normal_distribution<float> normal(0.0f, scale);
    std::vector<float> v(n);
    for (auto& x : v)
        x = normal(random);
    return v;
}

// Every kind of layer cut into several blocks: a 3 × 3 convolution through a column matrix with
// two tiles of output channels, batch normalisation and PReLU as its epilogue, a depthwise
// convolution, a 1 × 1 convolution and the fully connected layer.
TinyNet blockedNet(bool transB)
{
    std::mt19937 random(5);
    TinyNet net;
    net.node("Sub", net.input, {net.tensor("mean", {1}, {127.5f})}, "centred");
    net.node("Conv", "centred",
             {net.tensor("w1", {40, 3, 3, 3}, randomValues(40 * 27, random, 0.02f))}, "c1",
             {{"strides", {2, 2}}, {"pads", {1, 1, 1, 1}}});
    net.node("BatchNormalization", "c1",
             {net.tensor("s", {40}, std::vector<float>(40, 1.5f)),
              net.tensor("b", {40}, randomValues(40, random, 0.1f)),
              net.tensor("m", {40}, randomValues(40, random, 0.1f)),
              net.tensor("v", {40}, std::vector<float>(40, 0.8f))},
             "bn");
    net.node("PRelu", "bn", {net.tensor("slope", {40, 1, 1}, std::vector<float>(40, 0.25f))}, "p1");
    net.node("Conv", "p1", {net.tensor("dw", {40, 1, 3, 3}, randomValues(40 * 9, random, 0.3f))},
             "c2", {{"group", 40}, {"strides", {2, 2}}, {"pads", {1, 1, 1, 1}}});
    net.node("Conv", "c2",
             {net.tensor("pw", {48, 40, 1, 1}, randomValues(48 * 40, random, 0.2f)),
              net.tensor("pwb", {48}, randomValues(48, random, 0.1f))},
             "c3");
    net.node("Flatten", "c3", {}, "flat");
    const std::int64_t n = 48 * 28 * 28;
    const std::vector<std::int64_t> dims =
        transB ? std::vector<std::int64_t>{128, n} : std::vector<std::int64_t>{n, 128};
    net.node(
        "Gemm", "flat",
        {net.tensor("fc", dims, randomValues(static_cast<std::size_t>(n * 128), random, 0.01f)),
         net.tensor("fcb", {128}, randomValues(128, random, 0.1f))},
        "embedding", {{"transB", transB ? 1 : 0}});
    return net;
}

// The layers are cut into pieces by their shapes alone, so any number of threads gives the
// embedding of one thread, to the bit, on every vector unit.
TEST(SFaceThreads, AnyThreadCountGivesTheOneThreadEmbedding)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<float> image(SFace::kInputSize);
    for (auto& v : image)
        v = static_cast<float>(byte(random));
    for (bool transB : {true, false}) {
        TempDir dir;
        blockedNet(transB).write(dir.path());
        std::vector<std::string> log;
        auto sface = SFace::load(dir.path(), [&](const std::string& l) { log.push_back(l); });
        ASSERT_TRUE(sface) << (log.empty() ? "" : log[0]);
        for (auto unit : test::runnableUnits()) {
            SCOPED_TRACE(nameOf(unit));
            ASSERT_TRUE(sface->runtime().setVectorUnit(unit));
            sface->setThreads(1);
            ASSERT_EQ(sface->threads(), 1);
            const auto one = sface->embed(image);
            ASSERT_TRUE(one);
            for (int threads : {2, 3, 8}) {
                sface->setThreads(threads);
                EXPECT_EQ(sface->threads(), threads);
                for (int round = 0; round < 2; ++round)
                    EXPECT_EQ(sface->embed(image), one) << threads << " threads, transB " << transB;
            }
        }
    }
}

TEST(SFaceThreads, DefaultUsesTheCoresOfTheProcess)
{
    TempDir dir;
    blockedNet(true).write(dir.path());
    auto sface = SFace::load(dir.path(), [](const std::string&) {});
    ASSERT_TRUE(sface);
    const int cores = WorkPool::usableCores();
    EXPECT_EQ(sface->threads(), cores);
    sface->setThreads(5);
    sface->setThreads(0);
    EXPECT_EQ(sface->threads(), cores);
}

// The cores the process may run on are its affinity, not the machine's: a process held to two
// cores counts two.
TEST(WorkPool, UsableCoresAreTheAffinity)
{
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    if (CPU_COUNT(&saved) < 2)
        GTEST_SKIP() << "one core: nothing to narrow";
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &saved)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const int narrowed = WorkPool::usableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(narrowed, 2);
}

// Every task of every loop runs exactly once, also when loops follow each other closely.
TEST(WorkPool, RunsEachTaskOnceInEveryLoop)
{
    WorkPool pool(4);
    std::vector<std::atomic<int>> hits(97);
    for (int loop = 0; loop < 300; ++loop) {
        const std::int64_t count = loop % 97 + 1;
        pool.run(count, [&](std::int64_t i) { hits[static_cast<std::size_t>(i)].fetch_add(1); });
        for (std::int64_t i = 0; i < count; ++i)
            ASSERT_EQ(hits[static_cast<std::size_t>(i)].exchange(0), 1) << "loop " << loop;
        for (std::size_t i = static_cast<std::size_t>(count); i < hits.size(); ++i)
            ASSERT_EQ(hits[i].load(), 0);
    }
}

} // namespace
} // namespace kestran
