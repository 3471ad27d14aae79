// SFace.embed against OpenCV's DNN module on the same network, one thread and all threads, first
// on the machine as it is, then again with two of its cores kept busy by threads of the bench's
// own, as other work shares a desktop's cores.
//
//   sface_bench MODEL_DIR MODEL.onnx [runs]
//
// MODEL_DIR holds the sface.json/sface.bin pair converted from MODEL.onnx. Each engine runs in a
// child process of its own, so that its peak memory is its own; the parent has the two children of
// one thread count run in turn, one embedding at a time, so that the load of a shared machine falls
// on both alike.

#include "facenet/net_plan.h"
#include "facenet/sface.h"
#include "facenet/work_pool.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <immintrin.h>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<float> benchImage()
{
    std::vector<float> v(kestran::SFace::kInputSize);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>((37 * i) % 256);
    return v;
}

double msSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double peakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// One engine loaded in its process: runs an embedding into `out` (128 values, normalised).
class Engine {
public:
    virtual ~Engine() = default;
    virtual bool embed(const std::vector<float>& image, float* out) = 0;
    virtual int threads() const = 0;
};

class Ours : public Engine {
public:
    Ours(const std::string& dir, int threads)
        : sface_(kestran::SFace::load(dir, [](const std::string& l) { std::puts(l.c_str()); }))
    {
        if (sface_ && threads > 0)
            sface_->setThreads(threads);
    }
    bool embed(const std::vector<float>& image, float* out) override
    {
        const auto e = sface_ ? sface_->embed(image) : std::nullopt;
        if (e)
            std::copy(e->begin(), e->end(), out);
        return e.has_value();
    }
    int threads() const override { return sface_ ? sface_->threads() : 0; }

private:
    std::unique_ptr<kestran::SFace> sface_;
};

class OpenCV : public Engine {
public:
    OpenCV(const std::string& onnx, int threads) : threads_(threads)
    {
        cv::setNumThreads(threads);
        net_ = cv::dnn::readNetFromONNX(onnx);
        net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    }
    bool embed(const std::vector<float>& image, float* out) override
    {
        const int shape[] = {1, 3, 112, 112};
        cv::Mat blob(4, shape, CV_32F, const_cast<float*>(image.data()));
        net_.setInput(blob);
        const cv::Mat y = net_.forward();
        if (y.total() != 128)
            return false;
        double norm = 0;
        for (int i = 0; i < 128; ++i)
            norm += double(y.ptr<float>()[i]) * y.ptr<float>()[i];
        for (int i = 0; i < 128; ++i)
            out[i] = static_cast<float>(y.ptr<float>()[i] / std::sqrt(norm));
        return true;
    }
    int threads() const override { return threads_; }

private:
    cv::dnn::Net net_;
    int threads_;
};

// What a child sends back when it is done.
struct Summary {
    double peakMiB = 0;
    int threads = 0;
    float out[128] = {};
    bool ok = false;
};

// An engine in a child process, driven one embedding at a time through two pipes.
class Child {
public:
    explicit Child(const std::function<std::unique_ptr<Engine>()>& make)
    {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0)
            std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            serve(*make(), down[0], up[1]);
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        to_ = down[1];
        from_ = up[0];
        // Loaded: the other engine's loading does not fall into this one's first run.
        char ready = 0;
        if (read(from_, &ready, 1) != 1)
            std::abort();
    }
    ~Child()
    {
        close(to_);
        close(from_);
        waitpid(pid_, nullptr, 0);
    }

    // Milliseconds of one embedding; negative when it failed.
    double run()
    {
        double ms = -1;
        ask('r', &ms, sizeof ms);
        return ms;
    }
    Summary finish()
    {
        Summary s;
        ask('q', &s, sizeof s);
        return s;
    }

private:
    static void serve(Engine& engine, int in, int out)
    {
        const auto image = benchImage();
        Summary s;
        char command = 1;
        if (write(out, &command, 1) != 1)
            return;
        while (read(in, &command, 1) == 1) {
            if (command == 'r') {
                const auto t = Clock::now();
                const bool ok = engine.embed(image, s.out);
                const double ms = ok ? msSince(t) : -1.0;
                s.ok = ok;
                [[maybe_unused]] auto n = write(out, &ms, sizeof ms);
            } else {
                s.peakMiB = peakMiB();
                s.threads = engine.threads();
                [[maybe_unused]] auto n = write(out, &s, sizeof s);
                return;
            }
        }
    }

    void ask(char command, void* answer, std::size_t size)
    {
        if (write(to_, &command, 1) != 1 || read(from_, answer, size) != static_cast<ssize_t>(size))
            std::abort();
    }

    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

struct Figures {
    double firstMs = 0, medianMs = 0, bestMs = 0;
    Summary summary;
};

