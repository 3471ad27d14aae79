// Face analysis of one 640 × 480 camera frame, stage by stage: the detection (as the application
// searches, and dlib's search of all scales on each build for comparison), the landmarks with
// pose and capture quality, the level crop and its LBP print, the face chip and its descriptor,
// the five-point alignment and the embedding, then the whole analysis as the camera queue runs it
// (with the descriptor as the feature print). Then the CPU time a running scan takes, with a
// camera stand-in sending the photo as MJPEG 30 times a second: every buffer decoded as before,
// and only the frames the rate limit hands out as now. Run it on one core (see run-face-bench.sh).
//
//   face_analysis_bench PHOTO MODEL_DIR DESCRIPTOR_DIR [runs] [threads]
//
// With "threads" it times only the whole analysis, with both networks on 1, 2 and all the
// threads of the cores it may run on, on the machine as it is and with two of them kept busy
// (see run-face-threads-bench.sh), and ends with the line "chosen_threads: N", the count the
// preload chose.
//
// PHOTO is any picture with one face (the script uses python3-skimage's astronaut); MODEL_DIR
// holds an sface.json/sface.bin pair of the embedding network's shape, DESCRIPTOR_DIR the
// descriptor.json/descriptor.bin pair that scripts/install-deps.sh installs. The last lines read
// "preload_ms: P" and "first_frame_ms: F" (a fresh engine's preload, as at the application's
// start, and the first frame it analyses after it), then "detection_ms: X" and
// "whole_analysis_ms: Y", the medians.

#include "face/camera.h"
#include "face/face_engine.h"
#include "facenet/face_align.h"
#include "facenet/face_chip.h"
#include "facenet/face_descriptor.h"
#include "facenet/net_plan.h"
#include "facenet/sface.h"
#include "facenet/work_pool.h"
#include "platform/camera/frame_converter.h"
#include "platform/loop/clock.h"
#include "platform/loop/main_queue.h"
#include "platform/loop/serial_queue.h"
#include "platform/vision/dlib_detector.h"
#include "platform/vision/dlib_vision.h"

#include "spinners.h"

#include <QBuffer>
#include <QImage>

#include <linux/videodev2.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kestran;

namespace {

BgraFrame cameraFrame(const char* path)
{
    // The head and shoulders scaled to the camera's 640 × 480, as BGRA.
    QImage image(path);
    if (image.isNull())
        return {};
    const int side = std::min(image.width(), image.height() * 4 / 3);
    image = image.copy((image.width() - side) / 2, 0, side, side * 3 / 4)
                .scaledToWidth(640, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32);
    std::vector<std::uint8_t> bytes(640 * 480 * 4);
    for (int y = 0; y < 480; ++y)
        std::copy_n(image.constScanLine(y), 640 * 4, &bytes[std::size_t(y) * 640 * 4]);
    return BgraFrame::adopt(640, 480, 640 * 4, std::move(bytes));
}

// The median and the fastest of `runs` timings: on a busy machine the median also counts time the
// core was taken away, the fastest run shows the work itself.
struct Timing {
    double median = 0, fastest = 0;
};

Timing timed(int runs, const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
    return {ms[ms.size() / 2], *std::min_element(ms.begin(), ms.end())};
}

void print(const char* stage, Timing t)
{
    std::printf("%-22s %8.2f ms %8.2f ms\n", stage, t.median, t.fastest);
}

// A camera stand-in: the photo as MJPEG buffers, 30 a second from a capture thread of its own,
// converted by libv4lconvert as the V4L2 camera converts them. `convertEveryBuffer` gives the
// order before the rate limit came first: every buffer decoded on the capture thread, the frame
// handed out being the one decoded last.
class MjpegCamera final : public CameraDevice {
public:
    MjpegCamera(std::vector<std::uint8_t> jpeg, bool convertEveryBuffer)
        : jpeg_(std::move(jpeg)), convertEveryBuffer_(convertEveryBuffer)
    {}
    ~MjpegCamera() override { close(); }

