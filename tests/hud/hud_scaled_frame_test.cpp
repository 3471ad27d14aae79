// A frame drawn smaller than its 260 points (the animation tab's previews, the first frames of
// the status panel while the picture grows in) looks like the full frame scaled down, at every
// pixel ratio.
#include "hud/hud_content.h"
#include "hud_render.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace kestran {
namespace {

constexpr double kView = HUDContent::kViewSize;

// `content` scaled by `scale` about the centre of a square of `side` points, at `ratio`.
QImage drawnScaled(const HUDContent& content, double side, double scale, double ratio)
{
    const int pixels = int(std::lround(side * ratio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(side / 2, side / 2);
    p.scale(scale, scale);
    p.translate(-kView / 2, -kView / 2);
    content.draw(p);
    return image;
}

// The same drawn at four times the ratio, where the picture has pixels to spare, and then
// averaged down four pixels by four.
QImage drawnFinerAndAveraged(const HUDContent& content, double side, double scale, double ratio)
{
    const QImage fine = drawnScaled(content, side, scale, 4 * ratio);
    QImage image = fine.scaled(fine.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(ratio);
    return image;
}

// The mean difference of the two pictures' channels, from 0 to 255.
double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qRed(la[x]) - qRed(lb[x])) + std::abs(qGreen(la[x]) - qGreen(lb[x])) +
                   std::abs(qBlue(la[x]) - qBlue(lb[x])) + std::abs(qAlpha(la[x]) - qAlpha(lb[x]));
    }
    return sum / (4.0 * a.width() * a.height());
}

TEST(HudScaledFrame, LooksLikeTheFullFrameScaledDown)
{
    struct Case {
        const char* what;
        double side, scale, t;
        int style;
    };
    const Case cases[] = {
        {"animation tab preview, hoops", 124, 0.46, 0.45, 3},
        {"animation tab preview, spinner", 124, 0.46, 0.5, 2},
        {"animation tab preview, aurora", 124, 0.46, 0.45, 6},
        {"status panel growing in", kView, 1, 0.08, 3},
    };
    for (const Case& c : cases) {
        for (const double ratio : {1.0, 1.5, 2.0}) {
            SCOPED_TRACE(testing::Message() << c.what << " at ratio " << ratio);
            const HUDContent content{c.t, true, c.style, false};
            const QImage drawn = drawnScaled(content, c.side, c.scale, ratio);
            const QImage expected = drawnFinerAndAveraged(content, c.side, c.scale, ratio);
            ASSERT_EQ(drawn.size(), expected.size());
            // Antialiasing alone differs by under 2; a misplaced or magnified picture by 7 and
            // more.
            EXPECT_LT(meanDifference(drawn, expected), 3);
        }
    }
}

} // namespace
} // namespace kestran
