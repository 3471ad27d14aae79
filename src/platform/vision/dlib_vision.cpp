#include "platform/vision/dlib_vision.h"

#include "platform/vision/face_pose.h"
#include "platform/vision/lbp_print.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace kestran {

struct DlibVision::Models {
    dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
    dlib::shape_predictor predictor;
};

namespace {

using Grey = dlib::array2d<unsigned char>;

Grey greyOf(const BgraFrame& image)
{
    Grey grey(image.height, image.width);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* p = image.pixels() + y * image.bytesPerRow;
        for (int x = 0; x < image.width; ++x, p += 4)
            grey[y][x] = static_cast<unsigned char>((29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8);
    }
    return grey;
}

// dlib's rectangles are inclusive pixel boxes, top row first; ours are normalised with y up.
Vision::Rect normalised(const dlib::rectangle& r, int width, int height)
{
    return {double(r.left()) / width, double(height - (r.bottom() + 1)) / height,
            double(r.width()) / width, double(r.height()) / height};
}

// A landmark sits on a pixel centre; y turns upwards.
Vision::Point point(const dlib::full_object_detection& shape, unsigned i, int height)
{
    const auto p = shape.part(i);
    return {p.x() + 0.5, height - (p.y() + 0.5)};
}

std::vector<Vision::Point> points(const dlib::full_object_detection& shape, unsigned from,
                                  unsigned to, int height)
{
    std::vector<Vision::Point> out;
    for (unsigned i = from; i <= to; ++i)
        out.push_back(point(shape, i, height));
    return out;
}

// The 68-point model: contour 0–16, nose crest 27–30, nose 31–35, eyes 36–41 and 42–47, outer
// lips 48–59, inner lips 60–67. It has no pupils.
Vision::Landmarks landmarksOf(const dlib::full_object_detection& shape, int height)
{
    Vision::Landmarks l;
    l.faceContour = points(shape, 0, 16, height);
    l.noseCrest = points(shape, 27, 30, height);
    l.nose = points(shape, 31, 35, height);
    l.leftEye = points(shape, 36, 41, height);
    l.rightEye = points(shape, 42, 47, height);
    l.outerLips = points(shape, 48, 59, height);
    l.innerLips = points(shape, 60, 67, height);
    return l;
}

// Capture quality, 0…1: half the detector's confidence, three tenths sharpness, a fifth
// exposure, each mapped to 0…1 first:
// - confidence: the HOG score (0 at the detection threshold, about 2 for a clear frontal face)
//   as (score + 0.5) / 2.5;
// - sharpness: the variance v of the 4-neighbour Laplacian of the grey face box as v / (v + 100),
//   so a soft focus or motion blur (v well under 100) counts low;
// - exposure: the face box's mean grey level m as 1 − |m − 128| / 128.
float captureQuality(const Grey& grey, const dlib::rectangle& box, double score)
{
    const long left = std::max(1L, box.left()), right = std::min(grey.nc() - 2, box.right());
    const long top = std::max(1L, box.top()), bottom = std::min(grey.nr() - 2, box.bottom());
    double sum = 0, lap = 0, lap2 = 0;
    long n = 0;
    for (long y = top; y <= bottom; ++y)
        for (long x = left; x <= right; ++x) {
            const double c = grey[y][x];
            const double l =
                grey[y - 1][x] + grey[y + 1][x] + grey[y][x - 1] + grey[y][x + 1] - 4 * c;
            sum += c;
            lap += l;
            lap2 += l * l;
            ++n;
        }
    if (n == 0)
        return 0;
    const double mean = sum / n;
    const double variance = std::max(0.0, lap2 / n - (lap / n) * (lap / n));
    const double confidence = std::clamp((score + 0.5) / 2.5, 0.0, 1.0);
    const double sharpness = variance / (variance + 100);
    const double exposure = std::clamp(1 - std::fabs(mean - 128) / 128, 0.0, 1.0);
    return static_cast<float>(0.5 * confidence + 0.3 * sharpness + 0.2 * exposure);
}

} // namespace

DlibVision::DlibVision(std::string predictorPath, std::function<void()> unavailable)
    : predictorPath_(std::move(predictorPath)), unavailable_(std::move(unavailable))
{}

DlibVision::~DlibVision() = default;

DlibVision::Models* DlibVision::models()
{
    if (tried_)
        return models_.get();
    tried_ = true;
    auto loaded = std::make_unique<Models>();
    try {
        std::ifstream in(predictorPath_, std::ios::binary);
        if (in)
            dlib::deserialize(loaded->predictor, in);
        if (in && loaded->predictor.num_parts() == 68)
            models_ = std::move(loaded);
    } catch (const std::exception&) {
        // A damaged model file: vision stays unavailable.
    }
    if (!models_ && unavailable_)
        unavailable_();
    return models_.get();
}

std::optional<std::vector<Vision::Face>> DlibVision::faces(const BgraFrame& image)
{
    if (image.empty())
        return std::nullopt;
    std::lock_guard lock(lock_);
    Models* m = models();
    if (!m)
        return std::nullopt;
    const Grey grey = greyOf(image);
    std::vector<dlib::rect_detection> detections;
    m->detector(grey, detections);
    std::vector<Face> faces;
    for (const auto& d : detections) {
        const auto shape = m->predictor(grey, d.rect);
        Face face;
        face.boundingBox = normalised(d.rect, image.width, image.height);
        face.landmarks = landmarksOf(shape, image.height);
        if (const auto pose = facePose(*face.landmarks)) {
            face.roll = pose->roll;
            face.yaw = pose->yaw;
            face.pitch = pose->pitch;
        }
        face.captureQuality = captureQuality(grey, d.rect, d.detection_confidence);
        faces.push_back(std::move(face));
    }
    return faces;
}

std::optional<std::vector<Vision::Rect>> DlibVision::faceRectangles(const BgraFrame& image)
{
    if (image.empty())
        return std::nullopt;
    std::lock_guard lock(lock_);
    Models* m = models();
    if (!m)
        return std::nullopt;
    std::vector<Rect> rects;
    for (const auto& r : m->detector(greyOf(image)))
        rects.push_back(normalised(r, image.width, image.height));
    return rects;
}

std::optional<FeaturePrint> DlibVision::featurePrint(const BgraFrame& image)
{
    return lbpFeaturePrint(image);
}

} // namespace kestran