    CameraState state() const override { return CameraState::ready; }
    OpenResult open(Callbacks callbacks, double) override
    {
        callbacks_ = std::move(callbacks);
        return OpenResult::ok;
    }
    bool running() const override { return !stop_ && capture_.joinable(); }
    void start() override
    {
        std::lock_guard hold(streamLock_);
        stop_ = false;
        capture_ = std::thread([this] { captureLoop(); });
    }
    void stop() override
    {
        std::lock_guard hold(streamLock_);
        stop_ = true;
        if (capture_.joinable())
            capture_.join();
    }
    void close() override { stop(); }
    std::optional<BgraFrame> convert(const CapturedBuffer& b) override
    {
        if (convertEveryBuffer_) {
            std::lock_guard hold(lock_);
            return decodedLast_;
        }
        ++decoded;
        return converter_.convert(b.pixelFormat, b.width, b.height, b.bytesPerLine, b.data, b.size);
    }

    std::atomic<int> decoded{0};

private:
    void captureLoop()
    {
        FrameConverter converter;
        auto next = std::chrono::steady_clock::now();
        const CapturedBuffer buffer{V4L2_PIX_FMT_MJPEG, 640, 480, 0, jpeg_.data(), jpeg_.size()};
        while (!stop_) {
            std::this_thread::sleep_until(next);
            next += std::chrono::microseconds(1'000'000 / 30);
            if (convertEveryBuffer_) {
                auto frame = converter.convert(buffer.pixelFormat, buffer.width, buffer.height, 0,
                                               buffer.data, buffer.size);
                ++decoded;
                std::lock_guard hold(lock_);
                decodedLast_ = std::move(frame);
            }
            callbacks_.frame(buffer);
        }
    }