// Both engines at one thread count, their runs in turn; which one starts alternates.
std::pair<Figures, Figures> measurePair(const std::string& dir, const std::string& onnx,
                                        int oursThreads, int theirThreads, int runs)
{
    Child ours([&] { return std::make_unique<Ours>(dir, oursThreads); });
    Child theirs([&] { return std::make_unique<OpenCV>(onnx, theirThreads); });
    Figures a, b;
    a.firstMs = ours.run();
    b.firstMs = theirs.run();
    std::vector<double> ta, tb;
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0) {
            ta.push_back(ours.run());
            tb.push_back(theirs.run());
        } else {
            tb.push_back(theirs.run());
            ta.push_back(ours.run());
        }
    }
    a.medianMs = median(ta);
    b.medianMs = median(tb);
    a.bestMs = *std::min_element(ta.begin(), ta.end());
    b.bestMs = *std::min_element(tb.begin(), tb.end());
    a.summary = ours.finish();
    b.summary = theirs.finish();
    if (a.firstMs < 0 || b.firstMs < 0 || *std::min_element(ta.begin(), ta.end()) < 0 ||
        *std::min_element(tb.begin(), tb.end()) < 0)
        a.summary.ok = b.summary.ok = false;
    return {a, b};
}

// Multiply-adds of the network, from its checked plan.
double multiplyAdds(const std::string& dir)
{
    const auto sface = kestran::SFace::load(dir, [](const std::string&) {});
    return sface ? kestran::multiplyAdds(sface->runtime().plan()) : 0;
}

// One core's single-precision peak, measured: independent fused multiply-adds in registers, the
// best of several short tries, so that a busy machine taking the core away now and then does not
// count.
constexpr int kChains = 12;
constexpr long kSteps = 2'000'000;
constexpr int kTries = 25;

__attribute__((target("avx2,fma"))) double peakAvx2Once()
{
    __m256 acc[kChains];
    for (auto& a : acc)
        a = _mm256_set1_ps(0.999999f);
    const __m256 m = _mm256_set1_ps(0.999999f), c = _mm256_set1_ps(1e-7f);
    const auto t = Clock::now();
    for (long i = 0; i < kSteps; ++i)
        for (auto& a : acc)
            a = _mm256_fmadd_ps(a, m, c);
    const double s = msSince(t) / 1000.0;
    volatile float sink = 0;
    for (auto& a : acc)
        sink = sink + _mm256_cvtss_f32(a);
    return 2.0 * 8 * kChains * double(kSteps) / s / 1e9;
}

double peakAvx2()
{
    double best = 0;
    for (int i = 0; i < kTries; ++i)
        best = std::max(best, peakAvx2Once());
    return best;
}

// The peak in a child of its own, like the engines.
double measuredPeak()
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const double g = peakAvx2();
        [[maybe_unused]] auto n = write(fds[1], &g, sizeof g);
        _exit(0);
    }
    close(fds[1]);
    double g = 0;
    if (read(fds[0], &g, sizeof g) != static_cast<ssize_t>(sizeof g))
        g = 0;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return g;
}

float agreement(const Summary& a, const Summary& b)
{
    float dot = 0;
    for (int i = 0; i < 128; ++i)
        dot += a.out[i] * b.out[i];
    return dot;
}

