// dlib's detector as the two builds run it (the baseline and AVX2), on real photographs: both find
// the same faces to the pixel, with the same scores and landmarks; and the search that leaves out
// the scales of narrow faces finds every wider face as the whole search does.
#include "platform/vision/dlib_detector.h"
#include "platform/vision/dlib_vision.h"
#include "support/photo_frames.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestran {
namespace {

constexpr const char* kBaldGuys = "/usr/share/doc/libdlib19.1/examples/faces/bald_guys.jpg";

struct Picture {
    std::string name;
    QImage image;
};

// The astronaut and the player as camera frames, and dlib's photo of four actors at the camera's
// width, its faces from about a sixth of the width down to less than a tenth.
std::vector<Picture> photos()
{
    return {{"astronaut", astronautFrame()},
            {"player", playerFrame()},
            {"bald guys", photo(kBaldGuys).scaledToWidth(640, Qt::SmoothTransformation)}};
}

std::vector<std::uint8_t> greyOf(const QImage& image)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<std::uint8_t> bytes(std::size_t(grey.width()) * grey.height());
    for (int y = 0; y < grey.height(); ++y)
        std::copy_n(grey.constScanLine(y), grey.width(), &bytes[std::size_t(y) * grey.width()]);
    return bytes;
}

bool same(const DlibDetector::Detection& a, const DlibDetector::Detection& b)
{
    if (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom ||
        a.confidence != b.confidence || a.parts.size() != b.parts.size())
        return false;
    for (std::size_t i = 0; i < a.parts.size(); ++i)
        if (a.parts[i].x != b.parts[i].x || a.parts[i].y != b.parts[i].y)
            return false;
    return true;
}

bool overlap(const DlibDetector::Detection& a, const DlibDetector::Detection& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

std::string boxes(const std::vector<DlibDetector::Detection>& detections)
{
    std::string text;
    for (const auto& d : detections)
        text += "[" + std::to_string(d.left) + " " + std::to_string(d.top) + " " +
                std::to_string(d.right) + " " + std::to_string(d.bottom) + " " +
                std::to_string(d.confidence) + "]";
    return text;
}

TEST(DlibDetectorBuilds, BaselineAndAvx2FindTheSameFaces)
{
    if (!processorRuns(VectorUnit::avx2))
        GTEST_SKIP() << "this processor runs only the baseline build";
    const auto baseline = DlibDetector::load(DlibVision::kPredictorPath, 0, VectorUnit::baseline);
    const auto avx2 = DlibDetector::load(DlibVision::kPredictorPath, 0, VectorUnit::avx2);
    ASSERT_TRUE(baseline && avx2);
    for (const auto& [name, image] : photos()) {
        SCOPED_TRACE(name);
        const auto grey = greyOf(image);
        const auto a = baseline->detect(grey, image.width(), image.height(), true);
        const auto b = avx2->detect(grey, image.width(), image.height(), true);
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(a.size(), b.size()) << boxes(a) << " / " << boxes(b);
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE(same(a[i], b[i])) << boxes({a[i]}) << " / " << boxes({b[i]});
    }
}

// The analysis uses no face at most 0.16 of the frame wide; the search that skips their scales
// leaves out only such faces, on either build.
TEST(DlibDetectorBuilds, SkippedScalesLeaveOutOnlyNarrowFaces)
{
    constexpr double kSmallest = 0.16;
    for (auto unit : {VectorUnit::baseline, VectorUnit::avx2}) {
        if (!processorRuns(unit))
            continue;
        SCOPED_TRACE(nameOf(unit));
        const auto whole = DlibDetector::load(DlibVision::kPredictorPath, 0, unit);
        const auto skipping = DlibDetector::load(DlibVision::kPredictorPath, kSmallest, unit);
        ASSERT_TRUE(whole && skipping);
        int narrow = 0;
        auto pictures = photos();
        // The astronaut's head smaller, its face from about an eighth of the frame's width up.
        for (int width : {400, 480, 560}) {
            QImage frame(640, 480, QImage::Format_ARGB32);
            frame.fill(Qt::gray);
            const QImage small = astronautFrame().scaledToWidth(width, Qt::SmoothTransformation);
            for (int y = 0; y < small.height(); ++y)
                std::copy_n(small.constScanLine(y), small.width() * 4,
                            frame.scanLine(y) + (640 - width) / 2 * 4);
            pictures.push_back({"astronaut at " + std::to_string(width), frame});
        }
        for (const auto& [name, image] : pictures) {
            SCOPED_TRACE(name);
            const auto grey = greyOf(image);
            const auto all = whole->detect(grey, image.width(), image.height(), true);
            const auto kept = skipping->detect(grey, image.width(), image.height(), true);
            std::vector<DlibDetector::Detection> wide, narrowOnes;
            for (const auto& d : all)
                (d.right - d.left + 1 > kSmallest * image.width() ? wide : narrowOnes).push_back(d);
            narrow += int(narrowOnes.size());
            // Every wide face as the whole search found it, in its order. A narrow face with a
            // better score may have hidden a wider box around the same face: that box may come
            // out now.
            std::size_t found = 0;
            for (const auto& k : kept) {
                if (found < wide.size() && same(k, wide[found])) {
                    ++found;
                    continue;
                }
                EXPECT_TRUE(std::any_of(narrowOnes.begin(), narrowOnes.end(),
                                        [&](const auto& n) { return overlap(k, n); }))
                    << boxes({k}) << " stands for no narrow face of " << boxes(all);
            }
            EXPECT_EQ(found, wide.size()) << boxes(all) << " / " << boxes(kept);
        }
        EXPECT_GT(narrow, 0) << "no narrow face among the pictures: the test shows nothing";
    }
}

} // namespace
} // namespace kestran
