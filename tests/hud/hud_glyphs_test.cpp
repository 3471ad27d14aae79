#include "hud/hud_glyphs.h"
#include "hud/model/anim_style.h"
#include "hud/paint/clockwise.h"
#include "hud/paint/path_trim.h"

#include <gtest/gtest.h>

#include <numbers>

namespace kestran {
namespace {

// The last sub-path of the face: its mouth.
QPainterPath mouthOf(const QPainterPath& face)
{
    int start = 0;
    for (int i = 0; i < face.elementCount(); ++i)
        if (face.elementAt(i).isMoveTo())
            start = i;
    QPainterPath mouth;
    mouth.moveTo(face.elementAt(start));
    mouth.cubicTo(face.elementAt(start + 1), face.elementAt(start + 2), face.elementAt(start + 3));
    return mouth;
}

TEST(FaceShape, MouthHeightFollowsSmile)
{
    struct Case {
        double smile, middle;
    };
    for (const Case c : {Case{1, 77}, Case{0, 68}, Case{-1, 59}}) {
        SCOPED_TRACE(c.smile);
        const QPainterPath mouth = mouthOf(faceShape(QRectF(0, 0, 100, 100), c.smile));
        EXPECT_NEAR(mouth.pointAtPercent(0).x(), 31, 1e-9);
        EXPECT_NEAR(mouth.pointAtPercent(0).y(), 68, 1e-9);
        EXPECT_NEAR(mouth.pointAtPercent(1).x(), 69, 1e-9);
        EXPECT_NEAR(mouth.pointAtPercent(1).y(), 68, 1e-9);
        EXPECT_NEAR(mouth.pointAtPercent(0.5).y(), c.middle, 1e-6);
        EXPECT_NEAR(mouth.pointAtPercent(0.5).x(), 50, 1e-6);
    }
}

TEST(FaceShape, LiesInTheCentredSquareOfTheRectangle)
{
    animGlyph = AnimGlyph::face;
    const QRectF bounds = faceGlyph(QRectF(0, 0, 100, 60)).boundingRect();
    EXPECT_NEAR(bounds.left(), 20, 1e-9);
    EXPECT_NEAR(bounds.right(), 80, 1e-9);
    EXPECT_NEAR(bounds.top(), 0, 1e-9);
    EXPECT_NEAR(bounds.bottom(), 60, 1e-9);
}

TEST(PhoneGlyph, BodyAndSlotSizes)
{
    animGlyph = AnimGlyph::phone;
    const QPainterPath phone = faceGlyph(QRectF(0, 0, 200, 100));
    animGlyph = AnimGlyph::face;
    const QRectF body = phone.boundingRect();
    EXPECT_NEAR(body.width(), 50, 1e-6);
    EXPECT_NEAR(body.height(), 86, 1e-6);
    EXPECT_NEAR(body.center().x(), 100, 1e-6);
    EXPECT_NEAR(body.center().y(), 50, 1e-6);
    EXPECT_EQ(phone, phoneGlyph(QRectF(0, 0, 200, 100)));
    // The speaker slot: 17 wide, 5.5 high, its top 0.07·H below the body's top.
    const QList<QPolygonF> parts = phone.toSubpathPolygons();
    ASSERT_EQ(parts.size(), 2);
    const QRectF slot = parts[1].boundingRect();
    EXPECT_NEAR(slot.width(), 17, 0.01);
    EXPECT_NEAR(slot.height(), 5.5, 0.01);
    EXPECT_NEAR(slot.top(), 7 + 0.07 * 86, 0.01);
}

// The check's second stroke is exactly twice the first, so one third of it ends in the corner.
TEST(CheckPath, CornerAtOneThird)
{
    const QPainterPath check = checkPath({110, 110});
    const QPainterPath third = trimmedPath(check, 1.0 / 3);
    EXPECT_NEAR(third.currentPosition().x(), 103, 1e-9);
    EXPECT_NEAR(third.currentPosition().y(), 128, 1e-9);
    const QPainterPath half = trimmedPath(check, 0.5);
    EXPECT_NEAR(half.currentPosition().x(), 103 + 8, 1e-9);
    EXPECT_NEAR(half.currentPosition().y(), 128 - 8.5, 1e-9);
    EXPECT_TRUE(trimmedPath(check, 0).isEmpty());
    EXPECT_EQ(trimmedPath(check, 1), check);
}

TEST(TracedCircle, RunsClockwiseOnScreenFromTheRight)
{
    const QPointF c(110, 110);
    struct Case {
        double fraction;
        QPointF end;
    };
    for (const Case k :
         {Case{0.25, {110, 164}}, Case{0.5, {56, 110}}, Case{0.75, {110, 56}},
          Case{0.125, {110 + 54 / std::numbers::sqrt2, 110 + 54 / std::numbers::sqrt2}}}) {
        SCOPED_TRACE(k.fraction);
        const QPainterPath part = trimmedPath(tracedCircle(c, 54), k.fraction);
        EXPECT_NEAR(part.elementAt(0).x, 164, 1e-9);
        EXPECT_NEAR(part.elementAt(0).y, 110, 1e-9);
        EXPECT_NEAR(part.currentPosition().x(), k.end.x(), 0.05);
        EXPECT_NEAR(part.currentPosition().y(), k.end.y(), 0.05);
        EXPECT_NEAR(part.length(), k.fraction * tracedCircle(c, 54).length(), 0.05);
    }
}

TEST(ClockwiseArc, SpansTheGivenAnglesOnScreen)
{
    const QPainterPath arc = clockwiseArc({0, 0}, 10, 0, std::numbers::pi / 2);
    EXPECT_NEAR(arc.pointAtPercent(0).x(), 10, 1e-9);
    EXPECT_NEAR(arc.pointAtPercent(0).y(), 0, 1e-9);
    EXPECT_NEAR(arc.pointAtPercent(1).x(), 0, 1e-6);
    EXPECT_NEAR(arc.pointAtPercent(1).y(), 10, 1e-6);
}

} // namespace
} // namespace kestran
