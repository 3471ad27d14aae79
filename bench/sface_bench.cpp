// SFace.embed against OpenCV's DNN module and ONNX Runtime on the same network, one thread and
// all threads, first on the machine as it is, then again with two of its cores kept busy by
// threads of the bench's own, as other work shares a desktop's cores.
//
//   sface_bench MODEL_DIR MODEL.onnx [runs] [ORT_LIBRARY] [VECTOR_UNIT]
//
// MODEL_DIR holds the sface.json/sface.bin pair converted from MODEL.onnx. ORT_LIBRARY is ONNX
// Runtime's CPU library (libonnxruntime.so); without it, or when it does not load, the bench says
// so and compares with OpenCV alone. VECTOR_UNIT ("avx2", "avx512", "baseline") has ours run a
// narrower unit than the widest the processor has. Each engine runs in a child process of its own,
// so that its load and peak memory are its own; the parent has the children of one thread count
// run in turn, one embedding at a time, so that the load of a shared machine falls on all alike.

#include "onnx_runtime.h"
#include "spinners.h"

#include "base/vector_unit.h"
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
#include <optional>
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
    Ours(const std::string& dir, int threads, kestran::VectorUnit unit)
        : sface_(kestran::SFace::load(dir, [](const std::string& l) { std::puts(l.c_str()); }))
    {
        if (sface_ && threads > 0)
            sface_->setThreads(threads);
        if (sface_)
            sface_->runtime().setVectorUnit(unit);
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

// The network's raw output to unit length, as SFace gives it.
bool normalised(const float* y, std::size_t n, float* out)
{
    if (n != 128)
        return false;
    double norm = 0;
    for (std::size_t i = 0; i < n; ++i)
        norm += double(y[i]) * y[i];
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(y[i] / std::sqrt(norm));
    return norm > 0;
}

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
        return normalised(y.ptr<float>(), y.total(), out);
    }
    int threads() const override { return threads_; }

private:
    cv::dnn::Net net_;
    int threads_;
};

class Ort : public Engine {
public:
    Ort(std::unique_ptr<OnnxRuntime> ort, int threads) : ort_(std::move(ort)), threads_(threads) {}
    bool embed(const std::vector<float>& image, float* out) override
    {
        std::copy(image.begin(), image.end(), ort_->input());
        return ort_->run() && normalised(ort_->output(), 128, out);
    }
    int threads() const override { return threads_; }

private:
    std::unique_ptr<OnnxRuntime> ort_;
    int threads_;
};

