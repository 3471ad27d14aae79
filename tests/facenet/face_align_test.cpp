#include "facenet/face_align.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kestran {
namespace {

std::vector<Point> templateUpwards()
{
    std::vector<Point> k;
    for (const auto& p : FaceAlign::templatePoints)
        k.push_back({p.x, 112 - p.y});
    return k;
}

TEST(FaceAlignSimilarity, TemplateOntoItselfIsTheIdentity)
{
    const std::vector<Point> t(FaceAlign::templatePoints.begin(), FaceAlign::templatePoints.end());
    const auto s = FaceAlign::similarity(t, t);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->a, 1, 1e-12);
    EXPECT_NEAR(s->b, 0, 1e-12);
    EXPECT_NEAR(s->tx, 0, 1e-9);
    EXPECT_NEAR(s->ty, 0, 1e-9);
}

TEST(FaceAlignSimilarity, RecoversScaleAndRotation)
{
    const std::vector<Point> t(FaceAlign::templatePoints.begin(), FaceAlign::templatePoints.end());
    std::vector<Point> turned; // scaled by 2 and turned by 90°: (x, y) → (−2y, 2x)
    for (const auto& p : t)
        turned.push_back({-2 * p.y + 7, 2 * p.x - 3});
    const auto s = FaceAlign::similarity(t, turned);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->a, 0, 1e-12);
    EXPECT_NEAR(s->b, 2, 1e-12);
    for (std::size_t i = 0; i < t.size(); ++i) {
        const auto q = s->apply(t[i]);
        EXPECT_NEAR(q.x, turned[i].x, 1e-9);
        EXPECT_NEAR(q.y, turned[i].y, 1e-9);
    }
}

TEST(FaceAlignSimilarity, DegeneratePointsGiveNone)
{
    const std::vector<Point> same(5, Point{10, 10});
    EXPECT_FALSE(FaceAlign::similarity(same, templateUpwards()));
    EXPECT_FALSE(FaceAlign::similarity({}, {}));
    EXPECT_FALSE(FaceAlign::similarity({{1, 2}, {3, 4}}, {{1, 2}}));
    const std::vector<Point> huge{{0, 0}, {1e300, 1e300}, {-1e300, 1e300}, {5, 5}, {6, 6}};
    EXPECT_FALSE(FaceAlign::similarity(huge, templateUpwards()));
    EXPECT_FALSE(FaceAlign::alignedCHW({}, same));
}

// A 3 × 2 test picture and a picture of one colour per half.
struct Picture {
    int width, height;
    std::vector<std::uint8_t> bgra;
    BgraImage view() const { return {width, height, width * 4, bgra.data()}; }
};

Picture halves(int side)
{
    Picture p{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side * side * 4))};
    for (int row = 0; row < side; ++row)
        for (int col = 0; col < side; ++col) {
            auto* px = &p.bgra[static_cast<std::size_t>((row * side + col) * 4)];
            const bool top = row < side / 2;
            px[0] = top ? 0 : 255;                  // blue
            px[1] = static_cast<std::uint8_t>(col); // green follows the column
            px[2] = top ? 255 : 0;                  // red
            px[3] = 255;
        }
    return p;
}

TEST(FaceAlignCrop, TemplatePointsKeepThePictureAsItIs)
{
    const auto picture = halves(112);
    const auto v = FaceAlign::alignedCHW(picture.view(), templateUpwards());
    ASSERT_TRUE(v);
    ASSERT_EQ(v->size(), 37632u);
    for (int row : {0, 55, 56, 111})
        for (int col : {0, 37, 111}) {
            const auto i = static_cast<std::size_t>(row * 112 + col);
            SCOPED_TRACE(testing::Message() << row << "," << col);
            EXPECT_EQ((*v)[i], row < 56 ? 255 : 0);         // R
            EXPECT_EQ((*v)[12544 + i], col);                // G
            EXPECT_EQ((*v)[25088 + i], row < 56 ? 0 : 255); // B
        }
}

TEST(FaceAlignCrop, HalfScaleSamplesBetweenPixelsAndLeavesZerosOutside)
{
    // Points at twice the template's size: every output pixel reads a 2 × 2 block's centre.
    auto picture = halves(224);
    std::vector<Point> big;
    for (const auto& p : templateUpwards())
        big.push_back({2 * p.x, 2 * p.y});
    auto v = FaceAlign::alignedCHW(picture.view(), big);
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)[12544 + 10], 21.0f); // green halfway between columns 20 and 21, rounded
    // Shifted so that the template's left part falls off the image: those pixels stay zero.
    std::vector<Point> shifted;
    for (const auto& p : templateUpwards())
        shifted.push_back({p.x - 60, p.y});
    v = FaceAlign::alignedCHW(halves(112).view(), shifted);
    ASSERT_TRUE(v);
    for (int plane = 0; plane < 3; ++plane) {
        EXPECT_EQ((*v)[plane * 12544 + 5 * 112 + 10], 0.0f); // far outside the frame
        EXPECT_NE((*v)[0 * 12544 + 5 * 112 + 100], 0.0f);    // inside: red at the top
    }
}

