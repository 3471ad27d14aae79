// Every style's scan and results look as they did when the reference pictures were made: each
// frame within two steps of 255 in every premultiplied channel, and at most 0.5 % of its pixels
// more than one step off.
#include "hud_reference_frames.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace kestran {
namespace {

using test::ReferenceAnimation;

struct Difference {
    int largest = 0;     // in steps of 255, over every channel of every pixel
    double offShare = 0; // of the pixels with a channel more than one step off
};

Difference difference(const QImage& a, const QImage& b, QRect area)
{
    Difference d;
    long off = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const int worst = std::max(
                {std::abs(qAlpha(la[x]) - qAlpha(lb[x])), std::abs(qRed(la[x]) - qRed(lb[x])),
                 std::abs(qGreen(la[x]) - qGreen(lb[x])), std::abs(qBlue(la[x]) - qBlue(lb[x]))});
            d.largest = std::max(d.largest, worst);
            off += worst > 1;
        }
    }
    d.offShare = double(off) / (double(area.width()) * area.height());
    return d;
}

class HudReference : public ::testing::TestWithParam<ReferenceAnimation> {};

TEST_P(HudReference, FramesMatchTheReferencePictures)
{
    const ReferenceAnimation& animation = GetParam();
    for (const double ratio : test::kReferenceRatios) {
        const std::string file =
            std::string(KESTRAN_HUD_REFERENCES) + "/" + test::referenceFileName(animation, ratio);
        const QImage reference = QImage(QString::fromStdString(file))
                                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(reference.isNull()) << file;
        const QImage drawn = test::referenceStrip(animation, ratio);
        ASSERT_EQ(drawn.size(), reference.size()) << file;
        const int cell = test::referenceCell(ratio);
        for (size_t i = 0; i < animation.times.size(); ++i) {
            SCOPED_TRACE(testing::Message() << file << ", t = " << animation.times[i]);
            const Difference d = difference(drawn, reference, QRect(cell * int(i), 0, cell, cell));
            EXPECT_LE(d.largest, 2);
            EXPECT_LE(d.offShare, 0.005);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Animations, HudReference, ::testing::ValuesIn(test::referenceAnimations()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
} // namespace kestran
