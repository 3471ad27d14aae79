// A blurred layer kept from frame to frame lays down the pixels a fresh one would, and a change
// of its marks, the palette, the canvas's pixels or the painter shows in the very next frame.
#include "hud/hud_content.h"
#include "hud/model/anim_palette.h"
#include "hud/paint/blur_layer.h"
#include "hud/paint/hud_canvas.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <string>

namespace kestran {
namespace {

struct Ring {
    QColor colour = QColor(40, 200, 90, 200);
    double radius = 25;
};

// A canvas of 100 points with a dim background and a blurred ring on it, moved by `shift`.
QImage glowing(double scale, const Ring& ring, const LayerKey* key, QPointF shift = {})
{
    HudCanvas canvas(QSizeF(100, 100), scale);
    QPainter& p = canvas.painter();
    p.fillRect(QRectF(10, 10, 80, 80), QColor(0, 0, 40, 90));
    p.translate(shift);
    drawBlurred(
        canvas, 5,
        QRectF(50 - ring.radius - 3, 50 - ring.radius - 3, 2 * ring.radius + 6,
               2 * ring.radius + 6),
        [&](QPainter& layer) {
            layer.setPen(QPen(ring.colour, 4));
            layer.setBrush(Qt::NoBrush);
            layer.drawEllipse(QPointF(50, 50), ring.radius, ring.radius);
        },
        key);
    return canvas.finish().copy();
}

LayerKey keyOf(const Ring& ring)
{
    return {"test ring", {double(ring.colour.rgba()), ring.radius}};
}

class KeptLayerTest : public testing::Test {
protected:
    void SetUp() override { dropKeptLayers(); }
    void TearDown() override
    {
        dropKeptLayers();
        animPalette = AnimPalette::classic;
    }
};

TEST_F(KeptLayerTest, ALayerThatComesAgainDrawsAsAFreshOne)
{
    for (const double scale : {1.0, 2.0}) {
        const Ring ring;
        const LayerKey key = keyOf(ring);
        const QImage fresh = glowing(scale, ring, nullptr);
        for (int frame = 0; frame < 4; ++frame)
            EXPECT_TRUE(glowing(scale, ring, &key) == fresh)
                << "scale " << scale << ", frame " << frame;
    }
}

TEST_F(KeptLayerTest, OtherMarksShowInTheNextFrame)
{
    const Ring first;
    const LayerKey firstKey = keyOf(first);
    glowing(1, first, &firstKey);
    glowing(1, first, &firstKey);
    Ring other;
    other.colour = QColor(220, 30, 30, 200);
    const LayerKey otherKey = keyOf(other);
    EXPECT_TRUE(glowing(1, other, &otherKey) == glowing(1, other, nullptr));
    Ring wider;
    wider.radius = 30;
    const LayerKey widerKey = keyOf(wider);
    EXPECT_TRUE(glowing(1, wider, &widerKey) == glowing(1, wider, nullptr));
}

TEST_F(KeptLayerTest, AnotherPixelRatioOrPlaceShowsInTheNextFrame)
{
    const Ring ring;
    const LayerKey key = keyOf(ring);
    glowing(1, ring, &key);
    glowing(1, ring, &key);
    EXPECT_TRUE(glowing(2, ring, &key) == glowing(2, ring, nullptr));
    EXPECT_TRUE(glowing(1.5, ring, &key) == glowing(1.5, ring, nullptr));
    glowing(1, ring, &key);
    glowing(1, ring, &key);
    EXPECT_TRUE(glowing(1, ring, &key, QPointF(3, -2)) ==
                glowing(1, ring, nullptr, QPointF(3, -2)));
}

TEST_F(KeptLayerTest, OnlyAFewAreKeptAndAllGoWhenLetGo)
{
    for (int i = 0; i < 20; ++i) {
        Ring ring;
        ring.radius = 10 + i;
        const LayerKey key = keyOf(ring);
        glowing(1, ring, &key);
        glowing(1, ring, &key);
        EXPECT_LE(keptLayerCount(), 8u);
    }
    EXPECT_GT(keptLayerCount(), 0u);
    dropKeptLayers();
    EXPECT_EQ(keptLayerCount(), 0u);
}

// A frame of `content` at 2 pixels per point as the panel paints it.
QImage panelFrame(const HUDContent& content)
{
    QImage image(520, 520, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    content.draw(painter);
    return image;
}

// With reduced motion the scan and a settled result stand still, so their glows are kept; a
// new palette shows in the first frame after it is chosen.
TEST_F(KeptLayerTest, ANewPaletteShowsInTheNextFrame)
{
    // A palette that stands still too: no shimmer.
    AnimPalette other = AnimPalette::classic;
    for (const auto& [name, palette] : AnimPalette::presets())
        if (!palette.shimmer && palette != AnimPalette::classic)
            other = palette;
    ASSERT_NE(other, AnimPalette::classic);
    bool kept = false;
    for (const int style : {1, 2, 3, 4, 5, 6}) {
        for (const HUDContent content : {HUDContent{2.0, false, style, true, true},
                                         HUDContent{3.0, true, style, true, false}}) {
            SCOPED_TRACE(testing::Message()
                         << "style " << style << (content.scanning ? " scan" : " result"));
            animPalette = AnimPalette::classic;
            for (int frame = 0; frame < 3; ++frame)
                panelFrame(content);
            kept = kept || keptLayerCount() > 0;
            animPalette = other;
            const QImage next = panelFrame(content);
            dropKeptLayers();
            EXPECT_TRUE(next == panelFrame(content));
        }
    }
    EXPECT_TRUE(kept);
}

} // namespace
} // namespace kestran
