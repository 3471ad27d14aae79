#include "face/enrollment_thresholds.h"
#include "face/face_engine.h"
#include "face_fixture.h"

namespace kestran {
namespace {

using namespace EnrollmentThresholds;

TEST(EnrollmentThresholds, PrintThresholdIsTheNinetiethPercentileOfNearestOthers)
{
    const std::vector<FeaturePrint> prints{printAt(0), printAt(0.1f), printAt(0.3f),
                                           printAt(0.35f)};
    // Nearest others: 0.1, 0.1, 0.05, 0.05; the value at index 2 of four sorted ones is 0.1.
    const float expected = FaceEngine::distance(printAt(0), printAt(0.1f)) * 1.4f;
    EXPECT_FLOAT_EQ(printThreshold(prints), expected);

    auto withForeign = prints;
    FeaturePrint foreign = printAt(0);
    foreign.extractor = 99; // compares with nothing
    withForeign.push_back(foreign);
    EXPECT_FLOAT_EQ(printThreshold(withForeign), expected);
    EXPECT_TRUE(std::isfinite(printThreshold({printAt(0), foreign})));

    EXPECT_EQ(printThreshold({printAt(0.2f)}), 0.0f);
    EXPECT_EQ(printThreshold({}), 0.0f);
}

FaceSample withGeometry(std::vector<double> g, double yaw = 0, double pitch = 0)
{
    return sampleOf({.geometry = std::move(g), .yaw = yaw, .pitch = pitch});
}

TEST(EnrollmentThresholds, GeometryOfTheFrontalSamples)
{
    const auto g = frontalGeometry({withGeometry(std::vector<double>(6, 1.0)),
                                    withGeometry(std::vector<double>(6, 1.2)),
                                    withGeometry(std::vector<double>(6, 9.0), 0.15),
                                    withGeometry(std::vector<double>(6, 9.0), 0, 0.2)});
    ASSERT_TRUE(g.mean);
    for (double m : *g.mean)
        EXPECT_DOUBLE_EQ(m, 1.1);
    EXPECT_NEAR(g.threshold, 2 * 0.1 / 1.1, 1e-12);

    const auto steady = frontalGeometry(
        {withGeometry(std::vector<double>(6, 1.0)), withGeometry(std::vector<double>(6, 1.01))});
    EXPECT_DOUBLE_EQ(steady.threshold, 0.08);

    const auto none = frontalGeometry(
        {withGeometry(std::vector<double>(6, 1.0), 0.3), sampleOf({.geometry = std::nullopt})});
    EXPECT_FALSE(none.mean);
    EXPECT_DOUBLE_EQ(none.threshold, 0.12);
}

} // namespace
} // namespace kestran
