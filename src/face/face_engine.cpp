#include "face/face_engine.h"

#include "base/made.h"

#include "app/l10n.h"
#include "app/log.h"
#include "facenet/face_align.h"
#include "facenet/face_chip.h"
#include "facenet/face_descriptor.h"
#include "facenet/head_pose.h"
#include "facenet/sface.h"
#include "facenet/thread_choice.h"
#include "facenet/work_pool.h"
#include "platform/vision/dlib_vision.h"

#include <algorithm>
#include <cmath>

namespace kestran {
namespace {

using Region = Vision::Region;

FaceLandmarks::Region toPoints(const Region& region)
{
    if (!region)
        return std::nullopt;
    std::vector<Point> points;
    points.reserve(region->size());
    for (const auto& p : *region)
        points.push_back({p.x, p.y});
    return points;
}

std::optional<FaceLandmarks> alignmentLandmarks(const Vision::Face& face)
{
    if (!face.landmarks)
        return std::nullopt;
    const auto& l = *face.landmarks;
    return FaceLandmarks{
        .leftEye = toPoints(l.leftEye),
        .rightEye = toPoints(l.rightEye),
        .leftPupil = toPoints(l.leftPupil),
        .rightPupil = toPoints(l.rightPupil),
        .nose = toPoints(l.nose),
        .noseCrest = toPoints(l.noseCrest),
        .outerLips = toPoints(l.outerLips),
        .innerLips = toPoints(l.innerLips),
    };
}

// The centre of a region, none when it is missing or empty.
std::optional<Vision::Point> centre(const Region& region)
{
    if (!region || region->empty())
        return std::nullopt;
    Vision::Point sum;
    for (const auto& p : *region) {
        sum.x += p.x;
        sum.y += p.y;
    }
    const auto n = static_cast<double>(region->size());
    return Vision::Point{sum.x / n, sum.y / n};
}

double spanX(const std::vector<Vision::Point>& points)
{
    const auto [lo, hi] = std::minmax_element(
        points.begin(), points.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    return hi->x - lo->x;
}

double between(Vision::Point a, Vision::Point b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Height over width of one eye region; none with fewer than 4 points or no width.
std::optional<double> openness(const Region& eye)
{
    if (!eye || eye->size() < 4)
        return std::nullopt;
    const auto [xlo, xhi] = std::minmax_element(
        eye->begin(), eye->end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    const auto [ylo, yhi] = std::minmax_element(
        eye->begin(), eye->end(), [](const auto& a, const auto& b) { return a.y < b.y; });
    const double dx = xhi->x - xlo->x;
    if (!(dx > 0))
        return std::nullopt;
    return (yhi->y - ylo->y) / dx;
}

const Vision::Face* widest(const std::vector<Vision::Face>& faces)
{
    const Vision::Face* chosen = nullptr;
    for (const auto& face : faces)
        if (!chosen || face.boundingBox.width > chosen->boundingBox.width)
            chosen = &face;
    return chosen;
}

BgraImage imageOf(const BgraFrame& frame)
{
    return {frame.width, frame.height, frame.bytesPerRow, frame.pixels()};
}

// The descriptor as its files and its load say, never loading it.
DescriptorModel descriptorModelOf(const FaceModels& models)
{
    using Kind = DescriptorModel::Kind;
    if (const auto loaded = models.descriptorLoaded()) {
        if (*loaded)
            return {Kind::ready, {}};
        if (auto why = models.refusal())
            return {Kind::refused, std::move(*why)};
        return {Kind::missing, {}};
    }
    return {models.descriptorInstalled() ? Kind::loading : Kind::missing, {}};
}

} // namespace

FaceEngine::FaceEngine(Vision& vision, std::function<SFace*()> network,
                       std::function<FaceDescriptor*()> descriptor,
                       std::function<bool()> descriptorInstalled,
                       std::function<DescriptorModel()> descriptorModel)
    : vision_(vision), network_(std::move(network)), descriptor_(std::move(descriptor)),
      descriptorInstalled_(std::move(descriptorInstalled)),
      descriptorModel_(std::move(descriptorModel))
{}

FaceEngine& FaceEngine::shared()
{
    return Made<FaceEngine>::get();
}

DlibFaceEngine::DlibFaceEngine(Log& log)
    : models_([&log](const std::string& line) { log.add(line); }),
      vision_(FaceEngine::dlibVision(DlibVision::kPredictorPath, log)),
      engine_(
          *vision_, [this] { return models_.embedding(); }, [this] { return models_.descriptor(); },
          [this] { return models_.descriptorInstalled(); },
          [this] { return descriptorModelOf(models_); })
{}

// Faces at most kMinFaceWidth wide are never used, so the detector need not look for them.
std::unique_ptr<Vision> FaceEngine::dlibVision(const std::string& predictorPath, Log& log)
{
    return std::make_unique<DlibVision>(
        predictorPath,
        [predictorPath, &log] {
            log.add(L("ЛИЦО: нет модели ориентиров лица (%@) — распознавание лица недоступно",
                      predictorPath));
        },
        kMinFaceWidth);
}

std::optional<FaceSample> FaceEngine::analyze(const BgraFrame& frame)
{
    if (frame.empty())
        return std::nullopt;
    const auto faces = vision_.faces(frame);
    if (!faces)
        return std::nullopt;
    const Vision::Face* face = widest(*faces);
    if (!face || face->boundingBox.width <= kMinFaceWidth)
        return std::nullopt;

    const auto landmarks = alignmentLandmarks(*face);
    auto print = printOf(frame, *face, landmarks);
    if (!print)
        return std::nullopt;

    FaceSample sample;
    sample.print = std::move(*print);
    sample.yaw = face->yaw.value_or(0);
    sample.pitch = face->pitch.value_or(0);
    sample.quality = face->captureQuality.value_or(0);
    sample.size = face->boundingBox.width;
    sample.box = {face->boundingBox.x, face->boundingBox.y, face->boundingBox.width,
                  face->boundingBox.height};
    sample.geometry = geometry(*face);
    sample.eyeOpen = eyeOpen(*face);
    if (face->landmarks) {
        sample.leftEyeOpen = eyeOpen(face->landmarks->leftEye);
        sample.rightEyeOpen = eyeOpen(face->landmarks->rightEye);
    }

    if (const auto points = FaceAlign::points(landmarks)) {
        if (SFace* network = network_ ? network_() : nullptr)
            if (const auto chw = FaceAlign::alignedCHW(imageOf(frame), *points))
                sample.embedding = network->embed(*chw);
        if (const auto pose = HeadPose::measure(*points)) {
            sample.poseX = pose->x;
            sample.poseY = pose->y;
        }
    }
    return sample;
}

// With the descriptor network, a face whose chip cannot be cut gives no print at all: a print of
// the other kind would compare with nothing stored.
std::optional<FeaturePrint> FaceEngine::printOf(const BgraFrame& frame, const Vision::Face& face,
                                                const std::optional<FaceLandmarks>& landmarks)
{
    if (FaceDescriptor* descriptor = descriptor_ ? descriptor_() : nullptr) {
        const auto points = FaceChip::points(landmarks);
        const auto chip = points ? FaceChip::extract(imageOf(frame), *points) : std::nullopt;
        auto values = chip ? descriptor->describe(*chip) : std::nullopt;
        if (!values)
            return std::nullopt;
        FeaturePrint print;
        print.extractor = FeaturePrint::kFaceDescriptor;
        print.values = std::move(*values);
        return print;
    }
    const auto crop = levelCrop(frame, face);
    return crop ? vision_.featurePrint(*crop) : std::nullopt;
}

bool FaceEngine::preload()
{
    const bool vision = vision_.preload();
    FaceDescriptor* descriptor = descriptor_ ? descriptor_() : nullptr;
    SFace* network = network_ ? network_() : nullptr;
    if (descriptor || network) {
        // The networks' runs of a frame, on inputs of their size: their time does not depend on
        // the values.
        const std::vector<float> chip(FaceDescriptor::kInputSize, 128.0f),
            aligned(SFace::kInputSize, 128.0f);
        chooseThreads({[&](int threads) {
                           if (descriptor)
                               descriptor->runtime().setThreads(threads);
                           if (network)
                               network->setThreads(threads);
                       },
                       [&] {
                           if (descriptor)
                               descriptor->describe(chip);
                           if (network)
                               network->embed(aligned);
                       },
                       {}},
                      WorkPool::usableCores());
    }
    return vision;
}

DescriptorModel FaceEngine::descriptorModel()
{
    return descriptorModel_ ? descriptorModel_() : FaceAnalyzer::descriptorModel();
}

// Asked on the main thread: never loads the network.
std::uint16_t FaceEngine::printExtractor()
{
    return descriptorInstalled_ && descriptorInstalled_() ? FeaturePrint::kFaceDescriptor
                                                          : FeaturePrint::kLbpGrid;
}

bool FaceEngine::hasFace(const BgraFrame& frame)
{
    if (frame.empty())
        return false;
    const auto rects = vision_.faceRectangles(frame);
    return rects && std::any_of(rects->begin(), rects->end(),
                                [](const Vision::Rect& r) { return r.width > kMinFaceWidth; });
}

std::optional<BgraFrame> FaceEngine::levelCrop(const BgraFrame& frame, const Vision::Face& face)
{
    const double W = frame.width, H = frame.height;
    const double w = face.boundingBox.width * W, h = face.boundingBox.height * H;
    const double s = 1.3 * std::max(w, h);
    if (frame.empty() || !(s > 0) || !std::isfinite(s))
        return std::nullopt;
    // Image coordinates with y up, as the box is given.
    const double cx = face.boundingBox.x * W + w / 2, cy = face.boundingBox.y * H + h / 2;
    const double roll = face.roll.value_or(0);
    const double cr = std::cos(roll), sr = std::sin(roll);
    const double step = s / kCropSide;

    constexpr int side = kCropSide;
    std::vector<std::uint8_t> out(std::size_t(side) * side * 4, 0);
    const std::uint8_t* src = frame.pixels();
    auto at = [&](int x, int y, int c) -> double {
        if (x < 0 || y < 0 || x >= frame.width || y >= frame.height)
            return 0;
        return src[y * frame.bytesPerRow + std::ptrdiff_t(x) * 4 + c];
    };
    for (int row = 0; row < side; ++row) {
        // The crop's row 0 is its top; in y-up terms its centre is at side − row − 0.5.
        const double qy = (side - row - 0.5) * step - s / 2;
        for (int col = 0; col < side; ++col) {
            const double qx = (col + 0.5) * step - s / 2;
            // Undo the turn by −roll: rotate the crop point by +roll about the centre.
            const double px = cx + cr * qx - sr * qy;
            const double py = cy + sr * qx + cr * qy;
            // Back to stored rows, sampling between pixel centres.
            const double fx = px - 0.5, fy = (H - py) - 0.5;
            const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
            const double ax = fx - x0, ay = fy - y0;
            std::uint8_t* o = &out[(std::size_t(row) * side + col) * 4];
            for (int c = 0; c < 4; ++c) {
                const double top = at(x0, y0, c) * (1 - ax) + at(x0 + 1, y0, c) * ax;
                const double bottom = at(x0, y0 + 1, c) * (1 - ax) + at(x0 + 1, y0 + 1, c) * ax;
                o[c] = static_cast<std::uint8_t>(std::lround(top * (1 - ay) + bottom * ay));
            }
        }
    }
    return BgraFrame::adopt(side, side, side * 4, std::move(out));
}

std::optional<std::vector<double>> FaceEngine::geometry(const Vision::Face& face)
{
    if (!face.landmarks)
        return std::nullopt;
    const auto& l = *face.landmarks;
    for (const Region* r : {&l.leftEye, &l.rightEye, &l.nose, &l.outerLips, &l.faceContour})
        if (!*r || (*r)->empty())
            return std::nullopt;
    const auto L = *centre(l.leftEye), R = *centre(l.rightEye);
    const auto N = *centre(l.nose), M = *centre(l.outerLips);
    const Vision::Point E{(L.x + R.x) / 2, (L.y + R.y) / 2};
    const double D = between(L, R);
    if (D <= 10)
        return std::nullopt;
    return std::vector<double>{between(E, N) / D,         between(E, M) / D,
                               between(N, M) / D,         spanX(*l.outerLips) / D,
                               spanX(*l.faceContour) / D, spanX(*l.nose) / D};
}

std::optional<double> FaceEngine::eyeOpen(const Vision::Region& eye)
{
    return openness(eye);
}

std::optional<double> FaceEngine::eyeOpen(const Vision::Face& face)
{
    if (!face.landmarks)
        return std::nullopt;
    double sum = 0;
    int n = 0;
    for (const Region* eye : {&face.landmarks->leftEye, &face.landmarks->rightEye})
        if (const auto v = openness(*eye)) {
            sum += *v;
            ++n;
        }
    if (n == 0)
        return std::nullopt;
    return sum / n;
}

float FaceEngine::distance(const FeaturePrint& a, const FeaturePrint& b)
{
    return FeaturePrint::distance(a, b);
}

double FaceEngine::geoDiff(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.empty() || a.size() != b.size())
        return 1.0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::fabs(a[i] - b[i]) / std::max(b[i], 0.01);
    return sum / double(a.size());
}

} // namespace kestran
