#include "platform/vision/dlib_vision.h"

#include "platform/vision/dlib_detector.h"
#include "platform/vision/face_pose.h"
#include "platform/vision/lbp_print.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kestran {

namespace {

// One byte a pixel, row after row.
struct Grey {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    int at(long x, long y) const { return pixels[std::size_t(y) * std::size_t(width) + x]; }
};

Grey greyOf(const BgraFrame& image)
{
    Grey grey{image.width, image.height,
              std::vector<std::uint8_t>(std::size_t(image.width) * std::size_t(image.height))};
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* p = image.pixels() + y * image.bytesPerRow;
        std::uint8_t* row = grey.pixels.data() + std::size_t(y) * std::size_t(image.width);
        for (int x = 0; x < image.width; ++x, p += 4)
            row[x] = static_cast<std::uint8_t>((29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8);
    }
    return grey;
}

using Detection = DlibDetector::Detection;

// dlib's rectangles are inclusive pixel boxes, top row first; ours are normalised with y up.
Vision::Rect normalised(const Detection& d, int width, int height)
{
    return {double(d.left) / width, double(height - (d.bottom + 1)) / height,
            double(d.right - d.left + 1) / width, double(d.bottom - d.top + 1) / height};
}

// A landmark sits on a pixel centre; y turns upwards.
std::vector<Vision::Point> points(const Detection& d, unsigned from, unsigned to, int height)
{
    std::vector<Vision::Point> out;
    for (unsigned i = from; i <= to; ++i)
        out.push_back({d.parts[i].x + 0.5, height - (d.parts[i].y + 0.5)});
    return out;
}

// The 68-point model: contour 0–16, nose crest 27–30, nose 31–35, eyes 36–41 and 42–47, outer
// lips 48–59, inner lips 60–67. It has no pupils.
Vision::Landmarks landmarksOf(const Detection& d, int height)
{
    Vision::Landmarks l;
    l.faceContour = points(d, 0, 16, height);
    l.noseCrest = points(d, 27, 30, height);
    l.nose = points(d, 31, 35, height);
    l.leftEye = points(d, 36, 41, height);
    l.rightEye = points(d, 42, 47, height);
    l.outerLips = points(d, 48, 59, height);
    l.innerLips = points(d, 60, 67, height);
    return l;
}

// Capture quality, 0…1: half the detector's confidence, three tenths sharpness, a fifth
// exposure, each mapped to 0…1 first:
// - confidence: the HOG score (0 at the detection threshold, about 2 for a clear frontal face)
//   as (score + 0.5) / 2.5;
// - sharpness: the variance v of the 4-neighbour Laplacian of the grey face box as v / (v + 100),
//   so a soft focus or motion blur (v well under 100) counts low;
// - exposure: the face box's mean grey level m as 1 − |m − 128| / 128.
float captureQuality(const Grey& grey, const Detection& box)
{
    const long left = std::max(1L, box.left), right = std::min(long(grey.width) - 2, box.right);
    const long top = std::max(1L, box.top), bottom = std::min(long(grey.height) - 2, box.bottom);
    double sum = 0, lap = 0, lap2 = 0;
    long n = 0;
    for (long y = top; y <= bottom; ++y)
        for (long x = left; x <= right; ++x) {
            const double c = grey.at(x, y);
            const double l = grey.at(x, y - 1) + grey.at(x, y + 1) + grey.at(x - 1, y) +
                             grey.at(x + 1, y) - 4 * c;
            sum += c;
            lap += l;
            lap2 += l * l;
            ++n;
        }
    if (n == 0)
        return 0;
    const double mean = sum / n;
    const double variance = std::max(0.0, lap2 / n - (lap / n) * (lap / n));
    const double confidence = std::clamp((box.confidence + 0.5) / 2.5, 0.0, 1.0);
    const double sharpness = variance / (variance + 100);
    const double exposure = std::clamp(1 - std::fabs(mean - 128) / 128, 0.0, 1.0);
    return static_cast<float>(0.5 * confidence + 0.3 * sharpness + 0.2 * exposure);
}

} // namespace

DlibVision::DlibVision(std::string predictorPath, std::function<void()> unavailable,
                       double smallestFace)
    : predictorPath_(std::move(predictorPath)), unavailable_(std::move(unavailable)),
      smallestFace_(smallestFace)
{}

DlibVision::~DlibVision() = default;

DlibDetector* DlibVision::detector()
{
    if (tried_)
        return detector_.get();
    tried_ = true;
    detector_ = DlibDetector::load(predictorPath_, smallestFace_);
    if (!detector_ && unavailable_)
        unavailable_();
    return detector_.get();
}

std::optional<std::vector<Vision::Face>> DlibVision::faces(const BgraFrame& image)
{
    if (image.empty())
        return std::nullopt;
    std::lock_guard lock(lock_);
    DlibDetector* detector = this->detector();
    if (!detector)
        return std::nullopt;
    const Grey grey = greyOf(image);
    std::vector<Face> faces;
    for (const auto& d : detector->detect(grey.pixels, grey.width, grey.height, true)) {
        Face face;
        face.boundingBox = normalised(d, image.width, image.height);
        face.landmarks = landmarksOf(d, image.height);
        if (const auto pose = facePose(*face.landmarks)) {
            face.roll = pose->roll;
            face.yaw = pose->yaw;
            face.pitch = pose->pitch;
        }
        face.captureQuality = captureQuality(grey, d);
        faces.push_back(std::move(face));
    }
    return faces;
}

std::optional<std::vector<Vision::Rect>> DlibVision::faceRectangles(const BgraFrame& image)
{
    if (image.empty())
        return std::nullopt;
    std::lock_guard lock(lock_);
    DlibDetector* detector = this->detector();
    if (!detector)
        return std::nullopt;
    const Grey grey = greyOf(image);
    std::vector<Rect> rects;
    for (const auto& d : detector->detect(grey.pixels, grey.width, grey.height, false))
        rects.push_back(normalised(d, image.width, image.height));
    return rects;
}

bool DlibVision::preload()
{
    std::lock_guard lock(lock_);
    return detector() != nullptr;
}

std::optional<FeaturePrint> DlibVision::featurePrint(const BgraFrame& image)
{
    return lbpFeaturePrint(image);
}

} // namespace kestran