std::string loadAverage()
{
    double l[3] = {};
    if (getloadavg(l, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", l[0], l[1], l[2]);
    return text;
}

// Threads that keep cores busy while they live, as other programs would: plain arithmetic, no
// pauses, on whichever cores the system gives them.
class Spinners {
public:
    explicit Spinners(int count)
    {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                volatile double x = 1.0;
                while (!stop_.load(std::memory_order_relaxed))
                    for (int k = 0; k < 1000; ++k)
                        x = x * 1.0000001 + 1e-9;
            });
    }
    ~Spinners()
    {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
    }
    int count() const { return static_cast<int>(threads_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Both engines on one thread and on all, and the load around them.
struct Session {
    Figures ours1, cv1, oursN, cvN;
    std::string loadBefore, loadAfter;
    bool ok() const
    {
        return ours1.summary.ok && cv1.summary.ok && oursN.summary.ok && cvN.summary.ok;
    }
};

Session measureSession(const std::string& dir, const std::string& onnx, int cores, int runs)
{
    Session s;
    s.loadBefore = loadAverage();
    std::tie(s.ours1, s.cv1) = measurePair(dir, onnx, 1, 1, runs);
    // Ours at its own choice of threads for this machine (0), OpenCV at all usable cores.
    std::tie(s.oursN, s.cvN) = measurePair(dir, onnx, 0, cores, runs);
    s.loadAfter = loadAverage();
    return s;
}

void printTable(const Session& s, double macs, double avx2)
{
    auto gflops = [&](double ms) { return 2 * macs / (ms / 1000.0) / 1e9; };
    auto share = [&](double ms) { return 100 * gflops(ms) / avx2; };
    std::printf("load average before: %s; after: %s\n\n", s.loadBefore.c_str(),
                s.loadAfter.c_str());
    std::printf("| figure | SFace | OpenCV DNN | SFace ÷ OpenCV | goal |\n");
    std::printf("|---|---|---|---|---|\n");
    std::printf("| one thread, median | %.2f ms | %.2f ms | %.3f | ≤ 0.7 |\n", s.ours1.medianMs,
                s.cv1.medianMs, s.ours1.medianMs / s.cv1.medianMs);
    // The fastest run too: on a busy machine the median also counts time the core was taken away.
    std::printf("| one thread, fastest run | %.2f ms | %.2f ms | %.3f | |\n", s.ours1.bestMs,
                s.cv1.bestMs, s.ours1.bestMs / s.cv1.bestMs);
    std::printf("| one thread, share of one core's AVX2 FMA peak (median; fastest run) | %.0f %%; "
                "%.0f %% | %.0f %%; %.0f %% | | ≥ 70 %% |\n",
                share(s.ours1.medianMs), share(s.ours1.bestMs), share(s.cv1.medianMs),
                share(s.cv1.bestMs));
    std::printf(
        "| all threads (SFace %d, OpenCV %d), median | %.2f ms | %.2f ms | %.3f | ≤ 0.8 |\n",
        s.oursN.summary.threads, s.cvN.summary.threads, s.oursN.medianMs, s.cvN.medianMs,
        s.oursN.medianMs / s.cvN.medianMs);
    std::printf("| first run (fills the weight cache), one thread | %.2f ms | %.2f ms | %.3f | |\n",
                s.ours1.firstMs, s.cv1.firstMs, s.ours1.firstMs / s.cv1.firstMs);
    std::printf(
        "| first run (fills the weight cache), all threads | %.2f ms | %.2f ms | %.3f | ≤ 1.0 |\n",
        s.oursN.firstMs, s.cvN.firstMs, s.oursN.firstMs / s.cvN.firstMs);
    std::printf("| peak memory, one thread | %.1f MiB | %.1f MiB | | ≤ 89 MiB |\n",
                s.ours1.summary.peakMiB, s.cv1.summary.peakMiB);
    std::printf("| peak memory, all threads | %.1f MiB | %.1f MiB | | ≤ 89 MiB |\n\n",
                s.oursN.summary.peakMiB, s.cvN.summary.peakMiB);
    std::printf("embeddings agree (cosine SFace · OpenCV): %.6f\n",
                agreement(s.ours1.summary, s.cv1.summary));
    std::printf("SFace all threads against one thread: %s\n\n",
                std::memcmp(s.ours1.summary.out, s.oursN.summary.out, sizeof s.ours1.summary.out) ==
                        0
                    ? "bit-identical"
                    : "DIFFERENT");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MODEL_DIR MODEL.onnx [runs]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1], onnx = argv[2];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 30;
    const int cores = kestran::WorkPool::usableCores();
    const double macs = multiplyAdds(dir);
    std::printf("network: %s, multiply-adds %.0f (%.3f GFLOP per run)\n", onnx.c_str(), macs,
                2 * macs / 1e9);
    std::printf("usable cores: %d; runs per engine: %d after the first, the two engines in turn\n",
                cores, runs);

    const Session quiet = measureSession(dir, onnx, cores, runs);
    Session busy;
    int spinning = 0;
    {
        const Spinners spinners(2);
        spinning = spinners.count();
        busy = measureSession(dir, onnx, cores, runs);
    }
    if (!quiet.ok() || !busy.ok()) {
        std::puts("a run failed");
        return 1;
    }
    const double avx2 = measuredPeak();
    std::printf("one core's measured AVX2 FMA peak: %.1f GFLOP/s\n\n", avx2);
    std::printf("## the machine as it is\n\n");
    printTable(quiet, macs, avx2);
    std::printf("## %d cores kept busy by spinning threads of the bench\n\n", spinning);
    printTable(busy, macs, avx2);
    std::printf("ratio_vs_opencv_all_threads: %.3f\n", quiet.oursN.medianMs / quiet.cvN.medianMs);
    std::printf("ratio_vs_opencv_1thread: %.3f\n", quiet.ours1.medianMs / quiet.cv1.medianMs);
    std::printf("ratio_vs_opencv_all_threads_busy: %.3f\n",
                busy.oursN.medianMs / busy.cvN.medianMs);
    std::printf("ratio_vs_opencv_first_run_busy: %.3f\n", busy.oursN.firstMs / busy.cvN.firstMs);
    return 0;
}