// What a child sends back when it is done.
struct Summary {
    double loadMs = 0, peakMiB = 0;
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
            const auto t = Clock::now();
            const auto engine = make();
            serve(*engine, msSince(t), down[0], up[1]);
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
    static void serve(Engine& engine, double loadMs, int in, int out)
    {
        const auto image = benchImage();
        Summary s;
        s.loadMs = loadMs;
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

using Maker = std::function<std::unique_ptr<Engine>()>;

// The engines at one thread count, one embedding each in turn; which one starts rotates.
std::vector<Figures> measureRound(const std::vector<Maker>& makers, int runs)
{
    std::vector<std::unique_ptr<Child>> children;
    for (const auto& make : makers)
        children.push_back(std::make_unique<Child>(make));
    const std::size_t n = children.size();
    std::vector<Figures> figures(n);
    std::vector<std::vector<double>> times(n);
    for (std::size_t e = 0; e < n; ++e)
        figures[e].firstMs = children[e]->run();
    for (int i = 0; i < runs; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t e = (j + static_cast<std::size_t>(i)) % n;
            times[e].push_back(children[e]->run());
        }
    bool ok = true;
    for (std::size_t e = 0; e < n; ++e) {
        figures[e].medianMs = median(times[e]);
        figures[e].bestMs = *std::min_element(times[e].begin(), times[e].end());
        figures[e].summary = children[e]->finish();
        ok = ok && figures[e].firstMs >= 0 && figures[e].bestMs >= 0 && figures[e].summary.ok;
    }
    for (auto& f : figures)
        f.summary.ok = ok;
    return figures;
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

// One try on vectors of `lanes` floats, in GFLOP/s.
#define KESTRAN_PEAK_ONCE(name, target, Vector, lanes, set1, fmadd, first)                         \
    target double name()                                                                           \
    {                                                                                              \
        Vector acc[kChains];                                                                       \
        for (auto& a : acc)                                                                        \
            a = set1(0.999999f);                                                                   \
        const Vector m = set1(0.999999f), c = set1(1e-7f);                                         \
        const auto t = Clock::now();                                                               \
        for (long i = 0; i < kSteps; ++i)                                                          \
            for (auto& a : acc)                                                                    \
                a = fmadd(a, m, c);                                                                \
        const double s = msSince(t) / 1000.0;                                                      \
        volatile float sink = 0;                                                                   \
        for (auto& a : acc)                                                                        \
            sink = sink + first(a);                                                                \
        return 2.0 * lanes * kChains * double(kSteps) / s / 1e9;                                   \
    }

KESTRAN_PEAK_ONCE(peakAvx2Once, __attribute__((target("avx2,fma"))), __m256, 8, _mm256_set1_ps,
                  _mm256_fmadd_ps, _mm256_cvtss_f32)
KESTRAN_PEAK_ONCE(peakAvx512Once, __attribute__((target("avx512f"))), __m512, 16, _mm512_set1_ps,
                  _mm512_fmadd_ps, _mm512_cvtss_f32)

// The peak of the fused multiply-adds of `unit`: AVX-512's vectors of 16, else AVX2's of 8.
double peak(kestran::VectorUnit unit)
{
    double best = 0;
    for (int i = 0; i < kTries; ++i)
        best =
            std::max(best, unit == kestran::VectorUnit::avx512 ? peakAvx512Once() : peakAvx2Once());
    return best;
}

// The peak in a child of its own, like the engines.
double measuredPeak(kestran::VectorUnit unit)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const double g = peak(unit);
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

std::string loadAverage()
{
    double l[3] = {};
    if (getloadavg(l, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", l[0], l[1], l[2]);
    return text;
}

// What the bench compares: the model, and ONNX Runtime when it can be had.
struct Setup {
    std::string dir, onnx, ortLibrary; // ortLibrary empty without ONNX Runtime
    kestran::VectorUnit unit = kestran::widestVectorUnit();
    int cores = 1;
};

enum EngineIndex : std::size_t { kOurs, kOpenCV, kOrt };

// All engines on one thread and on all, and the load around them.
struct Session {
    std::vector<Figures> one, all;
    std::string loadBefore, loadAfter;
    bool ok() const { return one.front().summary.ok && all.front().summary.ok; }
    bool hasOrt() const { return one.size() > kOrt; }
};

std::vector<Maker> makers(const Setup& setup, int oursThreads, int theirThreads)
{
    std::vector<Maker> m{[=] { return std::make_unique<Ours>(setup.dir, oursThreads, setup.unit); },
                         [=] { return std::make_unique<OpenCV>(setup.onnx, theirThreads); }};
    if (!setup.ortLibrary.empty())
        m.push_back([=]() -> std::unique_ptr<Engine> {
            std::string why;
            auto ort = OnnxRuntime::load(setup.ortLibrary, setup.onnx, 112, 128, theirThreads, why);
            if (!ort)
                std::printf("ONNX Runtime: %s\n", why.c_str());
            return std::make_unique<Ort>(std::move(ort), theirThreads);
        });
    return m;
}

Session measureSession(const Setup& setup, int runs)
{
    Session s;
    s.loadBefore = loadAverage();
    s.one = measureRound(makers(setup, 1, 1), runs);
    // Ours at its own choice of threads for this machine (0), the others at all usable cores.
    s.all = measureRound(makers(setup, 0, setup.cores), runs);
    s.loadAfter = loadAverage();
    return s;
}

// ONNX Runtime's version when its library loads with a session of the model, in a child of its
// own like the engines; none, said with the reason, when it does not.
std::optional<std::string> probeOrt(const std::string& library, const std::string& onnx)
{
    if (library.empty()) {
        std::puts("ONNX Runtime: not available (no library given): compared with OpenCV alone");
        return std::nullopt;
    }
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string why;
        const auto ort = OnnxRuntime::load(library, onnx, 112, 128, 1, why);
        const std::string answer = ort ? "+" + ort->version() : "-" + why;
        [[maybe_unused]] auto n = write(fds[1], answer.data(), answer.size());
        _exit(0);
    }
    close(fds[1]);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    if (answer.size() > 1 && answer[0] == '+')
        return answer.substr(1);
    std::printf("ONNX Runtime: not available (%s): compared with OpenCV alone\n",
                answer.empty() ? "its library crashed" : answer.c_str() + 1);
    return std::nullopt;
}

// "12.34 ms" of one engine, a dash where there is none.
std::string cell(const std::vector<Figures>& f, std::size_t e, double (*of)(const Figures&),
                 const char* unit = "ms")
{
    if (e >= f.size())
        return "—";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %s", of(f[e]), unit);
    return text;
}

std::string ratio(const std::vector<Figures>& f, std::size_t e, double (*of)(const Figures&))
{
    if (e >= f.size())
        return "—";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", of(f[kOurs]) / of(f[e]));
    return text;
}

double medianOf(const Figures& f)
{
    return f.medianMs;
}
double bestOf(const Figures& f)
{
    return f.bestMs;
}
double firstOf(const Figures& f)
{
    return f.firstMs;
}
double loadOf(const Figures& f)
{
    return f.summary.loadMs;
}
double loadAndFirstOf(const Figures& f)
{
    return f.summary.loadMs + f.firstMs;
}
double memoryOf(const Figures& f)
{
    return f.summary.peakMiB;
}

void row(const char* figure, const std::vector<Figures>& f, double (*of)(const Figures&),
         const char* goal, bool ratios = true, const char* unit = "ms")
{
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", figure, cell(f, kOurs, of, unit).c_str(),
                cell(f, kOpenCV, of, unit).c_str(), cell(f, kOrt, of, unit).c_str(),
                ratios ? ratio(f, kOpenCV, of).c_str() : "",
                ratios ? ratio(f, kOrt, of).c_str() : "", goal);
}

float agreement(const Figures& a, const Figures& b)
{
    float dot = 0;
    for (int i = 0; i < 128; ++i)
        dot += a.summary.out[i] * b.summary.out[i];
    return dot;
}

void printTable(const Session& s, double macs, double peakGflops)
{
    auto share = [&](double ms) { return 100 * 2 * macs / (ms / 1000.0) / 1e9 / peakGflops; };
    std::printf("load average before: %s; after: %s\n\n", s.loadBefore.c_str(),
                s.loadAfter.c_str());
    std::printf(
        "| figure | SFace | OpenCV DNN | ONNX Runtime | SFace ÷ OpenCV | SFace ÷ ORT | goal "
        "|\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    row("one thread, median", s.one, medianOf, "≤ 0.8 × ORT");
    // The fastest run too: on a busy machine the median also counts time the core was taken away.
    row("one thread, fastest run", s.one, bestOf, "");
    std::printf(
        "| one thread, share of one core's FMA peak (median; fastest run) | %.0f %%; %.0f %% "
        "| %.0f %%; %.0f %% | %s | | | ≥ 40 %% |\n",
        share(s.one[kOurs].medianMs), share(s.one[kOurs].bestMs), share(s.one[kOpenCV].medianMs),
        share(s.one[kOpenCV].bestMs),
        s.hasOrt() ? (std::to_string(int(share(s.one[kOrt].medianMs) + 0.5)) + " %; " +
                      std::to_string(int(share(s.one[kOrt].bestMs) + 0.5)) + " %")
                         .c_str()
                   : "—");
    char all[96];
    std::snprintf(all, sizeof all, "all threads (SFace %d, OpenCV %d, ORT %s), median",
                  s.all[kOurs].summary.threads, s.all[kOpenCV].summary.threads,
                  s.hasOrt() ? std::to_string(s.all[kOrt].summary.threads).c_str() : "—");
    row(all, s.all, medianOf, "≤ 0.8 × ORT");
    row("all threads, fastest run", s.all, bestOf, "");
    row("load (reading the model, building the session), all threads", s.all, loadOf, "", false);
    row("first run (fills the weight cache), one thread", s.one, firstOf, "");
    row("first run (fills the weight cache), all threads", s.all, firstOf, "");
    if (s.hasOrt())
        std::printf("| first run, all threads, against ORT's first run plus its load | %.2f ms | | "
                    "%.2f ms | | %.3f | ≤ 1.0 |\n",
                    s.all[kOurs].firstMs, loadAndFirstOf(s.all[kOrt]),
                    s.all[kOurs].firstMs / loadAndFirstOf(s.all[kOrt]));
    row("peak memory, one thread", s.one, memoryOf, "≤ 52 MiB", false, "MiB");
    row("peak memory, all threads", s.all, memoryOf, "≤ 52 MiB", false, "MiB");
    std::printf("\nembeddings agree (cosine SFace · OpenCV): %.6f\n",
                agreement(s.one[kOurs], s.one[kOpenCV]));
    if (s.hasOrt())
        std::printf("embeddings agree (cosine SFace · ONNX Runtime): %.6f\n",
                    agreement(s.one[kOurs], s.one[kOrt]));
    std::printf("SFace all threads against one thread: %s\n\n",
                std::memcmp(s.one[kOurs].summary.out, s.all[kOurs].summary.out,
                            sizeof s.one[kOurs].summary.out) == 0
                    ? "bit-identical"
                    : "DIFFERENT");
}

// "name: R" of ours against engine `e`, "name: unavailable" without it.
void ratioLine(const char* name, const std::vector<Figures>& f, std::size_t e,
               double (*of)(const Figures&))
{
    if (e < f.size())
        std::printf("%s: %.3f\n", name, of(f[kOurs]) / of(f[e]));
    else
        std::printf("%s: unavailable\n", name);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MODEL_DIR MODEL.onnx [runs] [ORT_LIBRARY] [VECTOR_UNIT]\n",
                     argv[0]);
        return 2;
    }
    Setup setup;
    setup.dir = argv[1];
    setup.onnx = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 30;
    setup.cores = kestran::WorkPool::usableCores();
    if (argc > 5 && argv[5][0]) {
        bool known = false;
        for (auto unit : {kestran::VectorUnit::baseline, kestran::VectorUnit::avx2,
                          kestran::VectorUnit::avx512})
            if (std::strcmp(argv[5], kestran::nameOf(unit)) == 0 && kestran::processorRuns(unit)) {
                setup.unit = unit;
                known = true;
            }
        if (!known) {
            std::fprintf(stderr, "%s: not a vector unit this processor runs\n", argv[5]);
            return 2;
        }
    }
    const double macs = multiplyAdds(setup.dir);
    std::printf("network: %s, multiply-adds %.0f (%.3f GFLOP per run)\n", setup.onnx.c_str(), macs,
                2 * macs / 1e9);
    std::printf("usable cores: %d; runs per engine: %d after the first, the engines in turn\n",
                setup.cores, runs);
    std::printf("SFace's vector unit: %s (the widest this processor runs: %s)\n",
                kestran::nameOf(setup.unit), kestran::nameOf(kestran::widestVectorUnit()));
    if (const auto version = probeOrt(argc > 4 ? argv[4] : "", setup.onnx)) {
        std::printf("ONNX Runtime %s, its CPU provider\n", version->c_str());
        // Its kernels follow the processor alone: a narrower unit of ours is then set against
        // ONNX Runtime's widest.
        if (setup.unit != kestran::widestVectorUnit())
            std::printf("ONNX Runtime picks its kernels by the processor, up to %s here: the "
                        "ratios set our %s against that\n",
                        kestran::nameOf(kestran::widestVectorUnit()), kestran::nameOf(setup.unit));
        setup.ortLibrary = argv[4];
    }

    const Session quiet = measureSession(setup, runs);
    Session busy;
    int spinning = 0;
    {
        const Spinners spinners(2);
        spinning = spinners.count();
        busy = measureSession(setup, runs);
    }
    if (!quiet.ok() || !busy.ok()) {
        std::puts("a run failed");
        return 1;
    }
    const auto peakUnit = setup.unit == kestran::VectorUnit::avx512 ? kestran::VectorUnit::avx512
                                                                    : kestran::VectorUnit::avx2;
    const double peakGflops = measuredPeak(peakUnit);
    std::printf("one core's measured FMA peak (%s): %.1f GFLOP/s\n\n", kestran::nameOf(peakUnit),
                peakGflops);
    std::printf("## the machine as it is\n\n");
    printTable(quiet, macs, peakGflops);
    std::printf("## %d cores kept busy by spinning threads of the bench\n\n", spinning);
    printTable(busy, macs, peakGflops);
    std::printf("vector_unit: %s\n", kestran::nameOf(setup.unit));
    std::printf("threads: sface %d, opencv %d, onnxruntime %s\n", quiet.all[kOurs].summary.threads,
                quiet.all[kOpenCV].summary.threads,
                quiet.hasOrt() ? std::to_string(quiet.all[kOrt].summary.threads).c_str()
                               : "unavailable");
    std::printf("fma_peak_share_1thread: %.3f\n",
                2 * macs / (quiet.one[kOurs].medianMs / 1000.0) / 1e9 / peakGflops);
    for (const auto& [engine, name] : {std::pair{kOrt, "ort"}, std::pair{kOpenCV, "opencv"}}) {
        const std::string r = std::string("ratio_vs_") + name;
        ratioLine((r + "_1thread").c_str(), quiet.one, engine, medianOf);
        ratioLine((r + "_all_threads").c_str(), quiet.all, engine, medianOf);
        ratioLine((r + "_first_run").c_str(), quiet.all, engine, firstOf);
        ratioLine((r + "_all_threads_busy").c_str(), busy.all, engine, medianOf);
        ratioLine((r + "_first_run_busy").c_str(), busy.all, engine, firstOf);
    }
    return 0;
}
