#include "app/enroll_dir.h"
#include "app/l10n.h"
#include "facenet/head_pose.h"
#include "facenet/pose_smoother.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace kestran {
namespace {

std::vector<Point> faceWithNoseAt(Point nose)
{
    return {{100, 200}, {160, 200}, nose, {110, 140}, {150, 140}};
}

TEST(HeadPoseMeasure, FrontalFaceAndTurns)
{
    const auto frontal = HeadPose::measure(faceWithNoseAt({130, 170}));
    ASSERT_TRUE(frontal);
    EXPECT_DOUBLE_EQ(frontal->x, 0);
    EXPECT_DOUBLE_EQ(frontal->y, 0.5);
    const auto towardsFirstEye = HeadPose::measure(faceWithNoseAt({115, 170}));
    ASSERT_TRUE(towardsFirstEye);
    EXPECT_LT(towardsFirstEye->x, 0);
    EXPECT_TRUE(HeadPose::turned(EnrollDir::right, towardsFirstEye->x, 0, 0.085, 0.05));
}

TEST(HeadPoseMeasure, DegenerateFacesGiveNone)
{
    EXPECT_FALSE(HeadPose::measure(faceWithNoseAt({130, 200})));                 // on the eye line
    EXPECT_FALSE(HeadPose::measure(faceWithNoseAt({130, 230})));                 // above it
    EXPECT_FALSE(HeadPose::measure({{0, 0}, {4, 0}, {2, -10}, {0, 0}, {0, 0}})); // eyes 4 apart
    EXPECT_FALSE(HeadPose::measure({{0, 0}, {6, 0}, {3, -2}, {0, 0}, {0, 0}}));  // h + l ≤ 8
    EXPECT_FALSE(HeadPose::measure({{0, 0}, {60, 0}, {30, -20}}));               // not five
}

TEST(HeadPoseTurned, UpAndDownRefuseSidewaysTurns)
{
    const double thrX = 0.1, thrY = 0.05;
    EXPECT_TRUE(HeadPose::turned(EnrollDir::up, 0.0599, -thrY, thrX, thrY));
    EXPECT_FALSE(HeadPose::turned(EnrollDir::up, 0.6 * thrX, -thrY, thrX, thrY));
    EXPECT_TRUE(HeadPose::turned(EnrollDir::down, -0.05, thrY, thrX, thrY));
    EXPECT_FALSE(HeadPose::turned(EnrollDir::down, 0, thrY - 1e-9, thrX, thrY));
    EXPECT_TRUE(HeadPose::turned(EnrollDir::left, thrX, 1.0, thrX, thrY));
    EXPECT_FALSE(HeadPose::turned(EnrollDir::left, -thrX, 0, thrX, thrY));
    EXPECT_TRUE(HeadPose::turned(EnrollDir::right, -thrX, -1.0, thrX, thrY));
}

TEST(HeadPoseStatistics, MedianMadThresholdExtent)
{
    EXPECT_EQ(HeadPose::median({3, 1, 2, 4}), 3);
    EXPECT_EQ(HeadPose::median({}), 0);
    EXPECT_EQ(HeadPose::mad({1, 2, 3, 4, 100}), 1);
    EXPECT_EQ(HeadPose::mad({}), 0);
    EXPECT_DOUBLE_EQ(HeadPose::threshold(0.085, 0.01, 0.12, 1.0), 0.085); // the floor
    EXPECT_DOUBLE_EQ(HeadPose::threshold(0.085, 0.035, 0.12, 1.5), 1.5 * 0.105);
    EXPECT_DOUBLE_EQ(HeadPose::threshold(0.085, 0.1, 0.12, 1.0), 0.12); // the cap
    EXPECT_EQ(HeadPose::extent(EnrollDir::up, 0.1, -0.2), 0.2);
    EXPECT_EQ(HeadPose::extent(EnrollDir::right, 0.1, -0.2), -0.1);
    EXPECT_EQ(HeadPose::extent(EnrollDir::down, 0.1, -0.2), -0.2);
    EXPECT_EQ(HeadPose::extent(EnrollDir::left, 0.1, -0.2), 0.1);
}

// The challenge's thresholds by their effect: a turn just under and just over the floor, the
// noise multiple and the cap of each axis, as the face scan sets them up.
TEST(HeadPoseThresholds, TurnsJustUnderAndOverFloorNoiseAndCap)
{
    const struct {
        const char* what;
        EnrollDir dir;
        double noise;
        double under, over; // extents along the direction
    } cases[] = {
        {"sideways floor", EnrollDir::left, 0.0, 0.0849, 0.0851},
        {"sideways noise", EnrollDir::left, 0.035, 0.1049, 0.1051},
        {"sideways cap", EnrollDir::right, 1.0, 0.1199, 0.1201},
        {"vertical floor", EnrollDir::up, 0.0, 0.0499, 0.0501},
        {"vertical noise", EnrollDir::down, 0.02, 0.0599, 0.0601},
        {"vertical cap", EnrollDir::up, 1.0, 0.0699, 0.0701},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double thrX = HeadPose::threshold(HeadPose::minX, c.noise, HeadPose::capX, 1.0);
        const double thrY = HeadPose::threshold(HeadPose::minY, c.noise, HeadPose::capY, 1.0);
        auto turnedBy = [&](double amount) {
            switch (c.dir) {
            case EnrollDir::left:
                return HeadPose::turned(c.dir, amount, 0, thrX, thrY);
            case EnrollDir::right:
                return HeadPose::turned(c.dir, -amount, 0, thrX, thrY);
            case EnrollDir::up:
                return HeadPose::turned(c.dir, 0, -amount, thrX, thrY);
            default:
                return HeadPose::turned(c.dir, 0, amount, thrX, thrY);
            }
        };
        EXPECT_FALSE(turnedBy(c.under));
        EXPECT_TRUE(turnedBy(c.over));
    }
    // Up and down give way once the head also turns sideways by 0.6 of the sideways threshold.
    const double thrX = HeadPose::threshold(HeadPose::minX, 0, HeadPose::capX, 1.0);
    const double thrY = HeadPose::threshold(HeadPose::minY, 0, HeadPose::capY, 1.0);
    EXPECT_TRUE(HeadPose::turned(EnrollDir::up, 0.0509, -0.06, thrX, thrY));
    EXPECT_FALSE(HeadPose::turned(EnrollDir::up, 0.0511, -0.06, thrX, thrY));
}

TEST(PoseSmootherTest, MedianOfTheLastThree)
{
    PoseSmoother s;
    std::vector<double> xs;
    for (double x : {0.1, 0.3, 0.2, 0.9})
        xs.push_back(s.add(x, -x).x);
    EXPECT_EQ(xs, (std::vector<double>{0.1, 0.3, 0.2, 0.3}));
    s.reset();
    EXPECT_EQ(s.add(0.5, 0.25).y, 0.25);
}

TEST(EnrollDirTest, OrderRawValuesAndTexts)
{
    EXPECT_EQ(allEnrollDirs,
              (std::array{EnrollDir::up, EnrollDir::right, EnrollDir::down, EnrollDir::left}));
    for (auto d : allEnrollDirs)
        EXPECT_EQ(enrollDirFromRaw(rawValue(d)), d);
    EXPECT_FALSE(enrollDirFromRaw(4));
    EXPECT_FALSE(enrollDirFromRaw(-1));
    std::unordered_set<EnrollDir> set(allEnrollDirs.begin(), allEnrollDirs.end());
    EXPECT_EQ(set.size(), 4u);
    Lang::use("ru");
    EXPECT_EQ(title(EnrollDir::right), "вправо");
    EXPECT_EQ(command(EnrollDir::up), "Подними подбородок");
    EXPECT_EQ(instruction(EnrollDir::down), "Опусти подбородок, будто смотришь на клавиатуру");
}

} // namespace
} // namespace kestran