// Five soft dots drawn where a face's points lie (scaled by 1.7, turned by 20°, moved), then
// aligned: each dot lands on its template point of the published 112 × 112 crop.
TEST(FaceAlignCrop, FaceDotsLandOnTheTemplatePoints)
{
    const Point crop[5] = {{38.2946, 51.6963},
                           {73.5318, 51.5014},
                           {56.0252, 71.7366},
                           {41.5493, 92.3655},
                           {70.7299, 92.2041}};
    constexpr int side = 260;
    const double s = 1.7, turn = 20 * std::numbers::pi / 180;
    auto place = [&](Point p) { // crop rows → picture rows, both y downwards
        return Point{s * (std::cos(turn) * p.x - std::sin(turn) * p.y) + 60,
                     s * (std::sin(turn) * p.x + std::cos(turn) * p.y) + 20};
    };
    Picture picture{side, side, std::vector<std::uint8_t>(std::size_t(side * side * 4), 0)};
    std::vector<Point> points;
    for (const Point& p : crop) {
        const Point q = place(p);
        points.push_back({q.x, side - q.y}); // y upwards
        for (int row = 0; row < side; ++row)
            for (int col = 0; col < side; ++col) {
                const double d2 = std::pow(col + 0.5 - q.x, 2) + std::pow(row + 0.5 - q.y, 2);
                if (d2 > 100)
                    continue;
                auto* px = &picture.bgra[std::size_t((row * side + col) * 4)];
                px[0] = px[1] = px[2] = std::uint8_t(std::lround(255 * std::exp(-d2 / 8)));
                px[3] = 255;
            }
    }
    const auto v = FaceAlign::alignedCHW(picture.view(), points);
    ASSERT_TRUE(v);
    for (const Point& p : crop) {
        double sum = 0, x = 0, y = 0;
        for (int row = int(p.y) - 6; row <= int(p.y) + 6; ++row)
            for (int col = int(p.x) - 6; col <= int(p.x) + 6; ++col) {
                const double w = (*v)[std::size_t(row * 112 + col)];
                sum += w;
                x += w * (col + 0.5);
                y += w * (row + 0.5);
            }
        ASSERT_GT(sum, 0);
        EXPECT_NEAR(x / sum, p.x, 0.15) << p.x << "," << p.y;
        EXPECT_NEAR(y / sum, p.y, 0.15) << p.x << "," << p.y;
    }
}

FaceLandmarks face()
{
    FaceLandmarks l;
    l.leftPupil = std::vector<Point>{{60, 80}};
    l.rightPupil = std::vector<Point>{{40, 80}};
    l.leftEye = std::vector<Point>{{30, 70}, {50, 70}};
    l.rightEye = std::vector<Point>{{70, 70}, {90, 72}};
    l.noseCrest = std::vector<Point>{{50, 70}, {51, 50}, {49, 50}};
    l.nose = std::vector<Point>{{45, 55}, {55, 55}};
    l.outerLips = std::vector<Point>{{30, 30}, {50, 25}, {70, 30}, {30, 32}, {70, 28}};
    return l;
}

TEST(FaceAlignPoints, PicksEyesNoseAndMouthCorners)
{
    EXPECT_EQ(FaceAlign::points(face()),
              (std::vector<Point>{{40, 80}, {60, 80}, {51, 50}, {30, 30}, {70, 30}}));
}

TEST(FaceAlignPoints, FallsBackAndGivesUp)
{
    auto noPupils = face();
    noPupils.rightPupil.reset();
    noPupils.noseCrest = std::vector<Point>{};
    EXPECT_EQ(FaceAlign::points(noPupils),
              (std::vector<Point>{{40, 70}, {80, 71}, {50, 55}, {30, 30}, {70, 30}}));
    auto oneLipPoint = face();
    oneLipPoint.outerLips = std::vector<Point>{{30, 30}};
    EXPECT_FALSE(FaceAlign::points(oneLipPoint));
    auto noNose = face();
    noNose.noseCrest.reset();
    noNose.nose.reset();
    EXPECT_FALSE(FaceAlign::points(noNose));
    auto oneEye = face();
    oneEye.rightPupil.reset();
    oneEye.rightEye.reset();
    EXPECT_FALSE(FaceAlign::points(oneEye));
    EXPECT_FALSE(FaceAlign::points(std::nullopt));
}

} // namespace
} // namespace kestran