    std::vector<std::uint8_t> jpeg_;
    bool convertEveryBuffer_;
    Callbacks callbacks_;
    FrameConverter converter_;
    std::mutex lock_;       // decodedLast_
    std::mutex streamLock_; // start and stop
    std::optional<BgraFrame> decodedLast_;
    std::atomic<bool> stop_{false};
    std::thread capture_;
};

// Only the access answer would come on it; the bench asks none.
class NoMainQueue final : public MainQueue {
public:
    void post(Task) override {}
    Cancellable postAfter(double, Task) override { return {}; }
};

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct ScanLoad {
    double cpuPerSecond = 0, analysedPerSecond = 0, decodedPerSecond = 0;
};

// A scan's work on the camera queue for `seconds` after a second to settle: the shared camera on
// the stand-in, every frame it hands out analysed as the face scan's handler does.
ScanLoad runningScan(FaceEngine& engine, const std::vector<std::uint8_t>& jpeg,
                     bool convertEveryBuffer, double seconds)
{
    MjpegCamera device(jpeg, convertEveryBuffer);
    SerialQueue queue("kestran.camera");
    NoMainQueue main;
    SystemClock clock;
    Camera camera(device, queue, main, clock, [](const std::string&) {});
    std::atomic<int> analysed{0};
    const auto id = camera.subscribe([&](const BgraFrame& frame) {
        engine.analyze(frame);
        ++analysed;
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const int analysed0 = analysed, decoded0 = device.decoded;
    const double cpu0 = processSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ScanLoad load{(processSeconds() - cpu0) / wall, (analysed - analysed0) / wall,
                  (device.decoded - decoded0) / wall};
    camera.unsubscribe(id);
    // The camera stops on its queue: wait for it.
    std::promise<void> stopped;
    queue.post([&] { stopped.set_value(); });
    stopped.get_future().wait();
    return load;
}

std::vector<std::uint8_t> jpegOf(const BgraFrame& frame)
{
    const QImage image(frame.pixels(), frame.width, frame.height, frame.bytesPerRow,
                       QImage::Format_ARGB32);
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "JPG", 85);
    return {bytes.begin(), bytes.end()};
}

// The whole analysis of `frame` with both networks on each thread count of 1, 2 and all the cores
// the process may use, quiet and with two cores kept busy; then the count the runtime takes.
void wholeAnalysisByThreads(FaceEngine& engine, const BgraFrame& frame, SFace& network,
                            FaceDescriptor& descriptor, int runs, int chosenThreads)
{
    const int cores = WorkPool::usableCores();
    std::vector<int> counts{1};
    for (int n : {2, cores})
        if (n <= cores && n != counts.back())
            counts.push_back(n);
    const auto timeAt = [&](int threads) {
        network.setThreads(threads);
        descriptor.runtime().setThreads(threads);
        engine.analyze(frame);
        return timed(runs, [&] { engine.analyze(frame); });
    };
    std::vector<Timing> quiet, busy;
    for (int n : counts)
        quiet.push_back(timeAt(n));
    {
        const Spinners spinners(2);
        for (int n : counts)
            busy.push_back(timeAt(n));
    }
    std::printf("whole analysis on %d cores (the descriptor and the embedding on the threads):\n",
                cores);
    std::printf("%-9s %11s %11s %14s %14s\n", "threads", "median", "fastest", "busy median",
                "busy fastest");
    for (std::size_t i = 0; i < counts.size(); ++i)
        std::printf("%-9d %8.2f ms %8.2f ms %11.2f ms %11.2f ms\n", counts[i], quiet[i].median,
                    quiet[i].fastest, busy[i].median, busy[i].fastest);
    std::printf("chosen_threads: %d (the preload's measurement)\n", chosenThreads);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PHOTO MODEL_DIR DESCRIPTOR_DIR [runs]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 20;
    const BgraFrame frame = cameraFrame(argv[1]);
    const auto say = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    auto network = SFace::load(argv[2], say);
    auto descriptor = FaceDescriptor::load(argv[3], say);
    if (frame.empty() || !network || !descriptor) {
        std::fprintf(stderr, "no photo or no model\n");
        return 1;
    }
    // As the application sets it up: faces at most FaceEngine::kMinFaceWidth wide are not sought.
    DlibVision vision(
        DlibVision::kPredictorPath, [] { std::fprintf(stderr, "no dlib model\n"); },
        FaceEngine::kMinFaceWidth);
    FaceEngine engine(
        vision, [&] { return network.get(); }, [&] { return descriptor.get(); },
        [&] { return descriptor != nullptr; });

    // A fresh engine as at the application's start: the preload, then the first analysed frame.
    const auto p0 = std::chrono::steady_clock::now();
    engine.preload();
    const auto p1 = std::chrono::steady_clock::now();
    engine.analyze(frame);
    const auto p2 = std::chrono::steady_clock::now();
    const double preloadMs = std::chrono::duration<double, std::milli>(p1 - p0).count();
    const int chosenThreads = network->threads();
    const double firstFrameMs = std::chrono::duration<double, std::milli>(p2 - p1).count();

    const auto faces = vision.faces(frame);
    if (!faces || faces->empty()) {
        std::fprintf(stderr, "no face in the photo\n");
        return 1;
    }
    const Vision::Face face = faces->front();
    const auto crop = FaceEngine::levelCrop(frame, face);
    std::vector<Point> points, chipPoints;
    {
        FaceLandmarks l;
        auto region = [](const Vision::Region& r) {
            std::vector<Point> out;
            for (const auto& p : *r)
                out.push_back({p.x, p.y});
            return FaceLandmarks::Region(out);
        };
        l.leftEye = region(face.landmarks->leftEye);
        l.rightEye = region(face.landmarks->rightEye);
        l.noseCrest = region(face.landmarks->noseCrest);
        l.nose = region(face.landmarks->nose);
        l.outerLips = region(face.landmarks->outerLips);
        l.innerLips = region(face.landmarks->innerLips);
        points = *FaceAlign::points(l);
        chipPoints = *FaceChip::points(l);
    }
    const BgraImage image{frame.width, frame.height, frame.bytesPerRow, frame.pixels()};
    const auto chw = FaceAlign::alignedCHW(image, points);
    const auto chip = FaceChip::extract(image, chipPoints);

    if (argc > 5 && std::string(argv[5]) == "threads") {
        wholeAnalysisByThreads(engine, frame, *network, *descriptor, runs, chosenThreads);
        return 0;
    }

    const Timing detect = timed(runs, [&] { vision.faceRectangles(frame); });
    // dlib's whole search on each build, for comparison.
    std::vector<std::uint8_t> grey(std::size_t(frame.width) * frame.height);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        const std::uint8_t* p = frame.pixels() + i * 4;
        grey[i] = static_cast<std::uint8_t>((29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8);
    }
    std::vector<std::pair<VectorUnit, Timing>> wholeSearch;
    for (auto unit : {VectorUnit::baseline, VectorUnit::avx2})
        if (auto d = DlibDetector::load(DlibVision::kPredictorPath, 0, unit))
            wholeSearch.emplace_back(
                unit, timed(runs, [&] { d->detect(grey, frame.width, frame.height, false); }));
    const Timing search = timed(runs, [&] { vision.faces(frame); });
    const Timing cut = timed(runs, [&] { FaceEngine::levelCrop(frame, face); });
    const Timing feature = timed(runs, [&] { vision.featurePrint(*crop); });
    const Timing align = timed(runs, [&] { FaceAlign::alignedCHW(image, points); });
    const Timing embed = timed(runs, [&] { network->embed(*chw); });
    const Timing cutChip = timed(runs, [&] { FaceChip::extract(image, chipPoints); });
    const Timing describe = timed(runs, [&] { descriptor->describe(*chip); });
    const Timing whole = timed(runs, [&] { engine.analyze(frame); });

    std::printf("%-22s %11s %11s\n", "stage", "median", "fastest");
    print("detection", detect);
    for (const auto& [unit, t] : wholeSearch)
        print((std::string("  all scales, ") + nameOf(unit)).c_str(), t);
    // Landmarks, pose and capture quality: the face search less the detection inside it.
    print("landmarks and pose", {search.median - detect.median, search.fastest - detect.fastest});
    print("level crop", cut);
    print("feature print", feature);
    print("alignment", align);
    print("embedding", embed);
    print("face chip", cutChip);
    print("face descriptor", describe);
    print("whole analysis", whole);
    const auto jpeg = jpegOf(frame);
    const ScanLoad before = runningScan(engine, jpeg, true, 5);
    const ScanLoad after = runningScan(engine, jpeg, false, 5);

    const double gmacs = multiplyAdds(descriptor->runtime().plan()) / 1e9;
    std::printf("face descriptor: %.3f G multiply-adds, %.1f G multiply-adds/s at the median\n",
                gmacs, gmacs / (describe.median / 1000));
    std::printf("a running scan, the camera at 30 frames a second in MJPEG (%zu bytes a frame), "
                "5 s:\n",
                jpeg.size());
    for (const auto& [how, load] : {std::pair{"every buffer decoded (before)", before},
                                    std::pair{"decoded when handed out (now)", after}})
        std::printf("  %-31s %5.3f CPU s/s, %4.1f frames analysed/s, %4.1f decoded/s\n", how,
                    load.cpuPerSecond, load.analysedPerSecond, load.decodedPerSecond);
    std::printf("detection: %s build, scales of faces wider than %.2f of the frame\n",
                nameOf(processorRuns(VectorUnit::avx2) ? VectorUnit::avx2 : VectorUnit::baseline),
                FaceEngine::kMinFaceWidth);
    std::printf("goals: detection at most 16 ms, the whole analysis at most 60 ms (the frame "
                "budget is %.2f ms)\n",
                1000.0 / 12);
    std::printf("scan_cpu_seconds_per_second_before: %.3f\n", before.cpuPerSecond);
    std::printf("scan_cpu_seconds_per_second_after: %.3f\n", after.cpuPerSecond);
    std::printf("preload_ms: %.2f\n", preloadMs);
    std::printf("first_frame_ms: %.2f (goal: at most twice the median whole analysis)\n",
                firstFrameMs);
    std::printf("detection_ms: %.2f\n", detect.median);
    std::printf("whole_analysis_ms: %.2f\n", whole.median);
    return whole.median < 1000.0 / 12 && firstFrameMs <= 2 * whole.median ? 0 : 1;
}
