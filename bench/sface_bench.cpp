// SFace.embed against OpenCV's DNN module on the same network, one thread and all threads.
//
//   sface_bench MODEL_DIR MODEL.onnx [runs]
//
// MODEL_DIR holds the sface.json/sface.bin pair converted from MODEL.onnx. Each engine runs in a
// child process of its own so that its peak memory is its own.

#include "facenet/mapped_file.h"
#include "facenet/regular_file.h"
#include "facenet/sface.h"
#include "facenet/sface_meta.h"
#include "facenet/sface_plan.h"

#include <cblas.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <immintrin.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Result {
    double firstMs = 0;  // the first run after loading
    double medianMs = 0; // later runs
    double peakMiB = 0;
    float out[128] = {};
    bool ok = false;
};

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

// Runs `job` in a child process and brings back its result.
Result inChild(const std::function<Result()>& job)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Result r = job();
        r.peakMiB = peakMiB();
        [[maybe_unused]] auto n = write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    Result r;
    if (read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r))
        r = {};
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return r;
}

Result runOurs(const std::string& dir, int threads, int runs)
{
    auto sface = kestran::SFace::load(dir, [](const std::string& l) { std::puts(l.c_str()); });
    if (!sface)
        return {};
    // The runtime keeps OpenBLAS on the caller's thread; the all-thread figure overrides that.
    openblas_set_num_threads(threads);
    const auto image = benchImage();
    Result r;
    auto t = Clock::now();
    auto e = sface->embed(image);
    r.firstMs = msSince(t);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        t = Clock::now();
        e = sface->embed(image);
        times.push_back(msSince(t));
    }
    if (!e)
        return {};
    std::copy(e->begin(), e->end(), r.out);
    r.medianMs = median(times);
    r.ok = true;
    return r;
}

Result runOpenCV(const std::string& onnx, int threads, int runs)
{
    cv::setNumThreads(threads);
    auto net = cv::dnn::readNetFromONNX(onnx);
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    auto image = benchImage();
    const int shape[] = {1, 3, 112, 112};
    cv::Mat blob(4, shape, CV_32F, image.data());
    Result r;
    cv::Mat out;
    auto t = Clock::now();
    net.setInput(blob);
    out = net.forward().clone();
    r.firstMs = msSince(t);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        t = Clock::now();
        net.setInput(blob);
        out = net.forward();
        times.push_back(msSince(t));
    }
    if (out.total() != 128)
        return {};
    double norm = 0;
    for (int i = 0; i < 128; ++i)
        norm += double(out.ptr<float>()[i]) * out.ptr<float>()[i];
    for (int i = 0; i < 128; ++i)
        r.out[i] = static_cast<float>(out.ptr<float>()[i] / std::sqrt(norm));
    r.medianMs = median(times);
    r.ok = true;
    return r;
}

// Multiply-adds of the network, from its checked plan.
double multiplyAdds(const std::string& dir)
{
    std::ifstream in(dir + "/sface.json");
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto meta = kestran::decodeMeta(text.str(), error);
    auto opened = kestran::RegularFile::open(dir + "/sface.bin", UINT64_MAX);
    auto* regular = std::get_if<kestran::RegularFile>(&opened);
    auto file = regular ? kestran::MappedFile::map(*regular) : nullptr;
    if (!meta || !file)
        return 0;
    const auto bytes = file->bytes();
    auto plan = kestran::planModel(
        *meta, {reinterpret_cast<const float*>(bytes.data()), bytes.size() / sizeof(float)});
    double macs = 0;
    if (auto* p = std::get_if<kestran::SFacePlan>(&plan)) {
        for (const auto& s : p->steps) {
            using K = kestran::SFacePlan::Kind;
            if (s.kind == K::conv || s.kind == K::depthwise)
                macs += double(s.to.size()) * double(s.perGroupIn * s.kH * s.kW);
            if (s.kind == K::gemm)
                macs += double(s.rows) * double(s.cols);
        }
    }
    return macs;
}

// One core's single-precision peak, measured: independent fused multiply-adds in registers.
constexpr int kChains = 12;
constexpr long kSteps = 20'000'000;

