#include "hud/hud_color.h"
#include "hud/paint/drop_shadow.h"
#include "hud/paint/gaussian_blur.h"
#include "hud/paint/group_paint.h"
#include "hud/paint/hud_canvas.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <limits>

namespace kestran {
namespace {

TEST(Col, ClampsBadStoredComponents)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QColor c = col({nan, 1.5, -0.2}, 2);
    EXPECT_EQ(c.red(), 0);
    EXPECT_EQ(c.green(), 255);
    EXPECT_EQ(c.blue(), 0);
    EXPECT_EQ(c.alpha(), 255);
    EXPECT_EQ(col({0.2, 0.8, 0.36}, 0.5).alpha(), 128);
    EXPECT_EQ(col({1, 1, 1}, nan).alpha(), 0);
}

double alphaSum(const QImage& image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y));
    return sum;
}

QImage squareImage()
{
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter(&image).fillRect(QRect(80, 80, 40, 40), QColor(255, 0, 0, 200));
    return image;
}

TEST(GaussianBlur, SpreadsLikeAGaussianAndKeepsTheAmount)
{
    QImage image = squareImage();
    const double before = alphaSum(image);
    gaussianBlur(image, 6);
    EXPECT_NEAR(alphaSum(image) / before, 1, 0.01);
    // The middle of a square 6.7 sigmas wide keeps almost all; its edge half; 2 sigmas out ~2 %.
    EXPECT_NEAR(qAlpha(image.pixel(100, 100)), 200, 3);
    EXPECT_NEAR(qAlpha(image.pixel(80, 100)), 100, 8);
    EXPECT_NEAR(qAlpha(image.pixel(68, 100)), 200 * 0.023, 3);
    EXPECT_EQ(qAlpha(image.pixel(30, 100)), 0);
    // Premultiplied colour never exceeds its alpha.
    for (int x = 60; x < 140; ++x)
        EXPECT_LE(qRed(image.pixel(x, 100)), qAlpha(image.pixel(x, 100)));
}

TEST(DropShadow, BlackShadowOutsideTheShape)
{
    QImage shadowed = squareImage();
    addDropShadow(shadowed, 0.5, 6, 1);
    // The shape stays on top: its own premultiplied red, with black under it.
    EXPECT_EQ(qRed(shadowed.pixel(100, 100)), 200);
    EXPECT_GT(qAlpha(shadowed.pixel(100, 100)), 200);
    const QColor outside = shadowed.pixelColor(76, 100);
    EXPECT_GT(outside.alpha(), 10);
    EXPECT_LT(outside.alpha(), 100);
    EXPECT_EQ(outside.red(), 0);
}

TEST(DropShadow, EachShadowLiesAroundTheOnesBefore)
{
    QImage together = squareImage();
    const DropShadow shadows[] = {{0.45, 6}, {0.25, 16}};
    addDropShadows(together, shadows, 1.5);
    QImage oneByOne = squareImage();
    addDropShadow(oneByOne, 0.45, 6, 1.5);
    // Five of its sigmas out, the first has faded; the wide second one reaches there.
    EXPECT_EQ(qAlpha(oneByOne.pixel(45, 100)), 0);
    addDropShadow(oneByOne, 0.25, 16, 1.5);
    EXPECT_GT(qAlpha(oneByOne.pixel(45, 100)), 0);
    EXPECT_EQ(together, oneByOne);
}

TEST(DeviceScale, PixelRatioTimesTransform)
{
    QImage image(52, 52, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    QPainter painter(&image);
    EXPECT_DOUBLE_EQ(deviceScale(painter), 2);
    painter.scale(0.7, 0.7);
    EXPECT_NEAR(deviceScale(painter), 1.4, 1e-12);
}

// Drawn in bands or in one piece, an image drawn one to one looks the same, on whole pixels and
// a fraction of a pixel off them, at 1 and 2 pixels per point.
TEST(DrawUnscaled, LooksAsOneDrawOfTheImage)
{
    QImage picture(90, 200, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qPremultiply(qRgba(x * 2, y, 255 - y, (x * 7 + y * 3) % 256)));
    for (const double ratio : {1.0, 2.0}) {
        for (const QPointF at : {QPointF(3, 5), QPointF(3.3, 5.45), QPointF(0.5, 0.25)}) {
            // A view drawn smaller, as the animation tab draws its preview.
            const double shrink = 0.69;
            const QRectF target(at / shrink, QSizeF(90 / ratio / shrink, 200 / ratio / shrink));
            const auto drawn = [&](bool bands) {
                QImage canvas(int(110 * ratio), int(220 * ratio),
                              QImage::Format_ARGB32_Premultiplied);
                canvas.setDevicePixelRatio(ratio);
                canvas.fill(QColor(20, 40, 60, 200));
                QPainter painter(&canvas);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.scale(shrink, shrink);
                if (bands)
                    drawUnscaled(painter, target, picture, picture.rect());
                else
                    painter.drawImage(target, picture, QRectF(picture.rect()));
                return canvas;
            };
            EXPECT_TRUE(drawn(true) == drawn(false)) << ratio << " at " << at.x() << ", " << at.y();
        }
    }
}

} // namespace
} // namespace kestran
