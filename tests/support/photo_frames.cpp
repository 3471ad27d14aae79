#include "support/photo_frames.h"

#include "facenet/head_pose.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestran {

namespace {

// Maps an output coordinate to the source so that `from` lands at `to`, with `fixed` and the ends
// of the axis kept in place (piecewise linear).
double remap(double v, double fixed, double from, double to, double end)
{
    if (v <= fixed)
        return v;
    if (v <= to)
        return fixed + (v - fixed) * (from - fixed) / (to - fixed);
    return from + (v - to) * (end - from) / (end - to);
}

// The picture stretched so that the nose moves by `k` pixels against the eyes, sideways (right:
// towards the eye with the smaller x) or towards the eye line (up; a negative `k` moves it away:
// down).
QImage turned(const QImage& image, EnrollDir d, double k, QPointF nose, double eyeRow)
{
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(source.size(), QImage::Format_ARGB32);
    const int w = source.width(), h = source.height();
    const bool sideways = d == EnrollDir::right || d == EnrollDir::left;
    // Each axis maps on its own: source columns for the sideways turns, rows for the others.
    auto mapped = [](double v, int size) { return std::clamp(int(std::lround(v)), 0, size - 1); };
    std::vector<int> column(static_cast<std::size_t>(w)), row(static_cast<std::size_t>(h));
    for (int x = 0; x < w; ++x)
        column[std::size_t(x)] =
            sideways ? mapped(remap(x, 0, nose.x(), nose.x() - k, w - 1), w) : x;
    for (int y = 0; y < h; ++y)
        row[std::size_t(y)] =
            sideways ? y : mapped(remap(y, eyeRow, nose.y(), nose.y() - k, h - 1), h);
    for (int y = 0; y < h; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(row[std::size_t(y)]));
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            to[x] = from[column[std::size_t(x)]];
    }
    return out;
}

} // namespace

QImage photo(const char* path)
{
    QImage image(path);
    EXPECT_FALSE(image.isNull()) << path << " (install with scripts/install-deps.sh)";
    return image;
}

QImage tile(const QImage& source, QRect region, int width)
{
    return source.copy(region).scaledToWidth(width, Qt::SmoothTransformation);
}

QImage astronautFrame()
{
    return tile(photo(kAstronaut), {30, 0, 384, 288}, 640);
}

QImage playerFrame()
{
    return tile(photo(kPlayer), {184, 67, 120, 90}, 640);
}

QImage moved(const QImage& image, double dx, double dy, double degrees)
{
    QImage out(image.size(), QImage::Format_ARGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(image.width() / 2.0 + dx, image.height() / 2.0 + dy);
    p.rotate(degrees);
    p.translate(-image.width() / 2.0, -image.height() / 2.0);
    p.drawImage(0, 0, image);
    return out;
}

BgraFrame frameOf(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32); // B, G, R, A in memory
    std::vector<std::uint8_t> bytes(std::size_t(argb.width()) * argb.height() * 4);
    for (int y = 0; y < argb.height(); ++y)
        std::copy_n(argb.constScanLine(y), argb.width() * 4,
                    &bytes[std::size_t(y) * argb.width() * 4]);
    return BgraFrame::adopt(argb.width(), argb.height(), std::ptrdiff_t(argb.width()) * 4,
                            std::move(bytes));
}

Vision::Point centre(const Vision::Region& region)
{
    Vision::Point c;
    for (const auto& p : *region) {
        c.x += p.x / double(region->size());
        c.y += p.y / double(region->size());
    }
    return c;
}

DlibVision& photoVision()
{
    static DlibVision vision(
        DlibVision::kPredictorPath, [] { ADD_FAILURE() << "no model"; }, FaceEngine::kMinFaceWidth);
    return vision;
}

FaceEngine& photoEngine()
{
    static FaceEngine engine(
        photoVision(), [] { return static_cast<SFace*>(nullptr); },
        [] { return static_cast<FaceDescriptor*>(nullptr); }, [] { return false; });
    return engine;
}

QImage headTurn(const QImage& neutral, EnrollDir d)
{
    return headTurn(neutral, d, photoVision(), photoEngine());
}

QImage headTurn(const QImage& neutral, EnrollDir d, Vision& vision, FaceEngine& engine)
{
    const auto faces = vision.faces(frameOf(neutral));
    EXPECT_TRUE(faces && !faces->empty() && faces->front().landmarks);
    if (!faces || faces->empty() || !faces->front().landmarks)
        return neutral;
    const auto& marks = *faces->front().landmarks;
    const double height = neutral.height();
    auto tip = *std::min_element(marks.noseCrest->begin(), marks.noseCrest->end(),
                                 [](auto& a, auto& b) { return a.y < b.y; });
    const QPointF nose(tip.x, height - tip.y);
    const double eyeRow = height - (centre(marks.leftEye).y + centre(marks.rightEye).y) / 2;
    const auto base = engine.analyze(frameOf(neutral));
    EXPECT_TRUE(base && base->poseX);
    if (!base || !base->poseX)
        return neutral;
    const double sign = (d == EnrollDir::right || d == EnrollDir::up) ? 1 : -1;
    const bool sideways = d == EnrollDir::right || d == EnrollDir::left;
    for (double k = 8; k <= (sideways ? 200 : 48); k += 8) {
        QImage image = turned(neutral, d, sign * k, nose, eyeRow);
        const auto s = engine.analyze(frameOf(image));
        if (!s || !s->poseX || !(s->quality > 0.2f))
            continue;
        const double dx = *s->poseX - *base->poseX, dy = *s->poseY - *base->poseY;
        if (HeadPose::turned(d, dx, dy, 1.1 * HeadPose::capX, 1.2 * HeadPose::capY))
            return image;
    }
    ADD_FAILURE() << "no turn found for " << title(d);
    return neutral;
}

} // namespace kestran