#define KESTRAN_PEAK_LOOP(Vec, lanes, set1, fma)                                                   \
    Vec acc[kChains];                                                                              \
    for (auto& a : acc)                                                                            \
        a = set1(0.999999f);                                                                       \
    const Vec m = set1(0.999999f), c = set1(1e-7f);                                                \
    const auto t = Clock::now();                                                                   \
    for (long i = 0; i < kSteps; ++i)                                                              \
        for (auto& a : acc)                                                                        \
            a = fma(a, m, c);                                                                      \
    const double s = msSince(t) / 1000.0;                                                          \
    volatile float sink = 0;                                                                       \
    for (auto& a : acc)                                                                            \
        sink = sink + reinterpret_cast<float*>(&a)[0];                                             \
    return 2.0 * (lanes)*kChains * double(kSteps) / s / 1e9;

__attribute__((target("avx2,fma"))) double peakAvx2()
{
    KESTRAN_PEAK_LOOP(__m256, 8, _mm256_set1_ps, _mm256_fmadd_ps)
}

__attribute__((target("avx512f"))) double peakAvx512()
{
    KESTRAN_PEAK_LOOP(__m512, 16, _mm512_set1_ps, _mm512_fmadd_ps)
}

float agreement(const Result& a, const Result& b)
{
    float dot = 0;
    for (int i = 0; i < 128; ++i)
        dot += a.out[i] * b.out[i];
    return dot;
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
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    const double macs = multiplyAdds(dir);
    std::printf("network: %s, multiply-adds %.0f (%.3f GFLOP per run)\n", onnx.c_str(), macs,
                2 * macs / 1e9);

    const auto ours1 = inChild([&] { return runOurs(dir, 1, runs); });
    const auto cv1 = inChild([&] { return runOpenCV(onnx, 1, runs); });
    const auto oursN = inChild([&] { return runOurs(dir, cores, runs); });
    const auto cvN = inChild([&] { return runOpenCV(onnx, cores, runs); });
    if (!ours1.ok || !cv1.ok || !oursN.ok || !cvN.ok) {
        std::puts("a run failed");
        return 1;
    }
    const double avx2 = inChild([] {
                            Result r;
                            r.medianMs = peakAvx2();
                            return r;
                        }).medianMs;
    const bool has512 = __builtin_cpu_supports("avx512f");
    const double avx512 = has512 ? inChild([] {
                                       Result r;
                                       r.medianMs = peakAvx512();
                                       return r;
                                   }).medianMs
                                 : 0.0;
    auto gflops = [&](double ms) { return 2 * macs / (ms / 1000.0) / 1e9; };
    auto line = [&](const char* name, const Result& r) {
        std::printf("%-22s median %8.2f ms  first %8.2f ms  %7.1f GFLOP/s  peak memory %7.1f MiB\n",
                    name, r.medianMs, r.firstMs, gflops(r.medianMs), r.peakMiB);
    };
    std::printf("runs per engine: %d after the first; threads: 1 and %d\n", runs, cores);
    line("SFace 1 thread", ours1);
    line("OpenCV DNN 1 thread", cv1);
    line("SFace all threads", oursN);
    line("OpenCV DNN all threads", cvN);
    std::printf("embeddings agree (cosine ours · OpenCV): %.6f\n", agreement(ours1, cv1));
    std::printf("one core's measured peak: AVX2 FMA %.1f GFLOP/s", avx2);
    if (has512)
        std::printf(", AVX-512 FMA %.1f GFLOP/s", avx512);
    std::printf("\nSFace 1 thread share of peak: %.0f%% of AVX2",
                100 * gflops(ours1.medianMs) / avx2);
    if (has512)
        std::printf(", %.0f%% of AVX-512", 100 * gflops(ours1.medianMs) / avx512);
    std::printf("\nratio_vs_opencv_all_threads: %.3f\n", oursN.medianMs / cvN.medianMs);
    std::printf("ratio_vs_opencv_1thread: %.3f\n", ours1.medianMs / cv1.medianMs);
    return 0;
}
