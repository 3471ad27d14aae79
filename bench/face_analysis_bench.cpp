// Face analysis of one 640 × 480 camera frame, stage by stage: the detection, the landmarks with
// pose and capture quality, the level crop and its LBP print, the face chip and its descriptor,
// the five-point alignment and the embedding, then the whole analysis as the camera queue runs it
// (with the descriptor as the feature print). Run it on one core (see run-face-bench.sh).
//
//   face_analysis_bench PHOTO MODEL_DIR DESCRIPTOR_DIR [runs]
//
// PHOTO is any picture with one face (the script uses python3-skimage's astronaut); MODEL_DIR
// holds an sface.json/sface.bin pair of the embedding network's shape, DESCRIPTOR_DIR the
// descriptor.json/descriptor.bin pair that scripts/install-deps.sh installs.

#include "face/face_engine.h"
#include "facenet/face_align.h"
#include "facenet/face_chip.h"
#include "facenet/face_descriptor.h"
#include "facenet/net_plan.h"
#include "facenet/sface.h"
#include "platform/vision/dlib_detector.h"
#include "platform/vision/dlib_vision.h"

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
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
        vision, [&] { return network.get(); }, [&] { return descriptor.get(); });

    const auto faces = vision.faces(frame); // also loads the landmark model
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
    const double gmacs = multiplyAdds(descriptor->runtime().plan()) / 1e9;
    std::printf("face descriptor: %.3f G multiply-adds, %.1f G multiply-adds/s at the median\n",
                gmacs, gmacs / (describe.median / 1000));
    std::printf("detection: %s build, scales of faces wider than %.2f of the frame\n",
                nameOf(processorRuns(VectorUnit::avx2) ? VectorUnit::avx2 : VectorUnit::baseline),
                FaceEngine::kMinFaceWidth);
    std::printf("goals: detection at most 16 ms, the whole analysis at most 60 ms (the frame "
                "budget is %.2f ms)\n",
                1000.0 / 12);
    std::printf("detection_ms: %.2f\n", detect.median);
    std::printf("whole_analysis_ms: %.2f\n", whole.median);
    return whole.median < 1000.0 / 12 ? 0 : 1;
}
